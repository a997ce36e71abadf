// Importing the shop platforms' export files: orders into a shop (once, whole or not at all) and
// the product list, over the real data module on a fresh embedded demo server.
#include "GoodsImport.h"
#include "ImportDialog.h"
#include "ModuleEnv.h"
#include "OrderImport.h"
#include "TableFileReader.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QStringEncoder>
#include <QtTest>

#include "DemoServer.h"

namespace {

// Every order row in these tests follows this column order, so a row needs eleven fields; a row
// ending in a comma has an empty status. The importer matches these captions to names of its own:
// 商家编码, 购买数量 and 实付金额 come back in its messages as 商品编码, 数量 and 金额.
const QString kOrderHeader = QStringLiteral("订单编号,下单时间,买家昵称,收货人姓名,收货地址,联系手机,商家编码,购买数量,单价,实付金额,订单状态");

} // namespace

// Each test writes a small CSV, opens it in a TdlgImport holding an order or goods spec, calls
// Import and then checks both the dialog's texts and the rows in the database. The dialogs reach
// that database through the module environment that init sets, so no test can run without it.
class TestImport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ordersImportOnce();
    void badRowImportsNothing_data();
    void badRowImportsNothing();
    void disabledShopRefuses();
    void gb18030FileIsRead();
    void goodsAddAndUpdate();

private:
    // Returns the full path of the written file, or an empty string when the file cannot be
    // opened.
    QString WriteFile(const QString &name, const QStringList &lines, const char *encoding = "UTF-8");
    qint64 Count(const QString &sql, const QVariantList &params = {}) const { return m_server->Count(sql, params); }
    // Reads the label the user would see. The tests also pass it to QVERIFY2, so a failure prints
    // the importer's own reason.
    static QString Message(const TdlgImport &dialog) { return dialog.findChild<QLabel *>(QStringLiteral("lblMessage"))->text(); }

    // Replaced before each test, so the rows one test imports or changes never reach the next.
    std::unique_ptr<DemoServer> m_server;
    // Shared by the tests of a run. Opening with WriteOnly truncates, so bad.csv can be written
    // again for each data row.
    QTemporaryDir m_dir;
};

// Builds a new server and points the module environment at its data module, session and module
// manager. These are plain pointers into m_server, which therefore has to stay alive until cleanup
// clears them.
void TestImport::init()
{
    m_server = std::make_unique<DemoServer>();
    QVERIFY(m_server->DataModule());
    // The tests count on this account having the articles SP0001 to SP0003.
    m_server->session.UserID = 1001;
    m_server->session.UserName = QStringLiteral("admin");
    SetModuleEnv(m_server->DataModule(), nullptr, &m_server->session, nullptr, nullptr, &m_server->moduleMan);
}

