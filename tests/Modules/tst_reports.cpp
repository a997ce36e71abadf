// The sales reports, the stock query and the print of paged lists, on both back ends, over a small
// fixture of orders with lines: partial returns, a cancelled, an unreviewed and two reviewed orders,
// two shops of one name, orders on both edges of the date range and a line without article.
// Every expected figure is worked out here from the rows of the tables themselves.
#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <algorithm>

#include "DemoServer.h"
#include "MessageBoxWatch.h"
#include "ServerTestSupport.h"

namespace {

// Runs Qt tests that drive the report, stock and order forms from their built libraries and
// compare what the grids show with figures computed here. For a test, StartServer() brings up a
// server under a new account and LoadFixture() takes the orders through their states. Form() then
// loads a library and hands it the session, the data module and a recording report manager.
// Orders() and Lines() read the stored rows back, and the Expected functions turn them into the
// same joined row texts that GridRows() takes from a form. The forms live inside the test
// functions, so they are gone before cleanup() drops the server they use.
const QDate kFrom(2026, 3, 1);
const QDate kTo(2026, 3, 2);
const QString kFlagship = QStringLiteral("旗舰店");
const QString kNoArticleName = QStringLiteral("（旧订单，未记录商品）");

/// Keeps what modules hand to the report manager.
class RecordingReportMan : public IReportManIntf
{
public:
    struct TPrint
    {
        QString Title;
        QStringList Rows;   ///< each row's cells as shown, joined by '|'
        QString PdfPath;    ///< empty for a print
    };

    bool PrintModel(QAbstractItemModel *model, const QString &title, QWidget *) override
    {
        prints.append({title, RowTexts(*model), {}});
        return true;
    }
    bool ExportModelPdf(QAbstractItemModel *model, const QString &title, const QString &pdfPath) override
    {
        prints.append({title, RowTexts(*model), pdfPath});
        return true;
    }

    // Reads display text through the model, as a view would, and only the rows the model holds at
    // that moment. A paged grid therefore yields its current page. Static, so GridRows() uses the
    // same flattening as the recorded prints and the two can be compared with the same expected
    // texts.
    static QStringList RowTexts(const QAbstractItemModel &model)
    {
        QStringList rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model.columnCount(); ++column)
                cells.append(model.index(row, column).data().toString());
            rows.append(cells.join(u'|'));
        }
        return rows;
    }

    QVector<TPrint> prints;
};

// Two decimals with a dot whatever the locale, rounding only at output: 46.666… becomes 46.67.
QString Money(double amount)
{
    return QString::number(amount, 'f', 2);
}

/// A moment as the embedded server writes it; PostgreSQL hands a date-time.
QString MomentText(const QVariant &value)
{
    // Both back ends must end in the same text, because Orders() compares moments as strings and
    // ExpectedByDay() cuts the day from the first ten characters. With year first and fixed
    // widths, text order is time order.
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                                   : value.toString();
}

struct TOrderRow
{
    qint64 TradeID = 0;
    qint64 ShopID = 0;
    QString Tid;
    QString Status;
    double Payment = 0;
    double Refund = 0;
    QString PostTime;
    // Orders() derives this and Sold after the row is read; they are not columns. Sold implies
    // InRange, so users of Sold need no date check of their own.
    bool InRange = false;
    bool Sold = false;   ///< shipped, returns or not
};

struct TLineRow
{
    qint64 TradeID = 0;
    // Kept as a variant because null has a meaning here, a line without an article; a plain number
    // would turn it into 0.
    QVariant GoodsID;
    qint64 Qty = 0;
    qint64 ReturnedQty = 0;
    double Amount = 0;
};

} // namespace

// Each test function has a _data twin whose rows name a back end. StartServer() fetches that
// column itself, so a new test needs a "backend" column in its data.
class TestReports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void salesReportsFollowTheLines_data();
    void salesReportsFollowTheLines();
    void stockQueryHoldsReviewedOrders_data();
    void stockQueryHoldsReviewedOrders();
    void journalPagesNewestLast_data();
    void journalPagesNewestLast();
    void pagedPrintCoversTheFilter_data();
    void pagedPrintCoversTheFilter();

private:
    /// A fresh server of the row's back end with the fixture under a new account; false (with
    /// the test skipped or failed) when there is none.
    bool StartServer();
    void LoadFixture();
    qint64 Exec(const QString &sql, const QVariantList &params = {});
    // First column of the first row, or -1 when the query finds nothing. Callers pass queries that
    // select one id.
    qint64 IdOf(const QString &sql, const QVariantList &params);
    QWidget *Form(const QString &fileName, qint32 menuId);
    static QStringList GridRows(QWidget *form);
    static void QueryDates(QWidget *form);

    QVector<TOrderRow> Orders() const;
    QVector<TLineRow> Lines() const;
    QMap<qint64, QStringList> Goods() const;   ///< GoodsID -> code, name

    QStringList ExpectedByStatus() const;
    QStringList ExpectedByShop() const;
    QStringList ExpectedByDay() const;
    QStringList ExpectedByGoods() const;

    // Declared before m_server, so it is destroyed after it: the scratch databases outlast the
    // server that is connected to them. Stays null when no PostgreSQL address is set, and the rows
    // of that back end are then skipped.
    std::unique_ptr<TScratchServers> m_pg;
    std::unique_ptr<DemoServer> m_server;
    RecordingReportMan m_reportMan;
    // Keeps the library objects until the test object goes, one more for each successful call of
    // Form().
    std::vector<std::unique_ptr<QLibrary>> m_libraries;
    // Raised before use, so the first test works as account 7001. Every query of the fixture
    // filters by it or by an id found through it.
    qint32 m_account = 7000;
    TMessageBoxWatch m_boxes;
};

