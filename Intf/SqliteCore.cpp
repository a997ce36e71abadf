/*
 * Opens SQLite databases and runs one statement per call on them, turning failures into
 * exceptions. SqliteExecute and SqliteQuery each build a Statement, which prepares the text and
 * refuses a blank one or a second statement, then bind the parameters, then step; SqliteCheck
 * stops after preparing. A query's rows are all read into a TDataSet before its statement is
 * finalised. SqliteOpen also registers varnholt_refuse, so that SQL can fail with a message of its
 * own, which SqliteError passes on without the usual prefix.
 */
#include "SqliteCore.h"

#include "ColumnTexts.h"
#include "DataSet.h"

#include <QFile>

#include <sqlite3.h>

#include <limits>
#include <vector>

namespace {

// Whether SQLite finds a statement in the UTF-8 text (length bytes): blanks, comments and
// semicolons alone hold none; text SQLite cannot prepare, or a NUL byte, counts as one.
bool SqliteTextHoldsStatement(sqlite3 *db, const char *text, int length)
{
    const char *const end = text + length;
    while (text < end) {
        // SQLite stops reading at a NUL: what follows it would be dropped unseen.
        if (*text == '\0')
            return true;
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        const int rc = sqlite3_prepare_v2(db, text, int(end - text), &stmt, &tail);
        // Prepared only to see whether something is there, never run. After this the pointer is
        // only compared with null.
        sqlite3_finalize(stmt);
        // A failed prepare leaves stmt null, so rc must be tested too: a misspelt second statement
        // is still a second statement.
        if (rc != SQLITE_OK || stmt)
            return true;
        // No progress means nothing is left to read; going on would loop forever.
        if (!tail || tail <= text)
            return false;
        text = tail;   // a lone ";" prepares to nothing: look past it
    }
    return false;
}

// One prepared statement, finalised however the caller leaves.
class Statement
{
public:
    Statement(sqlite3 *db, const QString &sql) : m_db(db)
    {
        const QByteArray text = sql.toUtf8();
        // Points into text, just past the first statement. For "select 1; select 2" (18 bytes) it
        // stands at offset 9, and the 9 bytes left, " select 2", make the constructor throw.
        const char *tail = nullptr;
        // SQLite leaves m_stmt null when preparing fails, so this throw has nothing to finalise.
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, &tail) != SQLITE_OK)
            throw SqliteError(db);
        if (!m_stmt)   // blank text or a comment only
            throw ShellException(QStringLiteral("空的 SQL 语句"));
        // Comments and blanks after the statement are no second statement.
        if (SqliteTextHoldsStatement(db, tail, int(text.constData() + text.size() - tail))) {
            // No destructor runs for a constructor that throws: finalise here, or the
            // statement stays with the connection until it closes.
            sqlite3_finalize(m_stmt);
            throw ShellException(QStringLiteral("一次只能执行一条 SQL 语句：%1").arg(sql));
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void Bind(const QVariantList &params)
    {
        // This is the highest parameter index, so a lone "?3" asks for three values. SQLite would
        // run a parameter left unbound as NULL without a word, hence the exact match.
        const int expected = sqlite3_bind_parameter_count(m_stmt);
        if (expected != params.size())
            throw ShellException(QStringLiteral("SQL 语句需要 %1 个参数，实际提供 %2 个").arg(expected).arg(params.size()));
        for (int i = 0; i < params.size(); ++i) {
            // SQLite numbers parameters from 1, the list from 0.
            if (BindOne(i + 1, params.at(i)) != SQLITE_OK)
                throw SqliteError(m_db);
        }
    }

    bool Step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // Any other code is a failure, a lock that outlasted the busy timeout included. The error
        // is built before unwinding finalises the statement, while the connection still holds its
        // message.
        throw SqliteError(m_db);
    }

