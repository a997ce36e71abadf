#include "SqlText.h"

#include "DataRequestIntf.h"
#include "ShellException.h"

namespace {

// Walks sql and calls onPlaceholder(index) for every '?' that is a placeholder; the returned text
// replaces it.
template <typename OnPlaceholder>
QString ScanPlaceholders(const QString &sql, OnPlaceholder onPlaceholder)
{
    enum class State { Plain, Literal, Name, LineComment, BlockComment } state = State::Plain;
    QString out;
    out.reserve(sql.size() + 16);
    int index = 0;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        const QChar next = i + 1 < sql.size() ? sql.at(i + 1) : QChar();
        switch (state) {
        case State::Plain:
            if (c == u'\'')
                state = State::Literal;
            else if (c == u'"')
                state = State::Name;
            else if (c == u'-' && next == u'-')
                state = State::LineComment;
            else if (c == u'/' && next == u'*')
                state = State::BlockComment;
            else if (c == u'?') {
                out += onPlaceholder(++index);
                continue;
            }
            break;
        case State::Literal:   // a doubled '' leaves and re-enters the literal: same result
            if (c == u'\'')
                state = State::Plain;
            break;
        case State::Name:
            if (c == u'"')
                state = State::Plain;
            break;
        case State::LineComment:
            if (c == u'\n')
                state = State::Plain;
            break;
        case State::BlockComment:
            if (c == u'*' && next == u'/') {
                out += c;
                out += next;
                ++i;
                state = State::Plain;
                continue;
            }
            break;
        }
        out += c;
    }
    return out;
}

} // namespace

QString NumberPlaceholders(const QString &sql, int *count)
{
    int n = 0;
    QString result = ScanPlaceholders(sql, [&n](int index) {
        n = index;
        return u'$' + QString::number(index);
    });
    if (count)
        *count = n;
    return result;
}

int CountPlaceholders(const QString &sql)
{
    int n = 0;
    ScanPlaceholders(sql, [&n](int index) {
        n = index;
        return QStringLiteral("?");
    });
    return n;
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