void TestReports::initTestCase()
{
    if (!PgTestUri().isEmpty()) {
        m_pg = std::make_unique<TScratchServers>(QStringLiteral("varnholt_reports"));
        QVERIFY2(m_pg->SetUpError().isEmpty(), qPrintable(m_pg->SetUpError()));
    }
}

void TestReports::init()
{
    // The recorder is shared by all tests, and the print test counts on finding exactly one entry.
    m_reportMan.prints.clear();
    m_boxes.Start();
}

void TestReports::cleanup()
{
    m_boxes.Stop();
    m_server.reset();
}

bool TestReports::StartServer()
{
    QFETCH(QString, backend);
    if (backend == kPostgreSql) {
        if (!m_pg)
            QTest::qSkip("VARNHOLT_TEST_PG_URI is not set", __FILE__, __LINE__);
        // qSkip() normally just records the skip and returns here, so the function has to leave by
        // itself; going on would call Uri() through a null pointer.
        if (!m_pg)
            return false;
        m_server = std::make_unique<DemoServer>(m_pg->Uri(kPostgreSql));
    } else {
        m_server = std::make_unique<DemoServer>();
    }
    if (!m_server->DataModule()) {
        QTest::qFail("no data module", __FILE__, __LINE__);
        return false;
    }
    // An account of its own for each test: the PostgreSQL database is shared by all of them.
    m_server->session.UserID = ++m_account;
    m_server->session.UserName = QStringLiteral("admin");
    LoadFixture();
    // A failed QCOMPARE in LoadFixture() returns only from LoadFixture(). Asking the test
    // framework here is what stops the calling test from going on with half a fixture.
    return !QTest::currentTestFailed();
}

qint64 TestReports::Exec(const QString &sql, const QVariantList &params)
{
    // The result is the number of rows touched, which the fixture compares with 1 after every
    // write.
    return m_server->DataModule()->ExecParamSQL(sql, params);
}

qint64 TestReports::IdOf(const QString &sql, const QVariantList &params)
{
    auto rows = m_server->Query(sql, params);
    return rows->IsEmpty() ? -1 : rows->FieldValue(rows->FieldNames().value(0)).toLongLong();
}

