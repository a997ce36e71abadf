// Keyset paging as data: which rows a page holds, the read each page step makes, the SQL of a
// read and what the rows read mean for the list's position. No widgets, no server.
#include "KeysetPaging.h"
#include "PageWindow.h"

#include <QtTest>

#include <limits>

// Lets QTest carry these types in data columns and hand them back through QFETCH.
Q_DECLARE_METATYPE(TPagePosition)
Q_DECLARE_METATYPE(TPageRead)
Q_DECLARE_METATYPE(TPagedQuery)

char *toString(const TPageRead &read)
{
    // QCOMPARE finds this overload by the argument's type and prints both reads when they differ.
    // QTest::toString allocates the text, and the caller frees it.
    QStringList anchor;
    for (const QVariant &key : read.anchor)
        anchor.append(key.toString());
    // A read 14 rows below kLast for page 4 prints as "newest from [2026-01-01 08:00:00,13] offset
    // 14 limit 7 page 4".
    return QTest::toString(QStringLiteral("%1 from [%2]%3 offset %4 limit %5 page %6")
                               .arg(read.scan == TPageRead::Scan::Newest ? u"newest"_qs : u"oldest"_qs, anchor.join(u','),
                                    read.inclusive ? u" inclusive"_qs : u""_qs)
                               .arg(read.offset).arg(read.limit).arg(read.page));
}

namespace {

using Scan = TPageRead::Scan;

// Page size of the page step cases; the offsets expected there are worked out from it.
constexpr int kSize = 7;
// Keys stand in order-key order, the time and then the id. The list runs from newest to oldest, so
// the first row shown has the greater keys.
const QVariantList kFirst{u"2026-01-01 09:00:00"_qs, 20};
const QVariantList kLast{u"2026-01-01 08:00:00"_qs, 13};

/// A list at page, showing rows from kFirst to kLast (none: keys empty); total -1: not counted yet.
TPagePosition At(int page, qint64 total = -1, bool rows = true)
{
    TPagePosition at;
    at.page = page;
    if (rows) {
        at.firstKeys = kFirst;
        at.lastKeys = kLast;
    }
    // Zero is a known count of an empty list and differs from -1, which leaves the total unknown
    // and stored as 0. PageJumpRead has to tell the two apart.
    at.totalKnown = total >= 0;
    at.total = qMax<qint64>(0, total);
    return at;
}

// A query with every part filled, so that each leaves a trace in the SQL. CountFrom lacks the join
// that From has, which shows which statement reads which tables.
TPagedQuery Orders()
{
    return {.Columns = u"K2, K1"_qs, .From = u"T left join U on U.K = T.K2"_qs, .Filter = u"A >= ?"_qs, .Params = {2},
            .OrderKeys = {u"T.K1"_qs, u"K2"_qs}, .ExtraTotals = u"sum(V) as S"_qs, .CountFrom = u"T"_qs};
}

/// Rows (K2 the id, K1 "t<id>") in the order given.
std::unique_ptr<TDataSet> Rows(const QList<int> &ids)
{
    // Id 13 becomes the row {13, "t13"}. The columns are K2, K1 while the order keys are K1, K2,
    // so code taking keys by position instead of by name would get them swapped.
    QVector<TDataSet::Row> rows;
    for (int id : ids)
        rows.append({id, QStringLiteral("t%1").arg(id)});
    return std::make_unique<TDataSet>(QStringList{u"K2"_qs, u"K1"_qs}, std::move(rows));
}

} // namespace

// Follows a page through the paging functions: the window of a counted list, the read a page step
// makes, the SQL of that read, the second read after a skip, and the rows put in place with the
// new position. Each test is a table of cases from its _data function and a body that makes one
// call and compares.
class TestKeysetPaging : public QObject
{
    Q_OBJECT
private slots:
    void pageWindowClampsAndCounts_data();
    void pageWindowClampsAndCounts();
    void pageStepReads_data();
    void pageStepReads();
    void statements_data();
    void statements();
    void afterSkip_data();
    void afterSkip();
    void arrangePage_data();
    void arrangePage();
};

