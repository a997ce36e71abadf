// The placeholder scanner of the PostgreSQL path (NumberPlaceholders).
// Properties: a text holding NUL is refused and any other is not; the output is the input with
// exactly the counted '?' replaced by $1..$n in order, every other character unchanged; and for a
// text both engines read alike (no dollar quotes, E'' strings, backslashes, nested comments,
// CR line ends or SQLite-only parameter forms), the count equals SQLite's own placeholder count
// summed over the statements SQLite prepares.
#include "ShellException.h"
#include "SqlText.h"

#include <sqlite3.h>

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

sqlite3 *Database()
{
    static sqlite3 *db = [] {
        sqlite3 *opened = nullptr;
        if (sqlite3_open(":memory:", &opened) != SQLITE_OK)
            abort();
        sqlite3_exec(opened, "create table t (a, b, c); create table G_Goods (GoodsCode, GoodsName)", nullptr, nullptr, nullptr);
        return opened;
    }();
    return db;
}

// The output must be the input with the '?' at some positions replaced by $1, $2, ... in order.
bool OnlyPlaceholdersChanged(const QString &in, const QString &out, int count)
{
    qsizetype j = 0;
    int next = 1;
    for (const QChar c : in) {
        if (j >= out.size())
            return false;
        if (c == u'?' && out.at(j) == u'$') {
            const QString number = u'$' + QString::number(next++);
            if (out.mid(j, number.size()) != number)
                return false;
            j += number.size();
            continue;
        }
        if (out.at(j) != c)
            return false;
        ++j;
    }
    return j == out.size() && next - 1 == count;
}

bool BothEnginesReadAlike(const QString &sql)
{
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (c == u'$' || c == u':' || c == u'@' || c == u'#' || c == u'[' || c == u'`' || c == u'\\' || c == u'\r')
            return false;
        if (c == u'?' && i + 1 < sql.size() && sql.at(i + 1).isDigit())
            return false;
        if (c == u'\'' && i > 0 && (sql.at(i - 1) == u'e' || sql.at(i - 1) == u'E'))
            return false;
    }
    return sql.count(QStringLiteral("/*")) <= 1;
}

// SQLite's count over every statement of the text, or -1 when SQLite refuses one of them.
int SqliteCount(const QByteArray &utf8)
{
    const char *text = utf8.constData();
    const char *end = text + utf8.size();
    int total = 0;
    while (text < end) {
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        if (sqlite3_prepare_v2(Database(), text, int(end - text), &stmt, &tail) != SQLITE_OK)
            return -1;
        if (stmt)
            total += sqlite3_bind_parameter_count(stmt);
        sqlite3_finalize(stmt);
        if (!tail || tail <= text)
            break;
        text = tail;
    }
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString sql = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const bool hasNul = sql.contains(QChar(u'\0'));
    int count = -1;
    QString out;
    try {
        out = NumberPlaceholders(sql, &count);
    } catch (const ShellException &) {
        if (!hasNul)
            abort();
        return 0;
    }
    if (hasNul)
        abort();
    if (!OnlyPlaceholdersChanged(sql, out, count))
        abort();
    if (BothEnginesReadAlike(sql)) {
        const int sqlite = SqliteCount(sql.toUtf8());
        if (sqlite >= 0 && sqlite != count)
            abort();
    }
    return 0;
}