// Stock comes in through the journal; orders are reviewed, shipped and returned as the client does.
void TestReports::LoadFixture()
{
    const qint32 account = m_server->session.UserID;
    for (const QString &name : {kFlagship, kFlagship, QStringLiteral("折扣店")})
        QCOMPARE(Exec(QStringLiteral("insert into G_CfgShopList (UserID, ShopName, ShopPlatform) values (?, ?, 'test')"), {account, name}), 1);
    QVector<qint64> shops;
    // The ids are read back in ascending order so that index 0, 1 and 2 in the order table mean
    // the shops as inserted. The name could not serve for this, as two of them share it.
    auto shopRows = m_server->Query(QStringLiteral("select ShopID from G_CfgShopList where UserID = ? order by ShopID"), {account});
    for (const TDataSet::Row &row : shopRows->AllRows())
        shops.append(row.value(0).toLongLong());
    QCOMPARE(shops.size(), 3);

    // Code, name, price, reorder point and opening quantity. B01 has no reorder point, which must
    // show as an empty cell, and C01 is in no order, so its reserved quantity has to come out as
    // 0.
    const QList<QVariantList> goods = {{"A01", "甲商品", 10.0, 5, 50}, {"B01", "乙商品", 12.5, QVariant(), 30}, {"C01", "丙商品", 8.0, 2, 3}};
    QMap<QString, qint64> goodsIds;
    for (const QVariantList &article : goods) {
        QCOMPARE(Exec(QStringLiteral("insert into G_Goods (UserID, GoodsCode, GoodsName, Price, ReorderPoint) values (?, ?, ?, ?, ?)"),
                      {account, article.at(0), article.at(1), article.at(2), article.at(3)}),
                 1);
        const qint64 id = IdOf(QStringLiteral("select GoodsID from G_Goods where UserID = ? and GoodsCode = ?"), {account, article.at(0)});
        goodsIds[article.at(0).toString()] = id;
        // The opening quantity is booked as a purchase move; G_Goods.Stock is not written here.
        // The stock query test later checks that the two agree.
        QCOMPARE(Exec(QStringLiteral("insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, Operator, Reason) "
                                     "values (?, ?, ?, '采购入库', 'admin', '进货')"),
                      {account, id, article.at(4)}),
                 1);
    }

    struct TLine
    {
        QString Code;   ///< empty: no article
        int Qty;
        double Price;
        // Given apart from Qty and Price because it need not be their product: R9 has three pieces
        // at 3.33 but an amount of 10.
        double Amount;
        int Returned;
    };
    struct TOrder
    {
        QString Tid;
        // Index into the shop ids read back above, not a ShopID.
        int Shop;
        QString PostTime;
        QString Status;   ///< where it ends
        QVector<TLine> Lines;
        double Refund;
    };
    // R7 and R8 lie one second before the range and exactly on its end, so both stay out, while R3
    // at 23:59:59 on the last day counts. That leaves nine orders in the range, five of them sold:
    // R1, R2, R3, R9 and R11. No two shops and no two articles end with the same amount, which
    // keeps the expected order of the rankings definite.
    const QVector<TOrder> orders = {
        {"R1", 0, "2026-03-01 09:00:00", "已退货", {{"A01", 3, 10, 30, 1}, {"B01", 2, 12.5, 25, 1}}, 20},
        {"R2", 1, "2026-03-01 15:30:00", "已发货", {{"A01", 2, 10, 20, 0}}, 0},
        {"R3", 2, "2026-03-02 23:59:59", "已退货", {{"B01", 1, 12.5, 12.5, 0}, {"A01", 1, 9.99, 9.99, 1}}, 9.99},
        {"R4", 0, "2026-03-02 10:00:00", "已审核", {{"A01", 4, 10, 40, 0}}, 0},
        {"R5", 1, "2026-03-02 11:00:00", "待审核", {{"B01", 3, 12.5, 37.5, 0}}, 0},
        {"R6", 0, "2026-03-02 12:00:00", "已取消", {{"A01", 1, 10, 10, 0}}, 0},
        {"R7", 0, "2026-02-28 23:59:59", "已发货", {{"A01", 5, 10, 50, 0}}, 0},
        {"R8", 2, "2026-03-03 00:00:00", "已发货", {{"B01", 2, 12.5, 25, 0}}, 0},
        // An amount without cents over three pieces: a third of it is no whole number.
        {"R9", 1, "2026-03-02 08:00:00", "已退货", {{"A01", 3, 3.33, 10, 1}}, 3.33},
        {"R10", 2, "2026-03-01 11:00:00", "已审核", {{"B01", 2, 12.5, 25, 0}}, 0},
        {"R11", 2, "2026-03-01 12:00:00", "已发货", {{QString(), 1, 8.8, 8.8, 0}}, 0},
    };
    // The old status is part of the condition, so a touched count of 1 proves that the order
    // really was in that state before the step.
    const QString toStatus = QStringLiteral("update G_TradeList set Status = ?, ChangedBy = 'admin' where TradeID = ? and UserID = ? and Status = ?");
    for (const TOrder &order : orders) {
        // The order's payment is the sum of its lines' amounts, such as 30 + 25 = 55 for R1.
        double payment = 0;
        for (const TLine &line : order.Lines)
            payment += line.Amount;
        QCOMPARE(Exec(QStringLiteral("insert into G_TradeList (UserID, ShopID, Tid, BuyerNick, ReceiverName, ReceiverAddress, Status, "
                                     "Payment, PostTime) values (?, ?, ?, 'buyer', '收货人', '地址', '待审核', ?, ?)"),
                      {account, shops.at(order.Shop), order.Tid, payment, order.PostTime}),
                 1);
        // The same order numbers are stored again for each test's account, so the account is
        // needed to find this one.
        const qint64 tradeId = IdOf(QStringLiteral("select TradeID from G_TradeList where UserID = ? and Tid = ?"), {account, order.Tid});
        for (const TLine &line : order.Lines)
            QCOMPARE(Exec(QStringLiteral("insert into G_TradeItem (UserID, TradeID, GoodsID, Qty, Price, Amount) values (?, ?, ?, ?, ?, ?)"),
                          {account, tradeId, line.Code.isEmpty() ? QVariant() : QVariant(goodsIds.value(line.Code)), line.Qty,
                           line.Price, line.Amount}),
                     1);
        // The order walks the states one by one from unreviewed and leaves the loop where its own
        // state is reached. Even the cancelled order is reviewed first.
        if (order.Status == QStringLiteral("待审核"))
            continue;
        QCOMPARE(Exec(toStatus, {QStringLiteral("已审核"), tradeId, account, QStringLiteral("待审核")}), 1);
        if (order.Status == QStringLiteral("已审核"))
            continue;
        if (order.Status == QStringLiteral("已取消")) {
            QCOMPARE(Exec(toStatus, {order.Status, tradeId, account, QStringLiteral("已审核")}), 1);
            continue;
        }
        // Shipping sets the carrier and the tracking number in the same update as the status. No
        // stock move is inserted here for the goods that leave.
        QCOMPARE(Exec(QStringLiteral("update G_TradeList set Status = '已发货', Carrier = '顺丰', TrackingNo = ?, ChangedBy = 'admin' "
                                     "where TradeID = ? and UserID = ? and Status = '已审核'"),
                      {order.Tid + QStringLiteral("-SF"), tradeId, account}),
                 1);
        if (order.Status != QStringLiteral("已退货"))
            continue;
        // Returned pieces are booked as stock moves tied to the order line, before the order
        // itself is marked as returned. ReturnedQty is not written here, so Lines() later reads
        // what the database has made of these moves.
        for (const TLine &line : order.Lines) {
            if (line.Returned == 0)
                continue;
            const qint64 goodsId = goodsIds.value(line.Code);
            // Order and article are enough to find the line because no order of the fixture has
            // the same article twice.
            const qint64 itemId = IdOf(QStringLiteral("select TradeItemID from G_TradeItem where TradeID = ? and GoodsID = ?"), {tradeId, goodsId});
            QCOMPARE(Exec(QStringLiteral("insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, TradeID, TradeItemID, Operator, Reason) "
                                         "values (?, ?, ?, '退货入库', ?, ?, 'admin', '质量问题')"),
                          {account, goodsId, line.Returned, tradeId, itemId}),
                     1);
        }
        // The refund is added to what is there and an already returned order is accepted too, so
        // the statement also fits a second return. The fixture runs it once for each returned
        // order.
        QCOMPARE(Exec(QStringLiteral("update G_TradeList set Status = '已退货', Refund = Refund + ?, ChangedBy = 'admin', StatusNote = '质量问题' "
                                     "where TradeID = ? and UserID = ? and Status in ('已发货', '已退货')"),
                      {order.Refund, tradeId, account}),
                 1);
    }
}