// Pages are zero-based, and an empty list still has one page, so Page is valid whatever was asked
// for.
void TestKeysetPaging::pageWindowClampsAndCounts_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("limit");
    QTest::addColumn<qint64>("offset");
    constexpr int intMax = std::numeric_limits<int>::max();

    QTest::newRow("empty list: one page") << qint64(0) << 0 << 30 << 0 << 1 << 30 << qint64(0);
    QTest::newRow("empty list, later page wanted") << qint64(0) << 3 << 30 << 0 << 1 << 30 << qint64(0);
    QTest::newRow("one row") << qint64(1) << 0 << 30 << 0 << 1 << 30 << qint64(0);
    QTest::newRow("exact multiple, last page") << qint64(60) << 1 << 30 << 1 << 2 << 30 << qint64(30);
    // 61 rows at 30 to a page need three pages; the last, page 2, starts at offset 60 and holds a
    // single row.
    QTest::newRow("one more than a multiple") << qint64(61) << 2 << 30 << 2 << 3 << 30 << qint64(60);
    // Page 9 is clamped to the last page, 2, so the offset follows the clamped page and not the
    // wanted one.
    QTest::newRow("past the last page") << qint64(61) << 9 << 30 << 2 << 3 << 30 << qint64(60);
    QTest::newRow("before the first page") << qint64(61) << -1 << 30 << 0 << 3 << 30 << qint64(0);
    // Size 0 is treated as 1: five rows make five pages, and page 2 starts at offset 2 with a
    // limit of 1.
    QTest::newRow("page size below one counts as one") << qint64(5) << 2 << 0 << 2 << 5 << 1 << qint64(2);
    QTest::newRow("negative count is empty") << qint64(-5) << 1 << 30 << 0 << 1 << 30 << qint64(0);
    // The page count is capped at the greatest int, so the last page is one less. At one row to a
    // page the offset equals the page number, and it is kept as a 64-bit value.
    QTest::newRow("more pages than an int holds") << std::numeric_limits<qint64>::max() << intMax << 1 << intMax - 1
                                                  << intMax << 1 << qint64(intMax - 1);
}

void TestKeysetPaging::pageWindowClampsAndCounts()
{
    QFETCH(qint64, total);
    QFETCH(int, wanted);
    QFETCH(int, size);
    QFETCH(int, page);
    QFETCH(int, pageCount);
    QFETCH(int, limit);
    QFETCH(qint64, offset);
    const TPageWindow window = TPageWindow::Of(total, wanted, size);
    QCOMPARE(window.Page, page);
    QCOMPARE(window.PageCount, pageCount);
    QCOMPARE(window.Limit, limit);
    QCOMPARE(window.Offset, offset);
}

