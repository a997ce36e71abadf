#pragma once
/// \brief The paging of a module list: 首页 / 上一页 / page label / 下一页 / 末页 and a page field,
/// the reading of one page and of the totals over the whole filter.
///
/// Pages are found by their keys (keyset paging): the page after this one starts below the last
/// row shown, so reading any page costs the same whatever its number. The totals (row count and
/// ExtraTotals) are read once per filter, on a second connection of their own off the UI thread
/// when the data module offers one (IDataModuleForkIntf); the first page shows before them.
/// Rows and totals come as separate signals, in no fixed order.
///
/// With such a data module the pages are read on a connection of the bar's own as well. A page
/// that comes within moments is shown before the call returns; a slower one is stopped and read
/// again off the UI thread, leaving the window working: "加载中…" and a busy cursor until it
/// arrives, and 取消 (or any other page or filter) drops it, leaving the page shown before.
#include <QStringList>
#include <QVariantList>
#include <QWidget>
#include <functional>
#include <memory>

class IDataModuleForkIntf;
class IForkedDataModule;
class QLabel;
class QLineEdit;
class QPushButton;
class TDataSet;

/// The SQL of a paged list: fixed text with '?' placeholders, every value a parameter.
struct TPagedQuery
{
    QString Columns;         ///< the columns of a page's rows
    /// " from ... where ...", the same for the rows and the totals. Its first " where " starts the
    /// filter (a page's key condition is put right after it).
    QString FromWhere;
    QVariantList Params;     ///< values of the placeholders in FromWhere
    /// Newest first: each sorted descending. Together they single out a row, and Columns reads
    /// them (under the name after the last dot), so that a page is found from its neighbour's edge rows.
    QStringList OrderKeys;
    QString ExtraTotals;     ///< aggregates over the whole filter beside the count, e.g. "sum(t.Payment) as Amount"
    /// The same filter without the joins that only Columns need, with the same parameters; read
    /// for the totals and for the rows a jump skips, so that the index alone answers them. Empty:
    /// FromWhere.
    QString FilterFromWhere;
};

class TPagingBar : public QWidget
{
    Q_OBJECT
public:
    /// Runs one select of the bar's reads and gives its rows.
    using TOpener = std::function<std::unique_ptr<TDataSet>(const QString &, const QVariantList &)>;

    enum class TLabel { PageOnly, PageAndCount };   ///< "第 1 / 3 页" or "第 1 / 3 页，共 61 条"

    /// query is asked at every read, so that the filter as it stands then applies.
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
    bool Loading() const { return m_loading; }

    int Page() const { return m_page; }
    int PageCount() const;      ///< 1 until the totals are known
    /// False until the totals of the current filter have been read.
    bool TotalKnown() const { return m_totalKnown; }
    qint64 Total() const { return m_total; }

signals:
    void RowsRead(const TDataSet &rows);
    /// The totals of the filter are being read ("计算中…" until TotalsRead).
    void TotalsPending();
    /// Column Num (the rows over the whole filter) and the columns of ExtraTotals.
    void TotalsRead(const TDataSet &totals);

private:
    struct TTotalsJob;
    struct TPageJob;
    enum class TScan { Newest, Oldest };   ///< from the top of the order, or from its bottom upwards
    struct TRead
    {
        TScan scan = TScan::Newest;
        QVariantList anchor;       ///< keys of the row the scan starts after (or at); empty: from the end
        bool inclusive = false;    ///< the anchor row itself is read too
        qint64 offset = 0;
        int limit = 0;
    };

    static std::unique_ptr<TDataSet> FetchPage(const TOpener &open, const TPagedQuery &query, const TRead &read);
    bool Read(const TRead &read, int page);
    void LoadOffThread(const TPagedQuery &query, const TRead &read, int page, IDataModuleForkIntf *forker);
    bool PageArrived(const std::shared_ptr<TPageJob> &job);
    void ShowPage(const TPagedQuery &query, const TRead &read, int page, const TDataSet &set);
    void StartTotals(const TPagedQuery &query);
    void DropTotals();
    void TotalsArrived(quint64 generation, const std::shared_ptr<TDataSet> &totals, const QString &error);
    void ShowState();
    static QString FilterKey(const TPagedQuery &query);

    TLabel m_labelKind;
    std::function<TPagedQuery()> m_query;
    QPushButton *m_first;
    QPushButton *m_prev;
    QLabel *m_label;
    QPushButton *m_next;
    QPushButton *m_last;
    QLineEdit *m_pageEdit;
    QPushButton *m_cancel;

    int m_page = 0;
    bool m_hasNewer = false;       ///< a page before this one
    bool m_hasOlder = false;       ///< a page after this one
    QVariantList m_firstKeys;      ///< keys of the page's first and last rows
    QVariantList m_lastKeys;

    std::shared_ptr<IForkedDataModule> m_reader;   ///< the pages' own connection, when there is one
    std::shared_ptr<TPageJob> m_load;              ///< the page read under way
    bool m_loading = false;                        ///< ... and no longer waited for

    QString m_totalsFilter;        ///< the filter the totals are (being) read for
    quint64 m_generation = 0;
    std::shared_ptr<TTotalsJob> m_job;
    qint64 m_total = 0;
    bool m_totalKnown = false;
    bool m_counting = false;       ///< a reading of the totals is under way
};
