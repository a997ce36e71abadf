// The order list's paging at a large order book: TPagingBar (ModuleCommon) over DataModule.dll,
// as the order list uses them, against the bare indexed page queries through the same module in
// the same run, taken in turns. Orders come from `VarnholtAdmin generate-orders` (stored in
// random order of time, account 1001) and a copy stored in time order (account 1002). Each step
// of the bar is timed until its page is shown (also when it was read off the UI thread), and
// passes when it takes at most 2 × the bare read + 50 ms. "open" is a new list window's bar and its
// first page; the first one of a session has a row of its own. As in the client, the login opens
// the session's connections for lists in the background (PrepareListConnections); the first list
// opens once they are in, as it does behind the main window's start-up and the operator's click. Also: the longest gap of a 10 ms timer while the totals are counted, and the
// totals against a direct count and sum.
//
//     bench_OrderPaging [N] [--postgresql-only] [--with-load OPERATORS] [--load-seconds S]
//         N orders (default 1000000); PostgreSQL too when VARNHOLT_TEST_PG_URI is set (a scratch
//         database is made there). --with-load: on PostgreSQL the measuring runs while
//         bench_ServerLoad (beside this program) drives OPERATORS operators (20 rounds of the
//         order list per login, starting over 5 s) against a database of their own on the same
//         cluster for S seconds (default 150); its figures follow the table.
#include "DataModuleIntf.h"
#include "DynamicLibrary.h"
#include "ModuleEnv.h"
#include "PageLoader.h"
#include "PagingBar.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