// A step either goes on from a row shown, using its keys as anchor, or starts at one end of the
// list. The offset is the number of rows still to be skipped from there.
void TestKeysetPaging::pageStepReads_data()
{
    QTest::addColumn<TPagePosition>("at");
    QTest::addColumn<QString>("step");   // first, next, previous, reload, or the page (zero-based) to jump to
    QTest::addColumn<TPageRead>("read");
    // The plain read from the top. Several steps below must come down to exactly this one.
    const TPageRead first{Scan::Newest, {}, false, 0, kSize, 0};

    // Pages of 7; 50 rows when counted: 8 pages, the last holding one.
    QTest::newRow("first page") << At(3) << u"first"_qs << first;
    // The anchor is exclusive: the last row shown must not appear again on the next page.
    QTest::newRow("next goes on below the last row shown") << At(2) << u"next"_qs << TPageRead{Scan::Newest, kLast, false, 0, kSize, 3};
    QTest::newRow("next before any rows is the first") << At(0, -1, false) << u"next"_qs << first;
    // Going up, the scan is turned round so that the limit takes the rows nearest to the anchor;
    // ArrangePage puts them back in list order.
    QTest::newRow("previous goes up from the first row shown") << At(3) << u"previous"_qs
                                                               << TPageRead{Scan::Oldest, kFirst, false, 0, kSize, 2};
    // Page 0 is read from the top and not up from the anchor, so it starts with the newest rows
    // even if some arrived since.
    QTest::newRow("previous of the second page is the first") << At(1) << u"previous"_qs << first;
    // Inclusive, so that the first row shown stays on the page it is reloaded on.
    QTest::newRow("reload reads from the first row shown on") << At(2) << u"reload"_qs
                                                              << TPageRead{Scan::Newest, kFirst, true, 0, kSize, 2};
    QTest::newRow("reload of the first page is the first") << At(0) << u"reload"_qs << first;
    // From page 1 to page 4, pages 2 and 3 lie between, so 2 × 7 = 14 rows are skipped after the
    // last row shown.
    QTest::newRow("uncounted, forward: on below the page shown") << At(1) << u"4"_qs
                                                                 << TPageRead{Scan::Newest, kLast, false, 14, kSize, 4};
    // Page 2 starts 2 × 7 = 14 rows from the top. Going up from page 5 would skip just as many,
    // and the read from the top is the one expected.
    QTest::newRow("uncounted, backward: from the top") << At(5) << u"2"_qs << TPageRead{Scan::Newest, {}, false, 14, kSize, 2};
    QTest::newRow("uncounted, before the first page") << At(2) << u"-3"_qs << first;
    // Page 6 holds rows 42 to 48 counted from zero. One of the 50 rows lies below it, so scanning
    // up from the bottom skips 1 row instead of 42 from the top.
    QTest::newRow("near the end: up from the bottom") << At(0, 50) << u"6"_qs << TPageRead{Scan::Oldest, {}, false, 1, kSize, 6};
    // Seven full pages take 49 of the 50 rows. The limit is cut to the 1 left, or a read from the
    // bottom would take in rows of page 6.
    QTest::newRow("last page holds the remainder") << At(0, 50) << u"7"_qs << TPageRead{Scan::Oldest, {}, false, 0, 1, 7};
    QTest::newRow("past the end is the last page") << At(0, 50) << u"99"_qs << TPageRead{Scan::Oldest, {}, false, 0, 1, 7};
    QTest::newRow("the page shown, from its first row") << At(3, 50) << u"3"_qs << TPageRead{Scan::Newest, kFirst, true, 0, kSize, 3};
    // One page lies between, so 7 rows are skipped, against 28 from the top and 15 from the
    // bottom.
    QTest::newRow("forward from the page shown") << At(2, 50) << u"4"_qs << TPageRead{Scan::Newest, kLast, false, 7, kSize, 4};
    // The same 7 rows, this time upwards from the first row shown.
    QTest::newRow("back from the page shown") << At(6, 50) << u"4"_qs << TPageRead{Scan::Oldest, kFirst, false, 7, kSize, 4};
    // 59 pages lie between, 59 × 7 = 413 rows. The top is 420 rows away and the bottom 1000 - 427
    // = 573.
    QTest::newRow("middle of a long list, on from the page shown") << At(0, 1000) << u"60"_qs
                                                                   << TPageRead{Scan::Newest, kLast, false, 413, kSize, 60};
    // Without rows there is no anchor, which leaves the two ends: 420 from the top is less than
    // 573 from the bottom.
    QTest::newRow("middle of a long list from the top") << At(0, 1000, false) << u"60"_qs
                                                        << TPageRead{Scan::Newest, {}, false, 420, kSize, 60};
    // A total known to be zero clamps page 3 to page 0.
    QTest::newRow("empty list") << At(0, 0, false) << u"3"_qs << first;
}

void TestKeysetPaging::pageStepReads()
{
    QFETCH(TPagePosition, at);
    QFETCH(QString, step);
    QFETCH(TPageRead, read);
    TPageRead made;
    // The step is a word or a page number; whatever is not one of the four words goes to
    // PageJumpRead as a number.
    if (step == u"first"_qs)
        made = FirstPageRead(kSize);
    else if (step == u"next"_qs)
        made = NextPageRead(at, kSize);
    else if (step == u"previous"_qs)
        made = PreviousPageRead(at, kSize);
    else if (step == u"reload"_qs)
        made = ReloadRead(at, kSize);
    else
        made = PageJumpRead(at, step.toInt(), kSize);
    QCOMPARE(made, read);
}

