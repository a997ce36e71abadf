#include "PagingBar.h"

#include "ModuleEnv.h"
#include "PageWindow.h"
#include "ShellException.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

/// One reading of the totals on a forked module, shared by the bar and the worker running it.
struct TPagingBar::TTotalsJob
{
    std::mutex mutex;
    TPagingBar *bar = nullptr;                    ///< null once the bar no longer wants the result
    std::unique_ptr<IForkedDataModule> module;    ///< reset by the worker when done
};

/// One page read on the bar's reader connection, shared by the bar and the worker running it.
struct TPagingBar::TPageJob
{
    TPagedQuery query;
    TRead read;
    int page = 0;
    std::shared_ptr<IForkedDataModule> reader;    ///< a connection of its own

    std::mutex mutex;
    bool wanted = true;                           ///< false once superseded, cancelled or the bar is gone
    bool finished = false;                        ///< the worker has left; the fields below are set
    std::unique_ptr<TDataSet> rows;
    std::exception_ptr error;
};

namespace {

// How long a page read holds the UI thread before the window goes on without it.
constexpr std::chrono::milliseconds kPageWait{300};

/// Stops the read the UI thread runs on a reader connection once it outlasts its time (one
/// thread for all lists; the UI thread runs one read at a time). Arming must cost next to nothing
/// beside a read of a fraction of a millisecond, so it wakes no thread: while reads come, the
/// watchdog looks every few milliseconds, and it sleeps for good after a quiet minute.
class TReadWatchdog
{
public:
    static TReadWatchdog &Instance()
    {
        static TReadWatchdog watchdog;
        return watchdog;
    }

    void Arm(std::shared_ptr<IForkedDataModule> reader, std::chrono::milliseconds after)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Watch(); });
        m_reader = std::move(reader);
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
        m_reader.reset();
        return m_fired;
    }

    ~TReadWatchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
            m_reader.reset();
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
                m_reader.reset();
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
    std::shared_ptr<IForkedDataModule> m_reader;   ///< armed: the reader in use
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::steady_clock::time_point m_lastArmed;
    bool m_fired = false;
    bool m_dormant = true;
    bool m_quit = false;
};

QString KeyName(const QString &orderKey)
{
    return orderKey.section(u'.', -1);
}

} // namespace

TPagingBar::TPagingBar(TLabel label, std::function<TPagedQuery()> query, QWidget *parent)
    : QWidget(parent), m_labelKind(label), m_query(std::move(query)),
      m_first(new QPushButton(QStringLiteral("首页"), this)), m_prev(new QPushButton(QStringLiteral("上一页"), this)),
      m_label(new QLabel(this)), m_next(new QPushButton(QStringLiteral("下一页"), this)),
      m_last(new QPushButton(QStringLiteral("末页"), this)), m_pageEdit(new QLineEdit(this)),
      m_cancel(new QPushButton(QStringLiteral("取消"), this))
{
    setObjectName(QStringLiteral("pagingBar"));
    m_first->setObjectName(QStringLiteral("btnFirstPage"));
    m_prev->setObjectName(QStringLiteral("btnPrevPage"));
    m_label->setObjectName(QStringLiteral("lblPage"));
    m_next->setObjectName(QStringLiteral("btnNextPage"));
    m_last->setObjectName(QStringLiteral("btnLastPage"));
    m_pageEdit->setObjectName(QStringLiteral("edtPage"));
    m_cancel->setObjectName(QStringLiteral("btnCancelLoad"));
    m_pageEdit->setPlaceholderText(QStringLiteral("页码"));
    m_pageEdit->setValidator(new QIntValidator(1, std::numeric_limits<int>::max(), m_pageEdit));
    m_pageEdit->setMaximumWidth(m_pageEdit->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    // Sits in the form's bottom row: no margins, never wider than needed.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *widget : {static_cast<QWidget *>(m_first), static_cast<QWidget *>(m_prev), static_cast<QWidget *>(m_label),
                            static_cast<QWidget *>(m_next), static_cast<QWidget *>(m_last), static_cast<QWidget *>(m_pageEdit),
                            static_cast<QWidget *>(m_cancel)})
        layout->addWidget(widget);
    connect(m_first, &QPushButton::clicked, this, &TPagingBar::GoFirst);
    connect(m_prev, &QPushButton::clicked, this, &TPagingBar::GoPrevious);
    connect(m_next, &QPushButton::clicked, this, &TPagingBar::GoNext);
    connect(m_last, &QPushButton::clicked, this, &TPagingBar::GoLast);
    connect(m_cancel, &QPushButton::clicked, this, &TPagingBar::CancelLoad);
    connect(m_pageEdit, &QLineEdit::returnPressed, this, [this] {
        const int wanted = m_pageEdit->text().toInt();
        m_pageEdit->clear();
        if (wanted > 0)
            GoToPage(wanted - 1);
    });
    ShowState();
}

