// The embedded server: one SQLite file, created with the schema and demo data on first use.
#include "ServerConnection.h"
#include "ServerSchema.h"
#include "SqlText.h"

#include "DataSet.h"
#include "ShellException.h"
#include "SqliteCore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <type_traits>

namespace {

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

class TSqliteConnection final : public TServerConnection
{
public:
    TSqliteConnection(QString path, MissingServerFile missing, int timeoutSeconds)
        : m_path(std::move(path)), m_missing(missing), m_timeoutSeconds(timeoutSeconds) {}

    TServerLocation::Kind Kind() const override { return TServerLocation::Kind::Sqlite; }

    std::unique_ptr<TDataSet> Query(const QString &sql, const QVariantList &params) override
    {
        return Run([&] { return SqliteQuery(Database(), sql, params); });
    }

    qint64 Execute(const QString &sql, const QVariantList &params) override
    {
        return Run([&] { return SqliteExecute(Database(), sql, params); });
    }

    QString BeginStatement() const override { return QStringLiteral("begin immediate"); }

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

    void RenameRole(const QString &, const QString &) override
    {
        throw ShellException(QStringLiteral("本地服务器没有登录角色"));
    }

    void SetOwnPassword(const std::string &) override
    {
        throw ShellException(QStringLiteral("本地服务器没有登录角色"));
    }

    std::unique_ptr<TServerConnection> Twin() override
    {
        return std::make_unique<TSqliteConnection>(m_path, m_missing, m_timeoutSeconds);
    }

    void Interrupt() override
    {
        if (sqlite3 *db = m_open.load())
            sqlite3_interrupt(db);   // a no-op when no statement runs: nothing is left over for the next
    }

    bool Reusable() override { return !m_db || sqlite3_get_autocommit(m_db.get()) != 0; }

private:
    // Turns what the operator can act on into its own message: a lock kept elsewhere past the
    // time limit, a file that cannot be written.
    template <typename Fn>
    std::invoke_result_t<Fn> Run(Fn &&fn)
    {
        try {
            return fn();
        } catch (const SqliteError &e) {
            if (e.PrimaryCode() == SQLITE_BUSY || e.PrimaryCode() == SQLITE_LOCKED)
                throw ShellException(RequestTimeoutMessage(m_timeoutSeconds));
            if (e.PrimaryCode() == SQLITE_READONLY && e.Code() != SQLITE_READONLY_DBMOVED) {
                const QString file = m_db ? QFile::decodeName(sqlite3_db_filename(m_db.get(), "main")) : m_path;
                throw ShellException(ReadOnlyServerMessage(file));
            }
            throw;
        }
    }

    sqlite3 *Database()
    {
        if (!m_db) {
            m_db = OpenFile();
            m_open = m_db.get();
        }
        return m_db.get();
    }

    SqliteHandle OpenRaw(const QString &path, int flags) const
    {
        try {
            return SqliteOpen(path, flags, m_timeoutSeconds * 1000);
        } catch (const SqliteError &e) {
            throw ShellException(QStringLiteral("无法打开服务器数据库 %1：%2").arg(path, e.EngineMessage()));
        }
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
    std::atomic<sqlite3 *> m_open = nullptr;   ///< m_db for Interrupt from other threads; set once
};

} // namespace

std::unique_ptr<TServerConnection> CreateSqliteConnection(const TServerLocation &location,
                                                         MissingServerFile missing, int requestTimeoutSeconds)
{
    return std::make_unique<TSqliteConnection>(location.sqlitePath, missing, requestTimeoutSeconds);
}
