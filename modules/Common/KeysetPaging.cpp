/*
 * Turns a step in a paged list into a read, the read into SQL, and the rows that come back into a
 * page and its new position. A step function picks the scan direction, the anchor keys and any
 * rows to skip. A read with an offset must first go through SkipStatement and AfterSkip, because
 * PageStatement does not apply the offset; its rows then go to ArrangePage. That position is what
 * the next step starts from. Nothing is kept between calls.
 */
#include "KeysetPaging.h"

#include "PageWindow.h"

#include <algorithm>

int TPagePosition::PageCount(int pageSize) const
{
    return totalKnown ? TPageWindow::Of(total, 0, pageSize).PageCount : 1;
}

TPageRead FirstPageRead(int pageSize)
{
    return {TPageRead::Scan::Newest, {}, false, 0, pageSize, 0};
}

// Scans upwards from the first row shown, so the rows arrive oldest first and ArrangePage turns
// them round. On page 0, or without keys to start from, the top is read instead.
TPageRead PreviousPageRead(const TPagePosition &at, int pageSize)
{
    if (at.page <= 1 || at.firstKeys.isEmpty())
        return FirstPageRead(pageSize);
    return {TPageRead::Scan::Oldest, at.firstKeys, false, 0, pageSize, at.page - 1};
}

TPageRead NextPageRead(const TPagePosition &at, int pageSize)
{
    if (at.lastKeys.isEmpty())
        return FirstPageRead(pageSize);
    return {TPageRead::Scan::Newest, at.lastKeys, false, 0, pageSize, at.page + 1};
}

TPageRead PageJumpRead(const TPagePosition &at, int page, int pageSize)
{
    using Scan = TPageRead::Scan;
    page = qMax(0, page);
    // From page 2 to page 5 with 50 rows each, the read starts after the last row shown and skips
    // (5 - 2 - 1) * 50 = 100 rows. Going back counts from the top.
    if (!at.totalKnown) {
        // Without the count the end is unknown: counted from the top, or on from the page shown.
        if (page > at.page && !at.lastKeys.isEmpty())
            return {Scan::Newest, at.lastKeys, false, qint64(page - at.page - 1) * pageSize, pageSize, page};
        return {Scan::Newest, {}, false, qint64(page) * pageSize, pageSize, page};
    }
    const TPageWindow window = TPageWindow::Of(at.total, page, pageSize);
    page = window.Page;
    const int rowsOnPage = int(qMin<qint64>(pageSize, at.total - window.Offset));
    // Whichever start skips the fewest rows: the top, the bottom, or the page shown now.
    TPageRead best{Scan::Newest, {}, false, window.Offset, pageSize, page};
    // Only a strictly smaller offset replaces the best, so on a tie the earlier candidate stays,
    // the top first of all.
    const auto consider = [&](const TPageRead &read) {
        if (read.offset < best.offset)
            best = read;
    };
    // From the bottom, the last page may be short and must ask for just its own rows. With 95 rows
    // and pages of 20, page 4 skips none and reads 15; page 3 skips 95 - 60 - 20 = 15 and reads
    // 20.
    consider({Scan::Oldest, {}, false, qMax<qint64>(0, at.total - window.Offset - pageSize), rowsOnPage, page});
    if (page == at.page && !at.firstKeys.isEmpty())
        consider({Scan::Newest, at.firstKeys, true, 0, pageSize, page});
    else if (page > at.page && !at.lastKeys.isEmpty())
        consider({Scan::Newest, at.lastKeys, false, qint64(page - at.page - 1) * pageSize, pageSize, page});
    else if (page < at.page && !at.firstKeys.isEmpty())
        consider({Scan::Oldest, at.firstKeys, false, qint64(at.page - page - 1) * pageSize, pageSize, page});
    return best;
}

// Page 0 is read from the top, not from its old first row, so rows added above it appear. On other
// pages the inclusive comparison still finds a start if the first row is gone: the next one in
// order.
TPageRead ReloadRead(const TPagePosition &at, int pageSize)
{
    if (at.page == 0 || at.firstKeys.isEmpty())
        return FirstPageRead(pageSize);
    return {TPageRead::Scan::Newest, at.firstKeys, true, 0, pageSize, at.page};
}

