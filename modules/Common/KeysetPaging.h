#pragma once
/// \brief Keyset paging of a list as data: the parts of its query, the read each page step makes,
/// the SQL of a read and what the rows read mean for the list's position. No widgets, no server.
///
/// Pages are found by their keys: the page after this one starts below the last row shown, so
/// reading any page costs the same whatever its number. Only a jump skips rows, and it counts them
/// on the keys alone (the index), from whichever end or shown page is nearest.
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include "DataSet.h"

/// The SQL of a paged list as parts: fixed texts, '?' placeholders only in Filter, every value a
/// parameter. A page is read as
/// "select <Columns> from <From> where <key condition> and (<Filter>) order by <OrderKeys> limit ?".
struct TPagedQuery
{
    QString Columns{};      ///< the columns of a page's rows
    QString From{};         ///< tables and joins, e.g. "G_TradeList t left join G_CfgShopList s on ..."
    QString Filter{};       ///< the condition on the rows, e.g. "t.UserID = ? and t.RecFlag = 1"; empty: all
    QVariantList Params{};  ///< values of Filter's placeholders
    /// Newest first: each sorted descending. Together they single out a row, and Columns reads
    /// them (under the name after the last dot), so that a page is found from its neighbour's edge rows.
    QStringList OrderKeys{};
    QString ExtraTotals{};  ///< aggregates over the whole filter beside the count, e.g. "sum(t.Payment) as Amount"
    /// From without the joins that only Columns need (Filter and OrderKeys must be answered on it):
    /// read for the totals and for the rows a jump skips, so that the index alone answers them.
    /// Empty: From.
    QString CountFrom{};
    /// The filter in words, for the title of a print of the whole list, e.g.
    /// "2026-12-01 至 2026-12-18，状态：待审核"; empty: none.
    QString FilterText{};
};

/// A statement and the values of its placeholders, in order.
struct TSqlStatement
{
    QString Sql;
    QVariantList Params;

    bool operator==(const TSqlStatement &) const = default;
};

/// One read of rows for a page.
struct TPageRead
{
    enum class Scan { Newest, Oldest };   ///< down from the top of the order, or up from its bottom

    Scan scan = Scan::Newest;
    QVariantList anchor;      ///< keys of the row the scan starts after (or at); empty: from the end
    bool inclusive = false;   ///< the anchor row itself is read too
    qint64 offset = 0;        ///< rows skipped before the page (counted on the keys first)
    int limit = 0;            ///< rows of the page
    int page = 0;             ///< the page it is read for, zero-based

    bool operator==(const TPageRead &) const = default;
};

/// Where a list stands: the page shown, its edge rows' keys and the totals when known.
struct TPagePosition
{
    int page = 0;
    QVariantList firstKeys;   ///< of the page's first row; empty before a read or on an empty page
    QVariantList lastKeys;    ///< of its last row
    bool hasNewer = false;    ///< a page before this one
    bool hasOlder = false;    ///< a page after this one
    bool totalKnown = false;
    qint64 total = 0;

    /// 1 until the totals are known.
    int PageCount(int pageSize) const;
};

// The reads of the page steps, for pages of pageSize rows.
TPageRead FirstPageRead(int pageSize);
TPageRead PreviousPageRead(const TPagePosition &at, int pageSize);
TPageRead NextPageRead(const TPagePosition &at, int pageSize);
/// Page (zero-based) clamped into the list once the totals are known; before, counted from the
/// top or on from the page shown.
TPageRead PageJumpRead(const TPagePosition &at, int page, int pageSize);
/// The page shown again from its first row.
TPageRead ReloadRead(const TPagePosition &at, int pageSize);

/// For a read with an offset: the keys of the first row of its window, from the end or anchor of
/// the read, on CountFrom. Its rows: none when the window is past the end.
TSqlStatement SkipStatement(const TPagedQuery &query, const TPageRead &read);
/// The read that goes on from what SkipStatement gave: from the keys of its row, inclusive; when it
/// gave none, a read of no rows (limit -1).
TPageRead AfterSkip(const TPageRead &read, const TDataSet &skipped);
/// The rows of a read without an offset: one more than the page when there are, so that the list
/// is known to go on.
TSqlStatement PageStatement(const TPagedQuery &query, const TPageRead &read);
/// "select count(1) as Num[, ExtraTotals]" over the filter, on CountFrom.
TSqlStatement TotalsStatement(const TPagedQuery &query);
/// Every row of the filter, no page limit: newest first (Scan::Newest, as the pages run) or
/// oldest first. For a print of the whole list.
TSqlStatement WholeFilterStatement(const TPagedQuery &query, TPageRead::Scan scan);

/// What the rows of a read show: the page's rows top down, and the position after it (the
/// totals left as they were in before). Throws ShellException when the rows lack a key column.
struct TPageArrival
{
    QVector<TDataSet::Row> rows;
    TPagePosition position;
};
TPageArrival ArrangePage(const TPagedQuery &query, const TPageRead &read, const TDataSet &set, const TPagePosition &before);
