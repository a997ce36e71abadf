#include "LocalConnection.h"

#include "ShellException.h"

#include <QDir>

#include <sqlite3.h>

#include <vector>

namespace {

// One prepared statement, finalised however the caller leaves.
class Statement
{
public:
    Statement(sqlite3 *db, const QString &sql) : m_db(db)
    {
        const QByteArray text = sql.toUtf8();
        const char *tail = nullptr;
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, &tail) != SQLITE_OK)
            Fail();
        if (!m_stmt)   // blank text or a comment only
            throw ShellException(QStringLiteral("空的 SQL 语句"));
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
        if (params.size() != sqlite3_bind_parameter_count(m_stmt))
            throw ShellException(QStringLiteral("SQL 语句需要 %1 个参数，实际提供 %2 个")
                                     .arg(sqlite3_bind_parameter_count(m_stmt)).arg(params.size()));
        for (int i = 0; i < params.size(); ++i) {
            const QVariant &v = params.at(i);
            int rc = SQLITE_OK;
            switch (v.typeId()) {
            case QMetaType::UnknownType:
            case QMetaType::Nullptr:
                rc = sqlite3_bind_null(m_stmt, i + 1);
                break;
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                rc = sqlite3_bind_int64(m_stmt, i + 1, v.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(m_stmt, i + 1, v.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = v.toByteArray();
                rc = sqlite3_bind_blob(m_stmt, i + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                if (v.isNull()) {
                    rc = sqlite3_bind_null(m_stmt, i + 1);
                    break;
                }
                const QByteArray text = v.toString().toUtf8();
                rc = sqlite3_bind_text(m_stmt, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                break;
            }
            }
            if (rc != SQLITE_OK)
                Fail();
        }
    }

    bool Step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        Fail();
    }

    QStringList Columns() const
    {
        QStringList names;
        const int n = sqlite3_column_count(m_stmt);
        for (int i = 0; i < n; ++i)
            names.append(QString::fromUtf8(sqlite3_column_name(m_stmt, i)));
        return names;
    }

    /// Columns declared numeric / decimal: SQLite stores 12.00 there as the integer 12; reading
    /// them as reals gives the column one type.
    std::vector<bool> DecimalColumns() const
    {
        const int n = sqlite3_column_count(m_stmt);
        std::vector<bool> decimal(n);
        for (int i = 0; i < n; ++i) {
            const QByteArray type = QByteArray(sqlite3_column_decltype(m_stmt, i)).toLower();
            decimal[i] = type.startsWith("numeric") || type.startsWith("decimal");
        }
        return decimal;
    }

    TDataSet::Row CurrentRow(const std::vector<bool> &decimal) const
    {
        const int n = sqlite3_column_count(m_stmt);
        TDataSet::Row row(n);
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(m_stmt, i)) {
            case SQLITE_INTEGER:
                if (decimal[i])
                    row[i] = sqlite3_column_double(m_stmt, i);
                else
                    row[i] = qint64(sqlite3_column_int64(m_stmt, i));
                break;
            case SQLITE_FLOAT:
                row[i] = sqlite3_column_double(m_stmt, i);
                break;
            case SQLITE_NULL:
                row[i] = QVariant();
                break;
            case SQLITE_BLOB:
                row[i] = QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, i)),
                                    sqlite3_column_bytes(m_stmt, i));
                break;
            default:
                row[i] = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i)),
                                           sqlite3_column_bytes(m_stmt, i));
                break;
            }
        }
        return row;
    }

private:
    [[noreturn]] void Fail() const { throw ShellException(QString::fromUtf8(sqlite3_errmsg(m_db))); }

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace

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
        sqlite3_finalize(stmt);
        if (rc != SQLITE_OK || stmt)
            return true;
        if (!tail || tail <= text)
            return false;
        text = tail;   // a lone ";" prepares to nothing: look past it
    }
    return false;
}

void TLocalConnection::Closer::operator()(sqlite3 *db) const noexcept
{
    sqlite3_close_v2(db);
}

TLocalConnection::TLocalConnection() = default;
TLocalConnection::~TLocalConnection() = default;

void TLocalConnection::Open(const QString &filePath)
{
    m_dbHolder.reset();
    m_db = nullptr;
    // The operator must learn which of the local files failed, not only SQLite's words.
    const auto fail = [&filePath](const QString &engineMessage) {
        return ShellException(QStringLiteral("无法打开数据库文件 %1：%2")
                                  .arg(QDir::toNativeSeparators(filePath), engineMessage));
    };
    sqlite3 *db = nullptr;
    const QByteArray path = filePath.toUtf8();
    const int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, Closer> holder(db);
    if (rc != SQLITE_OK)
        throw fail(db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)));
    sqlite3_busy_timeout(db, 0);
    // Reading the schema makes a file that is not a database fail here, not at the first query.
    try {
        Statement probe(db, QStringLiteral("select count(*) from sqlite_master"));
        probe.Step();
    } catch (const ShellException &e) {
        throw fail(e.Message());
    }
    m_db = db;
    m_dbHolder = std::move(holder);
    m_path = filePath;
}

void TLocalConnection::ExecSQL(const QString &sql, const QVariantList &params)
{
    if (!m_db)
        throw ShellException(QStringLiteral("数据库未打开"));
    Statement statement(m_db, sql);
    statement.Bind(params);
    while (statement.Step()) {
    }
}

void TLocalConnection::CheckSQL(const QString &sql) const
{
    if (!m_db)
        throw ShellException(QStringLiteral("数据库未打开"));
    Statement statement(m_db, sql);
}

std::unique_ptr<TDataSet> TLocalConnection::OpenQuery(const QString &sql, const QVariantList &params)
{
    if (!m_db)
        throw ShellException(QStringLiteral("数据库未打开"));
    Statement statement(m_db, sql);
    statement.Bind(params);
    const std::vector<bool> decimal = statement.DecimalColumns();
    QVector<TDataSet::Row> rows;
    while (statement.Step())
        rows.append(statement.CurrentRow(decimal));
    return std::make_unique<TDataSet>(statement.Columns(), std::move(rows));
}