TPagingBar::~TPagingBar()
{
    CancelLoad();
    DropTotals();
}

int TPagingBar::PageCount() const
{
    return m_totalKnown ? TPageWindow::Of(m_total, 0, SessionPageSize()).PageCount : 1;
}

bool TPagingBar::GoFirst()
{
    return Read({TScan::Newest, {}, false, 0, SessionPageSize()}, 0);
}

bool TPagingBar::GoPrevious()
{
    if (m_page <= 1 || m_firstKeys.isEmpty())
        return GoFirst();
    return Read({TScan::Oldest, m_firstKeys, false, 0, SessionPageSize()}, m_page - 1);
}

bool TPagingBar::GoNext()
{
    if (m_lastKeys.isEmpty())
        return GoFirst();
    return Read({TScan::Newest, m_lastKeys, false, 0, SessionPageSize()}, m_page + 1);
}

bool TPagingBar::GoLast()
{
    if (!m_totalKnown)
        return false;
    return GoToPage(PageCount() - 1);
}

bool TPagingBar::GoToPage(int page)
{
    const int size = SessionPageSize();
    page = qMax(0, page);
    if (!m_totalKnown) {
        // Without the count the end is unknown: counted from the top, or on from the page shown.
        if (page > m_page && !m_lastKeys.isEmpty())
            return Read({TScan::Newest, m_lastKeys, false, qint64(page - m_page - 1) * size, size}, page);
        return Read({TScan::Newest, {}, false, qint64(page) * size, size}, page);
    }
    const TPageWindow window = TPageWindow::Of(m_total, page, size);
    page = window.Page;
    const int rowsOnPage = int(qMin<qint64>(size, m_total - window.Offset));
    // Whichever start skips the fewest rows: the top, the bottom, or the page shown now.
    TRead best{TScan::Newest, {}, false, window.Offset, size};
    const auto consider = [&](const TRead &read) {
        if (read.offset < best.offset)
            best = read;
    };
    consider({TScan::Oldest, {}, false, qMax<qint64>(0, m_total - window.Offset - size), rowsOnPage});
    if (page == m_page && !m_firstKeys.isEmpty())
        consider({TScan::Newest, m_firstKeys, true, 0, size});
    else if (page > m_page && !m_lastKeys.isEmpty())
        consider({TScan::Newest, m_lastKeys, false, qint64(page - m_page - 1) * size, size});
    else if (page < m_page && !m_firstKeys.isEmpty())
        consider({TScan::Oldest, m_firstKeys, false, qint64(m_page - page - 1) * size, size});
    return Read(best, page);
}

bool TPagingBar::Reload()
{
    m_totalsFilter.clear();   // the rows may have changed: count again
    if (m_page == 0 || m_firstKeys.isEmpty())
        return GoFirst();
    return Read({TScan::Newest, m_firstKeys, true, 0, SessionPageSize()}, m_page);
}

bool TPagingBar::Requery()
{
    m_totalsFilter.clear();
    return GoFirst();
}

