// Orders.dll: the order and sales entries of the menu.
#include "ModuleCommon.h"
#include "SalesReportForm.h"
#include "TradeListForm.h"

namespace {

const QVector<TGridColumn> kCountAmountColumns(const QString &keyField, const QString &keyCaption)
{
    return {{keyField, keyCaption}, {QStringLiteral("Num"), QStringLiteral("订单数")},
            {QStringLiteral("Amount"), QStringLiteral("金额"), false, 2}};
}

QWidget *SalesByStatus()
{
    return new TfrmSalesReport(kCountAmountColumns(QStringLiteral("Status"), QStringLiteral("状态")),
                               [](const QString &from, const QString &to) {
                                   return OpenParamQuery(QStringLiteral(
                                       "select Status, count(1) as Num, sum(Payment) as Amount from G_TradeList "
                                       "where UserID = ? and RecFlag = 1 and PostTime >= ? and PostTime < ? "
                                       "group by Status order by Status"),
                                                         {SessionUserID(), from, to});
                               },
                               true);
}

QWidget *ShopRanking()
{
    return new TfrmSalesReport(kCountAmountColumns(QStringLiteral("ShopName"), QStringLiteral("店铺")),
                               [](const QString &from, const QString &to) {
                                   return OpenParamQuery(QStringLiteral(
                                       "select s.ShopName, count(1) as Num, sum(t.Payment) as Amount from G_TradeList t "
                                       "left join G_CfgShopList s on s.ShopID = t.ShopID and s.UserID = t.UserID "
                                       "where t.UserID = ? and t.RecFlag = 1 and t.PostTime >= ? and t.PostTime < ? "
                                       "group by s.ShopName order by Amount desc"),
                                                         {SessionUserID(), from, to});
                               },
                               true);
}

QWidget *DailySales()
{
    return new TfrmSalesReport(kCountAmountColumns(QStringLiteral("Day"), QStringLiteral("日期")),
                               [](const QString &from, const QString &to) {
                                   auto orders = OpenParamQuery(QStringLiteral(
                                       "select PostTime, Payment from G_TradeList "
                                       "where UserID = ? and RecFlag = 1 and PostTime >= ? and PostTime < ?"),
                                                                {SessionUserID(), from, to});
                                   return SumPerDay(*orders);
                               },
                               true);
}

// Orders carry no goods lines, so the goods report shows what each article holds in stock value.
QWidget *GoodsSales()
{
    return new TfrmSalesReport({{QStringLiteral("GoodsCode"), QStringLiteral("商品编码")},
                                {QStringLiteral("GoodsName"), QStringLiteral("商品名称")},
                                {QStringLiteral("Price"), QStringLiteral("单价"), false, 2},
                                {QStringLiteral("Stock"), QStringLiteral("库存")},
                                {QStringLiteral("StockValue"), QStringLiteral("库存金额"), false, 2}},
                               [](const QString &, const QString &) {
                                   return OpenParamQuery(QStringLiteral(
                                       "select GoodsCode, GoodsName, Price, Stock, Price * Stock as StockValue from G_Goods "
                                       "where UserID = ? and RecFlag = 1 order by StockValue desc, GoodsCode"),
                                                         {SessionUserID()});
                               },
                               false);
}

} // namespace

VARNHOLT_MODULE_INIT_FROM_SHELL()

VARNHOLT_MODULE_EXPORT QWidget *QueryMenuForm(qint32 menuId, QApplication *)
{
    switch (menuId) {
    case 4001: return new TfrmTradeList({}, {});
    case 4002: return new TfrmTradeList(QStringLiteral("待审核"), {});   // downloaded orders wait for review
    case 4003: return new TfrmTradeList(QStringLiteral("待审核"), {QStringLiteral("审核通过"), QStringLiteral("待审核"), QStringLiteral("已审核")});
    case 4004: return new TfrmTradeList(QStringLiteral("已审核"), {QStringLiteral("发货"), QStringLiteral("已审核"), QStringLiteral("已发货")});
    case 4005: return new TfrmTradeList(QStringLiteral("已发货"), {QStringLiteral("登记退货"), QStringLiteral("已发货"), QStringLiteral("已退货")});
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
