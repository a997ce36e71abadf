// Export of the order list at a large order book: TListExport (ModuleCommon) over DataModule.dll,
// as the list's 导出 runs it (a forked connection on a worker thread, the whole filter read a chunk
// at a time by its keys), to .csv and to .xlsx, against reading the same chunks without writing
// them, in the same run. Orders come from `VarnholtAdmin generate-orders` (account 1001). Each
// measurement runs in a process of its own, so that its peak memory (getrusage ru_maxrss) is its
// own; the goal is a peak under 200 MB for the export of a million orders.
//
//     bench_ListExport [N] [--keep DIR]
//         N orders (default 1000000); the embedded server file and the exports are made in a
//         temporary folder, or in DIR, where they are left.
#include "DataModuleIntf.h"
#include "DynamicLibrary.h"
#include "ListExport.h"
#include "ModuleEnv.h"
#include "PagingBar.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <optional>

namespace {

constexpr long kPeakGoalKb = 200 * 1024;
const QString kChild = QStringLiteral("--child");

// The order list (modules/Orders/TradeListForm.cpp) over every status and date: its columns,
// query and title.
TWholeFilterRead OrderList(qint32 account)
{
    const TPagedQuery query{
        .Columns = QStringLiteral("t.TradeID, t.Tid, s.ShopName, t.BuyerNick, t.ReceiverName, t.ReceiverAddress, t.Status, "
                                  "t.Payment, t.PostTime"),
        .From = QStringLiteral("G_TradeList t left join G_CfgShopList s on s.ShopID = t.ShopID and s.UserID = t.UserID"),
        .Filter = QStringLiteral("t.UserID = ? and t.RecFlag = 1"),
        .Params = {account},
        .OrderKeys = {QStringLiteral("t.PostTime"), QStringLiteral("t.TradeID")},
        .ExtraTotals = QStringLiteral("sum(t.Payment) as Amount"),
        .CountFrom = QStringLiteral("G_TradeList t"),
        .FilterText = QStringLiteral("不限日期，状态：全部")};
    return {query, TPageRead::Scan::Newest, [](qint64 orders, const TDataSet &totals) {
                const double amount = totals.IsEmpty() ? 0.0 : totals.FieldValue(QStringLiteral("Amount")).toDouble();
                return QStringLiteral("共 %1 单，金额 %2 元").arg(orders).arg(amount, 0, 'f', 2);
            }};
}

QVector<TExportColumn> OrderColumns()
{
    return {{QStringLiteral("Tid"), QStringLiteral("订单号"), -1, false, 20},
            {QStringLiteral("ShopName"), QStringLiteral("店铺"), -1, false, 12},
            {QStringLiteral("BuyerNick"), QStringLiteral("买家"), -1, false, 12},
            {QStringLiteral("ReceiverName"), QStringLiteral("收货人"), -1, false, 10},
            {QStringLiteral("ReceiverAddress"), QStringLiteral("收货地址"), -1, false, 30},
            {QStringLiteral("Status"), QStringLiteral("状态"), -1, false, 8},
            {QStringLiteral("Payment"), QStringLiteral("金额"), 2, false, 12},
            {QStringLiteral("PostTime"), QStringLiteral("下单时间"), -1, true, 20}};
}

long PeakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;   // kilobytes on Linux
}