namespace {

constexpr int kPageSize = 30;
constexpr int kRepeats = 7;
constexpr double kAllowanceMs = 50;
const QString kPagingDatabase = QStringLiteral("varnholt_bench_paging");
const QString kLoadDatabase = QStringLiteral("varnholt_bench_load");

// The order list's query (modules/Orders/TradeListForm.cpp) over all statuses.
const QString kColumns = QStringLiteral("t.TradeID, t.Tid, s.ShopName, t.BuyerNick, t.ReceiverName, t.ReceiverAddress, t.Status, "
                                        "t.Payment, t.PostTime");
const QString kFrom = QStringLiteral("G_TradeList t left join G_CfgShopList s on s.ShopID = t.ShopID and s.UserID = t.UserID");
const QString kCountFrom = QStringLiteral("G_TradeList t");
const QString kFilter = QStringLiteral("t.UserID = ? and t.RecFlag = 1 and t.PostTime >= ? and t.PostTime < ?");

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

/// Medians of a bare read and of the bar's step, timed in turns so that both meet the same load.
struct TPair
{
    double bare = 0;
    double bar = 0;
};

TPair TimeInTurns(const std::function<void()> &bare, const std::function<void()> &prepare, const std::function<void()> &step)
{
    std::vector<double> bareTimes, barTimes;
    for (int i = 0; i < kRepeats; ++i) {
        QElapsedTimer clock;
        clock.start();
        bare();
        bareTimes.push_back(ElapsedMs(clock));
        if (prepare)
            prepare();
        clock.start();
        step();
        barTimes.push_back(ElapsedMs(clock));
    }
    return {Median(bareTimes), Median(barTimes)};
}

int g_failures = 0;

void Row(const char *backend, const char *load, const char *order, const char *step, const TPair &times)
{
    const double limit = 2 * times.bare + kAllowanceMs;
    const bool ok = times.bar <= limit;
    if (!ok)
        ++g_failures;
    std::printf("| %s | %s | %s | %s | %.2f | %.2f | %.2f | %.1f | %s |\n", backend, load, order, step, times.bare, times.bar,
                times.bar / times.bare, limit, ok ? "PASS" : "FAIL");
    std::fflush(stdout);
}

void Measure(const char *backend, const char *load, IDataModuleIntf *module, qint32 account, const char *order)
{
    TGlobalConst session;
    session.UserID = account;
    session.LocalPageSize = kPageSize;
    SetModuleEnv(module, nullptr, &session, nullptr, nullptr, nullptr);
    const QVariantList filter{account, QDateTime::currentDateTime().addDays(-400).toString(QStringLiteral("yyyy-MM-dd 00:00:00")),
                              QDateTime::currentDateTime().addDays(1).toString(QStringLiteral("yyyy-MM-dd 00:00:00"))};
    const TPagedQuery query{.Columns = kColumns, .From = kFrom, .Filter = kFilter, .Params = filter,
                            .OrderKeys = {QStringLiteral("t.PostTime"), QStringLiteral("t.TradeID")},
                            .ExtraTotals = QStringLiteral("sum(t.Payment) as Amount"), .CountFrom = kCountFrom};
    // The bare reads, written out as one would by hand: the key condition first, so that SQLite
    // starts its index range there.
    const QString rows = QStringLiteral("select ") + kColumns + QStringLiteral(" from ") + kFrom + QStringLiteral(" where ");
    const QString desc = QStringLiteral(" order by t.PostTime desc, t.TradeID desc limit ?");
    const QString asc = QStringLiteral(" order by t.PostTime asc, t.TradeID asc limit ?");
    const auto keyed = [&](const char *op) { return rows + QStringLiteral("(t.PostTime, t.TradeID) %1 (?, ?) and ").arg(QLatin1String(op)) + kFilter; };
    const auto open = [&](const QString &sql, const QVariantList &params) { return Query(*module, sql, params); };

    // Direct totals, and the keys the bare page queries start from.
    const auto direct = open(QStringLiteral("select count(1) as Num, sum(t.Payment) as Amount from ") + kCountFrom
                                 + QStringLiteral(" where ") + kFilter,
                             filter);
    const qint64 total = direct->FieldValue(QStringLiteral("Num")).toLongLong();
    const double amount = direct->FieldValue(QStringLiteral("Amount")).toDouble();
    const int pages = int((total + kPageSize - 1) / kPageSize);
    const int lastRows = int(total - qint64(pages - 1) * kPageSize);
    const auto first = open(rows + kFilter + desc, filter + QVariantList{kPageSize});
    const TDataSet::Row &page0LastRow = first->AllRows().last();
    const QVariantList page0Last{page0LastRow.at(first->FieldIndex(QStringLiteral("PostTime"))),
                                 page0LastRow.at(first->FieldIndex(QStringLiteral("TradeID")))};
    const auto second = open(keyed("<") + desc, page0Last + filter + QVariantList{kPageSize});
    const QVariantList page1First{second->FieldValue(QStringLiteral("PostTime")), second->FieldValue(QStringLiteral("TradeID"))};
    const int middle = pages / 2;
    const qint64 middleFromBottom = total - qint64(middle + 1) * kPageSize;

    const auto bareFirst = [&] { open(rows + kFilter + desc, filter + QVariantList{kPageSize}); };
    const auto bareNext = [&] { open(keyed("<") + desc, page0Last + filter + QVariantList{kPageSize}); };
    const auto barePrev = [&] { open(keyed(">") + asc, page1First + filter + QVariantList{kPageSize}); };
    const auto bareLast = [&] { open(rows + kFilter + asc, filter + QVariantList{lastRows}); };
    // A jump: the keys of the page's first row counted off the index alone, then the page from them.
    const auto bareJump = [&] {
        const auto keys = open(QStringLiteral("select t.PostTime, t.TradeID from ") + kCountFrom + QStringLiteral(" where ") + kFilter + asc
                                   + QStringLiteral(" offset ?"),
                               filter + QVariantList{1, qMin<qint64>(qint64(middle) * kPageSize, middleFromBottom)});
        open(keyed(">=") + asc, QVariantList{keys->FieldValue(QStringLiteral("PostTime")), keys->FieldValue(QStringLiteral("TradeID"))}
                                    + filter + QVariantList{kPageSize});
    };

    // Open: a new window's bar and its first page, as the order list does when it opens. The bar
    // goes once its totals are in (as after a look at the list); the first of the session apart.
    std::optional<TPair> firstOpen;
    std::vector<double> openBare, openBar;
    for (int i = 0; i <= kRepeats; ++i) {
        QElapsedTimer clock;
        clock.start();
        bareFirst();
        const double bare = ElapsedMs(clock);
        clock.start();
        TPagingBar window(TPagingBar::TLabel::PageOnly, [&] { return query; });
        window.Requery();
        UntilShown(window);
        const double bar = ElapsedMs(clock);
        UntilCounted(window);
        if (!firstOpen) {
            firstOpen = TPair{bare, bar};
            continue;
        }
        openBare.push_back(bare);
        openBar.push_back(bar);
    }

    TPagingBar bar(TPagingBar::TLabel::PageOnly, [&] { return query; });
    double amountRead = -1;
    QObject::connect(&bar, &TPagingBar::TotalsRead, [&](const TDataSet &set) { amountRead = set.FieldValue(QStringLiteral("Amount")).toDouble(); });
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
    const TPair next = TimeInTurns(bareNext, fromTop, shown([&] { bar.GoNext(); }));
    const TPair previous = TimeInTurns(barePrev, [&] { fromTop(); bar.GoNext(); UntilShown(bar); bar.GoNext(); UntilShown(bar); },
                                       shown([&] { bar.GoPrevious(); }));
    const TPair last = TimeInTurns(bareLast, fromTop, shown([&] { bar.GoLast(); }));
    const TPair jump = TimeInTurns(bareJump, fromTop, shown([&] { bar.GoToPage(middle); }));
    const bool middleShown = bar.Page() == middle;

    Row(backend, load, order, "open, the session's first list", *firstOpen);
    Row(backend, load, order, "open", {Median(openBare), Median(openBar)});
    Row(backend, load, order, "next", next);
    Row(backend, load, order, "previous", previous);
    Row(backend, load, order, "last", last);
    Row(backend, load, order, "jump to the middle page", jump);
    std::printf("| %s | %s | %s | totals (count %lld, sum %.2f) | | %.0f | | | longest timer gap %lld ms; equal to direct SQL: %s; "
                "middle page shown: %s |\n",
                backend, load, order, total, amount, Median(totalsTimes), longestGap,
                bar.Total() == total && qAbs(amountRead - amount) < 0.005 ? "yes" : "NO", middleShown ? "yes" : "NO");
    std::fflush(stdout);
    SetModuleEnv(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool Fill(const QString &uri, const QString &n)
{
    QElapsedTimer clock;
    clock.start();
    if (!Admin(uri, {QStringLiteral("init-schema")}) || !Admin(uri, {QStringLiteral("add-account"), QStringLiteral("1001"), QStringLiteral("random")})
        || !Admin(uri, {QStringLiteral("add-account"), QStringLiteral("1002"), QStringLiteral("sorted")})
        || !Admin(uri, {QStringLiteral("generate-orders"), QStringLiteral("1001"), n, QStringLiteral("--days"), QStringLiteral("365")}))
        return false;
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
    return true;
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
    int loadOperators = 0;
    int loadSeconds = 150;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--postgresql-only"))
            postgresqlOnly = true;
        else if (args[i] == QLatin1String("--with-load") && i + 1 < args.size())
            loadOperators = args[++i].toInt();
        else if (args[i] == QLatin1String("--load-seconds") && i + 1 < args.size())
            loadSeconds = args[++i].toInt();
        else if (!args[i].startsWith(u'-'))
            n = args[i];
        else {
            std::fprintf(stderr, "usage: bench_OrderPaging [N] [--postgresql-only] [--with-load OPERATORS] [--load-seconds S]\n");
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
    std::printf("| back end | load | storage order | step | bare query ms | paging bar ms | ratio | limit ms (2 × bare + 50) | |\n"
                "|---|---|---|---|---|---|---|---|---|\n");
    for (const auto &[backend, uri] : servers) {
        if (!Fill(uri, n))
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
        for (const auto &[account, name, order] : {std::tuple{1001, "random", "random"}, std::tuple{1002, "sorted", "time"}}) {
            IDataModuleIntf *module = g_create(uri.toUtf8().constData());
            if (postgresql) {
                const QByteArray password = "Bench-Pass-1";
                auto *login = dynamic_cast<IServerLoginIntf *>(module);
                if (!Admin(uri, {QStringLiteral("add-operator"), QString::number(account), QStringLiteral("bench"), QStringLiteral("--group"), QStringLiteral("0")},
                           password + '\n')
                    || !login || !login->LogIn(QString::fromLatin1(name), QStringLiteral("bench"), password)) {
                    std::fprintf(stderr, "the operator of account %s could not log in\n", name);
                    return 1;
                }
            }
            // What the login module does after a login.
            PrepareListConnections(*module);
            QThreadPool::globalInstance()->waitForDone();
            Measure(backend, loadText, module, account, order);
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
