/*
 * Groups the rows of an export file into orders and inserts those the shop does not have yet.
 * Prepare must come first: it empties the collected orders and loads the goods codes that CheckRow
 * and AddRow look up. AddRow expects rows that CheckRow found no problem with, and gathers them in
 * memory; Write then sends one order after another to the server. Amounts are summed and stored by
 * way of whole cents. The platform's status decides whether an order is skipped and is not stored.
 */
#include "OrderImport.h"

#include "ModuleCommon.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>

#include <cmath>

namespace {

// Column limits of G_TradeList, by field.
const QHash<int, int> kTextLimits = {{TOrderImportSpec::Tid, 50},      {TOrderImportSpec::Buyer, 100},
                                     {TOrderImportSpec::Receiver, 100}, {TOrderImportSpec::Address, 300},
                                     {TOrderImportSpec::Phone, 30}};

qint64 Cents(double amount)
{
    return std::llround(amount * 100);
}

QString Money(qint64 cents)
{
    // The sign is written separately because -5 / 100 is 0 and would lose it: -5 gives "-0.05",
    // and 1205 gives "12.05" through the two-digit padding.
    return QStringLiteral("%1%2.%3").arg(cents < 0 ? QStringLiteral("-") : QString()).arg(std::abs(cents) / 100)
        .arg(std::abs(cents) % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

QVector<TImportField> TOrderImportSpec::Fields() const
{
    // Index = Field. The header names are those the platforms' exports use.
    return {
        {QStringLiteral("平台订单号"), true, {QStringLiteral("订单号"), QStringLiteral("订单编号"), QStringLiteral("平台订单号"), QStringLiteral("Order ID")}},
        {QStringLiteral("下单时间"), true, {QStringLiteral("下单时间"), QStringLiteral("订单创建时间"), QStringLiteral("创建时间"), QStringLiteral("付款时间")}},
        {QStringLiteral("买家"), false, {QStringLiteral("买家昵称"), QStringLiteral("买家会员名"), QStringLiteral("买家"), QStringLiteral("买家账号")}},
        {QStringLiteral("收货人"), false, {QStringLiteral("收货人"), QStringLiteral("收货人姓名")}},
        {QStringLiteral("收货地址"), false, {QStringLiteral("收货地址"), QStringLiteral("详细地址"), QStringLiteral("地址")}},
        {QStringLiteral("电话"), false, {QStringLiteral("联系电话"), QStringLiteral("联系手机"), QStringLiteral("手机"), QStringLiteral("电话")}},
        {QStringLiteral("商品编码"), true, {QStringLiteral("商家编码"), QStringLiteral("商品编码"), QStringLiteral("商品编号"), QStringLiteral("SKU")}},
        {QStringLiteral("数量"), true, {QStringLiteral("数量"), QStringLiteral("购买数量"), QStringLiteral("商品数量")}},
        {QStringLiteral("单价"), false, {QStringLiteral("单价"), QStringLiteral("价格"), QStringLiteral("商品单价")}},
        {QStringLiteral("金额"), false, {QStringLiteral("金额"), QStringLiteral("实付金额"), QStringLiteral("小计"), QStringLiteral("商品金额")}},
        {QStringLiteral("状态"), false, {QStringLiteral("订单状态"), QStringLiteral("状态")}},
    };
}

QString TOrderImportSpec::MappingKey() const
{
    // The shop part follows the current choice in the combo box, so each shop of a user has its
    // own key: user 7 with shop 3 gives "OrderImportColumns/7/3".
    return QStringLiteral("OrderImportColumns/%1/%2").arg(SessionUserID()).arg(ShopId());
}

QWidget *TOrderImportSpec::CreateOptions(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    m_shops = new QComboBox(box);
    m_shops->setObjectName(QStringLiteral("cbShop"));
    GuardedServerCall(parent, [this] {
        auto shops = OpenParamQuery(QStringLiteral("select ShopID, ShopName, RecFlag from G_CfgShopList where UserID = ? order by ShopID"),
                                    {SessionUserID()});
        for (; !shops->Eof(); shops->Next()) {
            const bool live = shops->FieldAsInteger(QStringLiteral("RecFlag")) == 1;
            // Disabled shops are listed with a mark; Prepare is where they are refused.
            m_shops->addItem(shops->FieldAsString(QStringLiteral("ShopName")) + (live ? QString() : QStringLiteral("（已停用）")),
                             shops->FieldValue(QStringLiteral("ShopID")));
        }
    });
    // An id that is not among the user's shops leaves the box on its first entry.
    if (const int index = m_shops->findData(m_shopId); m_shopId != 0 && index >= 0)
        m_shops->setCurrentIndex(index);
    row->addWidget(new QLabel(QStringLiteral("导入到店铺"), box));
    row->addWidget(m_shops, 1);
    return box;
}

qint64 TOrderImportSpec::ShopId() const
{
    // Before CreateOptions has run, the id from the constructor counts; after that the box
    // decides, and an empty box gives 0.
    return m_shops ? m_shops->currentData().toLongLong() : m_shopId;
}

void TOrderImportSpec::Prepare()
{
    // Without clearing, a second run would append its lines to the orders of the first and double
    // them.
    m_orderOrder.clear();
    m_orders.clear();
    m_goodsByCode.clear();
    // The shop is read again here because the box holds what was true when it was filled; the
    // UserID condition also rules out another account's shop.
    auto shop = OpenParamQuery(QStringLiteral("select ShopName, RecFlag from G_CfgShopList where ShopID = ? and UserID = ?"),
                               {ShopId(), SessionUserID()});
    if (shop->IsEmpty())
        throw ShellException(QStringLiteral("请选择要导入订单的店铺"));
    if (shop->FieldAsInteger(QStringLiteral("RecFlag")) != 1)
        throw ShellException(QStringLiteral("店铺“%1”已停用，不能导入订单").arg(shop->FieldAsString(QStringLiteral("ShopName"))));
    // Goods with another RecFlag stay out of the map, so CheckRow reports their codes as unknown.
    auto goods = OpenParamQuery(QStringLiteral("select GoodsID, GoodsCode from G_Goods where UserID = ? and RecFlag = 1"), {SessionUserID()});
    for (; !goods->Eof(); goods->Next())
        m_goodsByCode.insert(goods->FieldAsString(QStringLiteral("GoodsCode")), goods->FieldAsInteger(QStringLiteral("GoodsID")));
}

QDateTime TOrderImportSpec::ParseTime(const QString &text)
{
    static const QStringList formats = {QStringLiteral("yyyy-M-d H:m:s"), QStringLiteral("yyyy-M-d H:m"), QStringLiteral("yyyy/M/d H:m:s"),
                                        QStringLiteral("yyyy/M/d H:m"),   QStringLiteral("yyyy-M-dTH:m:s"), QStringLiteral("yyyyMMddHHmmss"),
                                        QStringLiteral("yyyy-M-d"),       QStringLiteral("yyyy/M/d")};
    const QString trimmed = text.trimmed();
    // The whole text has to match a format, so "2026/12/1 10:20" fails the first three and fits
    // the fourth. A date alone gives midnight.
    for (const QString &format : formats) {
        const QDateTime time = QDateTime::fromString(trimmed, format);
        if (time.isValid())
            return time;
    }
    return {};
}

bool TOrderImportSpec::ParseNumber(const QString &text, double *value)
{
    QString plain = text.trimmed();
    // "¥1,234.50" becomes "1234.50" before conversion.
    plain.remove(u',').remove(u'¥').remove(u'￥').remove(u' ');
    bool ok = false;
    *value = plain.toDouble(&ok);
    return ok && std::isfinite(*value);
}

// Reports each problem it finds instead of stopping at the first, so one row can add several.
// values must have an entry for every Field, blank where the file has none.
void TOrderImportSpec::CheckRow(qint64 row, const QStringList &values, QList<TImportProblem> *problems)
{
    const auto problem = [&](int field, const QString &message) { problems->append({row, field, message}); };
    if (values.at(Tid).isEmpty())
        problem(Tid, QStringLiteral("缺少平台订单号"));
    // The hash has no fixed order, so neither do the length problems of a row.
    for (auto it = kTextLimits.cbegin(); it != kTextLimits.cend(); ++it) {
        if (values.at(it.key()).size() > it.value())
            problem(it.key(), QStringLiteral("超过 %1 个字符").arg(it.value()));
    }
    if (!ParseTime(values.at(PostTime)).isValid())
        problem(PostTime, values.at(PostTime).isEmpty() ? QStringLiteral("缺少下单时间") : QStringLiteral("无法识别的时间：") + values.at(PostTime));
    if (values.at(GoodsCode).isEmpty())
        problem(GoodsCode, QStringLiteral("缺少商品编码"));
    else if (!m_goodsByCode.contains(values.at(GoodsCode)))
        problem(GoodsCode, QStringLiteral("本账号没有此商品编码：") + values.at(GoodsCode));
    double qty = 0;
    // Comparing with floor refuses 2.5. Zero must be refused because AddRow may divide by the
    // quantity, and the upper bound keeps its conversion to int in range.
    if (!ParseNumber(values.at(Qty), &qty) || qty <= 0 || qty != std::floor(qty) || qty > 1000000)
        problem(Qty, QStringLiteral("数量须为正整数：") + values.at(Qty));
    double price = 0, amount = 0;
    // A blank price or amount is no error by itself, since AddRow can work out one from the other.
    const bool hasPrice = !values.at(Price).isEmpty(), hasAmount = !values.at(Amount).isEmpty();
    if (hasPrice && (!ParseNumber(values.at(Price), &price) || price < 0 || price > 1e9))
        problem(Price, QStringLiteral("单价须为不小于 0 的数字：") + values.at(Price));
    if (hasAmount && (!ParseNumber(values.at(Amount), &amount) || amount < 0 || amount > 1e9))
        problem(Amount, QStringLiteral("金额须为不小于 0 的数字：") + values.at(Amount));
    // The field is -1 because the problem concerns two columns together.
    if (!hasPrice && !hasAmount)
        problem(-1, QStringLiteral("单价和金额至少要有一个"));
}

// The first row of an order number supplies the order's own columns; later rows with that number,
// adjacent or not, add a line and their order columns are ignored.
void TOrderImportSpec::AddRow(qint64, const QStringList &values)
{
    const QString tid = values.at(Tid);
    auto found = m_orders.find(tid);
    if (found == m_orders.end()) {
        // m_orders is a hash without order, so this list is what lets Write follow the file.
        m_orderOrder.append(tid);
        found = m_orders.insert(tid, {values, ParseTime(values.at(PostTime)), {}});
    }
    double qty = 0, price = 0, amount = 0;
    ParseNumber(values.at(Qty), &qty);
    const bool hasPrice = ParseNumber(values.at(Price), &price);
    const bool hasAmount = ParseNumber(values.at(Amount), &amount);
    // 3 pieces at 12.50 give 37.50. When both columns are filled they are kept as given, even if
    // the product differs.
    if (!hasAmount)
        amount = price * qty;
    // 100 for 3 pieces gives 33.333..., which Write stores as 33.33; the amount stays 100.
    if (!hasPrice)
        price = amount / qty;
    // An unknown code would silently become goods 0 here, so CheckRow has to have refused it.
    found->Lines.append({m_goodsByCode.value(values.at(GoodsCode)), int(qty), price, double(Cents(amount)) / 100});
}

QString TOrderImportSpec::Write(const std::function<void(qint64, qint64)> &progress)
{
    const qint64 shopId = ShopId();
    qint64 added = 0, lines = 0, known = 0, closed = 0;
    for (qsizetype i = 0; i < m_orderOrder.size(); ++i) {
        if (i % 200 == 0)
            progress(i, m_orderOrder.size());
        const QString &tid = m_orderOrder.at(i);
        const TOrder &order = m_orders[tid];
        // Orders the platform closed or cancelled are not work to do.
        const QString status = order.Values.at(Status);
        // The match is on part of the text, so "交易关闭" and "TRADE_CLOSED" both count; a blank
        // status lets the order through.
        if (status.contains(QStringLiteral("关闭")) || status.contains(QStringLiteral("取消"))
            || status.contains(QStringLiteral("CLOSED"), Qt::CaseInsensitive)) {
            ++closed;
            continue;
        }
        // The lookup is per shop, so the same number in another shop does not block the import. An
        // order already there counts as known whatever its status.
        if (!OpenParamQuery(QStringLiteral("select TradeID from G_TradeList where UserID = ? and ShopID = ? and Tid = ?"),
                            {SessionUserID(), shopId, tid})->IsEmpty()) {
            ++known;
            continue;
        }
        // The payment is the sum of the line amounts, each rounded first, so it equals the total
        // of the stored items: 0.10 and 0.20 add up as 10 + 20 cents to "0.30".
        qint64 paymentCents = 0;
        for (const TLine &line : order.Lines)
            paymentCents += Cents(line.Amount);
        // Blank columns are stored as null instead of an empty string.
        const auto text = [&](int field) { return order.Values.at(field).isEmpty() ? QVariant() : QVariant(order.Values.at(field)); };
        auto inserted = OpenParamQuery(
            QStringLiteral("insert into G_TradeList (UserID, ShopID, Tid, BuyerNick, ReceiverName, ReceiverAddress, ReceiverPhone, Status, "
                           "Payment, PostTime, RecFlag, ChangedBy) values (?, ?, ?, ?, ?, ?, ?, '待审核', ?, ?, 1, ?) returning TradeID"),
            {SessionUserID(), shopId, tid, text(Buyer), text(Receiver), text(Address), text(Phone), Money(paymentCents),
             order.PostTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), SessionOperatorName()});
        // The items need the new order's id, so the order has to be inserted first.
        const qint64 tradeId = inserted->FieldAsInteger(QStringLiteral("TradeID"));
        QStringList rows;
        QVariantList params;
        for (const TLine &line : order.Lines) {
            rows.append(QStringLiteral("(?, ?, ?, ?, ?, ?)"));
            // Six values per line, in the column order of the statement below: three lines make
            // three groups and 18 parameters. AddRow gives each order at least one line, so the
            // list of groups is not empty.
            params << SessionUserID() << tradeId << line.GoodsId << line.Qty << Money(Cents(line.Price)) << Money(Cents(line.Amount));
        }
        ExecParamStatement(QStringLiteral("insert into G_TradeItem (UserID, TradeID, GoodsID, Qty, Price, Amount) values ") + rows.join(u','),
                           params);
        ++added;
        lines += order.Lines.size();
    }
    // The loop reports at every 200th order, so this call brings the progress to the end.
    progress(m_orderOrder.size(), m_orderOrder.size());
    // Three new orders with four lines, one known and one closed give all three parts of the text.
    // With nothing new but some known, the first wording replaces a bare "0".
    QString summary = added == 0 && known > 0 ? QStringLiteral("文件中的 %1 单都已导入过，未新增订单").arg(known)
                                              : QStringLiteral("已导入 %1 单（%2 行商品）").arg(added).arg(lines);
    if (added > 0 && known > 0)
        summary += QStringLiteral("，%1 单已存在未重复导入").arg(known);
    if (closed > 0)
        summary += QStringLiteral("，跳过平台已关闭或取消的 %1 单").arg(closed);
    return summary;
}