/// One measurement in this process: "read" (the chunks alone), "csv" or "xlsx" (the export).
/// Prints "<ms> <peak KB> <rows> <file bytes>".
int RunChild(const QString &mode, const QString &uri, const QString &path)
{
    DynamicLibrary library;
    if (!library.Load(QStringLiteral(VARNHOLT_BIN_DIR "/DLL/DataModule.dll"))) {
        std::fprintf(stderr, "%s\n", qPrintable(library.ErrorString()));
        return 1;
    }
    const auto create = library.ResolveAs<IDataModuleIntf *(*)(const char *)>("CreateDataModule");
    const auto destroy = library.ResolveAs<void (*)(IDataModuleIntf *)>("DestroyDataModule");
    IDataModuleIntf *module = create(uri.toUtf8().constData());
    TGlobalConst session;
    session.UserID = 1001;
    SetModuleEnv(module, nullptr, &session, nullptr, nullptr, nullptr);
    // The connection open and the server's file in the cache, as in a client that shows the list.
    Query(*module, QStringLiteral("select count(1) as Num from G_TradeList where UserID = 1001"));

    QElapsedTimer clock;
    clock.start();
    qint64 rows = 0;
    if (mode == QLatin1String("read")) {
        const std::unique_ptr<TExportSource> source = WholeFilterSource(OrderList(1001), QStringLiteral("订单查询"));
        qint64 expected = 0;
        source->ReadTitle(module, &expected);
        while (const std::unique_ptr<TDataSet> chunk = source->ReadRows(module, TListExport::kChunkRows))
            rows += chunk->AllRows().size();
    } else {
        TListExport job(WholeFilterSource(OrderList(1001), QStringLiteral("订单查询")), OrderColumns(),
                        mode == QLatin1String("csv") ? TExportFormat::Csv : TExportFormat::Xlsx, path);
        QEventLoop loop;
        std::optional<TListExport::TOutcome> outcome;
        QObject::connect(&job, &TListExport::Finished, &loop, [&](TListExport::TOutcome how, const std::exception_ptr &error) {
            outcome = how;
            if (error)
                std::fprintf(stderr, "export failed: %s\n", qPrintable(ExceptionMessage(error)));
            loop.quit();
        });
        job.Start(module);
        loop.exec();
        if (outcome != TListExport::TOutcome::Written)
            return 1;
        rows = job.RowsWritten();
    }
    const qint64 ms = clock.elapsed();
    SetModuleEnv(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    destroy(module);
    std::printf("%lld %ld %lld %lld\n", ms, PeakKb(), rows, mode == QLatin1String("read") ? 0LL : QFileInfo(path).size());
    return 0;
}

bool Admin(const QString &uri, const QStringList &args)
{
    QProcess admin;
    admin.start(QStringLiteral(VARNHOLT_BIN_DIR "/VarnholtAdmin"), QStringList{QStringLiteral("--uri"), uri} + args);
    admin.waitForFinished(-1);
    if (admin.exitCode() != 0)
        std::fprintf(stderr, "VarnholtAdmin %s: %s\n", qPrintable(args.join(u' ')), admin.readAllStandardError().constData());
    return admin.exitCode() == 0;
}

struct TFigures
{
    qint64 ms = 0;
    long peakKb = 0;
    qint64 rows = 0;
    qint64 bytes = 0;
};

std::optional<TFigures> Measure(const QString &mode, const QString &uri, const QString &path)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {kChild, mode, uri, path});
    child.waitForFinished(-1);
    const QStringList parts = QString::fromLatin1(child.readAllStandardOutput()).simplified().split(u' ');
    if (child.exitCode() != 0 || parts.size() != 4)
        return std::nullopt;
    return TFigures{parts[0].toLongLong(), parts[1].toLong(), parts[2].toLongLong(), parts[3].toLongLong()};
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("VARNHOLT_REQUEST_TIMEOUT", "3600");   // filling a million rows takes longer than a request may
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == kChild)
        return RunChild(args[2], args[3], args[4]);

    QString n = QStringLiteral("1000000");
    QString keep;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--keep") && i + 1 < args.size()) {
            keep = args[++i];
        } else if (!args[i].startsWith(u'-')) {
            n = args[i];
        } else {
            std::fprintf(stderr, "usage: bench_ListExport [N] [--keep DIR]\n");
            return 2;
        }
    }
    QTemporaryDir scratch;
    const QString dir = keep.isEmpty() ? scratch.path() : QDir(keep).absolutePath();
    QDir().mkpath(dir);
    const QString uri = QStringLiteral("sqlite:") + dir + QStringLiteral("/export.db");
    QElapsedTimer clock;
    clock.start();
    if (!Admin(uri, {QStringLiteral("init-schema")})
        || !Admin(uri, {QStringLiteral("add-account"), QStringLiteral("1001"), QStringLiteral("bench")})
        || !Admin(uri, {QStringLiteral("generate-orders"), QStringLiteral("1001"), n, QStringLiteral("--days"),
                        QStringLiteral("365")}))
        return 1;
    std::fprintf(stderr, "generate-orders %s in %.1f s\n", qPrintable(n), clock.elapsed() / 1000.0);

    // The read first alone (the file into the cache), then the three in turns.
    Measure(QStringLiteral("read"), uri, {});
    const std::optional<TFigures> read = Measure(QStringLiteral("read"), uri, {});
    const std::optional<TFigures> csv = Measure(QStringLiteral("csv"), uri, dir + QStringLiteral("/orders.csv"));
    const std::optional<TFigures> xlsx = Measure(QStringLiteral("xlsx"), uri, dir + QStringLiteral("/orders.xlsx"));
    if (!read || !csv || !xlsx) {
        std::fprintf(stderr, "a measurement failed\n");
        return 1;
    }
    int failures = 0;
    std::printf("| what | rows | time s | time / read | peak memory MB | file MB | |\n|---|---|---|---|---|---|---|\n");
    const auto row = [&](const char *what, const TFigures &figures, bool export_) {
        const bool ok = !export_ || (figures.peakKb < kPeakGoalKb && figures.rows == read->rows);
        failures += ok ? 0 : 1;
        std::printf("| %s | %lld | %.1f | %.2f | %.1f | %.1f | %s |\n", what, figures.rows, figures.ms / 1000.0,
                    double(figures.ms) / double(qMax<qint64>(1, read->ms)), figures.peakKb / 1024.0, figures.bytes / 1048576.0,
                    export_ ? (ok ? "PASS" : "FAIL") : "baseline");
    };
    row("read the chunks, write nothing", *read, false);
    row("export .csv", *csv, true);
    row("export .xlsx", *xlsx, true);
    std::printf("%s: peak memory of each export under %ld MB, every row written\n", failures == 0 ? "PASS" : "FAIL", kPeakGoalKb / 1024);
    return failures == 0 ? 0 : 3;
}
