// The embedded server: one SQLite file, created with the schema and demo data on first use.
#include "ServerConnection.h"
#include "ServerSchema.h"
#include "SqlText.h"

#include "DataSet.h"
#include "ShellException.h"
#include "SqliteCore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace {

/// Runs requests of a connection on a thread of its own, one at a time, while the UI thread waits
/// in a local event loop: a lock held elsewhere (up to the request time limit) leaves the window
/// painting and its timers running. Input waits until the request is done, so no click starts
/// another one meanwhile; a request a timer makes during the wait queues behind the running one.
class TRequestThread
{
public:
    TRequestThread() = default;
    ~TRequestThread()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    TRequestThread(const TRequestThread &) = delete;
    TRequestThread &operator=(const TRequestThread &) = delete;

    /// Whether a request waits in Run (UI thread only).
    bool Busy() const { return m_waiting > 0; }

    /// Only a GUI application has a window to keep answering; QtCore alone links here.
    static bool OnUiThread()
    {
        const QCoreApplication *app = QCoreApplication::instance();
        return app && app->inherits("QGuiApplication") && QThread::currentThread() == app->thread();
    }

    /// On the UI thread: runs fn on the request thread and waits for it in a local event loop.
    template <typename Fn>
    std::invoke_result_t<Fn> Run(Fn &&fn)
    {
        using Result = std::invoke_result_t<Fn>;
        ++m_waiting;
        const auto waited = qScopeGuard([this] { --m_waiting; });
        std::optional<Result> result;
        std::exception_ptr error;
        bool done = false;
        QEventLoop loop;
        Enqueue([&] {
            try {
                result.emplace(fn());
            } catch (...) {
                error = std::current_exception();
            }
            const std::lock_guard lock(m_mutex);
            done = true;
            // Posted while the caller cannot have left: its loop is still there to receive it.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            m_finished.notify_all();
        });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        {
            // The loop also ends when the application quits: the request is waited for all the same.
            std::unique_lock lock(m_mutex);
            m_finished.wait(lock, [&done] { return done; });
        }
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }

private:
    void Enqueue(std::function<void()> job)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
            if (!m_thread.joinable())
                m_thread = std::thread([this] { Serve(); });
        }
        m_wake.notify_one();
    }

    void Serve()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;       ///< a job was queued, or the thread is to stop
    std::condition_variable m_finished;   ///< a job is done
    std::deque<std::function<void()>> m_jobs;
    bool m_stop = false;
    std::thread m_thread;                 ///< started by the first request that has to wait
    int m_waiting = 0;
};

// A busy handler that never waits: it notes that the engine met a lock it could wait for.
int DeclineToWait(void *lockMet, int)
{
    *static_cast<bool *>(lockMet) = true;
    return 0;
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

class TSqliteConnection final : public TServerConnection
{
public:
    TSqliteConnection(QString path, MissingServerFile missing, int timeoutSeconds)
        : m_path(std::move(path)), m_missing(missing), m_timeoutSeconds(timeoutSeconds) {}

    TServerLocation::Kind Kind() const override { return TServerLocation::Kind::Sqlite; }

    std::unique_ptr<TDataSet> Query(const QString &sql, const QVariantList &params) override
    {
        return Request([&] { return SqliteQuery(Database(), sql, params); });
    }

    qint64 Execute(const QString &sql, const QVariantList &params) override
    {
        return Request([&] { return SqliteExecute(Database(), sql, params); });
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
    // On the UI thread a lock held elsewhere must not freeze the window. The request is tried
    // there without waiting for a lock (most meet none, and a thread hop costs more than many a
    // request); when the engine met one, it ran into it before changing anything (SQLite asks a
    // busy handler only where a statement may be run again), and the request runs again on the
    // request thread, waiting up to the time limit. While one waits there, later ones queue behind it.
    template <typename Fn>
    std::invoke_result_t<Fn> Request(Fn &&fn)
    {
        if (!TRequestThread::OnUiThread())
            return Run(fn);
        if (!m_requests.Busy()) {
            sqlite3 *db = Run([this] { return Database(); });
            bool lockMet = false;
            sqlite3_busy_handler(db, DeclineToWait, &lockMet);
            const auto restore = qScopeGuard([this, db] { sqlite3_busy_timeout(db, m_timeoutSeconds * 1000); });
            try {
                return Run(fn);
            } catch (...) {
                if (!lockMet)
                    throw;
            }
        }
        return m_requests.Run([&] { return Run(fn); });
    }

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
    TRequestThread m_requests;   ///< last: its thread ends before the database closes
};

} // namespace

std::unique_ptr<TServerConnection> CreateSqliteConnection(const TServerLocation &location,
                                                         MissingServerFile missing, int requestTimeoutSeconds)
{
    return std::make_unique<TSqliteConnection>(location.sqlitePath, missing, requestTimeoutSeconds);
}