namespace {

QString CountFrom(const TPagedQuery &query)
{
    return query.CountFrom.isEmpty() ? query.From : query.CountFrom;
}

// "select <columns> from <from> where <key condition> and (<filter>) order by <keys>", and its
// parameters. The key condition is a row value: one comparison that the index on the keys answers
// as a range. It goes first: SQLite starts its range at the first bound it meets.
TSqlStatement KeyedSelect(const TPagedQuery &query, const QString &columns, const QString &from, const TPageRead &read)
{
    const bool newest = read.scan == TPageRead::Scan::Newest;
    QStringList conditions;
    TSqlStatement statement;
    if (!read.anchor.isEmpty()) {
        const QString op = newest ? (read.inclusive ? QStringLiteral("<=") : QStringLiteral("<"))
                                  : (read.inclusive ? QStringLiteral(">=") : QStringLiteral(">"));
        // One placeholder per key, so the anchor must hold as many values as OrderKeys, in that
        // order. Keys t.A and t.B give "(t.A, t.B) < (?, ?)".
        const QStringList marks(query.OrderKeys.size(), QStringLiteral("?"));
        conditions.append(QStringLiteral("(%1) %2 (%3)").arg(query.OrderKeys.join(QStringLiteral(", ")), op,
                                                               marks.join(QStringLiteral(", "))));
        // The anchor's values go in before the filter's, as their placeholders come first in the
        // text.
        statement.Params += read.anchor;
    }
    if (!query.Filter.isEmpty()) {
        // The brackets keep an "or" inside the filter from bypassing the key condition.
        conditions.append(u'(' + query.Filter + u')');
        statement.Params += query.Params;
    }
    const QString direction = newest ? QStringLiteral(" desc") : QStringLiteral(" asc");
    statement.Sql = QStringLiteral("select ") + columns + QStringLiteral(" from ") + from;
    if (!conditions.isEmpty())
        statement.Sql += QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
    // Every key gets the same direction, which the row comparison needs to agree with the order.
    // The join puts it after all keys but the last, hence the one at the end.
    statement.Sql += QStringLiteral(" order by ") + query.OrderKeys.join(direction + QStringLiteral(", ")) + direction;
    return statement;
}

// "t.ID" becomes "ID"; a key without a dot stays whole.
QString KeyName(const QString &orderKey)
{
    return orderKey.section(u'.', -1);
}

} // namespace

// Selects just the keys, in OrderKeys order, so AfterSkip can take the row's columns as an anchor
// one by one. An offset of 100 passes over 100 rows and gives the 101st.
TSqlStatement SkipStatement(const TPagedQuery &query, const TPageRead &read)
{
    TSqlStatement statement = KeyedSelect(query, query.OrderKeys.join(QStringLiteral(", ")), CountFrom(query), read);
    statement.Sql += QStringLiteral(" limit ? offset ?");
    statement.Params << 1 << read.offset;
    return statement;
}

TPageRead AfterSkip(const TPageRead &read, const TDataSet &skipped)
{
    TPageRead next = read;
    next.offset = 0;
    next.anchor.clear();
    if (skipped.IsEmpty()) {
        next.inclusive = false;
        // PageStatement adds 1 to the limit, so -1 becomes "limit 0".
        next.limit = -1;
        return next;
    }
    for (int i = 0; i < skipped.ColumnCount(); ++i)
        next.anchor.append(skipped.AllRows().first().at(i));
    // The row found is the first of the page itself, so it must be read again with the others.
    next.inclusive = true;
    return next;
}

TSqlStatement PageStatement(const TPagedQuery &query, const TPageRead &read)
{
    TSqlStatement statement = KeyedSelect(query, query.Columns, query.From, read);
    statement.Sql += QStringLiteral(" limit ?");
    // A page of 50 asks for 51; ArrangePage drops the extra row and learns from it that more
    // follow.
    statement.Params << read.limit + 1;
    return statement;
}

TSqlStatement TotalsStatement(const TPagedQuery &query)
{
    TSqlStatement statement;
    statement.Sql = QStringLiteral("select count(1) as Num");
    if (!query.ExtraTotals.isEmpty())
        statement.Sql += QStringLiteral(", ") + query.ExtraTotals;
    statement.Sql += QStringLiteral(" from ") + CountFrom(query);
    if (!query.Filter.isEmpty()) {
        statement.Sql += QStringLiteral(" where ") + query.Filter;
        statement.Params = query.Params;
    }
    return statement;
}

// A fresh read has no anchor, so only the filter limits the rows.
TSqlStatement WholeFilterStatement(const TPagedQuery &query, TPageRead::Scan scan)
{
    TPageRead read;
    read.scan = scan;
    return KeyedSelect(query, query.Columns, query.From, read);
}

TPageArrival ArrangePage(const TPagedQuery &query, const TPageRead &read, const TDataSet &set, const TPagePosition &before)
{
    const bool newest = read.scan == TPageRead::Scan::Newest;
    // Starting from a copy of the old position carries the totals over.
    TPageArrival arrival{set.AllRows(), before};
    QVector<TDataSet::Row> &rows = arrival.rows;
    TPagePosition &at = arrival.position;
    const bool more = rows.size() > read.limit;
    // Cut before reversing: the extra row is the last one read. With a limit of 3, an upward scan
    // giving 5, 6, 7, 8 loses 8 and becomes 7, 6, 5.
    if (more)
        rows.resize(read.limit);
    if (!newest)
        std::reverse(rows.begin(), rows.end());
    // An upward read that began at the very bottom has nothing older below it; one that began at
    // an anchor or after skipped rows has.
    const bool skipped = !read.anchor.isEmpty() || read.offset > 0;
    at.page = read.page;
    if (newest) {
        at.hasOlder = more;
        at.hasNewer = read.page > 0;
    } else {
        at.hasNewer = more;
        at.hasOlder = skipped;
        if (!more)
            at.page = 0;   // read back up to the top
    }
    // An empty page leaves both key lists empty, which sends the next, previous and reload steps
    // back to the first page.
    at.firstKeys.clear();
    at.lastKeys.clear();
    if (!rows.isEmpty()) {
        for (const QString &key : query.OrderKeys) {
            const int column = set.FieldIndex(KeyName(key));   // throws when Columns does not read it
            at.firstKeys.append(rows.first().value(column));
            at.lastKeys.append(rows.last().value(column));
        }
    }
    return arrival;
}