namespace {

// "select <columns> <fromWhere> [and keys op anchor] order by keys <direction>", and its parameters.
std::pair<QString, QVariantList> KeyedSelect(const TPagedQuery &query, const QString &columns, const QString &fromWhere,
                                             const QVariantList &anchor, bool inclusive, bool newest)
{
    QString text = fromWhere;
    QVariantList params = query.Params;
    if (!anchor.isEmpty()) {
        // A row value: one comparison that the index on the keys answers as a range. It goes
        // first in the where clause: SQLite starts its range at the first bound it meets.
        const QString op = newest ? (inclusive ? QStringLiteral("<=") : QStringLiteral("<"))
                                  : (inclusive ? QStringLiteral(">=") : QStringLiteral(">"));
        QStringList marks;
        for (qsizetype i = 0; i < query.OrderKeys.size(); ++i)
            marks.append(QStringLiteral("?"));
        const QString where = QStringLiteral(" where ");
        const qsizetype at = text.indexOf(where, 0, Qt::CaseInsensitive);
        Q_ASSERT(at >= 0);
        const qsizetype before = text.left(at).count(u'?');   // placeholders of the from part
        text.insert(at + where.size(), QStringLiteral("(%1) %2 (%3) and ")
                                           .arg(query.OrderKeys.join(QStringLiteral(", ")), op, marks.join(QStringLiteral(", "))));
        for (qsizetype i = 0; i < anchor.size(); ++i)
            params.insert(before + i, anchor.at(i));
    }
    const QString direction = newest ? QStringLiteral(" desc") : QStringLiteral(" asc");
    return {QStringLiteral("select ") + columns + text + QStringLiteral(" order by ")
                + query.OrderKeys.join(direction + QStringLiteral(", ")) + direction,
            params};
}

QString FilterFrom(const TPagedQuery &query)
{
    return query.FilterFromWhere.isEmpty() ? query.FromWhere : query.FilterFromWhere;
}

TPagingBar::TOpener OpenerOn(IDataModuleIntf &module)
{
    return [&module](const QString &sql, const QVariantList &params) {
        TOpenSQLRequest request(sql);
        module.OpenParamRequest(&request, params);
        return std::move(request.FDataSet);
    };
}

} // namespace

// The rows of one read, one more than the page when there are (so the list is known to go on).
std::unique_ptr<TDataSet> TPagingBar::FetchPage(const TOpener &open, const TPagedQuery &query, const TRead &read)
{
    Q_ASSERT(!query.OrderKeys.isEmpty());
    const bool newest = read.scan == TScan::Newest;
    QVariantList anchor = read.anchor;
    bool inclusive = read.inclusive;
    bool emptyWindow = false;
    if (read.offset > 0) {
        // Rows skipped by an offset are counted on the keys alone (the index, no joins): the
        // first row of the window gives the keys the page is then read from.
        auto [sql, params] = KeyedSelect(query, query.OrderKeys.join(QStringLiteral(", ")), FilterFrom(query), anchor,
                                         inclusive, newest);
        params << 1 << read.offset;
        const auto keys = open(sql + QStringLiteral(" limit ? offset ?"), params);
        anchor.clear();
        if (keys->IsEmpty()) {
            emptyWindow = true;
        } else {
            for (int i = 0; i < keys->ColumnCount(); ++i)
                anchor.append(keys->FieldValue(i));
            inclusive = true;
        }
    }
    auto [sql, params] = KeyedSelect(query, query.Columns, query.FromWhere, anchor, inclusive, newest);
    sql += QStringLiteral(" limit ?");
    params << (emptyWindow ? 0 : read.limit + 1);
    return open(sql, params);
}