void TestImport::cleanup()
{
    // Cleared before the server goes, or the environment would be left pointing at destroyed
    // objects.
    SetModuleEnv(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    m_server.reset();
}

QString TestImport::WriteFile(const QString &name, const QStringList &lines, const char *encoding)
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QStringEncoder encoder(encoding);
    // Lines end in CRLF, the last one too. The file is closed, and so flushed, when the QFile goes
    // out of scope on return, before a dialog opens it.
    file.write(encoder.encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    return file.fileName();
}

// Imports the same file twice: the first run adds two orders, the second must add none and say so.
void TestImport::ordersImportOnce()
{
    // IMP-1 spans two lines, the second without an amount; its address has a comma inside quotes.
    // IMP-2 has no price, a thousands separator in its amount and a short date form. IMP-3 is
    // closed on the platform and must be skipped.
    const QString path = WriteFile(QStringLiteral("orders.csv"), {
        kOrderHeader,
        QStringLiteral("IMP-1,2026-12-01 10:20:30,buyer_a,张三,\"上海市浦东新区 1号, 2室\",13800000001,SP0001,2,398.79,797.58,买家已付款"),
        QStringLiteral("IMP-1,2026-12-01 10:20:30,buyer_a,张三,\"上海市浦东新区 1号, 2室\",13800000001,SP0002,1,200.53,,买家已付款"),
        QStringLiteral("IMP-2,2026/12/2 9:05,buyer_b,李四,北京市,13800000002,SP0003,3,,\"1,200.00\",买家已付款"),
        QStringLiteral("IMP-3,2026-12-03,buyer_c,王五,广州市,13800000003,SP0004,1,5,5,交易关闭"),
    });
    // Taken once, before both runs, so the same "plus two" holds after the second run only if that
    // run added nothing.
    const qint64 ordersBefore = Count(QStringLiteral("select count(*) from G_TradeList"));
    for (int run = 0; run < 2; ++run) {
        TdlgImport dialog(std::make_unique<TOrderImportSpec>(1));
        QVERIFY2(dialog.OpenFile(path), qPrintable(Message(dialog)));
        QVERIFY2(dialog.Import(), qPrintable(Message(dialog)));
        // The three goods lines are two of IMP-1 and one of IMP-2. The closed order is reported as
        // skipped in both runs, apart from those already imported.
        QCOMPARE(dialog.Summary(), run == 0 ? QStringLiteral("已导入 2 单（3 行商品），跳过平台已关闭或取消的 1 单")
                                            : QStringLiteral("文件中的 2 单都已导入过，未新增订单，跳过平台已关闭或取消的 1 单"));
        QCOMPARE(Count(QStringLiteral("select count(*) from G_TradeList")), ordersBefore + 2);
    }
    auto order = m_server->Query(QStringLiteral("select Status, Payment, ReceiverAddress, ReceiverPhone, PostTime, ShopID from G_TradeList where Tid = 'IMP-1'"));
    QCOMPARE(order->FieldAsString(QStringLiteral("Status")), QStringLiteral("待审核"));
    // The line amounts added up: 797.58 as given, plus 1 × 200.53 worked out from quantity and
    // price because that amount is empty, makes 998.11.
    QCOMPARE(order->FieldValue(QStringLiteral("Payment")).toDouble(), 998.11);
    QCOMPARE(order->FieldAsString(QStringLiteral("ReceiverAddress")), QStringLiteral("上海市浦东新区 1号, 2室"));
    QCOMPARE(order->FieldAsString(QStringLiteral("ReceiverPhone")), QStringLiteral("13800000001"));
    QCOMPARE(order->FieldAsString(QStringLiteral("PostTime")), QStringLiteral("2026-12-01 10:20:30"));
    // Counted after both runs, so it also shows that the second run did not add goods lines to the
    // existing orders.
    QCOMPARE(Count(QStringLiteral("select count(*) from G_TradeItem i join G_TradeList t on t.TradeID = i.TradeID where t.Tid like 'IMP-%'")), 3);
    QCOMPARE(m_server->Query(QStringLiteral("select Payment from G_TradeList where Tid = 'IMP-2'"))->FieldValue(QStringLiteral("Payment")).toDouble(), 1200.0);
    // The input 2026/12/2 9:05 is stored with padded month, day and hour and with zero seconds.
    QCOMPARE(m_server->Query(QStringLiteral("select PostTime from G_TradeList where Tid = 'IMP-2'"))->FieldAsString(QStringLiteral("PostTime")),
             QStringLiteral("2026-12-02 09:05:00"));
}

void TestImport::badRowImportsNothing_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown article") << "BAD-2,2026-12-01 10:00:00,b,r,a,1,NOPE-9,1,5,5,"
                                     << "第 3 行“商品编码”：本账号没有此商品编码：NOPE-9";
    QTest::newRow("quantity not a number") << "BAD-2,2026-12-01 10:00:00,b,r,a,1,SP0001,abc,5,5," << "第 3 行“数量”：数量须为正整数：abc";
    QTest::newRow("quantity a fraction") << "BAD-2,2026-12-01 10:00:00,b,r,a,1,SP0001,1.5,5,5," << "第 3 行“数量”：数量须为正整数：1.5";
    QTest::newRow("time not a time") << "BAD-2,昨天,b,r,a,1,SP0001,1,5,5," << "第 3 行“下单时间”：无法识别的时间：昨天";
    QTest::newRow("no price, no amount") << "BAD-2,2026-12-01 10:00:00,b,r,a,1,SP0001,1,,," << "第 3 行：单价和金额至少要有一个";
    QTest::newRow("negative amount") << "BAD-2,2026-12-01 10:00:00,b,r,a,1,SP0001,1,,-5," << "第 3 行“金额”：金额须为不小于 0 的数字：-5";
}

// The good order BAD-1 stands before the bad row, so an importer that stored rows as it went would
// raise the order count.
void TestImport::badRowImportsNothing()
{
    QFETCH(QString, row);
    QFETCH(QString, message);
    const QString path = WriteFile(QStringLiteral("bad.csv"), {kOrderHeader, QStringLiteral("BAD-1,2026-12-01 10:00:00,b,r,a,1,SP0001,1,5,5,"), row});
    const qint64 before = Count(QStringLiteral("select count(*) from G_TradeList"));
    TdlgImport dialog(std::make_unique<TOrderImportSpec>(1));
    // Opening has to succeed even with the bad row; the refusal is expected from Import.
    QVERIFY(dialog.OpenFile(path));
    QVERIFY(!dialog.Import());
    QVERIFY2(Message(dialog).contains(message), qPrintable(Message(dialog)));
    QVERIFY2(Message(dialog).contains(QStringLiteral("未导入任何数据")), qPrintable(Message(dialog)));
    QCOMPARE(Count(QStringLiteral("select count(*) from G_TradeList")), before);
}

