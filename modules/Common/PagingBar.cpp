/*
 * Turns a button press or a typed page number into a TPageRead, has the loader fetch it and hands
 * the rows on as a signal. Rows come back either within Read or later through PageArrived; both
 * ways end in ShowPage, which moves the position and starts a count when the totals statement has
 * changed. ShowState redraws the label and buttons from that position and the loader's state.
 * Printing reads the whole filter apart from the loader.
 */
#include "PagingBar.h"

#include "ModuleEnv.h"
#include "PageLoader.h"
#include "PageWindow.h"
#include "ShellException.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <limits>

TPagingBar::TPagingBar(TLabel label, std::function<TPagedQuery()> query, QWidget *parent)
    : QWidget(parent), m_labelKind(label), m_query(std::move(query)),
      m_loader(new TPageLoader([]() -> IDataModuleIntf & { return RequireDataModule(); }, this)),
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
    // The field counts pages from 1 and GoToPage from 0: typing 3 asks for page 2. Text that toInt
    // cannot read gives 0 and is skipped.
    connect(m_pageEdit, &QLineEdit::returnPressed, this, [this] {
        const int wanted = m_pageEdit->text().toInt();
        m_pageEdit->clear();
        if (wanted > 0)
            GoToPage(wanted - 1);
    });
    // The loader hands back the query the read began with, so a filter edited meanwhile does not
    // get mixed into this page's position or totals.
    connect(m_loader, &TPageLoader::PageArrived, this, [this](const TPagedQuery &of, const TPageRead &read, const TDataSet &rows) {
        GuardedServerCall(this, [&] { ShowPage(of, read, rows); });
    });
    // The position has not moved, so ShowState goes back to describing the page still shown. The
    // loader drops its job before it emits, which is why 取消 disappears here.
    connect(m_loader, &TPageLoader::PageFailed, this, [this](const std::exception_ptr &error) {
        ShowState();
        ShowServerError(this, error);
    });
    connect(m_loader, &TPageLoader::TotalsArrived, this, &TPagingBar::ShowTotals);
    connect(m_loader, &TPageLoader::TotalsFailed, this, &TPagingBar::TotalsFailed);
    ShowState();
}

TPagingBar::~TPagingBar() = default;   // the loader, a child, drops what is still under way

bool TPagingBar::Loading() const
{
    return m_loader->Loading();
}

int TPagingBar::PageCount() const
{
    return m_at.PageCount(SessionPageSize());
}

bool TPagingBar::GoFirst()
{
    return Read(FirstPageRead(SessionPageSize()));
}

bool TPagingBar::GoPrevious()
{
    return Read(PreviousPageRead(m_at, SessionPageSize()));
}

bool TPagingBar::GoNext()
{
    return Read(NextPageRead(m_at, SessionPageSize()));
}

bool TPagingBar::GoLast()
{
    // PageCount() is 1 until the totals are known, so without this check 末页 would jump to the
    // first page.
    if (!m_at.totalKnown)
        return false;
    return GoToPage(PageCount() - 1);
}

bool TPagingBar::GoToPage(int page)
{
    return Read(PageJumpRead(m_at, page, SessionPageSize()));
}

bool TPagingBar::Reload()
{
    m_totalsRead = {};   // the rows may have changed: count again
    return Read(ReloadRead(m_at, SessionPageSize()));
}

bool TPagingBar::Requery()
{
    // An empty statement differs from the filter's own, so ShowPage counts again even when the
    // filter has not changed.
    m_totalsRead = {};
    return GoFirst();
}

void TPagingBar::CancelLoad()
{
    if (!m_loader->Loading())
        return;
    // The position moves to another page only in ShowPage, so dropping the read leaves nothing to
    // roll back.
    m_loader->CancelPage();
    ShowState();
}

bool TPagingBar::Read(const TPageRead &read)
{
    // Asked once, so that the rows read and the state ShowPage keeps belong to the same filter.
    const TPagedQuery query = m_query();
    const TPageLoader::TOutcome outcome = m_loader->ReadPage(query, read);
    if (outcome.rows)
        return GuardedServerCall(this, [&] { ShowPage(query, read, *outcome.rows); });
    // ReadPage has already dropped any earlier load, so the label and 取消 need redrawing whether
    // this read goes on or has failed.
    ShowState();
    // True here means only that the read goes on; a later refusal reaches the user through
    // PageFailed, not through this result.
    if (outcome.loading())
        return true;
    ShowServerError(this, outcome.error);
    return false;
}