bool TPagingBar::Read(const TRead &read, int page)
{
    CancelLoad();   // a newer read supersedes one still under way
    const TPagedQuery query = m_query();
    auto *forker = dynamic_cast<IDataModuleForkIntf *>(ModuleEnv().DataModule);
    if (!forker) {
        return GuardedServerCall(this, [&] {
            const auto set = FetchPage([](const QString &sql, const QVariantList &params) { return OpenParamQuery(sql, params); },
                                       query, read);
            ShowPage(query, read, page, *set);
        });
    }
    if (!m_reader)
        m_reader = std::shared_ptr<IForkedDataModule>(forker->Fork());   // connects at its first request

    // Read here, where most pages take well under a millisecond (handing them to another thread
    // would cost more than that); a read that outlasts its moment is stopped by the watchdog and
    // read again off the UI thread, where it can take its time and be cancelled.
    std::unique_ptr<TDataSet> rows;
    std::exception_ptr error;
    bool stopped = false;
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        TReadWatchdog::Instance().Arm(m_reader, kPageWait);
        try {
            rows = FetchPage(OpenerOn(m_reader->Module()), query, read);
        } catch (...) {
            error = std::current_exception();
        }
        stopped = TReadWatchdog::Instance().Disarm();
        QGuiApplication::restoreOverrideCursor();
    }
    if (stopped)
        m_reader.reset();   // its cancel may still be under way: the next read takes a new connection
    if (rows) {
        return GuardedServerCall(this, [&] { ShowPage(query, read, page, *rows); });
    }
    if (!stopped) {
        ShowState();
        ShowServerError(this, error);
        return false;
    }
    LoadOffThread(query, read, page, forker);
    return true;
}

