// The paging of the module lists at a large table: TPagingBar (ModuleCommon) over DataModule.dll,
// as the lists use it, against the bare indexed page queries through the same module in the same
// run, taken in turns. Two lists:
//   - the order list (default): orders from `VarnholtAdmin generate-orders` (stored in random order
//     of time, account 1001) and a copy stored in time order (account 1002);
//   - the stock journal (--journal): the journal window of the goods module (TfrmStockJournal) of
//     one article with N moves, beside N/10 moves of nine more articles of the account.
// Each step of the bar is timed until its page is shown (also when it was read off the UI thread),
// and passes when it takes at most 2 × the bare read + 50 ms; the page shown must hold the rows of
// the bare read. "open" is a new list window and its first page; the first one of a session has a
// row of its own. As in the client, the login opens the session's connections for lists in the
// background (PrepareListConnections); the first list opens once they are in, as it does behind
// the main window's start-up and the operator's click. Also: the longest gap of a 10 ms timer while
// the totals are counted, and the totals against a direct count.
//
//     bench_OrderPaging [N] [--journal] [--postgresql-only] [--with-load OPERATORS] [--load-seconds S]
//         N orders, or with --journal N moves of the article (default 1000000); PostgreSQL too
//         when VARNHOLT_TEST_PG_URI is set (a scratch database is made there). --with-load: on
//         PostgreSQL the measuring runs while bench_ServerLoad (beside this program) drives
//         OPERATORS operators (20 rounds per login, starting over 5 s) against a database of their
//         own on the same cluster for S seconds (default 150); its figures follow the table.
#include "DataModuleIntf.h"
#include "DynamicLibrary.h"
#include "ModuleEnv.h"
#include "PageLoader.h"
#include "PagingBar.h"
#include "StockQueryForm.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kPageSize = 30;
constexpr int kRepeats = 7;
constexpr double kAllowanceMs = 50;
const QString kPagingDatabase = QStringLiteral("varnholt_bench_paging");
const QString kLoadDatabase = QStringLiteral("varnholt_bench_load");

IDataModuleIntf *(*g_create)(const char *) = nullptr;
void (*g_destroy)(IDataModuleIntf *) = nullptr;

