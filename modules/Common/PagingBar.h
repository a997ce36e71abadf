#pragma once
/// \brief The paging of a module list: 上一页 / page label / 下一页, and the reading of one page
/// and of the totals over the whole filter.
///
/// A form describes its list (TPagedQuery) and says where to go; which rows that is and how
/// they are read stays inside the bar. Rows and totals come as two signals: a form must not
/// count on the totals arriving before, or together with, the rows.
#include <QStringList>
#include <QVariantList>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class TDataSet;

/// The SQL of a paged list: fixed text with '?' placeholders, every value a parameter.
struct TPagedQuery
{
    QString Columns;         ///< the columns of a page's rows
    QString FromWhere;       ///< " from ... where ...", the same for the rows and the totals
    QVariantList Params;     ///< values of the placeholders in FromWhere
    /// Newest first: each sorted descending. Together they single out a row, and Columns reads
    /// them, so that a page can also be found from the keys of its neighbour's edge rows.
    QStringList OrderKeys;
    QString ExtraTotals;     ///< aggregates over the whole filter beside the count, e.g. "sum(t.Payment) as Amount"
};

class TPagingBar : public QWidget
{
    Q_OBJECT
public:
    enum class TLabel { PageOnly, PageAndCount };   ///< "第 1 / 3 页" or "第 1 / 3 页，共 61 条"

    /// query is asked at every read, so that the filter as it stands then applies.
    TPagingBar(TLabel label, std::function<TPagedQuery()> query, QWidget *parent = nullptr);

    // Each reads the page it names; false when the server refused (the message was shown).
    bool GoFirst();
    bool GoPrevious();
    bool GoNext();
    bool GoLast();
    bool GoToPage(int page);   ///< zero-based, clamped into the list
    bool Reload();             ///< the current page again, e.g. after an edit

    int Page() const { return m_page; }
    int PageCount() const { return m_pageCount; }
    /// False until the totals of the filter have been read.
    bool TotalKnown() const { return m_totalKnown; }
    qint64 Total() const { return m_total; }

signals:
    void RowsRead(const TDataSet &rows);
    /// Column Num (the rows over the whole filter) and the columns of ExtraTotals.
    void TotalsRead(const TDataSet &totals);

private:
    void ShowState();

    TLabel m_labelKind;
    std::function<TPagedQuery()> m_query;
    QPushButton *m_prev;
    QLabel *m_label;
    QPushButton *m_next;
    int m_page = 0;
    int m_pageCount = 1;
    qint64 m_total = 0;
    bool m_totalKnown = false;
};