// Expected SQL is compared as exact text, so spacing and the order of the conditions count.
void TestKeysetPaging::statements_data()
{
    QTest::addColumn<TPagedQuery>("query");
    QTest::addColumn<QString>("kind");   // page, skip, totals
    QTest::addColumn<TPageRead>("read");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");

    const TPagedQuery orders = Orders();
    const QVariantList at{u"t13"_qs, 13};
    const QString rows = u"select K2, K1 from T left join U on U.K = T.K2"_qs;
    const QString desc = u" order by T.K1 desc, K2 desc"_qs;
    const QString asc = u" order by T.K1 asc, K2 asc"_qs;
    // A page of the orders: "<rows> where <where> order by <keys> limit ?".
    const auto page = [&](const char *name, const TPageRead &read, const QString &where, bool down, const QVariantList &params) {
        // The flag down has to agree with the read's scan: descending for Newest, ascending for
        // Oldest.
        QTest::newRow(name) << orders << u"page"_qs << read << rows + u" where "_qs + where + (down ? desc : asc) + u" limit ?"_qs << params;
    };
    // The limit bound is 7 + 1 = 8. ArrangePage drops the extra row and learns from it that the
    // list goes on.
    page("top page, one row more than it holds", {Scan::Newest, {}, false, 0, 7, 0}, u"(A >= ?)"_qs, true, {2, 8});
    // The key condition stands before the filter, so its values are bound first: t13, 13, then the
    // filter's 2, then the limit 8.
    page("below a row: the key condition first", {Scan::Newest, at, false, 0, 7, 1}, u"(T.K1, K2) < (?, ?) and (A >= ?)"_qs, true,
         {u"t13"_qs, 13, 2, 8});
    page("from a row on, inclusive", {Scan::Newest, at, true, 0, 7, 1}, u"(T.K1, K2) <= (?, ?) and (A >= ?)"_qs, true,
         {u"t13"_qs, 13, 2, 8});
    // Reading upwards turns both the comparison and the sort direction; turning just one would
    // give rows from the wrong end.
    page("up from a row", {Scan::Oldest, at, false, 0, 7, 1}, u"(T.K1, K2) > (?, ?) and (A >= ?)"_qs, false, {u"t13"_qs, 13, 2, 8});
    page("up from a row, inclusive", {Scan::Oldest, at, true, 0, 7, 1}, u"(T.K1, K2) >= (?, ?) and (A >= ?)"_qs, false,
         {u"t13"_qs, 13, 2, 8});
    // A limit of -1 comes out as 0 after the extra row is added, so the statement is valid and
    // gives no rows. AfterSkip relies on this.
    page("a read of no rows", {Scan::Newest, {}, false, 0, -1, 9}, u"(A >= ?)"_qs, true, {2, 0});
    TPagedQuery unfiltered = orders;
    unfiltered.Filter.clear();
    unfiltered.Params.clear();
    QTest::newRow("no filter: no where") << unfiltered << u"page"_qs << TPageRead{Scan::Newest, {}, false, 0, 7, 0}
                                         << rows + desc + u" limit ?"_qs << QVariantList{8};
    QTest::newRow("no filter, below a row") << unfiltered << u"page"_qs << TPageRead{Scan::Newest, at, false, 0, 7, 1}
                                            << rows + u" where (T.K1, K2) < (?, ?)"_qs + desc + u" limit ?"_qs
                                            << QVariantList{u"t13"_qs, 13, 8};
    // With one key the comparison keeps its row form, with a single name and a single placeholder.
    TPagedQuery oneKey = orders;
    oneKey.OrderKeys = QStringList{u"K2"_qs};
    QTest::newRow("one key") << oneKey << u"page"_qs << TPageRead{Scan::Newest, {13}, false, 0, 7, 1}
                             << rows + u" where (K2) < (?) and (A >= ?) order by K2 desc limit ?"_qs << QVariantList{13, 2, 8};
    // The filter needs its brackets: "and" binds tighter than "or", so without them rows with V
    // below 5.5 would come back even from above the anchor.
    TPagedQuery twoFilterValues = orders;
    twoFilterValues.Filter = u"A >= ? or V < ?"_qs;
    twoFilterValues.Params = {2, 5.5};
    QTest::newRow("an or in the filter stays inside it")
        << twoFilterValues << u"page"_qs << TPageRead{Scan::Newest, at, false, 0, 7, 1}
        << rows + u" where (T.K1, K2) < (?, ?) and (A >= ? or V < ?)"_qs + desc + u" limit ?"_qs
        << QVariantList{u"t13"_qs, 13, 2, 5.5, 8};
    // Finds where a distant page starts: it passes over 14 rows and fetches the keys of one. It
    // reads the smaller CountFrom tables, and the page itself is then read from those keys.
    QTest::newRow("skip: the keys alone, on the count's tables")
        << orders << u"skip"_qs << TPageRead{Scan::Newest, at, false, 14, 7, 4}
        << u"select T.K1, K2 from T where (T.K1, K2) < (?, ?) and (A >= ?)"_qs + desc + u" limit ? offset ?"_qs
        << QVariantList{u"t13"_qs, 13, 2, 1, qint64(14)};
    QTest::newRow("skip up from the bottom") << orders << u"skip"_qs << TPageRead{Scan::Oldest, {}, false, 1, 7, 6}
                                             << u"select T.K1, K2 from T where (A >= ?)"_qs + asc + u" limit ? offset ?"_qs
                                             << QVariantList{2, 1, qint64(1)};
    // With CountFrom empty the skip falls back to From, joins included.
    TPagedQuery joinsOnly = orders;
    joinsOnly.CountFrom.clear();
    QTest::newRow("skip without CountFrom reads From")
        << joinsOnly << u"skip"_qs << TPageRead{Scan::Newest, {}, false, 420, 7, 60}
        << u"select T.K1, K2 from T left join U on U.K = T.K2 where (A >= ?)"_qs + desc + u" limit ? offset ?"_qs
        << QVariantList{2, 1, qint64(420)};
    // Totals depend on the query alone, so the read here is just a placeholder. The filter has no
    // brackets because nothing is joined to it.
    QTest::newRow("totals with the extras") << orders << u"totals"_qs << TPageRead{}
                                            << u"select count(1) as Num, sum(V) as S from T where A >= ?"_qs << QVariantList{2};
    TPagedQuery bare = unfiltered;
    bare.ExtraTotals.clear();
    bare.CountFrom.clear();
    QTest::newRow("totals of all rows") << bare << u"totals"_qs << TPageRead{}
                                        << u"select count(1) as Num from T left join U on U.K = T.K2"_qs << QVariantList{};
}

