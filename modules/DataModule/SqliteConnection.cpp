// The embedded server: one SQLite file, created with the schema and demo data on first use.
#include "ColumnTexts.h"
#include "ServerConnection.h"
#include "ServerSchema.h"
#include "SqlText.h"

#include "DataSet.h"
#include "LocalConnection.h"
#include "ShellException.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <type_traits>
#include <vector>

namespace {

struct SqliteCloser { void operator()(sqlite3 *db) const noexcept { sqlite3_close_v2(db); } };
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

// Another connection kept its lock past the busy time-out; the connection, which knows the
// limit, turns this into the message for the operator.
class TSqliteBusy : public ShellException
{
public:
    using ShellException::ShellException;
};

[[noreturn]] void FailWith(sqlite3 *db)
{
    const int code = sqlite3_extended_errcode(db);
    if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
        throw TSqliteBusy(QString::fromUtf8(sqlite3_errmsg(db)));
    if ((code & 0xff) == SQLITE_READONLY && code != SQLITE_READONLY_DBMOVED)
        throw ShellException(ReadOnlyServerMessage(QFile::decodeName(sqlite3_db_filename(db, "main"))));
    throw ShellException(QString::fromUtf8(sqlite3_errmsg(db)));
}

// Whether a change could be saved: the file and its folder (where the journal is created) can be
// written. The mode bits count besides access(), which lets root write anything.
bool Writable(const QString &path)
{
    const auto writable = [](const QByteArray &name) {
        struct stat info {};
        return ::stat(name.constData(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0
               && ::access(name.constData(), W_OK) == 0;
    };
    return writable(QFile::encodeName(path)) && writable(QFile::encodeName(QFileInfo(path).absolutePath()));
}

class Statement
{
public:
    Statement(sqlite3 *db, const QString &sql) : m_db(db)
    {
        const QByteArray text = sql.toUtf8();
        const char *tail = nullptr;
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, &tail) != SQLITE_OK)
            FailWith(db);
        if (!m_stmt)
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
        const int expected = sqlite3_bind_parameter_count(m_stmt);
        if (expected != params.size())
            throw ShellException(QStringLiteral("SQL 语句需要 %1 个参数，实际提供 %2 个").arg(expected).arg(params.size()));
        for (int i = 0; i < params.size(); ++i) {
            const QVariant &v = params.at(i);
            int rc = SQLITE_OK;
            if (v.isNull()) {
                rc = sqlite3_bind_null(m_stmt, i + 1);
            } else {
                switch (v.typeId()) {
                case QMetaType::Bool:
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::LongLong:
                case QMetaType::ULongLong:
                    rc = sqlite3_bind_int64(m_stmt, i + 1, v.toLongLong());
                    break;
                case QMetaType::Double:
                case QMetaType::Float:
                    rc = sqlite3_bind_double(m_stmt, i + 1, v.toDouble());
                    break;
                case QMetaType::QByteArray: {
                    const QByteArray bytes = v.toByteArray();
                    rc = sqlite3_bind_blob(m_stmt, i + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                    break;
                }
                default: {
                    const QByteArray text = v.toString().toUtf8();
                    rc = sqlite3_bind_text(m_stmt, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                    break;
                }
                }
            }
            if (rc != SQLITE_OK)
                FailWith(m_db);
        }
    }

    bool Step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        FailWith(m_db);
    }

    QStringList Columns() const
    {
        QStringList names;
        const int n = sqlite3_column_count(m_stmt);
        names.reserve(n);
        for (int i = 0; i < n; ++i)
            names.append(QString::fromUtf8(sqlite3_column_name(m_stmt, i)));
        return names;
    }

    /// Columns declared numeric / decimal: SQLite stores 12.00 there as the integer 12, while
    /// PostgreSQL gives a real; reading them as reals makes both back ends agree.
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

    TDataSet::Row CurrentRow(int columns, std::vector<TColumnTexts> &texts, const std::vector<bool> &decimal) const
    {
        TDataSet::Row row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(m_stmt, i)) {
            case SQLITE_INTEGER:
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

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

class TSqliteConnection final : public TServerConnection
{
public:
    TSqliteConnection(QString path, MissingServerFile missing, int timeoutSeconds)
        : m_path(std::move(path)), m_missing(missing), m_timeoutSeconds(timeoutSeconds) {}

    TServerLocation::Kind Kind() const override { return TServerLocation::Kind::Sqlite; }

    std::unique_ptr<TDataSet> Query(const QString &sql, const QVariantList &params) override
    {
        return WithinTimeLimit([&] { return RunQuery(sql, params); });
    }

    qint64 Execute(const QString &sql, const QVariantList &params) override
    {
        return WithinTimeLimit([&] { return RunExecute(sql, params); });
    }

    QString NowExpression() const override
    {
        return QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')");
    }

    QString ColumnType(const QString &placeholder) const override
    {
        if (placeholder == QLatin1String("AUTOID"))
            return QStringLiteral("integer primary key");
        return QStringLiteral("varchar(19)");   // zero-padded text compares in time order
    }

    void SyncAutoId(const QString &, const QString &) override {}   // rowid follows the largest id

    void SetLoginRole(const QString &, const std::string &, const QString &) override
    {
        throw ShellException(QStringLiteral("本地服务器没有登录角色"));
    }

    void SetOwnPassword(const std::string &) override
    {
        throw ShellException(QStringLiteral("本地服务器没有登录角色"));
    }

private:
    std::unique_ptr<TDataSet> RunQuery(const QString &sql, const QVariantList &params)
    {
        Statement statement(Database(), sql);
        statement.Bind(params);
        const QStringList columns = statement.Columns();
        const int width = int(columns.size());
        std::vector<TColumnTexts> texts(width);
        const std::vector<bool> decimal = statement.DecimalColumns();
        QVector<TDataSet::Row> rows;
        rows.reserve(64);
        while (statement.Step())
            rows.append(statement.CurrentRow(width, texts, decimal));
        return std::make_unique<TDataSet>(columns, std::move(rows));
    }

    qint64 RunExecute(const QString &sql, const QVariantList &params)
    {
        sqlite3 *db = Database();
        Statement statement(db, sql);
        statement.Bind(params);
        while (statement.Step()) {
        }
        return sqlite3_changes64(db);
    }

    template <typename Fn>
    std::invoke_result_t<Fn> WithinTimeLimit(Fn &&fn)
    {
        try {
            return fn();
        } catch (const TSqliteBusy &) {
            throw ShellException(RequestTimeoutMessage(m_timeoutSeconds));
        }
    }

    sqlite3 *Database()
    {
        if (!m_db)
            m_db = OpenFile();
        return m_db.get();
    }

    SqliteHandle OpenRaw(const QString &path, int flags) const
    {
        sqlite3 *raw = nullptr;
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
        SqliteHandle db(raw);
        if (rc != SQLITE_OK) {
            throw ShellException(QStringLiteral("无法打开服务器数据库 %1：%2")
                                     .arg(path, raw ? QString::fromUtf8(sqlite3_errmsg(raw))
                                                    : QString::fromUtf8(sqlite3_errstr(rc))));
        }
        sqlite3_busy_timeout(raw, m_timeoutSeconds * 1000);
        sqlite3_extended_result_codes(raw, 1);
        return db;
    }

    SqliteHandle OpenFile()
    {
        if (!QFileInfo::exists(m_path)) {
            if (m_missing == MissingServerFile::CreateEmpty)
                return OpenRaw(m_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            CreateDemoServer();
        }
        // Opened read-only when nothing could be saved, so that every write fails with a message
        // saying so instead of some writes passing (root) or failing on the journal.
        return OpenRaw(m_path, Writable(m_path) ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    }

    // Builds the file under a temporary name and renames it into place, so a crash or a second
    // process starting at the same moment never sees a half-built server.
    void CreateDemoServer()
    {
        if (!Writable(QFileInfo(m_path).absolutePath()))
            throw ShellException(QStringLiteral("无法创建服务器数据库 %1：所在文件夹只读").arg(m_path));
        const QString building = m_path + QStringLiteral(".building-") + QString::number(QCoreApplication::applicationPid());
        QFile::remove(building);
        try {
            TSqliteConnection fresh(building, MissingServerFile::CreateEmpty, m_timeoutSeconds);
            InstallServerSchema(fresh, true);
        } catch (...) {
            QFile::remove(building);
            throw;
        }
        if (!QFile::rename(building, m_path)) {
            QFile::remove(building);
            if (!QFileInfo::exists(m_path))
                throw ShellException(QStringLiteral("无法创建服务器数据库 %1").arg(m_path));
        }
    }

    QString m_path;
    MissingServerFile m_missing;
    int m_timeoutSeconds;
    SqliteHandle m_db;
};

} // namespace

std::unique_ptr<TServerConnection> CreateSqliteConnection(const TServerLocation &location,
                                                         MissingServerFile missing, int requestTimeoutSeconds)
{
    return std::make_unique<TSqliteConnection>(location.sqlitePath, missing, requestTimeoutSeconds);
}
