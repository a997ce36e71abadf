#include "PageLoader.h"

#include "ModuleEnv.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThreadPool>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

/// One page read off the UI thread, shared by the loader and the worker running it.
struct TPageLoader::TPageJob
{
    TPagedQuery query;
    TPageRead read;

    std::mutex mutex;
    std::unique_ptr<IForkedDataModule> reader;   ///< until the worker is done with it
    bool wanted = true;                          ///< false once superseded, cancelled or the loader is gone
    bool finished = false;                       ///< the worker has left; the fields below are set
    std::unique_ptr<TDataSet> rows;
    std::exception_ptr error;
};

/// One reading of the totals on a forked module, shared by the loader and the worker running it.
struct TPageLoader::TTotalsJob
{
    std::mutex mutex;
    TPageLoader *loader = nullptr;               ///< null once the loader no longer wants the result
    std::unique_ptr<IForkedDataModule> module;   ///< until the worker is done with it
};

namespace {

/// Stops the read the UI thread runs on a forked connection once it outlasts its time (one thread
/// for all lists; the UI thread runs one read at a time). Arming must cost next to nothing beside
/// a read of a fraction of a millisecond, so it wakes no thread: while reads come, the watchdog
/// looks every few milliseconds, and it sleeps for good after a quiet minute. A stop is complete
/// (the cancel sent) once Disarm returns.
class TReadWatchdog
{
public:
    static TReadWatchdog &Instance()
    {
        static TReadWatchdog watchdog;
        return watchdog;
    }

    void Arm(IForkedDataModule *reader, std::chrono::milliseconds after)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Watch(); });
        m_reader = reader;
        m_deadline = std::chrono::steady_clock::now() + after;
        m_lastArmed = m_deadline;
        m_fired = false;
        if (m_dormant)
            m_wake.notify_one();
    }
    /// Whether it stopped the read.
    bool Disarm()
    {
        const std::lock_guard lock(m_mutex);
        m_reader = nullptr;
        return m_fired;
    }

    ~TReadWatchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
            m_reader = nullptr;
            m_wake.notify_one();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    static constexpr std::chrono::milliseconds kLook{20};
    static constexpr std::chrono::minutes kQuiet{1};

    TReadWatchdog() = default;

    void Watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            const auto now = std::chrono::steady_clock::now();
            if (m_reader && now >= m_deadline) {
                m_reader->CancelRequest();
                m_fired = true;
                m_reader = nullptr;
            }
            m_dormant = !m_reader && now - m_lastArmed > kQuiet;
            if (m_dormant)
                m_wake.wait(lock);
            else
                m_wake.wait_for(lock, kLook);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    IForkedDataModule *m_reader = nullptr;   ///< armed: the reader in use, alive until Disarm returns
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::steady_clock::time_point m_lastArmed;
    bool m_fired = false;
    bool m_dormant = true;
    bool m_quit = false;
};

// The rows of one read: after an offset, the keys of the window's first row counted on the keys
// alone, then the page from them.
std::unique_ptr<TDataSet> ReadRows(IDataModuleIntf &module, const TPagedQuery &query, const TPageRead &read)
{
    TPageRead start = read;
    if (read.offset > 0) {
        const TSqlStatement skip = SkipStatement(query, read);
        start = AfterSkip(read, *Query(module, skip.Sql, skip.Params));
    }
    const TSqlStatement page = PageStatement(query, start);
    return Query(module, page.Sql, page.Params);
}

} // namespace

void PrepareListConnections(IDataModuleIntf &dataModule)
{
    auto *forker = dynamic_cast<IDataModuleForkIntf *>(&dataModule);
    if (!forker)
        return;
    // Two, alive together so that they are two: a list's page read beside its totals.
    std::vector<std::shared_ptr<IForkedDataModule>> forks;
    try {
        for (int i = 0; i < 2; ++i)
            forks.emplace_back(forker->Fork());
    } catch (...) {
        return;   // the first list opens them itself and says what fails
    }
    for (const std::shared_ptr<IForkedDataModule> &fork : forks) {
        QThreadPool::globalInstance()->start([fork] {
            try {
                // Logs in, and reads a small table of the account: the server's row checks run
                // once, so that their plans are ready when the first list reads (on PostgreSQL a
                // new server session's first read of an account's table takes some 15 ms more).
                Query(fork->Module(), QStringLiteral("select count(1) as Num from G_CfgShopList"));
            } catch (...) {
                // As above.
            }
        });
    }
}

TPageLoader::TPageLoader(TDataModuleSource dataModule, QObject *parent)
    : QObject(parent), m_dataModule(std::move(dataModule))
{
}

TPageLoader::~TPageLoader()
{
    CancelPage();
    DropTotals();
}