void TestImport::disabledShopRefuses()
{
    // Done directly in the database; the change needs no undoing because the next test gets a new
    // server.
    m_server->DataModule()->ExecParamSQL(QStringLiteral("update G_CfgShopList set RecFlag = 0 where ShopID = 2"), {});
    const QString path = WriteFile(QStringLiteral("shop.csv"), {kOrderHeader, QStringLiteral("SHOP-1,2026-12-01 10:00:00,b,r,a,1,SP0001,1,5,5,")});
    TdlgImport dialog(std::make_unique<TOrderImportSpec>(2));
    dialog.OpenFile(path);
    QVERIFY(!dialog.Import());
    // The message must give the disabled shop as the reason, since a refusal on other grounds
    // would also make Import return false.
    QVERIFY2(Message(dialog).contains(QStringLiteral("已停用，不能导入订单")), qPrintable(Message(dialog)));
    QCOMPARE(Count(QStringLiteral("select count(*) from G_TradeList where Tid = 'SHOP-1'")), 0);
}

void TestImport::gb18030FileIsRead()
{
    // Spreadsheet programs on Chinese systems save CSV in GB18030 (GBK): found without asking.
    const QString path = WriteFile(QStringLiteral("gbk.csv"), {kOrderHeader, QStringLiteral("GBK-1,2026-12-01 10:00:00,小明,赵六,杭州市西湖区,1,SP0001,1,5,5,")},
                                   "GB18030");
    TdlgImport dialog(std::make_unique<TOrderImportSpec>(1));
    QVERIFY2(dialog.OpenFile(path), qPrintable(Message(dialog)));
    // The combo box keeps the encoding's enum value as item data, so this checks the detected
    // choice without depending on the item's caption.
    QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("cbEncoding"))->currentData().toInt(), int(TTableFileReader::Encoding::Gb18030));
    QVERIFY2(dialog.Import(), qPrintable(Message(dialog)));
    QCOMPARE(m_server->Query(QStringLiteral("select ReceiverAddress from G_TradeList where Tid = 'GBK-1'"))->FieldAsString(QStringLiteral("ReceiverAddress")),
             QStringLiteral("杭州市西湖区"));
}

// First a file that must be refused, then one that adds an article and updates another.
void TestImport::goodsAddAndUpdate()
{
    const QString header = QStringLiteral("商品编码,商品名称,售价,成本价,条形码,安全库存");
    const qint64 before = Count(QStringLiteral("select count(*) from G_Goods"));
    {
        // A code twice in one file: nothing at all.
        const QString path = WriteFile(QStringLiteral("twice.csv"), {header, QStringLiteral("NEW-1,新品,10,6,690001,5"), QStringLiteral("NEW-1,新品二,11,6,,")});
        TdlgImport dialog(std::make_unique<TGoodsImportSpec>());
        QVERIFY(dialog.OpenFile(path));
        QVERIFY(!dialog.Import());
        QVERIFY2(Message(dialog).contains(QStringLiteral("第 3 行“商品编码”：与第 2 行的商品编码相同")), qPrintable(Message(dialog)));
        QCOMPARE(Count(QStringLiteral("select count(*) from G_Goods")), before);
    }
    // NEW-1 can still count as new here because the refused file left nothing behind. The SP0001
    // row fills just name and price; its other fields are empty.
    const QString path = WriteFile(QStringLiteral("goods.csv"), {header, QStringLiteral("NEW-1,新品,10,6,690001,5"), QStringLiteral("SP0001,纯棉T恤（新款）,99.5,,,")});
    TdlgImport dialog(std::make_unique<TGoodsImportSpec>());
    QVERIFY(dialog.OpenFile(path));
    QVERIFY2(dialog.Import(), qPrintable(Message(dialog)));
    QCOMPARE(dialog.Summary(), QStringLiteral("商品资料导入完成：新增 1 个，更新 1 个"));
    auto added = m_server->Query(QStringLiteral("select GoodsName, Price, Cost, Barcode, ReorderPoint, Stock from G_Goods where GoodsCode = 'NEW-1'"));
    QCOMPARE(added->FieldAsString(QStringLiteral("Barcode")), QStringLiteral("690001"));
    QCOMPARE(added->FieldAsInteger(QStringLiteral("ReorderPoint")), 5);
    // The file has no stock column, so a new article starts at zero.
    QCOMPARE(added->FieldAsInteger(QStringLiteral("Stock")), 0);
    auto updated = m_server->Query(QStringLiteral("select GoodsName, Price, Barcode from G_Goods where GoodsCode = 'SP0001'"));
    QCOMPARE(updated->FieldAsString(QStringLiteral("GoodsName")), QStringLiteral("纯棉T恤（新款）"));
    QCOMPARE(updated->FieldValue(QStringLiteral("Price")).toDouble(), 99.5);
    QCOMPARE(updated->FieldAsString(QStringLiteral("Barcode")), QStringLiteral("6900000000101"));   // left empty: kept
}

// The dialogs are widgets and need the application object this main creates.
QTEST_MAIN(TestImport)
#include "tst_import.moc"