void TestKeysetPaging::statements()
{
    QFETCH(TPagedQuery, query);
    QFETCH(QString, kind);
    QFETCH(TPageRead, read);
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    const TSqlStatement made = kind == u"page"_qs ? PageStatement(query, read)
                               : kind == u"skip"_qs ? SkipStatement(query, read)
                                                   : TotalsStatement(query);
    QCOMPARE(made.Sql, sql);
    QCOMPARE(made.Params, params);
    // Placeholders are bound by position, so a count that differs from the values would shift or
    // lose one.
    QCOMPARE(made.Sql.count(u'?'), made.Params.size());
}

void TestKeysetPaging::afterSkip_data()
{
    QTest::addColumn<QList<int>>("skipped");
    QTest::addColumn<TPageRead>("read");
    // The anchor is the row's values in the order of its columns, here 40 and then "t40". A skip
    // statement selects the key columns in key order, so its row can serve as anchor directly.
    QTest::newRow("on from the window's first row, inclusive") << QList<int>{40} << TPageRead{Scan::Oldest, {40, u"t40"_qs}, true, 0, 7, 6};
    // No row to start from means the page does not exist. The limit of -1 makes the following page
    // read return nothing instead of starting again at the end of the list.
    QTest::newRow("a window past the end reads no rows") << QList<int>{} << TPageRead{Scan::Oldest, {}, false, 0, -1, 6};
}

void TestKeysetPaging::afterSkip()
{
    QFETCH(QList<int>, skipped);
    QFETCH(TPageRead, read);
    // The old anchor and the offset of 15 are used up by the skip and must not stay in the new
    // read. Scan and page carry over, and so does the limit when a row was found.
    QCOMPARE(AfterSkip(TPageRead{Scan::Oldest, kFirst, false, 15, 7, 6}, *Rows(skipped)), read);
}