void TPagingBar::ShowPage(const TPagedQuery &query, const TPageRead &read, const TDataSet &set)
{
    // The new position is worked out from the old one, so m_at must still hold the page shown
    // before.
    TPageArrival arrival = ArrangePage(query, read, set, m_at);
    m_at = arrival.position;
    m_shown = query;
    // Only the rows handed out are turned round; the position was taken beforehand, so paging
    // still runs from the newest on.
    if (m_newestLast)
        std::reverse(arrival.rows.begin(), arrival.rows.end());
    const TDataSet pageRows(set.FieldNames(), std::move(arrival.rows));
    emit RowsRead(pageRows);
    const TSqlStatement totals = TotalsStatement(query);
    // Moving from page 1 to page 2 of one filter gives the same statement and no new count.
    // totalKnown is cleared before TotalsPending, so its listeners already see the totals as
    // unknown.
    if (totals != m_totalsRead) {
        m_totalsRead = totals;
        m_at.totalKnown = false;
        m_counting = true;
        emit TotalsPending();
        m_loader->ReadTotals(totals);
    }
    ShowState();
}

void TPagingBar::ShowTotals(const TDataSet &totals)
{
    m_counting = false;
    m_at.total = totals.IsEmpty() ? 0 : totals.FieldValue(QStringLiteral("Num")).toLongLong();
    m_at.totalKnown = true;
    // Needs totalKnown set first, as PageCount() depends on it. The count can only switch 下一页 off:
    // with 61 rows at 30 a page, page 2 gives 3 < 3, so nothing older is left.
    m_at.hasOlder = m_at.hasOlder && m_at.page + 1 < PageCount();
    emit TotalsRead(totals);
    ShowState();
}

void TPagingBar::TotalsFailed(const QString &message)
{
    m_counting = false;
    m_totalsRead = {};   // the next read tries again
    ShowState();
    // ShowServerError takes an exception, so the plain message is wrapped in one.
    ShowServerError(this, std::make_exception_ptr(ShellException(message)));
}

void TPagingBar::ShowState()
{
    QString text;
    if (m_at.totalKnown) {
        text = QStringLiteral("第 %1 / %2 页").arg(m_at.page + 1).arg(PageCount());
        if (m_labelKind == TLabel::PageAndCount)
            text += QStringLiteral("，共 %1 条").arg(m_at.total);
    } else {
        text = QStringLiteral("第 %1 页").arg(m_at.page + 1);
        if (m_counting)
            text += QStringLiteral("，计算中…");
    }
    const bool loading = m_loader->Loading();
    if (loading)
        text += QStringLiteral("，加载中…");
    m_label->setText(text);
    m_cancel->setVisible(loading);
    m_first->setEnabled(m_at.hasNewer);
    m_prev->setEnabled(m_at.hasNewer);
    m_next->setEnabled(m_at.hasOlder);
    // With 3 pages, page 1 gives 2 < 3 and 末页 is on; page 2 gives 3 < 3 and it is off.
    m_last->setEnabled(m_at.totalKnown && m_at.page + 1 < PageCount());
}

TWholeFilterRead TPagingBar::WholeFilterQuery() const
{
    // The query of the page shown comes first, so a filter edited but not yet read does not change
    // what is printed.
    return {m_shown ? *m_shown : m_query(), m_newestLast ? TPageRead::Scan::Oldest : TPageRead::Scan::Newest, m_totalsText};
}

TPrintContent TPagingBar::WholeFilter(const QString &title) const
{
    const TWholeFilterRead read = WholeFilterQuery();
    const TSqlStatement rows = WholeFilterStatement(read.Query, read.Scan);
    const TSqlStatement totals = TotalsStatement(read.Query);
    const TServerWaitCursor busy;   // over both reads
    TPrintContent content{OpenParamQuery(rows.Sql, rows.Params), {}};
    // Counted from the rows just read, not from the totals, so the title agrees with what is
    // printed.
    const qint64 count = content.Rows->AllRows().size();
    // The extra totals are only read when a text shows them.
    const std::unique_ptr<TDataSet> sums = read.TotalsText ? OpenParamQuery(totals.Sql, totals.Params) : std::make_unique<TDataSet>();
    content.Title = WholeFilterTitle(title, read.Query.FilterText, count, *sums, read.TotalsText);
    return content;
}

QString WholeFilterTitle(const QString &title, const QString &filterText, qint64 rows, const TDataSet &totals,
                         const TTotalsText &totalsText)
{
    QString text = title;
    if (!filterText.isEmpty())
        text += QStringLiteral("（") + filterText + QStringLiteral("）");
    // Title "A", filter "B" and 61 rows give "A（B）共 61 条"; an empty filter leaves the brackets
    // out.
    return text + (totalsText ? totalsText(rows, totals) : QStringLiteral("共 %1 条").arg(rows));
}

void AddPrintButtons(QWidget *window, TDataGrid *grid, TPagingBar *paging, QBoxLayout *row)
{
    // Window title and filter are taken when the lambda runs. It holds bare pointers, so window
    // and paging must outlive its last call.
    AddPrintButtons(window, grid, row, [window, paging] { return paging->WholeFilter(window->windowTitle()); });
}
