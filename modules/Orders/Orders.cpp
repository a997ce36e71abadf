// Orders.dll: the order and sales entries of the menu.
#include "ModuleCommon.h"
#include "OrderFlow.h"
#include "SalesReportForm.h"
#include "TradeListForm.h"

#include <algorithm>

namespace {

const QString kOrdersCaption = QStringLiteral("订单数");
const QString kQuantityCaption = QStringLiteral("数量");
const QString kAmountCaption = QStringLiteral("金额");
// The one line an upgraded server gave each order of an older version names no article.
const QString kNoArticleName = QStringLiteral("（旧订单，未记录商品）");

// Sales are the shipped orders (those with returns included) less what came back: Payment less
// Refund in money, each line's Qty less ReturnedQty in pieces. One row per order, for the reports
// that group orders; the statuses and the date range are its parameters.
const QString kSoldOrders = QStringLiteral(
    "select t.ShopID, t.PostTime, t.Payment - t.Refund as NetAmount, "
    "(select coalesce(sum(i.Qty - i.ReturnedQty), 0) from G_TradeItem i where i.TradeID = t.TradeID) as NetQty "
    "from G_TradeList t "
    "where t.UserID = ? and t.RecFlag = 1 and t.Status in (?, ?) and t.PostTime >= ? and t.PostTime < ?");

QVariantList SoldOrdersParams(const QString &from, const QString &to)
{
    return {SessionUserID(), OrderStatus::Shipped, OrderStatus::Returned, from, to};
}

// Rows of a Status column in the order an order goes through them; a status unknown here last.
std::unique_ptr<TDataSet> InStatusOrder(const TDataSet &rows)
{
    const QStringList flow{OrderStatus::Waiting, OrderStatus::Reviewed, OrderStatus::Shipped, OrderStatus::Returned,
                           OrderStatus::Cancelled};
    const int statusColumn = rows.FieldIndex(QStringLiteral("Status"));
    QVector<TDataSet::Row> sorted = rows.AllRows();
    const auto rank = [&](const TDataSet::Row &row) {
        const qsizetype at = flow.indexOf(row.value(statusColumn).toString());
        return at < 0 ? flow.size() : at;
    };
    std::stable_sort(sorted.begin(), sorted.end(), [&](const TDataSet::Row &a, const TDataSet::Row &b) { return rank(a) < rank(b); });
    return std::make_unique<TDataSet>(rows.FieldNames(), std::move(sorted));
}

QWidget *SalesByStatus()
{
    return new TfrmSalesReport(
        {{QStringLiteral("Status"), QStringLiteral("状态")}, {QStringLiteral("Num"), kOrdersCaption},
         {QStringLiteral("Amount"), kAmountCaption, false, 2}},
        {QStringLiteral("Num"), QStringLiteral("Amount")},
        [](const QString &from, const QString &to) {
            auto rows = OpenParamQuery(QStringLiteral("select Status, count(1) as Num, sum(Payment) as Amount from G_TradeList "
                                                      "where UserID = ? and RecFlag = 1 and PostTime >= ? and PostTime < ? "
                                                      "group by Status"),
                                       {SessionUserID(), from, to});
            return InStatusOrder(*rows);
        });
}

QWidget *ShopRanking()
{
    // Grouped by the shop itself: two shops of one name stay two rows.
    return new TfrmSalesReport(
        {{QStringLiteral("ShopName"), QStringLiteral("店铺")}, {QStringLiteral("Num"), kOrdersCaption},
         {QStringLiteral("Quantity"), kQuantityCaption}, {QStringLiteral("Amount"), kAmountCaption, false, 2}},
        {QStringLiteral("Num"), QStringLiteral("Quantity"), QStringLiteral("Amount")},
        [](const QString &from, const QString &to) {
            QVariantList params = SoldOrdersParams(from, to);
            params << SessionUserID();
            return OpenParamQuery(QStringLiteral("select o.ShopID, s.ShopName, count(1) as Num, sum(o.NetQty) as Quantity, "
                                                 "sum(o.NetAmount) as Amount from (%1) o "
                                                 "left join G_CfgShopList s on s.ShopID = o.ShopID and s.UserID = ? "
                                                 "group by o.ShopID, s.ShopName order by Amount desc, o.ShopID")
                                      .arg(kSoldOrders),
                                  params);
        });
}

QWidget *DailySales()
{
    // The day of PostTime: its text's first ten characters. SQLite keeps the text as written;
    // PostgreSQL's timestamp is cast to text in its ISO form (the session's DateStyle).
    return new TfrmSalesReport(
        {{.Field = QStringLiteral("SaleDay"), .Caption = QStringLiteral("日期"), .IsDate = true},
         {QStringLiteral("Num"), kOrdersCaption}, {QStringLiteral("Quantity"), kQuantityCaption},
         {QStringLiteral("Amount"), kAmountCaption, false, 2}},
        {QStringLiteral("Num"), QStringLiteral("Quantity"), QStringLiteral("Amount")},
        [](const QString &from, const QString &to) {
            return OpenParamQuery(QStringLiteral("select substr(cast(o.PostTime as varchar(19)), 1, 10) as SaleDay, count(1) as Num, "
                                                 "sum(o.NetQty) as Quantity, sum(o.NetAmount) as Amount from (%1) o "
                                                 "group by substr(cast(o.PostTime as varchar(19)), 1, 10) order by SaleDay")
                                      .arg(kSoldOrders),
                                  SoldOrdersParams(from, to));
        });
}

QWidget *GoodsSales()
{
    // A line's amount net of returns is its share of the pieces kept. "* 1.0": SQLite divides
    // integers as integers, and an amount without cents is stored as one.
    return new TfrmSalesReport(
        {{QStringLiteral("GoodsCode"), QStringLiteral("商品编码")}, {QStringLiteral("GoodsName"), QStringLiteral("商品名称")},
         {QStringLiteral("Quantity"), kQuantityCaption}, {QStringLiteral("Amount"), kAmountCaption, false, 2}},
        {QStringLiteral("Quantity"), QStringLiteral("Amount")},
        [](const QString &from, const QString &to) {
            QVariantList params{kNoArticleName};
            params += SoldOrdersParams(from, to);
            return OpenParamQuery(
                QStringLiteral("select i.GoodsID, g.GoodsCode, coalesce(g.GoodsName, ?) as GoodsName, "
                               "sum(i.Qty - i.ReturnedQty) as Quantity, sum(i.Amount * (i.Qty - i.ReturnedQty) * 1.0 / i.Qty) as Amount "
                               "from G_TradeList t join G_TradeItem i on i.TradeID = t.TradeID "
                               "left join G_Goods g on g.GoodsID = i.GoodsID "
                               "where t.UserID = ? and t.RecFlag = 1 and t.Status in (?, ?) and t.PostTime >= ? and t.PostTime < ? "
                               "group by i.GoodsID, g.GoodsCode, g.GoodsName order by Amount desc, g.GoodsCode"),
                params);
        });
}

} // namespace

VARNHOLT_MODULE_INIT_FROM_SHELL()

VARNHOLT_MODULE_EXPORT QWidget *QueryMenuForm(qint32 menuId, QApplication *)
{
    switch (menuId) {
    case 4001: return new TfrmTradeList({}, {TOrderAction::Cancel});
    case 4002: return new TfrmTradeList(OrderStatus::Waiting, {TOrderAction::Import});   // imported orders wait for review
    case 4003: return new TfrmTradeList(OrderStatus::Waiting, {TOrderAction::Review, TOrderAction::Cancel});
    case 4004: return new TfrmTradeList(OrderStatus::Reviewed, {TOrderAction::Ship, TOrderAction::UndoShip});
    case 4005: return new TfrmTradeList(OrderStatus::Shipped, {TOrderAction::Return});
    case 2001: return SalesByStatus();
    case 2002: return ShopRanking();
    case 6001: return DailySales();
    case 6002: return GoodsSales();
    default: return nullptr;
    }
}

VARNHOLT_MODULE_EXPORT IModuleIntf *QueryModuleInterFace()
{
    return nullptr;
}