// The limits count the rows shown; one row more than that in the data is the extra one the
// statement asked for.
void TestKeysetPaging::arrangePage_data()
{
    QTest::addColumn<TPageRead>("read");
    QTest::addColumn<QList<int>>("read_rows");   // as the server gave them
    QTest::addColumn<QList<int>>("shown");       // top down
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("hasNewer");
    QTest::addColumn<bool>("hasOlder");

    const QVariantList anchor{u"t9"_qs, 9};
    // Four rows for a limit of 3: row 6 is dropped and shows that older rows follow. A read from
    // the top has nothing newer above it.
    QTest::newRow("top page, more below") << TPageRead{Scan::Newest, {}, false, 0, 3, 0} << QList<int>{9, 8, 7, 6}
                                          << QList<int>{9, 8, 7} << 0 << false << true;
    // Two rows for a limit of 3 means the list ends here. The newer side is known from the anchor,
    // which lies above.
    QTest::newRow("the end of the list") << TPageRead{Scan::Newest, anchor, false, 0, 3, 2} << QList<int>{3, 2} << QList<int>{3, 2}
                                         << 2 << true << false;
    // Rows come oldest first, so the extra one is 7, at the upper end. It is dropped before the
    // rest is turned round, and it shows that newer rows exist.
    QTest::newRow("read upwards, shown top down") << TPageRead{Scan::Oldest, anchor, false, 0, 3, 1} << QList<int>{4, 5, 6, 7}
                                                  << QList<int>{6, 5, 4} << 1 << true << true;
    // With no extra row the scan has reached the top, so the page becomes 0 although the read was
    // made for page 1.
    QTest::newRow("read upwards to the top is the first page") << TPageRead{Scan::Oldest, anchor, false, 0, 3, 1} << QList<int>{1, 2}
                                                               << QList<int>{2, 1} << 0 << false << true;
    // The read has no anchor and starts at the bottom, so nothing older can follow; the extra row
    // 2 shows that there is something newer.
    QTest::newRow("last page up from the bottom") << TPageRead{Scan::Oldest, {}, false, 0, 1, 7} << QList<int>{1, 2} << QList<int>{1}
                                                  << 7 << true << false;
    QTest::newRow("an empty page") << TPageRead{Scan::Newest, {}, false, 0, 3, 0} << QList<int>{} << QList<int>{} << 0 << false
                                   << false;
}

void TestKeysetPaging::arrangePage()
{
    QFETCH(TPageRead, read);
    QFETCH(QList<int>, read_rows);
    QFETCH(QList<int>, shown);
    QFETCH(int, page);
    QFETCH(bool, hasNewer);
    QFETCH(bool, hasOlder);
    const TPagedQuery query{.Columns = u"K2, K1"_qs, .From = u"T"_qs, .OrderKeys = {u"T.K1"_qs, u"K2"_qs}};
    // The earlier position is on page 5 with 50 rows counted. The new page must come from the
    // read, while the totals must be taken over from here.
    const TPagePosition before = At(5, 50);
    const TPageArrival arrival = ArrangePage(query, read, *Rows(read_rows), before);

    QList<int> ids;
    for (const TDataSet::Row &row : arrival.rows)
        ids.append(row.at(0).toInt());
    QCOMPARE(ids, shown);
    QCOMPARE(arrival.position.page, page);
    QCOMPARE(arrival.position.hasNewer, hasNewer);
    QCOMPARE(arrival.position.hasOlder, hasOlder);
    // The edge rows' keys in OrderKeys' order, found under the name after the dot.
    const QVariantList first = shown.isEmpty() ? QVariantList{} : QVariantList{QStringLiteral("t%1").arg(shown.first()), shown.first()};
    // On a page of one row the first and last keys are the same, and on an empty page both lists
    // must be empty.
    const QVariantList last = shown.isEmpty() ? QVariantList{} : QVariantList{QStringLiteral("t%1").arg(shown.last()), shown.last()};
    QCOMPARE(arrival.position.firstKeys, first);
    QCOMPARE(arrival.position.lastKeys, last);
    // The totals are the count's business.
    QCOMPARE(arrival.position.totalKnown, before.totalKnown);
    QCOMPARE(arrival.position.total, before.total);
}

// Nothing here needs a window, so a core application is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestKeysetPaging)
#include "tst_keysetpaging.moc"