    // Steps through the result itself, so call it after Bind() and before any Step(): a row
    // already stepped to would be missing from the data set.
    std::unique_ptr<TDataSet> ReadAll()
    {
        const int width = sqlite3_column_count(m_stmt);
        QStringList columns;
        columns.reserve(width);
        std::vector<bool> decimal(width);
        for (int i = 0; i < width; ++i) {
            columns.append(QString::fromUtf8(sqlite3_column_name(m_stmt, i)));
            // The declared type is null for an expression such as sum(Price); that becomes an
            // empty text, so the column counts as not decimal. "DECIMAL(10,2)" is lowered first
            // and matches by its start.
            const QByteArray type = QByteArray(sqlite3_column_decltype(m_stmt, i)).toLower();
            decimal[i] = type.startsWith("numeric") || type.startsWith("decimal");
        }
        // One per column, kept for the whole read and shared by its rows.
        std::vector<TColumnTexts> texts(width);
        QVector<TDataSet::Row> rows;
        rows.reserve(64);
        while (Step())
            rows.append(CurrentRow(width, texts, decimal));
        return std::make_unique<TDataSet>(std::move(columns), std::move(rows));
    }

private:
    int BindOne(int position, const QVariant &v)
    {
        // Must come before the switch: a typed null still has its type id, and a null int would be
        // bound as 0.
        if (v.isNull())   // also a typed null, such as QVariant(QMetaType::fromType<int>())
            return sqlite3_bind_null(m_stmt, position);
        switch (v.typeId()) {
        // 9223372036854775808, one past the qint64 maximum, would turn into -9223372036854775808;
        // it goes in as text.
        case QMetaType::ULongLong:
            // Past qint64 it would wrap to a negative number: the exact digits instead.
            if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
                return BindText(position, v.toString());
            return sqlite3_bind_int64(m_stmt, position, v.toLongLong());
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
            return sqlite3_bind_int64(m_stmt, position, v.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return sqlite3_bind_double(m_stmt, position, v.toDouble());
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes now; the local array is gone before the
            // statement is stepped.
            return sqlite3_bind_blob(m_stmt, position, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        }
        default:
            return BindText(position, v.toString());
        }
    }

    int BindText(int position, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        return sqlite3_bind_text(m_stmt, position, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }

    TDataSet::Row CurrentRow(int width, std::vector<TColumnTexts> &texts, const std::vector<bool> &decimal) const
    {
        TDataSet::Row row;
        row.reserve(width);
        for (int i = 0; i < width; ++i) {
            // SQLite types each value, not the column, so the choice is made anew for every cell.
            switch (sqlite3_column_type(m_stmt, i)) {
            case SQLITE_INTEGER:
                // Without this, one numeric column would give a qint64 for 12.00 and a double for
                // 12.50.
                if (decimal[i])
                    row.emplace_back(sqlite3_column_double(m_stmt, i));
                else
                    row.emplace_back(qint64(sqlite3_column_int64(m_stmt, i)));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(m_stmt, i));
                break;
            case SQLITE_NULL:
                row.emplace_back();
                break;
            case SQLITE_BLOB:
                row.emplace_back(QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, i)),
                                            sqlite3_column_bytes(m_stmt, i)));
                break;
            default:
                row.emplace_back(texts[i].Text(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i)),
                                               sqlite3_column_bytes(m_stmt, i)));
                break;
            }
        }
        return row;
    }

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// varnholt_refuse(text): fails the statement with text as the message. The server's triggers
// call it to refuse a change in words an operator reads (RAISE() takes a fixed text only).
void Refuse(sqlite3_context *context, int, sqlite3_value **args)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(args[0]));
    // SQLite copies the text, read up to its NUL (-1). A null argument has no text and gives
    // "refused".
    sqlite3_result_error(context, text ? text : "refused", -1);
    // Must follow sqlite3_result_error(), which resets the code to SQLITE_ERROR. SqliteError knows
    // a refusal by this code.
    sqlite3_result_error_code(context, SQLITE_CONSTRAINT_FUNCTION);
}

} // namespace

// Build it before any other call on db, which could replace the code and message read here.
SqliteError::SqliteError(sqlite3 *db)
    : SqliteError(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)))
{
}

// A refusal keeps its bare wording for the operator; anything else reads like "数据库错误：no such
// table: t".
SqliteError::SqliteError(int code, const QString &engineMessage)
    : ShellException(code == SQLITE_CONSTRAINT_FUNCTION ? engineMessage : QStringLiteral("数据库错误：") + engineMessage),
      m_code(code), m_engineMessage(engineMessage)
{
}

SqliteError::~SqliteError() = default;

void SqliteCloser::operator()(sqlite3 *db) const noexcept
{
    sqlite3_close_v2(db);
}

SqliteHandle SqliteOpen(const QString &path, int flags, int busyTimeoutMs)
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    // SQLite usually hands out a handle even when opening fails, so it is owned before rc is
    // looked at and the throw below closes it.
    SqliteHandle db(raw);
    // Without a handle, as when memory ran out, only the code's general text is available.
    if (rc != SQLITE_OK)
        throw raw ? SqliteError(raw) : SqliteError(rc, QString::fromUtf8(sqlite3_errstr(rc)));
    sqlite3_busy_timeout(raw, busyTimeoutMs);
    // Functions belong to one connection, so each one opened needs this. SQLITE_INNOCUOUS lets
    // triggers call it even where the schema is not trusted.
    sqlite3_create_function_v2(raw, "varnholt_refuse", 1, SQLITE_UTF8 | SQLITE_INNOCUOUS, nullptr, Refuse, nullptr, nullptr, nullptr);
    return db;
}

QStringList SqliteScriptStatements(const QString &script)
{
    // sqlite3_complete() knows where a statement ends, trigger bodies with their inner ";" included.
    QStringList statements;
    QByteArray current;
    for (const QByteArray &line : script.toUtf8().split('\n')) {
        current += line + '\n';
        // Asked after each whole line, so cuts fall only at line ends. In a trigger, the line
        // "update t set a = 1;" does not end the statement; the line "end;" does.
        if (sqlite3_complete(current.constData())) {
            const QString statement = QString::fromUtf8(current).trimmed();
            if (!statement.isEmpty())
                statements.append(statement);
            current.clear();
        }
    }
    // What is left never reached its closing ";". Blank lines at the end are let through.
    if (!QString::fromUtf8(current).trimmed().isEmpty())
        throw ShellException(QStringLiteral("脚本的最后一条语句不完整"));
    return statements;
}

void SqliteCheck(sqlite3 *db, const QString &sql)
{
    Statement statement(db, sql);
}

qint64 SqliteExecute(sqlite3 *db, const QString &sql, const QVariantList &params)
{
    Statement statement(db, sql);
    statement.Bind(params);
    // Rows the statement returns, as with a "returning" clause, are passed over; stepping to the
    // end completes it.
    while (statement.Step()) {
    }
    // Counts rows changed directly by an insert, update or delete, not those its triggers changed.
    // Other statements leave the connection's previous count standing.
    return sqlite3_changes64(db);
}

std::unique_ptr<TDataSet> SqliteQuery(sqlite3 *db, const QString &sql, const QVariantList &params)
{
    Statement statement(db, sql);
    statement.Bind(params);
    return statement.ReadAll();
}