TPageLoader::TOutcome TPageLoader::ReadPage(const TPagedQuery &query, const TPageRead &read)
{
    CancelPage();   // a newer read supersedes one still under way
    TOutcome outcome;
    bool stopped = false;
    IDataModuleForkIntf *forker = nullptr;
    {
        const TServerWaitCursor busy;
        try {
            IDataModuleIntf &module = m_dataModule();
            forker = dynamic_cast<IDataModuleForkIntf *>(&module);
            if (!forker) {
                outcome.rows = ReadRows(module, query, read);
            } else {
                // A read that outlasts its moment is stopped by the watchdog and read again off the
                // UI thread, where it can take its time and be cancelled.
                const std::unique_ptr<IForkedDataModule> reader = forker->Fork();
                TReadWatchdog::Instance().Arm(reader.get(), kPageWait);
                try {
                    outcome.rows = ReadRows(reader->Module(), query, read);
                } catch (...) {
                    outcome.error = std::current_exception();
                }
                stopped = TReadWatchdog::Instance().Disarm();
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
    }
    if (outcome.rows || !stopped)
        return outcome;
    outcome.error = nullptr;
    try {
        LoadOffThread(query, read, *forker);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

void TPageLoader::LoadOffThread(const TPagedQuery &query, const TPageRead &read, IDataModuleForkIntf &forker)
{
    auto job = std::make_shared<TPageJob>();
    job->query = query;
    job->read = read;
    job->reader = forker.Fork();
    IDataModuleIntf &module = job->reader->Module();
    m_load = job;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    QThreadPool::globalInstance()->start([this, job, &module] {
        std::unique_ptr<TDataSet> rows;
        std::exception_ptr error;
        try {
            rows = ReadRows(module, job->query, job->read);
        } catch (...) {
            error = std::current_exception();
        }
        std::unique_ptr<IForkedDataModule> done;   // goes after the lock: its connection back to the data module
        {
            const std::lock_guard lock(job->mutex);
            job->rows = std::move(rows);
            job->error = error;
            job->finished = true;
            done = std::move(job->reader);
            if (job->wanted)   // the loader is still there: it clears the flag under this lock before it goes
                QMetaObject::invokeMethod(this, [this, job] { PageDone(job); }, Qt::QueuedConnection);
        }
    });
}

void TPageLoader::PageDone(const std::shared_ptr<TPageJob> &job)
{
    if (job != m_load)
        return;   // superseded or cancelled meanwhile
    {
        const std::lock_guard lock(job->mutex);
        job->wanted = false;
    }
    StopLoading();
    if (job->error)
        emit PageFailed(job->error);
    else
        emit PageArrived(job->query, job->read, *job->rows);
}

void TPageLoader::CancelPage()
{
    if (!m_load)
        return;
    {
        const std::lock_guard lock(m_load->mutex);
        if (!m_load->finished)
            m_load->reader->CancelRequest();
        m_load->wanted = false;   // the worker no longer reports back
    }
    StopLoading();
}

void TPageLoader::StopLoading()
{
    m_load.reset();
    QGuiApplication::restoreOverrideCursor();
}

void TPageLoader::ReadTotals(const TSqlStatement &totals)
{
    DropTotals();
    const quint64 generation = ++m_totalsGeneration;
    IDataModuleIntf *module = nullptr;
    try {
        module = &m_dataModule();
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        QTimer::singleShot(0, this, [this, generation, error] { TotalsDone(generation, nullptr, error); });
        return;
    }
    auto *forker = dynamic_cast<IDataModuleForkIntf *>(module);
    if (!forker) {
        // No second connection: read on this one, after the page has been drawn.
        QTimer::singleShot(0, this, [this, generation, totals] {
            if (generation != m_totalsGeneration)
                return;
            std::shared_ptr<TDataSet> rows;
            QString error;
            try {
                const TServerWaitCursor busy;
                rows = Query(m_dataModule(), totals.Sql, totals.Params);
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
            }
            TotalsDone(generation, rows, error);
        });
        return;
    }
    auto job = std::make_shared<TTotalsJob>();
    job->loader = this;
    job->module = forker->Fork();   // connects on the worker, when it is a new one
    m_totals = job;
    QThreadPool::globalInstance()->start([job, generation, totals] {
        std::shared_ptr<TDataSet> rows;
        QString error;
        try {
            rows = Query(job->module->Module(), totals.Sql, totals.Params);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("统计失败");
        }
        std::unique_ptr<IForkedDataModule> done;   // goes after the lock: its connection back to the data module
        const std::lock_guard lock(job->mutex);
        done = std::move(job->module);
        if (TPageLoader *loader = job->loader) {
            QMetaObject::invokeMethod(
                loader, [loader, generation, rows, error] { loader->TotalsDone(generation, rows, error); }, Qt::QueuedConnection);
        }
    });
}

void TPageLoader::DropTotals()
{
    if (!m_totals)
        return;
    {
        const std::lock_guard lock(m_totals->mutex);
        m_totals->loader = nullptr;
        if (m_totals->module)
            m_totals->module->CancelRequest();
    }
    m_totals.reset();
}

void TPageLoader::TotalsDone(quint64 generation, const std::shared_ptr<TDataSet> &totals, const QString &error)
{
    if (generation != m_totalsGeneration)
        return;   // of a filter that has been left
    m_totals.reset();
    if (!error.isEmpty() || !totals)
        emit TotalsFailed(error);
    else
        emit TotalsArrived(*totals);
}
