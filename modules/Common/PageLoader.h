#pragma once
/// \brief Reads the pages and the totals of a paged list (TPagingBar's server side): which
/// connection, which thread, how long the window waits, and cancelling.
///
/// With a data module that forks (IDataModuleForkIntf) every read runs on a forked connection,
/// which the data module lends from the session's kept connections. A page is read on the UI
/// thread first, where most take well under a millisecond (handing them to another thread would
/// cost more); one that outlasts kPageWait is stopped by a watchdog and read again on a worker
/// thread, leaving the window working until it arrives or is cancelled. The totals are read on a
/// worker, beside the pages. Without forks every read runs on the data module itself, the totals
/// after the current event (so that the page is drawn first).
#include "KeysetPaging.h"

#include <QObject>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

class IDataModuleIntf;
class IDataModuleForkIntf;

/// Opens, in the background, the connections the lists read on (forks of dataModule, which keeps
/// them for the session), logged in and with the server's row checks run once, so that the first
/// list of a session waits for neither. For the login module right after a login; nothing for a
/// data module that does not fork.
void PrepareListConnections(IDataModuleIntf &dataModule);

class TPageLoader final : public QObject
{
    Q_OBJECT
public:
    /// The data module to read on, asked at every read; throws when there is none.
    using TDataModuleSource = std::function<IDataModuleIntf &()>;
    /// How long a page read holds the UI thread before the window goes on without it.
    static constexpr std::chrono::milliseconds kPageWait{300};

    explicit TPageLoader(TDataModuleSource dataModule, QObject *parent = nullptr);
    ~TPageLoader() override;

    /// What a page read gave before ReadPage returned: the rows, or the server's refusal, or
    /// neither while it goes on off the UI thread (then PageArrived or PageFailed follows).
    struct TOutcome
    {
        std::unique_ptr<TDataSet> rows;
        std::exception_ptr error;
        bool loading() const { return !rows && !error; }
    };
    /// Reads the rows of read (PageStatement, after SkipStatement for an offset); a page read
    /// still under way is dropped first.
    TOutcome ReadPage(const TPagedQuery &query, const TPageRead &read);
    /// Drops a page read still under way (its statement is stopped); nothing more comes of it.
    void CancelPage();
    /// A page read goes on off the UI thread (a busy cursor shows meanwhile).
    bool Loading() const { return m_load != nullptr; }

    /// Reads totals (TotalsStatement); one still under way is dropped first.
    void ReadTotals(const TSqlStatement &totals);
    /// Drops a reading of the totals still under way; nothing more comes of it.
    void DropTotals();

signals:
    void PageArrived(const TPagedQuery &query, const TPageRead &read, const TDataSet &rows);
    void PageFailed(const std::exception_ptr &error);
    void TotalsArrived(const TDataSet &totals);
    void TotalsFailed(const QString &message);

private:
    struct TPageJob;
    struct TTotalsJob;

    void LoadOffThread(const TPagedQuery &query, const TPageRead &read, IDataModuleForkIntf &forker);
    void PageDone(const std::shared_ptr<TPageJob> &job);
    void TotalsDone(quint64 generation, const std::shared_ptr<TDataSet> &totals, const QString &error);
    void StopLoading();

    TDataModuleSource m_dataModule;
    std::shared_ptr<TPageJob> m_load;    ///< the page read under way off the UI thread
    std::shared_ptr<TTotalsJob> m_totals;
    quint64 m_totalsGeneration = 0;
};
