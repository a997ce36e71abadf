#include "SqlText.h"

#include "DataRequestIntf.h"
#include "ShellException.h"

#include <algorithm>

namespace {

bool IsIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c.unicode() >= 0x80;
}

// The tag of a dollar quote ("$$" or "$tag$") starting at sql[i], with both dollars; empty when
// none starts there. A '$' inside a name ("a$b") or before a digit ("$1") starts no quote.
QStringView DollarTag(QStringView sql, qsizetype i)
{
    if (i > 0 && IsIdentifierChar(sql.at(i - 1)))
        return {};
    qsizetype j = i + 1;
    if (j < sql.size() && (sql.at(j).isDigit()))
        return {};
    while (j < sql.size() && sql.at(j) != u'$') {
        if (!IsIdentifierChar(sql.at(j)))
            return {};
        ++j;
    }
    if (j >= sql.size())
        return {};
    return sql.mid(i, j - i + 1);
}

enum class SqlSpan { Code, Quoted, Comment };

// Walks sql the way PostgreSQL's lexer does (quoted literals, E'' literals with backslash escapes,
// quoted names, line comments, nested block comments, dollar quotes) and hands every piece to
// onSpan(text, kind): a quoted or commented run whole (unterminated ones run to the end), every
// other character alone.
template <typename OnSpan>
void ScanSql(QStringView text, OnSpan onSpan)
{
    const qsizetype size = text.size();
    qsizetype i = 0;
    // Hands text[i, to) over and moves on to 'to' (clamped to the end).
    auto emitTo = [&](qsizetype to, SqlSpan kind) {
        to = std::min(to, size);
        onSpan(text.mid(i, to - i), kind);
        i = to;
    };
    while (i < size) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < size ? text.at(i + 1) : QChar();
        if (c == u'\'' || c == u'"') {
            // A doubled quote stays inside. E'...' also skips a backslash and the character after it.
            const bool escapes = c == u'\'' && i > 0 && (text.at(i - 1) == u'E' || text.at(i - 1) == u'e')
                && (i < 2 || !IsIdentifierChar(text.at(i - 2)));
            qsizetype j = i + 1;
            while (j < size) {
                if (text.at(j) == c) {
                    if (j + 1 < size && text.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                j += escapes && text.at(j) == u'\\' ? 2 : 1;
            }
            emitTo(j + 1, SqlSpan::Quoted);
        } else if (c == u'-' && next == u'-') {
            qsizetype j = i + 2;
            while (j < size && text.at(j) != u'\n' && text.at(j) != u'\r')
                ++j;
            emitTo(j + 1, SqlSpan::Comment);
        } else if (c == u'/' && next == u'*') {
            qsizetype j = i + 2;
            for (int depth = 1; depth > 0 && j < size;) {
                const QChar a = text.at(j);
                const QChar b = j + 1 < size ? text.at(j + 1) : QChar();
                if (a == u'*' && b == u'/') {
                    --depth;
                    j += 2;
                } else if (a == u'/' && b == u'*') {
                    ++depth;
                    j += 2;
                } else {
                    ++j;
                }
            }
            emitTo(j, SqlSpan::Comment);
        } else if (c == u'$') {
            const QStringView tag = DollarTag(text, i);
            if (tag.isEmpty()) {
                emitTo(i + 1, SqlSpan::Code);
            } else {
                const qsizetype end = text.indexOf(tag, i + tag.size());
                emitTo(end < 0 ? size : end + tag.size(), SqlSpan::Quoted);
            }
        } else {
            emitTo(i + 1, SqlSpan::Code);
        }
    }
}

} // namespace

void CheckStatementText(const QString &sql)
{
    if (sql.contains(QChar(u'\0')))
        throw ShellException(QStringLiteral("SQL 语句中含有空字符（NUL），已拒绝执行"));
}

QString NumberPlaceholders(const QString &sql, int *count)
{
    CheckStatementText(sql);
    int n = 0;
    QString result;
    result.reserve(sql.size() + 16);
    ScanSql(sql, [&](QStringView span, SqlSpan kind) {
        if (kind == SqlSpan::Code && span == u"?")
            result += u'$' + QString::number(++n);
        else
            result += span;
    });
    if (count)
        *count = n;
    return result;
}

QStringList SplitStatements(const QString &script)
{
    CheckStatementText(script);
    QStringList statements;
    QString current;
    bool hasCode = false;
    const auto finish = [&] {
        if (hasCode)
            statements.append(current.trimmed());
        current.clear();
        hasCode = false;
    };
    ScanSql(script, [&](QStringView span, SqlSpan kind) {
        if (kind == SqlSpan::Comment) {
            current += span.endsWith(u'\n') ? u'\n' : u' ';   // keeps line numbers readable in errors
        } else if (kind == SqlSpan::Code && span == u";") {
            finish();
        } else {
            current += span;
            hasCode = hasCode || kind == SqlSpan::Quoted || !span.trimmed().isEmpty();
        }
    });
    finish();
    return statements;
}

TFuncCall TFuncCall::Parse(const QString &text)
{
    const QString body = text.trimmed();
    if (!body.startsWith(QStringLiteral("Func("), Qt::CaseInsensitive) || !body.endsWith(u')'))
        throw ShellException(QStringLiteral("不是服务器函数调用：%1").arg(text));
    // Arguments never hold a bare comma: the caller escaped it, so splitting is exact.
    const QStringList parts = body.mid(5, body.size() - 6).split(u',');
    TFuncCall call;
    call.name = parts.first().trimmed();
    if (call.name.isEmpty())
        throw ShellException(QStringLiteral("服务器函数调用缺少函数名：%1").arg(text));
    for (qsizetype i = 1; i < parts.size(); ++i)
        call.args.append(DecodeFuncArg(parts.at(i)));
    return call;
}