bool Admin(const QString &uri, const QStringList &args, const QByteArray &input = {})
{
    QProcess admin;
    admin.start(QStringLiteral(VARNHOLT_BIN_DIR "/VarnholtAdmin"), QStringList{QStringLiteral("--uri"), uri} + args);
    admin.write(input);
    admin.closeWriteChannel();
    admin.waitForFinished(-1);
    if (admin.exitCode() != 0)
        std::fprintf(stderr, "VarnholtAdmin %s: %s\n", qPrintable(args.join(u' ')), admin.readAllStandardError().constData());
    return admin.exitCode() == 0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ElapsedMs(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Until the bar shows the page it is reading (at once, or off the UI thread).
void UntilShown(const TPagingBar &bar)
{
    while (bar.Loading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void UntilCounted(const TPagingBar &bar)
{
    while (!bar.TotalKnown())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

/// Medians of a bare read and of the bar's step, timed in turns so that both meet the same load;
/// whether the bar showed the rows of the bare read each time (unknown when not compared).
struct TPair
{
    double bare = 0;
    double bar = 0;
    std::optional<bool> sameRows{};
};

using TPage = std::unique_ptr<TDataSet>;

/// The ids (the last order key) of a page's rows, sorted: the bar shows its pages in its own order.
std::vector<qint64> RowIds(const TDataSet &rows, const QString &idField)
{
    std::vector<qint64> ids;
    const int column = rows.FieldIndex(idField);
    for (const TDataSet::Row &row : rows.AllRows())
        ids.push_back(row.at(column).toLongLong());
    std::sort(ids.begin(), ids.end());
    return ids;
}

/// The ids of the page a bar shows last.
class TShownPage
{
public:
    TShownPage(TPagingBar &bar, QString idField) : m_idField(std::move(idField))
    {
        QObject::connect(&bar, &TPagingBar::RowsRead, &bar, [this](const TDataSet &rows) { m_ids = RowIds(rows, m_idField); });
    }
    bool Holds(const TDataSet &page) const { return m_ids == RowIds(page, m_idField); }

private:
    QString m_idField;
    std::vector<qint64> m_ids;
};

TPair TimeInTurns(const std::function<TPage()> &bare, const std::function<void()> &prepare, const std::function<void()> &step,
                  const TShownPage &shown)
{
    std::vector<double> bareTimes, barTimes;
    bool same = true;
    for (int i = 0; i < kRepeats; ++i) {
        QElapsedTimer clock;
        clock.start();
        const TPage page = bare();
        bareTimes.push_back(ElapsedMs(clock));
        if (prepare)
            prepare();
        clock.start();
        step();
        barTimes.push_back(ElapsedMs(clock));
        same = same && shown.Holds(*page);
    }
    return {Median(bareTimes), Median(barTimes), same};
}

int g_failures = 0;

void Row(const char *backend, const char *load, const char *list, const char *step, const TPair &times)
{
    const double limit = 2 * times.bare + kAllowanceMs;
    const bool ok = times.bar <= limit && times.sameRows.value_or(true);
    if (!ok)
        ++g_failures;
    std::printf("| %s | %s | %s | %s | %.2f | %.2f | %.2f | %.1f | %s | %s |\n", backend, load, list, step, times.bare, times.bar,
                times.bar / times.bare, limit, !times.sameRows ? "" : *times.sameRows ? "yes" : "NO", ok ? "PASS" : "FAIL");
    std::fflush(stdout);
}

/// A paged list to measure: its query, of which the bare reads are made, and a new window of it,
/// which reads its first page as it opens. The window is the bar itself or holds one.
struct TPagedList
{
    const char *name;
    TPagedQuery query;
    std::function<std::unique_ptr<QWidget>()> open;
};

TPagingBar &BarOf(QWidget &window)
{
    if (auto *bar = qobject_cast<TPagingBar *>(&window))
        return *bar;
    return *window.findChild<TPagingBar *>();
}

QString AfterLastDot(const QString &key)
{
    return key.section(u'.', -1);
}

// The order list's query (modules/Orders/TradeListForm.cpp) over all statuses, in a bar of its own.
TPagedList OrderList(qint32 account, const char *name)
{
    const TPagedQuery query{
        .Columns = QStringLiteral("t.TradeID, t.Tid, s.ShopName, t.BuyerNick, t.ReceiverName, t.ReceiverAddress, t.Status, "
                                  "t.Payment, t.PostTime"),
        .From = QStringLiteral("G_TradeList t left join G_CfgShopList s on s.ShopID = t.ShopID and s.UserID = t.UserID"),
        .Filter = QStringLiteral("t.UserID = ? and t.RecFlag = 1 and t.PostTime >= ? and t.PostTime < ?"),
        .Params = {account, QDateTime::currentDateTime().addDays(-400).toString(QStringLiteral("yyyy-MM-dd 00:00:00")),
                   QDateTime::currentDateTime().addDays(1).toString(QStringLiteral("yyyy-MM-dd 00:00:00"))},
        .OrderKeys = {QStringLiteral("t.PostTime"), QStringLiteral("t.TradeID")},
        .ExtraTotals = QStringLiteral("sum(t.Payment) as Amount"),
        .CountFrom = QStringLiteral("G_TradeList t")};
    return {name, query, [query] {
                auto bar = std::make_unique<TPagingBar>(TPagingBar::TLabel::PageOnly, [query] { return query; });
                bar->Requery();
                return std::unique_ptr<QWidget>(std::move(bar));
            }};
}

// The journal window of the goods module reads with its own query; this copy of it
// (modules/Goods/StockQueryForm.cpp) makes the bare reads, and the rows shown are compared with them.
TPagedList StockJournal(qint32 account, qint64 goodsId)
{
    const TPagedQuery query{
        .Columns = QStringLiteral("m.MoveID, m.MoveTime, m.MoveKind, m.Qty, m.BalanceAfter, m.Operator, "
                                  "case when t.Tid is null then m.Reason when m.Reason is null then t.Tid "
                                  "else t.Tid || ' ' || m.Reason end as Source"),
        .From = QStringLiteral("G_StockMove m left join G_TradeList t on t.TradeID = m.TradeID and t.UserID = m.UserID"),
        .Filter = QStringLiteral("m.UserID = ? and m.GoodsID = ?"),
        .Params = {account, goodsId},
        .OrderKeys = {QStringLiteral("m.MoveTime"), QStringLiteral("m.MoveID")},
        .CountFrom = QStringLiteral("G_StockMove m")};
    return {"journal of one article", query,
            [goodsId] { return std::make_unique<TfrmStockJournal>(goodsId, QStringLiteral("J01 流水商品1")); }};
}

void Measure(const char *backend, const char *load, IDataModuleIntf *module, qint32 account, const TPagedList &list)
{
    TGlobalConst session;
    session.UserID = account;
    session.LocalPageSize = kPageSize;
    SetModuleEnv(module, nullptr, &session, nullptr, nullptr, nullptr);
    const TPagedQuery &query = list.query;
    const QVariantList &filter = query.Params;
    const QString &newerKey = query.OrderKeys.at(0);
    const QString &idKey = query.OrderKeys.at(1);
    const QString idField = AfterLastDot(idKey);
    const QString countFrom = query.CountFrom.isEmpty() ? query.From : query.CountFrom;
    // The bare reads, written out as one would by hand: the key condition first, so that SQLite
    // starts its index range there.
    const QString rows = QStringLiteral("select ") + query.Columns + QStringLiteral(" from ") + query.From + QStringLiteral(" where ");
    const QString desc = QStringLiteral(" order by %1 desc, %2 desc limit ?").arg(newerKey, idKey);
    const QString asc = QStringLiteral(" order by %1 asc, %2 asc limit ?").arg(newerKey, idKey);
    const auto keyed = [&](const char *op) {
        return rows + QStringLiteral("(%1, %2) %3 (?, ?) and ").arg(newerKey, idKey, QLatin1String(op)) + query.Filter;
    };
    const auto open = [&](const QString &sql, const QVariantList &params) { return Query(*module, sql, params); };
    // The keys of a page's first row, and of its last.
    const auto keysOf = [&](TDataSet &set) {
        set.First();
        return QVariantList{set.FieldValue(AfterLastDot(newerKey)), set.FieldValue(idField)};
    };
    const auto lastKeysOf = [&](TDataSet &set) {
        for (set.First(); set.RecNo() + 1 < set.RecordCount();)
            set.Next();
        return QVariantList{set.FieldValue(AfterLastDot(newerKey)), set.FieldValue(idField)};
    };

    // Direct totals, and the keys the bare page queries start from.
    const QString extraTotals = query.ExtraTotals.isEmpty() ? QString() : QStringLiteral(", ") + query.ExtraTotals;
    const auto direct = open(QStringLiteral("select count(1) as Num") + extraTotals + QStringLiteral(" from ") + countFrom
                                 + QStringLiteral(" where ") + query.Filter,
                             filter);
    const qint64 total = direct->FieldValue(QStringLiteral("Num")).toLongLong();
    const int pages = int((total + kPageSize - 1) / kPageSize);
    const int lastRows = int(total - qint64(pages - 1) * kPageSize);
    const auto first = open(rows + query.Filter + desc, filter + QVariantList{kPageSize});
    const QVariantList page0Last = lastKeysOf(*first);
    const auto second = open(keyed("<") + desc, page0Last + filter + QVariantList{kPageSize});
    const auto third = open(keyed("<") + desc, lastKeysOf(*second) + filter + QVariantList{kPageSize});
    const QVariantList page2First = keysOf(*third);
    const int middle = pages / 2;
    const qint64 middleFromBottom = total - qint64(middle + 1) * kPageSize;

    const auto bareFirst = [&] { return open(rows + query.Filter + desc, filter + QVariantList{kPageSize}); };
    const auto bareNext = [&] { return open(keyed("<") + desc, page0Last + filter + QVariantList{kPageSize}); };
    const auto barePrev = [&] { return open(keyed(">") + asc, page2First + filter + QVariantList{kPageSize}); };
    const auto bareLast = [&] { return open(rows + query.Filter + asc, filter + QVariantList{lastRows}); };
    // A jump: the keys of the page's first row counted off the index alone, then the page from them.
    const auto bareJump = [&] {
        const auto keys = open(QStringLiteral("select %1, %2 from ").arg(newerKey, idKey) + countFrom + QStringLiteral(" where ")
                                   + query.Filter + asc + QStringLiteral(" offset ?"),
                               filter + QVariantList{1, qMin<qint64>(qint64(middle) * kPageSize, middleFromBottom)});
        return open(keyed(">=") + asc, keysOf(*keys) + filter + QVariantList{kPageSize});
    };

    // Open: a new window of the list and its first page, as when the operator opens it. The
    // window goes once its totals are in (as after a look at the list); the first of the session apart.
    std::optional<TPair> firstOpen;
    std::vector<double> openBare, openBar;
    for (int i = 0; i <= kRepeats; ++i) {
        QElapsedTimer clock;
        clock.start();
        bareFirst();
        const double bare = ElapsedMs(clock);
        clock.start();
        const std::unique_ptr<QWidget> window = list.open();
        UntilShown(BarOf(*window));
        const double bar = ElapsedMs(clock);
        UntilCounted(BarOf(*window));
        if (!firstOpen) {
            firstOpen = TPair{bare, bar};
            continue;
        }
        openBare.push_back(bare);
        openBar.push_back(bar);
    }

    const std::unique_ptr<QWidget> window = list.open();
    TPagingBar &bar = BarOf(*window);
    const TShownPage shownPage(bar, idField);
    QVariantMap totalsRead;
    QObject::connect(&bar, &TPagingBar::TotalsRead, [&](const TDataSet &set) {
        for (const QString &name : set.FieldNames())
            totalsRead[name.toLower()] = set.FieldValue(name);
    });
    // A fresh count each time; the longest timer gap until the count is in.
    std::vector<double> totalsTimes;
    qint64 longestGap = 0;
    for (int i = 0; i < kRepeats; ++i) {
        QElapsedTimer gap, clock;
        qint64 worst = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] { worst = qMax(worst, gap.restart()); });
        gap.start();
        ticker.start();
        clock.start();
        bar.Requery();
        UntilShown(bar);
        UntilCounted(bar);
        totalsTimes.push_back(ElapsedMs(clock));
        worst = qMax(worst, gap.elapsed());
        longestGap = qMax(longestGap, worst);
    }
    bool totalsEqual = true;
    QString totalsText = QStringLiteral("count %1").arg(total);
    for (const QString &name : direct->FieldNames()) {
        totalsEqual = totalsEqual && qAbs(totalsRead.value(name.toLower()).toDouble() - direct->FieldValue(name).toDouble()) < 0.005;
        if (name.compare(QLatin1String("Num"), Qt::CaseInsensitive) != 0)
            totalsText += QStringLiteral(", %1 %2").arg(name.toLower()).arg(direct->FieldValue(name).toDouble(), 0, 'f', 2);
    }
    const auto shown = [&](const std::function<void()> &step) {
        return [&bar, step] {
            step();
            UntilShown(bar);
        };
    };
    const auto fromTop = [&] {
        bar.GoFirst();
        UntilShown(bar);
    };
    const auto fromSecond = [&] {
        fromTop();
        bar.GoNext();
        UntilShown(bar);
    };
    const TPair firstPage = TimeInTurns(bareFirst, fromSecond, shown([&] { bar.GoFirst(); }), shownPage);
    const TPair next = TimeInTurns(bareNext, fromTop, shown([&] { bar.GoNext(); }), shownPage);
    const TPair previous = TimeInTurns(barePrev, [&] { fromSecond(); bar.GoNext(); UntilShown(bar); },
                                       shown([&] { bar.GoPrevious(); }), shownPage);
    const TPair last = TimeInTurns(bareLast, fromTop, shown([&] { bar.GoLast(); }), shownPage);
    const TPair jump = TimeInTurns(bareJump, fromTop, shown([&] { bar.GoToPage(middle); }), shownPage);
    const bool middleShown = bar.Page() == middle;

    Row(backend, load, list.name, "open, the session's first list", *firstOpen);
    Row(backend, load, list.name, "open", {Median(openBare), Median(openBar)});
    Row(backend, load, list.name, "first (from the second page)", firstPage);
    Row(backend, load, list.name, "next", next);
    Row(backend, load, list.name, "previous", previous);
    Row(backend, load, list.name, "last", last);
    Row(backend, load, list.name, "jump to the middle page", jump);
    if (!totalsEqual || !middleShown)
        ++g_failures;
    std::printf("| %s | %s | %s | totals (%s) | | %.0f | | | | longest timer gap %lld ms; equal to direct SQL: %s; "
                "middle page shown: %s |\n",
                backend, load, list.name, qPrintable(totalsText), Median(totalsTimes), longestGap,
                bar.Total() == total && totalsEqual ? "yes" : "NO", middleShown ? "yes" : "NO");
    std::fflush(stdout);
    SetModuleEnv(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

/// An account of a filled server, its list, and its name (for the operator's login on PostgreSQL).
struct TAccountList
{
    qint32 account;
    QString accountName;
    TPagedList list;
};

// n orders in random order of time (account 1001) and the same stored in time order (account 1002).
std::optional<std::vector<TAccountList>> FillOrders(const QString &uri, const QString &n)
{
    QElapsedTimer clock;
    clock.start();
    if (!Admin(uri, {QStringLiteral("init-schema")}) || !Admin(uri, {QStringLiteral("add-account"), QStringLiteral("1001"), QStringLiteral("random")})
        || !Admin(uri, {QStringLiteral("add-account"), QStringLiteral("1002"), QStringLiteral("sorted")})
        || !Admin(uri, {QStringLiteral("generate-orders"), QStringLiteral("1001"), n, QStringLiteral("--days"), QStringLiteral("365")}))
        return std::nullopt;
    const qint64 generated = clock.elapsed();
    IDataModuleIntf *module = g_create(uri.toUtf8().constData());
    // The same orders stored in time order.
    module->ExecParamSQL(QStringLiteral("insert into G_TradeList (UserID, ShopID, Tid, BuyerNick, ReceiverName, ReceiverAddress, Status, "
                                        "Payment, PostTime, RecFlag) select 1002, ShopID, Tid, BuyerNick, ReceiverName, ReceiverAddress, "
                                        "Status, Payment, PostTime, RecFlag from G_TradeList where UserID = 1001 order by PostTime, TradeID"),
                         {});
    module->ExecParamSQL(uri.startsWith(QStringLiteral("sqlite:")) ? QStringLiteral("analyze") : QStringLiteral("vacuum analyze G_TradeList"), {});
    g_destroy(module);
    std::fprintf(stderr, "%s: generate-orders %s in %.1f s, time-ordered copy in %.1f s\n", qPrintable(uri), qPrintable(n),
                 generated / 1000.0, (clock.elapsed() - generated) / 1000.0);
    return std::vector<TAccountList>{{1001, QStringLiteral("random"), OrderList(1001, "orders, random order")},
                                     {1002, QStringLiteral("sorted"), OrderList(1002, "orders, time order")}};
}

// Account 1001 with ten articles: J01 with n moves over about a year (two at a time every minute
// apart), J02..J10 with n / 90 each over the same year, and n / 100 orders from generate-orders for
// the shipping moves to name. Per article and in time order: a purchase of 30 every tenth move,
// 报损 of 1 and 盘点 of +1 now and then, the rest shipping 1 to 3; each move's balance is the running
// sum. One set-based statement writes them: on the embedded server through the journal's triggers
// (which also check each balance given); on PostgreSQL, whose trigger would update the article once
// per move, with the trigger off in the same transaction and the stock set to the sum of the moves.
// Then both are checked: every balance is the running sum and every stock the sum of its moves.
std::optional<std::vector<TAccountList>> FillJournal(const QString &uri, qint64 moves)
{
    constexpr qint32 kAccount = 1001;
    constexpr int kArticles = 10;
    QElapsedTimer clock;
    clock.start();
    const bool sqlite = uri.startsWith(QStringLiteral("sqlite:"));
    if (!Admin(uri, {QStringLiteral("init-schema")})
        || !Admin(uri, {QStringLiteral("add-account"), QString::number(kAccount), QStringLiteral("journal")}))
        return std::nullopt;
    IDataModuleIntf *module = g_create(uri.toUtf8().constData());
    const auto done = qScopeGuard([&] { g_destroy(module); });
    QStringList articleIds;
    for (int i = 1; i <= kArticles; ++i) {
        module->ExecParamSQL(QStringLiteral("insert into G_Goods (UserID, GoodsCode, GoodsName, Price, RecFlag) values (?, ?, ?, ?, 1)"),
                             {kAccount, QStringLiteral("J%1").arg(i, 2, 10, QChar(u'0')), QStringLiteral("流水商品%1").arg(i), 9.5 + i});
        articleIds.append(Query(*module, QStringLiteral("select GoodsID from G_Goods where UserID = ? and GoodsCode = ?"),
                                {kAccount, QStringLiteral("J%1").arg(i, 2, 10, QChar(u'0'))})
                              ->FieldValue(QStringLiteral("GoodsID")).toString());
    }
    if (!Admin(uri, {QStringLiteral("generate-orders"), QString::number(kAccount), QString::number(qMax<qint64>(1, moves / 100)),
                     QStringLiteral("--days"), QStringLiteral("365")}))
        return std::nullopt;
    const auto orders = Query(*module, QStringLiteral("select min(TradeID) as FirstID, count(1) as Num from G_TradeList where UserID = ?"),
                              {kAccount});
    const qint64 firstOrder = orders->FieldValue(QStringLiteral("FirstID")).toLongLong();
    const qint64 orderCount = orders->FieldValue(QStringLiteral("Num")).toLongLong();
    const qint64 perOther = moves / 90;
    const qint64 others = perOther * (kArticles - 1);
    const qint64 otherStep = perOther > 0 ? qMax<qint64>(1, moves * 30 / perOther) : 1;
    const QString base = QDateTime::currentDateTime().addDays(-366).toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    // Move n: of J01 while n <= moves (j = n), else of J02.. in blocks of perOther (j within the block).
    QString otherArticle = QStringLiteral("case (n - %1 - 1) / %2").arg(moves).arg(qMax<qint64>(1, perOther));
    for (int i = 1; i < kArticles; ++i)
        otherArticle += QStringLiteral(" when %1 then %2").arg(i - 1).arg(articleIds.at(i));
    otherArticle += QStringLiteral(" end");
    const QString seconds = QStringLiteral("case when n <= %1 then n / 2 * 60 else ((n - %1 - 1) % %2 + 1) * %3 end")
                                .arg(moves).arg(qMax<qint64>(1, perOther)).arg(otherStep);
    const QString moveTime = sqlite ? QStringLiteral("datetime('%1', '+' || (%2) || ' seconds')").arg(base, seconds)
                                    : QStringLiteral("timestamp '%1' + (%2) * interval '1 second'").arg(base, seconds);
    const QString fill = QStringLiteral(
        "with recursive seq(n) as (select 1 union all select n + 1 from seq where n < %1) "
        "insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, TradeID, Operator, MoveTime, Reason, BalanceAfter) "
        "select %2, GoodsID, Qty, MoveKind, TradeID, Operator, MoveTime, Reason, "
        "sum(Qty) over (partition by GoodsID order by MoveTime, n rows unbounded preceding) from ("
        "select n, GoodsID, MoveTime, "
        "case when j % 10 = 1 then 30 when j % 100 = 50 then 1 when j % 50 = 25 then -1 else -(1 + j % 3) end as Qty, "
        "case when j % 10 = 1 then '采购入库' when j % 100 = 50 then '盘点' when j % 50 = 25 then '报损' else '发货' end as MoveKind, "
        "case when j % 10 = 1 or j % 50 = 25 then null else %3 + j % %4 end as TradeID, "
        "case when j % 10 = 1 or j % 50 = 25 then '仓管员' else '客服' end as Operator, "
        "case when j % 100 = 50 then '盘点差异' when j % 50 = 25 then '破损' end as Reason from ("
        "select n, case when n <= %5 then %6 else %7 end as GoodsID, "
        "case when n <= %5 then n else (n - %5 - 1) % %8 + 1 end as j, %9 as MoveTime from seq) s) m "
        "order by MoveTime, n")
        .arg(moves + others).arg(kAccount).arg(firstOrder).arg(orderCount).arg(moves).arg(articleIds.at(0), otherArticle)
        .arg(qMax<qint64>(1, perOther)).arg(moveTime);
    try {
        if (sqlite) {
            module->ExecParamSQL(fill, {});
            module->ExecParamSQL(QStringLiteral("analyze"), {});
        } else {
            module->ExecParamSQL(QStringLiteral("do $$ begin alter table G_StockMove disable trigger apply_move; ") + fill
                                     + QStringLiteral("; update G_Goods g set Stock = coalesce((select sum(m.Qty) from G_StockMove m "
                                                      "where m.GoodsID = g.GoodsID and m.UserID = g.UserID), 0) where g.UserID = %1; "
                                                      "alter table G_StockMove enable trigger apply_move; end $$")
                                           .arg(kAccount),
                                 {});
            module->ExecParamSQL(QStringLiteral("vacuum analyze G_StockMove"), {});
        }
    } catch (const ShellException &e) {
        std::fprintf(stderr, "%s: filling the journal failed: %s\n", qPrintable(uri), qPrintable(e.Message()));
        return std::nullopt;
    }
    const qint64 filled = clock.elapsed();
    const auto count = [&](const QString &sql, const QVariantList &params) {
        return Query(*module, sql, params)->FieldValue(QStringLiteral("Num")).toLongLong();
    };
    const qint64 wrongBalances = count(QStringLiteral("select count(1) as Num from (select BalanceAfter, sum(Qty) over ("
                                                      "partition by GoodsID order by MoveTime, MoveID rows unbounded preceding) "
                                                      "as Running from G_StockMove where UserID = ?) m "
                                                      "where BalanceAfter is null or BalanceAfter <> Running"),
                                       {kAccount});
    const qint64 wrongStocks = count(QStringLiteral("select count(1) as Num from G_Goods g where g.UserID = ? and g.Stock <> "
                                                    "coalesce((select sum(m.Qty) from G_StockMove m "
                                                    "where m.GoodsID = g.GoodsID and m.UserID = g.UserID), 0)"),
                                     {kAccount});
    const qint64 ofArticle = count(QStringLiteral("select count(1) as Num from G_StockMove where UserID = ? and GoodsID = ?"),
                                   {kAccount, articleIds.at(0)});
    std::fprintf(stderr, "%s: %lld moves (%lld of J01) in %.1f s, checked in %.1f s: balances not the running sum %lld, "
                 "stocks not the sum of their moves %lld\n",
                 qPrintable(uri), moves + others, ofArticle, filled / 1000.0, (clock.elapsed() - filled) / 1000.0,
                 wrongBalances, wrongStocks);
    if (wrongBalances != 0 || wrongStocks != 0 || ofArticle != moves)
        return std::nullopt;
    return std::vector<TAccountList>{{kAccount, QStringLiteral("journal"), StockJournal(kAccount, articleIds.at(0).toLongLong())}};
}

// Drops a scratch database of the cluster and the login roles made for it (their names start
// with the database's prefix).
void DropScratchDatabase(const QString &clusterUri, const QString &database)
{
    IDataModuleIntf *admin = g_create(clusterUri.toUtf8().constData());
    admin->ExecParamSQL(QStringLiteral("drop database if exists %1 with (force)").arg(database), {});
    admin->ExecParamSQL(QStringLiteral("do $$ declare r name; begin for r in select rolname from pg_roles where rolname like "
                                       "'vh' || left(encode(sha256('%1'::bytea), 'hex'), 8) || '\\_%' "
                                       "loop execute format('drop role %I', r); end loop; end $$")
                            .arg(database),
                        {});
    g_destroy(admin);
}

QString MakeScratchDatabase(const QString &clusterUri, const QString &database)
{
    DropScratchDatabase(clusterUri, database);
    IDataModuleIntf *admin = g_create(clusterUri.toUtf8().constData());
    admin->ExecParamSQL(QStringLiteral("create database ") + database, {});
    g_destroy(admin);
    QUrl url(clusterUri);
    url.setPath(u'/' + database);
    return url.toString();
}

/// bench_ServerLoad in the background against a database of its own on the cluster.
class TLoadDriver
{
public:
    bool Start(const QString &clusterUri, int operators, int seconds)
    {
        m_uri = MakeScratchDatabase(clusterUri, kLoadDatabase);
        if (!Admin(m_uri, {QStringLiteral("init-schema"), QStringLiteral("--demo")}))
            return false;
        const int rampSeconds = 5;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_ServerLoad"),
                        {QStringLiteral("--admin-uri"), m_uri, QStringLiteral("--operators"), QString::number(operators),
                         QStringLiteral("--seconds"), QString::number(seconds), QStringLiteral("--rounds"), QStringLiteral("20"),
                         QStringLiteral("--ramp-seconds"), QString::number(rampSeconds)});
        // Under way once its operators are logged in (its output comes only at its end: a pipe).
        IDataModuleIntf *admin = g_create(clusterUri.toUtf8().constData());
        const QString sessions = QStringLiteral("select count(1) as Num from pg_stat_activity where datname = ? and usename <> current_user");
        QElapsedTimer waited;
        waited.start();
        while (m_process.state() != QProcess::NotRunning
               && Query(*admin, sessions, {kLoadDatabase})->FieldValue(QStringLiteral("Num")).toInt() < operators
               && waited.elapsed() < 300000)
            m_process.waitForFinished(200);
        g_destroy(admin);
        if (m_process.state() == QProcess::NotRunning) {
            std::fprintf(stderr, "bench_ServerLoad ended before its operators came: %s\n", m_process.readAllStandardOutput().constData());
            return false;
        }
        QThread::sleep(rampSeconds);   // every operator is at work
        return true;
    }
    bool Running() const { return m_process.state() == QProcess::Running; }
    /// Waits for its end and prints its figures.
    void Finish()
    {
        m_process.waitForFinished(-1);
        m_output = m_process.readAllStandardOutput();
        std::printf("\nload beside it (bench_ServerLoad, exit code %d):\n%s\n", m_process.exitCode(), m_output.constData());
        std::fflush(stdout);
    }
    const QString &Uri() const { return m_uri; }

private:
    QString m_uri;
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VARNHOLT_REQUEST_TIMEOUT", "3600");   // filling a million rows takes longer than a request may
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString n = QStringLiteral("1000000");
    bool postgresqlOnly = false;
    bool journal = false;
    int loadOperators = 0;
    int loadSeconds = 150;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--postgresql-only"))
            postgresqlOnly = true;
        else if (args[i] == QLatin1String("--journal"))
            journal = true;
        else if (args[i] == QLatin1String("--with-load") && i + 1 < args.size())
            loadOperators = args[++i].toInt();
        else if (args[i] == QLatin1String("--load-seconds") && i + 1 < args.size())
            loadSeconds = args[++i].toInt();
        else if (!args[i].startsWith(u'-') && args[i].toLongLong() > 0)
            n = args[i];
        else {
            std::fprintf(stderr, "usage: bench_OrderPaging [N] [--journal] [--postgresql-only] [--with-load OPERATORS] [--load-seconds S]\n");
            return 2;
        }
    }
    DynamicLibrary library;
    if (!library.Load(QStringLiteral(VARNHOLT_BIN_DIR "/DLL/DataModule.dll"))) {
        std::fprintf(stderr, "%s\n", qPrintable(library.ErrorString()));
        return 1;
    }
    g_create = library.ResolveAs<IDataModuleIntf *(*)(const char *)>("CreateDataModule");
    g_destroy = library.ResolveAs<void (*)(IDataModuleIntf *)>("DestroyDataModule");

    {
        // Qt makes its style and fonts with the first widgets of a process: in the client the
        // main window has, before any list opens.
        TPagingBar first(TPagingBar::TLabel::PageOnly, [] { return TPagedQuery{}; });
        first.grab();
    }
    QTemporaryDir dir;
    std::vector<std::pair<const char *, QString>> servers;
    if (!postgresqlOnly)
        servers.emplace_back("sqlite", QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("paging.db")));
    const QString pgBase = qEnvironmentVariable("VARNHOLT_TEST_PG_URI");
    if (!pgBase.isEmpty())
        servers.emplace_back("postgresql", MakeScratchDatabase(pgBase, kPagingDatabase));
    const QByteArray loadName = loadOperators > 0 ? QByteArray::number(loadOperators) + " operators" : QByteArray("none");
    std::printf("| back end | load | list | step | bare query ms | paging bar ms | ratio | limit ms (2 × bare + 50) | same rows | |\n"
                "|---|---|---|---|---|---|---|---|---|---|\n");
    for (const auto &[backend, uri] : servers) {
        const std::optional<std::vector<TAccountList>> lists = journal ? FillJournal(uri, n.toLongLong()) : FillOrders(uri, n);
        if (!lists)
            return 1;
        // On PostgreSQL each account's list is read as an operator of the account, through the
        // operator's own login role: row-level security and the rights checks apply, as for a
        // real operator.
        const bool postgresql = uri.startsWith(QStringLiteral("postgresql:"));
        std::optional<TLoadDriver> load;
        if (postgresql && loadOperators > 0) {
            load.emplace();
            if (!load->Start(pgBase, loadOperators, loadSeconds))
                return 1;
        }
        const char *loadText = postgresql ? loadName.constData() : "none";
        for (const TAccountList &list : *lists) {
            IDataModuleIntf *module = g_create(uri.toUtf8().constData());
            if (postgresql) {
                const QByteArray password = "Bench-Pass-1";
                auto *login = dynamic_cast<IServerLoginIntf *>(module);
                if (!Admin(uri,
                           {QStringLiteral("add-operator"), QString::number(list.account), QStringLiteral("bench"),
                            QStringLiteral("--group"), QStringLiteral("0")},
                           password + '\n')
                    || !login || !login->LogIn(list.accountName, QStringLiteral("bench"), password)) {
                    std::fprintf(stderr, "the operator of account %s could not log in\n", qPrintable(list.accountName));
                    return 1;
                }
            }
            // What the login module does after a login.
            PrepareListConnections(*module);
            QThreadPool::globalInstance()->waitForDone();
            Measure(backend, loadText, module, list.account, list.list);
            g_destroy(module);
        }
        if (load) {
            if (!load->Running())
                std::printf("(the load ended before the measuring did: give --load-seconds more)\n");
            load->Finish();
            DropScratchDatabase(pgBase, kLoadDatabase);
        }
    }
    if (!pgBase.isEmpty())
        DropScratchDatabase(pgBase, kPagingDatabase);
    std::printf("%s: %d step(s) over 2 × bare + %.0f ms\n", g_failures == 0 ? "PASS" : "FAIL", g_failures, kAllowanceMs);
    return g_failures == 0 ? 0 : 3;
}