// Reads every live order of the account, also those outside the range, and marks them. The fields
// are taken by position, so the select list and the initialiser below must keep the same order.
QVector<TOrderRow> TestReports::Orders() const
{
    QVector<TOrderRow> orders;
    auto rows = m_server->Query(QStringLiteral("select TradeID, ShopID, Tid, Status, Payment, Refund, PostTime from G_TradeList "
                                               "where UserID = ? and RecFlag = 1"),
                                {m_server->session.UserID});
    const QString from = kFrom.toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    // The end is midnight after the last day and is excluded. With the range of 1 to 2 March it is
    // 2026-03-03 00:00:00, which is exactly the time of R8.
    const QString to = kTo.addDays(1).toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    for (const TDataSet::Row &row : rows->AllRows()) {
        TOrderRow order{row.at(0).toLongLong(), row.at(1).toLongLong(), row.at(2).toString(), row.at(3).toString(),
                        row.at(4).toDouble(), row.at(5).toDouble(), MomentText(row.at(6))};
        order.InRange = order.PostTime >= from && order.PostTime < to;
        order.Sold = order.InRange && (order.Status == QStringLiteral("已发货") || order.Status == QStringLiteral("已退货"));
        orders.append(order);
    }
    return orders;
}

QVector<TLineRow> TestReports::Lines() const
{
    QVector<TLineRow> lines;
    auto rows = m_server->Query(QStringLiteral("select TradeID, GoodsID, Qty, ReturnedQty, Amount from G_TradeItem where UserID = ?"),
                                {m_server->session.UserID});
    for (const TDataSet::Row &row : rows->AllRows())
        lines.append({row.at(0).toLongLong(), row.at(1), row.at(2).toLongLong(), row.at(3).toLongLong(), row.at(4).toDouble()});
    return lines;
}

QMap<qint64, QStringList> TestReports::Goods() const
{
    QMap<qint64, QStringList> goods;
    auto rows = m_server->Query(QStringLiteral("select GoodsID, GoodsCode, GoodsName from G_Goods where UserID = ?"), {m_server->session.UserID});
    for (const TDataSet::Row &row : rows->AllRows())
        goods[row.at(0).toLongLong()] = {row.at(1).toString(), row.at(2).toString()};
    return goods;
}

namespace {

// One row of a report before it becomes text. Key may hold more than one cell, already joined by
// '|', as for the goods report's code and name.
struct TFigures
{
    QString Key;
    qint64 Orders = 0;
    qint64 Quantity = 0;
    double Amount = 0;
};

// "key|orders|quantity|amount" rows, then the 合计 row over them.
QStringList WithTotal(const QVector<TFigures> &rows, bool withOrders, bool withQuantity, const QString &totalKey = QStringLiteral("合计"))
{
    QStringList texts;
    TFigures total{totalKey};
    for (const TFigures &row : rows) {
        QStringList cells{row.Key};
        if (withOrders)
            cells << QString::number(row.Orders);
        if (withQuantity)
            cells << QString::number(row.Quantity);
        cells << Money(row.Amount);
        texts.append(cells.join(u'|'));
        total.Orders += row.Orders;
        total.Quantity += row.Quantity;
        total.Amount += row.Amount;
    }
    QStringList cells{total.Key};
    if (withOrders)
        cells << QString::number(total.Orders);
    if (withQuantity)
        cells << QString::number(total.Quantity);
    cells << Money(total.Amount);
    texts.append(cells.join(u'|'));
    return texts;
}

// Pieces kept by the customer, over all lines of an order. R1 has 3 - 1 of one article and 2 - 1
// of the other, so 3.
QMap<qint64, qint64> NetQuantityPerOrder(const QVector<TLineRow> &lines)
{
    QMap<qint64, qint64> quantity;
    for (const TLineRow &line : lines)
        quantity[line.TradeID] += line.Qty - line.ReturnedQty;
    return quantity;
}

} // namespace

QStringList TestReports::ExpectedByStatus() const
{
    // Fixes the row order to the course of an order; the map below would sort the states by their
    // text. A state without orders in the range gets no row.
    const QStringList flow{"待审核", "已审核", "已发货", "已退货", "已取消"};
    QMap<QString, TFigures> byStatus;
    for (const TOrderRow &order : Orders()) {
        if (!order.InRange)
            continue;
        TFigures &figures = byStatus[order.Status];
        figures.Key = order.Status;
        ++figures.Orders;
        // Here the full payment counts, without taking off refunds, and every state is included.
        // The nine orders in the range add up to 228.79.
        figures.Amount += order.Payment;
    }
    QVector<TFigures> rows;
    for (const QString &status : flow)
        if (byStatus.contains(status))
            rows.append(byStatus.value(status));
    return WithTotal(rows, true, false);
}

