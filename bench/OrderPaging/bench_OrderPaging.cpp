// The order list's paging at a large order book: TPagingBar (ModuleCommon) over DataModule.dll,
// as the order list uses them, against the bare indexed page queries through the same module in
// the same run. Orders come from `VarnholtAdmin generate-orders` (stored in random order of time,
// account 1001) and a copy stored in time order (account 1002). Also: the longest gap of a 10 ms
// timer while the totals are counted, and the totals against a direct count and sum.
//
//     bench_OrderPaging [N] [--postgresql-only]
//                                    N orders (default 1000000); PostgreSQL too when
//                                    VARNHOLT_TEST_PG_URI is set (a scratch database is made there)
#include "DataModuleIntf.h"
#include "DynamicLibrary.h"
#include "ModuleEnv.h"
#include "PagingBar.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <functional>
#include <vector>

namespace {

constexpr int kPageSize = 30;
constexpr int kRepeats = 7;

const QString kColumns = QStringLiteral("t.TradeID, t.Tid, s.ShopName, t.BuyerNick, t.ReceiverName, t.ReceiverAddress, t.Status, "
                                        "t.Payment, t.PostTime");
const QString kFromWhere = QStringLiteral(
    " from G_TradeList t left join G_CfgShopList s on s.ShopID = t.ShopID and s.UserID = t.UserID"
    " where t.UserID = ? and t.RecFlag = 1 and t.PostTime >= ? and t.PostTime < ?");

const QString kFilterFromWhere = QStringLiteral(
    " from G_TradeList t where t.UserID = ? and t.RecFlag = 1 and t.PostTime >= ? and t.PostTime < ?");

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

std::unique_ptr<TDataSet> Open(IDataModuleIntf *module, const QString &sql, const QVariantList &params)
{
    TOpenSQLRequest request(sql);
    module->OpenParamRequest(&request, params);
    return std::move(request.FDataSet);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double TimeMs(const std::function<void()> &prepare, const std::function<void()> &run)
{
    std::vector<double> times;
    for (int i = 0; i < kRepeats; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer clock;
        clock.start();
        run();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    return Median(times);
}

void Row(const char *backend, const char *order, const char *what, double bare, double bar, double allowance)
{
    const bool ok = bar <= 2 * bare + allowance;
    std::printf("| %s | %s | %s | %.2f | %.2f | %.2f | %s |\n", backend, order, what, bare, bar, bar / bare, ok ? "yes" : "NO");
    std::fflush(stdout);
}

void Measure(const char *backend, IDataModuleIntf *module, qint32 account, const char *order)
{
    TGlobalConst session;
    session.UserID = account;
    session.LocalPageSize = kPageSize;
    SetModuleEnv(module, nullptr, &session, nullptr, nullptr, nullptr);
    const QVariantList filter{account, QDateTime::currentDateTime().addDays(-400).toString(QStringLiteral("yyyy-MM-dd 00:00:00")),
                              QDateTime::currentDateTime().addDays(1).toString(QStringLiteral("yyyy-MM-dd 00:00:00"))};
    const QString desc = QStringLiteral(" order by t.PostTime desc, t.TradeID desc limit ?");
    const QString asc = QStringLiteral(" order by t.PostTime asc, t.TradeID asc limit ?");
    // The key condition first, so that SQLite starts its index range there.
    const auto keyed = [](const char *op) {
        return QString(kFromWhere).replace(QStringLiteral(" where "), QStringLiteral(" where (t.PostTime, t.TradeID) %1 (?, ?) and ").arg(QLatin1String(op)));
    };
    const QString after = keyed("<");
    const QString before = keyed(">");

    // Direct totals, and the keys the bare page queries start from.
    const auto direct = Open(module, QStringLiteral("select count(1) as Num, sum(t.Payment) as Amount") + kFilterFromWhere, filter);
    const qint64 total = direct->FieldValue(QStringLiteral("Num")).toLongLong();
    const double amount = direct->FieldValue(QStringLiteral("Amount")).toDouble();
    const int pages = int((total + kPageSize - 1) / kPageSize);
    const int lastRows = int(total - qint64(pages - 1) * kPageSize);
    const auto first = Open(module, QStringLiteral("select ") + kColumns + kFromWhere + desc, filter + QVariantList{kPageSize});
    first->First();
    for (int i = 1; i < kPageSize; ++i)
        first->Next();
    const QVariantList page0Last{first->FieldValue(QStringLiteral("PostTime")), first->FieldValue(QStringLiteral("TradeID"))};
    const auto second = Open(module, QStringLiteral("select ") + kColumns + after + desc, page0Last + filter + QVariantList{kPageSize});
    second->First();
    const QVariantList page1First{second->FieldValue(QStringLiteral("PostTime")), second->FieldValue(QStringLiteral("TradeID"))};
    const int middle = pages / 2;
    const qint64 middleFromBottom = total - qint64(middle + 1) * kPageSize;

    const double bareFirst = TimeMs({}, [&] { Open(module, QStringLiteral("select ") + kColumns + kFromWhere + desc, filter + QVariantList{kPageSize}); });
    const double bareNext = TimeMs({}, [&] {
        Open(module, QStringLiteral("select ") + kColumns + after + desc, page0Last + filter + QVariantList{kPageSize});
    });
    const double barePrev = TimeMs({}, [&] {
        Open(module, QStringLiteral("select ") + kColumns + before + asc, page1First + filter + QVariantList{kPageSize});
    });
    const double bareLast = TimeMs({}, [&] { Open(module, QStringLiteral("select ") + kColumns + kFromWhere + asc, filter + QVariantList{lastRows}); });
    // A jump: the keys of the page's first row counted off the index alone, then the page from them.
    const QString keyedFrom = QString(kFilterFromWhere);
    const double bareJump = TimeMs({}, [&] {
        const auto keys = Open(module, QStringLiteral("select t.PostTime, t.TradeID") + keyedFrom + asc + QStringLiteral(" offset ?"),
                               filter + QVariantList{1, qMin<qint64>(qint64(middle) * kPageSize, middleFromBottom)});
        Open(module, QStringLiteral("select ") + kColumns + keyed(">=") + asc,
             QVariantList{keys->FieldValue(QStringLiteral("PostTime")), keys->FieldValue(QStringLiteral("TradeID"))} + filter
                 + QVariantList{kPageSize});
    });

    TPagingBar bar(TPagingBar::TLabel::PageOnly, [&] {
        return TPagedQuery{kColumns, kFromWhere, filter, {QStringLiteral("t.PostTime"), QStringLiteral("t.TradeID")},
                           QStringLiteral("sum(t.Payment) as Amount"), kFilterFromWhere};
    });
    double amountRead = -1;
    QObject::connect(&bar, &TPagingBar::TotalsRead, [&](const TDataSet &set) { amountRead = set.FieldValue(QStringLiteral("Amount")).toDouble(); });

    // First page with a fresh count each time; the longest timer gap until the count is in.
    std::vector<double> firstTimes, totalsTimes;
    qint64 longestGap = 0;
    for (int i = 0; i < kRepeats; ++i) {
        QElapsedTimer gap, clock;
        qint64 worst = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            worst = qMax(worst, gap.restart());
        });
        gap.start();
        ticker.start();
        clock.start();
        bar.Requery();
        firstTimes.push_back(clock.nsecsElapsed() / 1e6);
        while (!bar.TotalKnown())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        totalsTimes.push_back(clock.nsecsElapsed() / 1e6);
        worst = qMax(worst, gap.elapsed());
        longestGap = qMax(longestGap, worst);
    }
    const double barFirst = Median(firstTimes);
    const double barNext = TimeMs([&] { bar.GoFirst(); }, [&] { bar.GoNext(); });
    const double barPrev = TimeMs([&] { bar.GoFirst(); bar.GoNext(); bar.GoNext(); }, [&] { bar.GoPrevious(); });
    const double barLast = TimeMs([&] { bar.GoFirst(); }, [&] { bar.GoLast(); });
    const double barJump = TimeMs([&] { bar.GoFirst(); }, [&] { bar.GoToPage(middle); });

    Row(backend, order, "first page", bareFirst, barFirst, 50);
    Row(backend, order, "next", bareNext, barNext, 0);
    Row(backend, order, "previous", barePrev, barPrev, 0);
    Row(backend, order, "last", bareLast, barLast, 0);
    Row(backend, order, "jump to the middle", bareJump, barJump, 0);
    std::printf("| %s | %s | totals (count %lld, sum %.2f) | | %.0f | | longest timer gap %lld ms; equal to direct SQL: %s |\n",
                backend, order, total, amount, Median(totalsTimes), longestGap,
                bar.Total() == total && qAbs(amountRead - amount) < 0.005 ? "yes" : "NO");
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

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VARNHOLT_REQUEST_TIMEOUT", "3600");   // filling a million rows takes longer than a request may
    QApplication app(argc, argv);
    const QString n = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("1000000");
    const bool postgresqlOnly = argc > 2 && qstrcmp(argv[2], "--postgresql-only") == 0;
    DynamicLibrary library;
    if (!library.Load(QStringLiteral(VARNHOLT_BIN_DIR "/DLL/DataModule.dll"))) {
        std::fprintf(stderr, "%s\n", qPrintable(library.ErrorString()));
        return 1;
    }
    g_create = library.ResolveAs<IDataModuleIntf *(*)(const char *)>("CreateDataModule");
    g_destroy = library.ResolveAs<void (*)(IDataModuleIntf *)>("DestroyDataModule");

    QTemporaryDir dir;
    std::vector<std::pair<const char *, QString>> servers;
    if (!postgresqlOnly)
        servers.emplace_back("sqlite", QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("paging.db")));
    const QString pgBase = qEnvironmentVariable("VARNHOLT_TEST_PG_URI");
    QString pgUri;
    if (!pgBase.isEmpty()) {
        QUrl url(pgBase);
        const QString database = QStringLiteral("varnholt_bench_paging");
        IDataModuleIntf *admin = g_create(pgBase.toUtf8().constData());
        admin->ExecParamSQL(QStringLiteral("drop database if exists ") + database, {});
        admin->ExecParamSQL(QStringLiteral("create database ") + database, {});
        g_destroy(admin);
        url.setPath(u'/' + database);
        pgUri = url.toString();
        servers.emplace_back("postgresql", pgUri);
    }
    std::printf("| back end | storage order | step | bare query ms | paging bar ms | ratio | within the bar |\n|---|---|---|---|---|---|---|\n");
    for (const auto &[backend, uri] : servers) {
        if (!Fill(uri, n))
            return 1;
        // On PostgreSQL each account's list is read as an operator of the account, through the
        // operator's own login role: row-level security and the rights checks apply, as for a
        // real operator.
        const bool operatorLogin = uri.startsWith(QStringLiteral("postgresql:"));
        for (const auto &[account, name, order] : {std::tuple{1001, "random", "random"}, std::tuple{1002, "sorted", "time"}}) {
            IDataModuleIntf *module = g_create(uri.toUtf8().constData());
            if (operatorLogin) {
                const QByteArray password = "Bench-Pass-1";
                auto *login = dynamic_cast<IServerLoginIntf *>(module);
                if (!Admin(uri, {QStringLiteral("add-operator"), QString::number(account), QStringLiteral("bench"), QStringLiteral("--group"), QStringLiteral("0")},
                           password + '\n')
                    || !login || !login->LogIn(QString::fromLatin1(name), QStringLiteral("bench"), password)) {
                    std::fprintf(stderr, "the operator of account %s could not log in\n", name);
                    return 1;
                }
            }
            Measure(backend, module, account, order);
            g_destroy(module);
        }
    }
    if (!pgUri.isEmpty()) {
        IDataModuleIntf *admin = g_create(pgBase.toUtf8().constData());
        admin->ExecParamSQL(QStringLiteral("drop database if exists varnholt_bench_paging with (force)"), {});
        // The operators' login roles and their group are the cluster's: they go with the database
        // (their names start with the database's prefix).
        admin->ExecParamSQL(QStringLiteral("do $$ declare r name; begin for r in select rolname from pg_roles where rolname like "
                                           "'vh' || left(encode(sha256('varnholt_bench_paging'::bytea), 'hex'), 8) || '\\_%' "
                                           "loop execute format('drop role %I', r); end loop; end $$"),
                            {});
        g_destroy(admin);
    }
    return 0;
}
