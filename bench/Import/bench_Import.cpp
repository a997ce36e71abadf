// bench_Import [rows]: writes an order export of that many rows (default 100,000; 3 lines per
// order), then times (1) reading it through the file reader alone and (2) the whole import of 导入订单
// (check every row, then write the orders and lines in one transaction) into a fresh embedded demo
// server. Prints both and their ratio; the bar is the import under 60 s.
#include "ImportDialog.h"
#include "ModuleEnv.h"
#include "OrderImport.h"
#include "TableFileReader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

#include "DemoServer.h"

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("VARNHOLT_BUILD_DIR"))   // where DemoServer finds DataModule.dll
        qputenv("VARNHOLT_BUILD_DIR", QByteArray(VARNHOLT_BIN_DIR "/.."));
    QApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orders.csv"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QTextStream out(&file);
        out << QStringLiteral("订单编号,下单时间,买家昵称,收货人姓名,收货地址,联系手机,商家编码,购买数量,单价,实付金额,订单状态\n");
        for (qint64 i = 0; i < rows; ++i) {
            const qint64 order = i / 3;
            out << QStringLiteral("B%1,2026-12-%2 10:%3:00,buyer%4,收货人%4,\"上海市浦东新区 %4 号, 2 室\",138%5,SP%6,%7,12.50,%8,买家已付款\n")
                       .arg(order).arg(1 + order % 28, 2, 10, QLatin1Char('0')).arg(order % 60, 2, 10, QLatin1Char('0'))
                       .arg(order % 9973).arg(order % 100000000, 8, 10, QLatin1Char('0'))
                       .arg(1 + i % 40, 4, 10, QLatin1Char('0')).arg(1 + i % 3).arg(12.5 * double(1 + i % 3), 0, 'f', 2);
        }
    }

    QElapsedTimer clock;
    clock.start();
    qint64 read = 0;
    {
        auto reader = TTableFileReader::Open(path);
        QStringList cells;
        while (reader->ReadRow(&cells))
            ++read;
    }
    const double readSeconds = double(clock.nsecsElapsed()) / 1e9;

    DemoServer server;
    server.session.UserID = 1001;
    server.session.UserName = QStringLiteral("admin");
    SetModuleEnv(server.DataModule(), nullptr, &server.session, nullptr, nullptr, &server.moduleMan);
    TdlgImport dialog(std::make_unique<TOrderImportSpec>(1));
    clock.start();
    const bool opened = dialog.OpenFile(path);
    const bool imported = opened && dialog.Import();
    const double importSeconds = double(clock.nsecsElapsed()) / 1e9;
    const qint64 orders = server.Count(QStringLiteral("select count(*) from G_TradeList where Tid like 'B%'"));
    SetModuleEnv(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

    std::printf("rows %lld (file rows read %lld), orders imported %lld: %s\n", static_cast<long long>(rows),
                static_cast<long long>(read - 1), static_cast<long long>(orders), qPrintable(dialog.Summary()));
    std::printf("read alone %.2f s, import %.2f s, ratio %.1f; bar: import under 60 s: %s\n", readSeconds, importSeconds,
                importSeconds / readSeconds, imported && importSeconds < 60 ? "met" : "NOT met");
    return imported && orders == (rows + 2) / 3 ? 0 : 1;
}