QStringList TestReports::ExpectedByShop() const
{
    QMap<qint64, QString> names;
    auto shops = m_server->Query(QStringLiteral("select ShopID, ShopName from G_CfgShopList where UserID = ?"), {m_server->session.UserID});
    for (const TDataSet::Row &row : shops->AllRows())
        names[row.at(0).toLongLong()] = row.at(1).toString();
    const QMap<qint64, qint64> quantity = NetQuantityPerOrder(Lines());
    // Grouped by id, not by name, so the two shops of one name stay two rows. The fixture gives
    // 35.00 for the first, 26.67 for the second and 21.30 for the third, with a total of five
    // orders, 9 pieces and 82.97.
    QMap<qint64, TFigures> byShop;
    for (const TOrderRow &order : Orders()) {
        if (!order.Sold)
            continue;
        TFigures &figures = byShop[order.ShopID];
        figures.Key = names.value(order.ShopID);
        ++figures.Orders;
        figures.Quantity += quantity.value(order.TradeID);
        figures.Amount += order.Payment - order.Refund;
    }
    QVector<TFigures> rows = byShop.values();
    std::sort(rows.begin(), rows.end(), [](const TFigures &a, const TFigures &b) { return a.Amount > b.Amount; });
    return WithTotal(rows, true, true);
}

QStringList TestReports::ExpectedByDay() const
{
    const QMap<qint64, qint64> quantity = NetQuantityPerOrder(Lines());
    // The day text is the key, and the map's order puts the earlier day first. 1 March has R1, R2
    // and R11 with 63.80, 2 March has R3 and R9 with 19.17.
    QMap<QString, TFigures> byDay;   // ascending
    for (const TOrderRow &order : Orders()) {
        if (!order.Sold)
            continue;
        TFigures &figures = byDay[order.PostTime.left(10)];
        figures.Key = order.PostTime.left(10);
        ++figures.Orders;
        figures.Quantity += quantity.value(order.TradeID);
        figures.Amount += order.Payment - order.Refund;
    }
    return WithTotal(byDay.values(), true, true);
}

QStringList TestReports::ExpectedByGoods() const
{
    QSet<qint64> sold;
    for (const TOrderRow &order : Orders())
        if (order.Sold)
            sold.insert(order.TradeID);
    const QMap<qint64, QStringList> goods = Goods();
    QMap<qint64, TFigures> byGoods;   // -1: the line without article
    for (const TLineRow &line : Lines()) {
        if (!sold.contains(line.TradeID))
            continue;
        const qint64 id = line.GoodsID.isNull() ? -1 : line.GoodsID.toLongLong();
        TFigures &figures = byGoods[id];
        // The key fills two cells, code and name. A line without article has an empty code, so its
        // text begins with '|'.
        figures.Key = id < 0 ? u'|' + kNoArticleName : goods.value(id).join(u'|');
        figures.Quantity += line.Qty - line.ReturnedQty;
        // The share of the pieces kept, left unrounded: R9 gives 10 * 2 / 3 = 6.666…, and a line
        // returned in full gives 0 but keeps its row. Qty must not be 0; the fixture's lines all
        // have at least one piece.
        figures.Amount += line.Amount * double(line.Qty - line.ReturnedQty) / double(line.Qty);
    }
    QVector<TFigures> rows = byGoods.values();
    std::sort(rows.begin(), rows.end(), [](const TFigures &a, const TFigures &b) { return a.Amount > b.Amount; });
    // The total key ends in '|' to fill the name cell as well, so the row reads 合计||9|80.47 and
    // has as many cells as the rows above it.
    return WithTotal(rows, false, true, QStringLiteral("合计|"));
}

// Returns null when the library does not load or lacks one of its two entry points; callers check
// this with QVERIFY. The module is initialised before it is asked for a form, and is given
// pointers to the current test's server and session. The caller takes the form into a unique_ptr.
QWidget *TestReports::Form(const QString &fileName, qint32 menuId)
{
    auto library = std::make_unique<QLibrary>(qEnvironmentVariable("VARNHOLT_BUILD_DIR") + QStringLiteral("/bin/DLL/") + fileName);
    if (!library->load())
        return nullptr;
    auto initialise = reinterpret_cast<TInitModuleDLL>(library->resolve("InitModuleDLL"));
    auto query = reinterpret_cast<TQueryMenuForm>(library->resolve("QueryMenuForm"));
    if (!initialise || !query)
        return nullptr;
    initialise(m_server->DataModule(), nullptr, &m_server->session, nullptr, &m_reportMan, &m_server->moduleMan);
    m_libraries.push_back(std::move(library));
    return query(menuId, qApp);
}

// Takes the first table found below the widget. The search goes through all descendants, so for
// the journal the journal window itself must be passed and not the stock form it belongs to.
QStringList TestReports::GridRows(QWidget *form)
{
    return RecordingReportMan::RowTexts(*form->findChild<QTableView *>()->model());
}

void TestReports::QueryDates(QWidget *form)
{
    // A form without this box is accepted. The two date fields and the query button, in contrast,
    // must exist under these names.
    if (auto *allDates = form->findChild<QCheckBox *>(QStringLiteral("chkAllDates")))
        allDates->setChecked(false);
    form->findChild<QDateEdit *>(QStringLiteral("dateFrom"))->setDate(kFrom);
    form->findChild<QDateEdit *>(QStringLiteral("dateTo"))->setDate(kTo);
    // Clicked last, so that the query runs with both dates already set.
    form->findChild<QPushButton *>(QStringLiteral("btnQuery"))->click();
}

