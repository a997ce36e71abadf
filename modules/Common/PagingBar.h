#pragma once
/// \brief The paging of a module list: 首页 / 上一页 / page label / 下一页 / 末页 and a page field,
/// showing the pages and totals TPageLoader reads.
///
/// Pages are found by their keys (KeysetPaging.h). The totals (row count and ExtraTotals) are read
/// once per filter, beside the pages when the data module forks; the first page shows before them.
/// Rows and totals come as separate signals, in no fixed order. A page that comes within moments is
/// shown before the call returns; a slower one leaves the window working: "加载中…" and a busy
/// cursor until it arrives, and 取消 (or any other page or filter) drops it, leaving the page shown
/// before.
#include "DataGrid.h"
#include "KeysetPaging.h"

#include <QWidget>
#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class TPageLoader;

/// How a print's title tells the totals of a filter: rows and the totals (Num and ExtraTotals),
/// e.g. "共 156 单，金额 1234.00 元".
using TTotalsText = std::function<QString(qint64 rows, const TDataSet &totals)>;

/// The title of a print or export of a whole filter: "<title>（<filterText>）<totals>", the totals
/// in words by totalsText, by default "共 156 条".
QString WholeFilterTitle(const QString &title, const QString &filterText, qint64 rows, const TDataSet &totals,
                         const TTotalsText &totalsText);

/// What a whole filter is read by: the query, the order and the title's totals text.
struct TWholeFilterRead
{
    TPagedQuery Query;
    TPageRead::Scan Scan = TPageRead::Scan::Newest;
    TTotalsText TotalsText;
};

class TPagingBar : public QWidget
{
    Q_OBJECT
public:
    enum class TLabel { PageOnly, PageAndCount };   ///< "第 1 / 3 页" or "第 1 / 3 页，共 61 条"

    /// query is asked at every read, so that the filter as it stands then applies. Reads on the
    /// data module of ModuleEnv().
    TPagingBar(TLabel label, std::function<TPagedQuery()> query, QWidget *parent = nullptr);
    ~TPagingBar() override;

    // Each reads the page it names; false when the server refused (the message was shown).
    bool GoFirst();
    bool GoPrevious();
    bool GoNext();
    bool GoLast();              ///< needs the totals: false, reading nothing, until they are known
    bool GoToPage(int page);    ///< zero-based, clamped into the list (known once the totals are)
    bool Reload();              ///< the current page and the totals again, e.g. after an edit
    bool Requery();             ///< the first page of the filter as it stands, and its totals again
    void CancelLoad();          ///< drops a page read still under way; the page shown stays

    /// A page read is under way past the moment the calls above wait for it.
    bool Loading() const;

    int Page() const { return m_at.page; }
    int PageCount() const;      ///< 1 until the totals are known
    /// False until the totals of the current filter have been read.
    bool TotalKnown() const { return m_at.totalKnown; }
    qint64 Total() const { return m_at.total; }

    /// Each page's rows come oldest first, its newest row last (a journal); the pages still run
    /// from the newest on. Set before the first read.
    void SetNewestLast(bool newestLast) { m_newestLast = newestLast; }
    /// How a print's title tells the totals (rows printed); by default "共 156 条".
    void SetTotalsText(TTotalsText text) { m_totalsText = std::move(text); }
    /// Every row of the filter shown (no page limit), in the order the pages show them, and the
    /// title (WholeFilterTitle), read now through the data module under the wait cursor. Throws
    /// when the server refuses.
    TPrintContent WholeFilter(const QString &title) const;
    /// What WholeFilter reads, for a read in steps (an export): the query of the page shown (else
    /// the filter as it stands), the pages' order, the totals text.
    TWholeFilterRead WholeFilterQuery() const;

signals:
    void RowsRead(const TDataSet &rows);
    /// The totals of the filter are being read ("计算中…" until TotalsRead).
    void TotalsPending();
    /// Column Num (the rows over the whole filter) and the columns of ExtraTotals.
    void TotalsRead(const TDataSet &totals);

private:
    bool Read(const TPageRead &read);
    void ShowPage(const TPagedQuery &query, const TPageRead &read, const TDataSet &set);
    void ShowTotals(const TDataSet &totals);
    void TotalsFailed(const QString &message);
    void ShowState();

    TLabel m_labelKind;
    std::function<TPagedQuery()> m_query;
    TPageLoader *m_loader;
    QPushButton *m_first;
    QPushButton *m_prev;
    QLabel *m_label;
    QPushButton *m_next;
    QPushButton *m_last;
    QLineEdit *m_pageEdit;
    QPushButton *m_cancel;

    TPagePosition m_at;
    TSqlStatement m_totalsRead;    ///< the totals statement of the filter shown (being) read; empty: read again
    bool m_counting = false;       ///< a reading of the totals is under way
    std::optional<TPagedQuery> m_shown;   ///< the query of the page shown
    bool m_newestLast = false;
    TTotalsText m_totalsText;
};

/// Adds 打印 and 导出PDF (btnPrint, btnExportPdf) to row for a grid that shows paging's pages:
/// they print the whole filter shown (TPagingBar::WholeFilter), not the page, under the window's
/// title.
void AddPrintButtons(QWidget *window, TDataGrid *grid, TPagingBar *paging, QBoxLayout *row);
