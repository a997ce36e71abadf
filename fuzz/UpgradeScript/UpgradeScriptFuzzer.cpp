// Upgrade-script reading and the one-statement check. Any bytes decode and split without a
// crash, line numbers rise and no line kept is blank or holds a line break, and for each line the
// check of TLocalConnection agrees with SQLite itself: a line is taken iff preparing it from
// start to end yields exactly one statement and no error.
#include "LocalUpgrade.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

// The same schema on both sides, so "no such table" is the same answer for both.
const char *const kSchema = "create table t (x); create table LocalCfg (CfgKey text, CfgValue text)";

sqlite3 *OracleDatabase()
{
    static sqlite3 *db = [] {
        sqlite3 *handle = nullptr;
        Require(sqlite3_open(":memory:", &handle) == SQLITE_OK);
        Require(sqlite3_exec(handle, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK);
        return handle;
    }();
    return db;
}

TLocalConnection &Connection()
{
    static TLocalConnection *db = [] {
        auto *connection = new TLocalConnection;
        connection->Open(QStringLiteral(":memory:"));
        connection->ExecSQL(QStringLiteral("create table t (x)"));
        connection->ExecSQL(QStringLiteral("create table LocalCfg (CfgKey text, CfgValue text)"));
        return connection;
    }();
    return *db;
}

// SQLite's own answer: walk the text statement by statement to its end; a NUL byte ends what
// SQLite reads, so a text holding one is never a single statement.
bool SqliteSeesOneStatement(const QByteArray &text)
{
    if (text.contains('\0'))
        return false;
    const char *p = text.constData();
    const char *const end = p + text.size();
    int statements = 0;
    while (p < end) {
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        const int rc = sqlite3_prepare_v2(OracleDatabase(), p, int(end - p), &stmt, &tail);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_OK)
            return false;
        if (stmt)
            ++statements;
        if (!tail || tail <= p)
            break;
        p = tail;
    }
    return statements == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<ScriptLine> lines;
    try {
        lines = SplitScript(bytes);
    } catch (const ShellException &) {
        return 0;   // not valid text in its encoding: refused as a whole
    }
    // Lines past the first few add no new paths to the check but cost two prepares each.
    constexpr int kLinesChecked = 16;
    int previous = 0;
    int checked = 0;
    for (const ScriptLine &line : lines) {
        Require(line.Number > previous);
        previous = line.Number;
        Require(!line.Text.contains(u'\n') && !line.Text.contains(u'\r'));
        Require(!line.Text.trimmed().isEmpty());
        if (++checked > kLinesChecked)
            continue;

        bool taken = true;
        try {
            Connection().CheckSQL(line.Text);
        } catch (const ShellException &) {
            taken = false;
        }
        Require(taken == SqliteSeesOneStatement(line.Text.toUtf8()));
    }
    return 0;
}