void TestReports::salesReportsFollowTheLines_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("menuId");
    for (const QString &backend : Backends()) {
        // The number is the menu id passed to QueryMenuForm(); the test picks the matching
        // Expected function by it. The label only names the row in the test output.
        QTest::newRow(qPrintable(backend + QStringLiteral("/销售统计"))) << backend << 2001;
        QTest::newRow(qPrintable(backend + QStringLiteral("/店铺销售排行"))) << backend << 2002;
        QTest::newRow(qPrintable(backend + QStringLiteral("/日销售报表"))) << backend << 6001;
        QTest::newRow(qPrintable(backend + QStringLiteral("/商品销售报表"))) << backend << 6002;
    }
}

// Sales are shipped orders less returns, in money (Payment - Refund) and pieces (Qty -
// ReturnedQty); a goods line's money kept is its share of the pieces kept.
void TestReports::salesReportsFollowTheLines()
{
    QFETCH(int, menuId);
    if (!StartServer())
        return;
    std::unique_ptr<QWidget> form(Form(QStringLiteral("Orders.dll"), menuId));
    QVERIFY(form);
    QueryDates(form.get());
    QStringList expected;
    switch (menuId) {
    case 2001: expected = ExpectedByStatus(); break;
    case 2002: expected = ExpectedByShop(); break;
    case 6001: expected = ExpectedByDay(); break;
    case 6002: expected = ExpectedByGoods(); break;
    }
    // The fixture must show the faults it is for.
    if (menuId == 2002)
        QCOMPARE(expected.filter(QRegularExpression(QStringLiteral("^%1\\|").arg(kFlagship))).size(), 2);
    if (menuId == 2001)
        QVERIFY(expected.filter(QStringLiteral("已取消|")).size() == 1 && expected.filter(QStringLiteral("待审核|")).size() == 1);
    QCOMPARE(GridRows(form.get()), expected);
    QVERIFY2(m_boxes.Texts().isEmpty(), qPrintable(m_boxes.Texts().join(QStringLiteral(" / "))));
}

void TestReports::stockQueryHoldsReviewedOrders_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("search");
    for (const QString &backend : Backends()) {
        QTest::newRow(qPrintable(backend + QStringLiteral("/all"))) << backend << QString();
        QTest::newRow(qPrintable(backend + QStringLiteral("/by name"))) << backend << QStringLiteral("乙");
        QTest::newRow(qPrintable(backend + QStringLiteral("/by code"))) << backend << QStringLiteral("C0");
    }
}

// 已占用 is what reviewed orders not yet shipped hold; cancelled and unreviewed orders hold nothing.
void TestReports::stockQueryHoldsReviewedOrders()
{
    QFETCH(QString, search);
    if (!StartServer())
        return;
    // Article id to pieces held. The whole quantity of each reviewed order counts, with no regard
    // to the date range: 4 of A01 from R4 and 2 of B01 from R10.
    QMap<qint64, qint64> reserved;
    QSet<qint64> reviewed;
    for (const TOrderRow &order : Orders())
        if (order.Status == QStringLiteral("已审核"))
            reviewed.insert(order.TradeID);
    for (const TLineRow &line : Lines())
        if (reviewed.contains(line.TradeID) && !line.GoodsID.isNull())
            reserved[line.GoodsID.toLongLong()] += line.Qty;
    QStringList expected;
    auto goods = m_server->Query(QStringLiteral("select GoodsID, GoodsCode, GoodsName, Stock, ReorderPoint from G_Goods "
                                                "where UserID = ? and RecFlag = 1 order by GoodsCode"),
                                 {m_server->session.UserID});
    for (const TDataSet::Row &row : goods->AllRows()) {
        const qint64 id = row.at(0).toLongLong();
        const qint64 stock = row.at(3).toLongLong();
        // The stock is the sum of the article's journal.
        QCOMPARE(m_server->Count(QStringLiteral("select sum(Qty) as Num from G_StockMove where GoodsID = ?"), {id}), stock);
        // The stock check above runs for every article, but only those whose code or name contains
        // the search text are expected in the grid: 乙 leaves B01 alone, C0 leaves C01.
        if (!search.isEmpty() && !row.at(1).toString().contains(search) && !row.at(2).toString().contains(search))
            continue;
        // Code, name, stock, reserved, available and reorder point, in the grid's order. An
        // article no reviewed order holds gets 0 from value(), and a null reorder point becomes an
        // empty text.
        expected.append(QStringList{row.at(1).toString(), row.at(2).toString(), QString::number(stock), QString::number(reserved.value(id)),
                                    QString::number(stock - reserved.value(id)), row.at(4).toString()}
                            .join(u'|'));
    }
    // Guards the comparison: without any reserved pieces it would also pass for a form that shows
    // nothing but zeros.
    QVERIFY(!reserved.isEmpty());

    std::unique_ptr<QWidget> form(Form(QStringLiteral("Goods.dll"), 5002));
    QVERIFY(form);
    auto *edit = form->findChild<QLineEdit *>(QStringLiteral("edtSearch"));
    edit->setText(search);
    // Setting the text by code sends no return key, so the signal is raised directly to start the
    // search.
    emit edit->returnPressed();
    QCOMPARE(GridRows(form.get()), expected);
    QVERIFY2(m_boxes.Texts().isEmpty(), qPrintable(m_boxes.Texts().join(QStringLiteral(" / "))));
}