void TPagingBar::LoadOffThread(const TPagedQuery &query, const TRead &read, int page, IDataModuleForkIntf *forker)
{
    auto job = std::make_shared<TPageJob>();
    job->query = query;
    job->read = read;
    job->page = page;
    job->reader = std::shared_ptr<IForkedDataModule>(forker->Fork());
    m_load = job;
    QThreadPool::globalInstance()->start([this, job] {
        std::unique_ptr<TDataSet> rows;
        std::exception_ptr error;
        try {
            rows = FetchPage(OpenerOn(job->reader->Module()), job->query, job->read);
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(job->mutex);
        job->rows = std::move(rows);
        job->error = error;
        job->finished = true;
        if (job->wanted)   // the bar is still there: it clears the flag under this lock before it goes
            QMetaObject::invokeMethod(this, [this, job] { PageArrived(job); }, Qt::QueuedConnection);
    });
    m_loading = true;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    ShowState();
}

bool TPagingBar::PageArrived(const std::shared_ptr<TPageJob> &job)
{
    if (job != m_load)
        return false;   // superseded or cancelled meanwhile
    m_load.reset();
    if (m_loading) {
        m_loading = false;
        QGuiApplication::restoreOverrideCursor();
    }
    {
        const std::lock_guard lock(job->mutex);
        job->wanted = false;
    }
    if (job->error) {
        ShowState();
        ShowServerError(this, job->error);
        return false;
    }
    return GuardedServerCall(this, [&] { ShowPage(job->query, job->read, job->page, *job->rows); });
}

void TPagingBar::CancelLoad()
{
    if (!m_load)
        return;
    {
        const std::lock_guard lock(m_load->mutex);
        if (!m_load->finished)
            m_load->reader->CancelRequest();
        m_load->wanted = false;   // the worker no longer reports back
    }
    m_load.reset();
    if (m_loading) {
        m_loading = false;
        QGuiApplication::restoreOverrideCursor();
    }
    ShowState();
}

void TPagingBar::ShowPage(const TPagedQuery &query, const TRead &read, int page, const TDataSet &set)
{
    const bool newest = read.scan == TScan::Newest;
    QVector<TDataSet::Row> rows = set.AllRows();
    const bool more = rows.size() > read.limit;
    if (more)
        rows.resize(read.limit);
    if (!newest)
        std::reverse(rows.begin(), rows.end());
    const bool skipped = !read.anchor.isEmpty() || read.offset > 0;
    if (newest) {
        m_hasOlder = more;
        m_hasNewer = page > 0;
    } else {
        m_hasNewer = more;
        m_hasOlder = skipped;
        if (!more)
            page = 0;   // read back up to the top
    }
    m_page = page;

    m_firstKeys.clear();
    m_lastKeys.clear();
    if (!rows.isEmpty()) {
        for (const QString &key : query.OrderKeys) {
            const int column = set.FieldIndex(KeyName(key));
            m_firstKeys.append(rows.first().value(column));
            m_lastKeys.append(rows.last().value(column));
        }
    }
    const TDataSet pageRows(set.FieldNames(), std::move(rows));
    emit RowsRead(pageRows);
    if (FilterKey(query) != m_totalsFilter)
        StartTotals(query);
    ShowState();
}

QString TPagingBar::FilterKey(const TPagedQuery &query)
{
    QString key = query.FromWhere + u'\x1f' + query.FilterFromWhere + u'\x1f' + query.ExtraTotals;
    for (const QVariant &value : query.Params)
        key += u'\x1f' + value.toString();
    return key;
}

void TPagingBar::StartTotals(const TPagedQuery &query)
{
    DropTotals();
    m_totalsFilter = FilterKey(query);
    m_totalKnown = false;
    m_counting = true;
    const quint64 generation = ++m_generation;
    emit TotalsPending();
    QString sql = QStringLiteral("select count(1) as Num");
    if (!query.ExtraTotals.isEmpty())
        sql += QStringLiteral(", ") + query.ExtraTotals;
    sql += FilterFrom(query);
    const QVariantList params = query.Params;

    auto *forker = dynamic_cast<IDataModuleForkIntf *>(ModuleEnv().DataModule);
    if (!forker) {
        // No second connection: read on this one, after the page has been drawn.
        QTimer::singleShot(0, this, [this, generation, sql, params] {
            if (generation != m_generation)
                return;
            std::shared_ptr<TDataSet> totals;
            QString error;
            try {
                totals = std::shared_ptr<TDataSet>(OpenParamQuery(sql, params));
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
            }
            TotalsArrived(generation, totals, error);
        });
        return;
    }
    auto job = std::make_shared<TTotalsJob>();
    job->bar = this;
    job->module = forker->Fork();   // connects on the worker, at its first request
    m_job = job;
    QThreadPool::globalInstance()->start([job, generation, sql, params] {
        std::shared_ptr<TDataSet> totals;
        QString error;
        try {
            totals = OpenerOn(job->module->Module())(sql, params);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("统计失败");
        }
        const std::lock_guard lock(job->mutex);
        job->module.reset();
        if (TPagingBar *bar = job->bar) {
            QMetaObject::invokeMethod(
                bar, [bar, generation, totals, error] { bar->TotalsArrived(generation, totals, error); }, Qt::QueuedConnection);
        }
    });
}

void TPagingBar::DropTotals()
{
    if (!m_job)
        return;
    {
        const std::lock_guard lock(m_job->mutex);
        m_job->bar = nullptr;
        if (m_job->module)
            m_job->module->CancelRequest();
    }
    m_job.reset();
}

void TPagingBar::TotalsArrived(quint64 generation, const std::shared_ptr<TDataSet> &totals, const QString &error)
{
    if (generation != m_generation)
        return;   // of a filter that has been left
    m_job.reset();
    m_counting = false;
    if (!error.isEmpty() || !totals) {
        m_totalsFilter.clear();   // the next read tries again
        ShowState();
        ShowServerError(this, std::make_exception_ptr(ShellException(error)));
        return;
    }
    m_total = totals->IsEmpty() ? 0 : totals->FieldValue(QStringLiteral("Num")).toLongLong();
    m_totalKnown = true;
    m_hasOlder = m_hasOlder && m_page + 1 < PageCount();
    emit TotalsRead(*totals);
    ShowState();
}

void TPagingBar::ShowState()
{
    QString text;
    if (m_totalKnown) {
        text = QStringLiteral("第 %1 / %2 页").arg(m_page + 1).arg(PageCount());
        if (m_labelKind == TLabel::PageAndCount)
            text += QStringLiteral("，共 %1 条").arg(m_total);
    } else {
        text = QStringLiteral("第 %1 页").arg(m_page + 1);
        if (m_counting)
            text += QStringLiteral("，计算中…");
    }
    if (m_loading)
        text += QStringLiteral("，加载中…");
    m_label->setText(text);
    m_cancel->setVisible(m_loading);
    m_first->setEnabled(m_hasNewer);
    m_prev->setEnabled(m_hasNewer);
    m_next->setEnabled(m_hasOlder);
    m_last->setEnabled(m_totalKnown && m_page + 1 < PageCount());
}