void TestReports::journalPagesNewestLast_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("byEnter");
    for (const QString &backend : Backends()) {
        QTest::newRow(qPrintable(backend + QStringLiteral("/double-click"))) << backend << false;
        QTest::newRow(qPrintable(backend + QStringLiteral("/Enter"))) << backend << true;
    }
}

// The journal pages by (MoveTime, MoveID) from the newest moves on; each page reads top down,
// its newest move last, whose balance is the stock.
void TestReports::journalPagesNewestLast()
{
    QFETCH(bool, byEnter);
    if (!StartServer())
        return;
    // Set before the form is created, so that the form and the journal opened from it find the
    // small page size in the session.
    m_server->session.LocalPageSize = 4;
    std::unique_ptr<QWidget> form(Form(QStringLiteral("Goods.dll"), 5002));
    QVERIFY(form);
    form->show();
    // The simulated key and mouse input below needs a window that is really on screen and laid
    // out.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    auto *view = form->findChild<QTableView *>();
    const QModelIndex article = view->model()->index(0, 0);   // A01, in the most orders
    QCOMPARE(article.data().toString(), QStringLiteral("A01"));
    if (byEnter) {
        // The key goes to the current row, so A01 is made current first.
        view->setFocus();
        view->setCurrentIndex(article);
        QTest::keyClick(view, Qt::Key_Return);
    } else {
        // As the windowing system sends it: a click, then the double-click.
        const QPoint at = view->visualRect(article).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    }
    auto *journal = form->findChild<QWidget *>(QStringLiteral("TfrmStockJournal"));
    QVERIFY(journal);
    QVERIFY(journal->isWindow() && journal->isVisible());
    QCOMPARE(journal->windowTitle(), QStringLiteral("库存流水（A01 甲商品）"));

    const qint64 goodsId = IdOf(QStringLiteral("select GoodsID from G_Goods where UserID = ? and GoodsCode = 'A01'"), {m_server->session.UserID});
    auto moves = m_server->Query(QStringLiteral("select m.MoveKind, m.Qty, m.BalanceAfter, t.Tid, m.Reason, m.Operator from G_StockMove m "
                                                "left join G_TradeList t on t.TradeID = m.TradeID where m.GoodsID = ? order by m.MoveTime, m.MoveID"),
                                 {goodsId});
    QStringList all;
    for (const TDataSet::Row &row : moves->AllRows()) {
        // The grid shows order number and reason in one cell. A purchase has no order, so the left
        // join gives an empty number and trimming drops the leading space: only 进货 remains.
        const QString source = QStringList{row.at(3).toString(), row.at(4).toString()}.join(u' ').trimmed();
        all.append(QStringList{row.at(0).toString(), row.at(1).toString(), row.at(2).toString(), source, row.at(5).toString()}.join(u'|'));
    }
    // The fixture books one purchase and three returns of A01 itself; the other moves must come
    // from shipping its five shipped orders.
    QVERIFY(all.size() > 8);   // three pages of four
    // The list is ordered oldest first, so its last entry must carry the balance that the article
    // shows as stock.
    QCOMPARE(moves->AllRows().last().at(2).toLongLong(),
             m_server->Count(QStringLiteral("select Stock as Num from G_Goods where GoodsID = ?"), {goodsId}));

    const auto shownMoves = [&] {
        QStringList rows;
        for (const QString &row : GridRows(journal))
            rows.append(row.section(u'|', 0, 4));   // without the time
        return rows;
    };
    auto *page = journal->findChild<QLabel *>(QStringLiteral("lblPage"));
    // Rounded up: nine moves give (9 + 3) / 4 = 3 pages.
    const int pages = int((all.size() + 3) / 4);
    // Waits until the label shows the first page before the rows are read.
    QTRY_COMPARE(page->text(), QStringLiteral("第 1 / %1 页，共 %2 条").arg(pages).arg(all.size()));
    // Pages are cut from the end of the list. With nine moves the first page is entries 5 to 8
    // counted from 0, the next 1 to 4, and the last page the single entry 0 that is left over.
    QCOMPARE(shownMoves(), all.mid(all.size() - 4));
    journal->findChild<QPushButton *>(QStringLiteral("btnNextPage"))->click();
    QCOMPARE(shownMoves(), all.mid(all.size() - 8, 4));
    journal->findChild<QPushButton *>(QStringLiteral("btnLastPage"))->click();
    QCOMPARE(shownMoves(), all.mid(0, all.size() - 4 * (pages - 1)));
    QVERIFY2(m_boxes.Texts().isEmpty(), qPrintable(m_boxes.Texts().join(QStringLiteral(" / "))));
}

void TestReports::pagedPrintCoversTheFilter_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("pdf");
    // The PDF export is tried on the order list only; the journal is just printed.
    for (const QString &backend : Backends()) {
        QTest::newRow(qPrintable(backend + QStringLiteral("/订单查询 打印"))) << backend << QStringLiteral("orders") << false;
        QTest::newRow(qPrintable(backend + QStringLiteral("/订单查询 导出PDF"))) << backend << QStringLiteral("orders") << true;
        QTest::newRow(qPrintable(backend + QStringLiteral("/库存流水 打印"))) << backend << QStringLiteral("journal") << false;
    }
}

// A list of two pages prints both, in the list's order, with the filter and totals in the title;
// the grid keeps its one page.
void TestReports::pagedPrintCoversTheFilter()
{
    QFETCH(QString, list);
    QFETCH(bool, pdf);
    if (!StartServer())
        return;
    const qint32 account = m_server->session.UserID;
    const QString from = kFrom.toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    const QString to = kTo.addDays(1).toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    QStringList expectedFirstCells;
    QString expectedTitle;
    std::unique_ptr<QWidget> form;
    QWidget *window = nullptr;
    if (list == QLatin1String("orders")) {
        // The same range as the form's filter, newest first, with the id deciding between equal
        // times. That is the order in which the print must list them.
        auto orders = m_server->Query(QStringLiteral("select Tid, Payment from G_TradeList where UserID = ? and RecFlag = 1 and PostTime >= ? "
                                                     "and PostTime < ? order by PostTime desc, TradeID desc"),
                                      {account, from, to});
        double amount = 0;
        for (const TDataSet::Row &row : orders->AllRows()) {
            expectedFirstCells.append(row.at(0).toString());
            amount += row.at(1).toDouble();
        }
        expectedTitle = QStringLiteral("订单查询（2026-03-01 至 2026-03-02，状态：全部）共 %1 单，金额 %2 元")
                            .arg(expectedFirstCells.size())
                            .arg(Money(amount));
        // Half the rows, rounded up, so there are always two pages: nine orders give pages of 5
        // and 4. It must be set before the form is created.
        m_server->session.LocalPageSize = int(expectedFirstCells.size() + 1) / 2;
        form.reset(Form(QStringLiteral("Orders.dll"), 4001));
        QVERIFY(form);
        // The expected title begins with these words, so the form is given them before it prints.
        form->setWindowTitle(QStringLiteral("订单查询"));
        form->findChild<QComboBox *>(QStringLiteral("cbStatus"))->setCurrentText(QStringLiteral("全部"));
        QueryDates(form.get());
        window = form.get();
    } else {
        const qint64 goodsId = IdOf(QStringLiteral("select GoodsID from G_Goods where UserID = ? and GoodsCode = 'A01'"), {account});
        auto moves = m_server->Query(QStringLiteral("select MoveKind from G_StockMove where GoodsID = ? order by MoveTime, MoveID"), {goodsId});
        for (const TDataSet::Row &row : moves->AllRows())
            expectedFirstCells.append(row.at(0).toString());
        expectedTitle = QStringLiteral("库存流水（A01 甲商品）共 %1 条").arg(expectedFirstCells.size());
        m_server->session.LocalPageSize = int(expectedFirstCells.size() + 1) / 2;
        form.reset(Form(QStringLiteral("Goods.dll"), 5002));
        QVERIFY(form);
        auto *view = form->findChild<QTableView *>();
        // The journal button works on the selected article. The first row is A01, whose moves are
        // counted above.
        view->selectRow(0);
        form->findChild<QPushButton *>(QStringLiteral("btnJournal"))->click();
        window = form->findChild<QWidget *>(QStringLiteral("TfrmStockJournal"));
        QVERIFY(window);
    }
    const int pageSize = m_server->session.LocalPageSize;
    QVERIFY(expectedFirstCells.size() > pageSize);   // two pages
    // Waits for the first page to be in place before the print is started from it.
    QTRY_VERIFY(window->findChild<QLabel *>(QStringLiteral("lblPage"))->text().startsWith(QStringLiteral("第 1 / 2 页")));
    QCOMPARE(GridRows(window).size(), pageSize);

    const QString pdfPath = m_server->Folder() + QStringLiteral("/list.pdf");
    if (pdf) {
        // The click below does not return while the file dialog is open, so the answer has to be
        // queued first. The timer fires in the dialog's own event loop, where the dialog is the
        // active modal widget. The path is captured by value.
        QTimer::singleShot(0, this, [pdfPath] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                dialog->selectFile(pdfPath);
                // The call is still virtual, so QFileDialog's own handling of the chosen file
                // runs.
                static_cast<QDialog *>(dialog)->accept();   // QFileDialog hides it
            }
        });
    }
    window->findChild<QPushButton *>(pdf ? QStringLiteral("btnExportPdf") : QStringLiteral("btnPrint"))->click();
    QCOMPARE(m_reportMan.prints.size(), 1);
    const RecordingReportMan::TPrint &printed = m_reportMan.prints.first();
    QCOMPARE(printed.Title, expectedTitle);
    QCOMPARE(printed.PdfPath, pdf ? pdfPath : QString());
    QStringList firstCells;
    for (const QString &row : printed.Rows)
        firstCells.append(row.section(u'|', 0, 0));
    // Comparing the first cells is enough for the order list, where they are the order numbers: it
    // shows missing, doubled and misplaced rows.
    QCOMPARE(firstCells, expectedFirstCells);
    // Checked a second time because the print has to fetch the other page too, and must not leave
    // those rows in the grid.
    QCOMPARE(GridRows(window).size(), pageSize);
    QVERIFY2(m_boxes.Texts().isEmpty(), qPrintable(m_boxes.Texts().join(QStringLiteral(" / "))));
}

// The forms need a full application object, which this main provides; the include after it brings
// in the meta-object code for a test class defined in a source file.
QTEST_MAIN(TestReports)
#include "tst_reports.moc"
