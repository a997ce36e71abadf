/*
 * Shows one order in its own window: header fields, item lines and status history, read from the
 * server. Show is the entry point; it looks the order up in OpenWindows, creates and loads a
 * window if there is none, and brings it to the front. Reload runs the three queries and fills the
 * widgets. A window stays current through TOrderNotifier: a visible one reloads at once, a hidden
 * one sets m_stale and showEvent reloads it later. The destructor removes the window's entry from
 * OpenWindows.
 */
#include "TradeDetailWindow.h"

#include "ModuleCommon.h"
#include "OrderFlow.h"
#include "OrderNotifier.h"
#include "ShellException.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The header: a field or two of the order per row (reviewer and time share one).
struct THeaderField
{
    const char *Name; ///< objectName of the value label: "lbl" + Name
    QString Caption;
    QStringList Fields; ///< columns of the header query, joined by a space
    bool Money = false;
};

// The order of the entries matters: the constructor appends one label per entry to m_values, and
// ShowHeader pairs entry i with label i. A new entry also needs its columns in the query in
// Reload.
const QVector<THeaderField> &HeaderFields()
{
    static const QVector<THeaderField> fields {
        { "Tid", QStringLiteral("订单号"), { QStringLiteral("Tid") } },
        { "ShopName", QStringLiteral("店铺"), { QStringLiteral("ShopName") } },
        { "BuyerNick", QStringLiteral("买家"), { QStringLiteral("BuyerNick") } },
        { "ReceiverName", QStringLiteral("收货人"), { QStringLiteral("ReceiverName") } },
        { "ReceiverAddress", QStringLiteral("收货地址"), { QStringLiteral("ReceiverAddress") } },
        { "Status", QStringLiteral("状态"), { QStringLiteral("Status") } },
        { "StatusNote", QStringLiteral("备注"), { QStringLiteral("StatusNote") } },
        { "Payment", QStringLiteral("实付金额"), { QStringLiteral("Payment") }, true },
        { "Refund", QStringLiteral("已退款"), { QStringLiteral("Refund") }, true },
        { "PostTime", QStringLiteral("下单时间"), { QStringLiteral("PostTime") } },
        { "Reviewed", QStringLiteral("审核"), { QStringLiteral("ReviewedBy"), QStringLiteral("ReviewedAt") } },
        { "Carrier", QStringLiteral("快递公司"), { QStringLiteral("Carrier") } },
        { "TrackingNo", QStringLiteral("运单号"), { QStringLiteral("TrackingNo") } },
        { "ShippedAt", QStringLiteral("发货时间"), { QStringLiteral("ShippedAt") } },
    };
    return fields;
}

// The windows open, one per order.
QHash<qint64, QPointer<TfrmTradeDetail>> &OpenWindows()
{
    // QPointer turns null by itself when its window is destroyed, so a leftover entry is
    // recognised and replaced by Show, not dereferenced.
    static QHash<qint64, QPointer<TfrmTradeDetail>> windows;
    return windows;
}

// Moments as text, so that both back ends show them alike.
std::unique_ptr<TDataSet> WithMomentsAsText(const TDataSet &rows)
{
    // Works on a copy because rows is const; only QDateTime values change, and a moment that
    // already arrives as text passes through.
    QVector<TDataSet::Row> copy = rows.AllRows();
    for (TDataSet::Row &row : copy)
        for (QVariant &value : row)
            if (value.typeId() == QMetaType::QDateTime)
                value = MomentText(value);
    return std::make_unique<TDataSet>(rows.FieldNames(), copy);
}

} // namespace

TfrmTradeDetail *TfrmTradeDetail::Show(qint64 tradeId, QWidget *from)
{
    // operator[] adds a null entry for an unknown order, and the reference lets the assignment
    // below store the new window right in the hash.
    QPointer<TfrmTradeDetail> &window = OpenWindows()[tradeId];
    if (!window) {
        // Parented to the caller's top-level window, the detail window is destroyed with it;
        // without a caller it has no parent and lives until it is closed.
        window = new TfrmTradeDetail(tradeId, from ? from->window() : nullptr);
        // Loaded here only on creation; an existing window relies on the notifier for its updates.
        window->Reload();
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

TfrmTradeDetail::TfrmTradeDetail(qint64 tradeId, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_tradeId(tradeId)
    , m_header(new QWidget(this))
    , m_message(new QLabel(this))
    , m_lines(new TDataGrid({ { QStringLiteral("GoodsCode"), QStringLiteral("商品编码") },
                                { QStringLiteral("GoodsName"), QStringLiteral("商品名称") },
                                { QStringLiteral("Qty"), QStringLiteral("数量") },
                                { QStringLiteral("Price"), QStringLiteral("单价"), false, 2 },
                                { QStringLiteral("Amount"), QStringLiteral("金额"), false, 2 },
                                { QStringLiteral("ReturnedQty"), QStringLiteral("已退") } },
          this))
    , m_history(new TDataGrid({ { QStringLiteral("LogTime"), QStringLiteral("时间") },
                                  { QStringLiteral("FromStatus"), QStringLiteral("原状态") },
                                  { QStringLiteral("ToStatus"), QStringLiteral("新状态") },
                                  { QStringLiteral("Operator"), QStringLiteral("操作员") },
                                  { QStringLiteral("Note"), QStringLiteral("说明") } },
          this))
{
    setObjectName(QStringLiteral("TfrmTradeDetail"));
    // Closing destroys the window, so the destructor frees its entry and the next Show reads the
    // order afresh.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("订单详情"));
    m_lines->setObjectName(QStringLiteral("gridLines"));
    m_history->setObjectName(QStringLiteral("gridHistory"));
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setStyleSheet(QStringLiteral("color: #b00000"));
    m_message->hide();

    auto *header = new QFormLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    for (const THeaderField &field : HeaderFields()) {
        auto *value = new QLabel(m_header);
        value->setObjectName(QStringLiteral("lbl") + QLatin1String(field.Name));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        header->addRow(field.Caption, value);
        m_values.append(value);
    }
    auto *lines = new QGroupBox(QStringLiteral("商品明细"), this);
    (new QVBoxLayout(lines))->addWidget(m_lines);
    auto *history = new QGroupBox(QStringLiteral("处理记录"), this);
    (new QVBoxLayout(history))->addWidget(m_history);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_header);
    layout->addWidget(m_message);
    layout->addWidget(lines, 1);
    layout->addWidget(history, 1);
    resize(720, 640);

    // The lambda leaves out the signal's second argument, so the window reloads whoever announced
    // the change. Passing this as context ends the connection with the window.
    connect(&TOrderNotifier::Instance(), &TOrderNotifier::OrdersChanged, this, [this](const QList<qint64> &tradeIds) {
        if (!tradeIds.contains(m_tradeId))
            return;
        if (isVisible())
            Reload();
        else
            m_stale = true;
    });
}

// Erases the entry only if it is null or still points here, so the entry of another window for the
// same order would survive. find is used because operator[] would add an entry.
TfrmTradeDetail::~TfrmTradeDetail()
{
    auto found = OpenWindows().find(m_tradeId);
    if (found != OpenWindows().end() && (found->isNull() || found->data() == this))
        OpenWindows().erase(found);
}

void TfrmTradeDetail::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Catches up on changes announced while the window was hidden; several of them cost one read.
    if (m_stale)
        Reload();
}

bool TfrmTradeDetail::Reload()
{
    m_stale = false;
    try {
        const QVariantList key { m_tradeId, SessionUserID() };
        auto order = OpenParamQuery(
            QStringLiteral(
                "select t.Tid, s.ShopName, t.BuyerNick, t.ReceiverName, t.ReceiverAddress, t.Status, t.StatusNote, "
                "t.Payment, t.Refund, t.PostTime, t.ReviewedBy, t.ReviewedAt, t.Carrier, t.TrackingNo, t.ShippedAt "
                "from G_TradeList t left join G_CfgShopList s on s.ShopID = t.ShopID and s.UserID = t.UserID "
                "where t.TradeID = ? and t.UserID = ?"),
            key);
        if (order->IsEmpty())
            throw ShellException(QStringLiteral("订单不存在"));
        auto lines
            = OpenParamQuery(QStringLiteral("select g.GoodsCode, g.GoodsName, i.Qty, i.Price, i.Amount, i.ReturnedQty "
                                            "from G_TradeItem i "
                                            "left join G_Goods g on g.GoodsID = i.GoodsID and g.UserID = i.UserID "
                                            "where i.TradeID = ? and i.UserID = ? order by i.TradeItemID"),
                key);
        // TradeLogID decides between entries with the same LogTime, so the history keeps a stable
        // order.
        auto history
            = OpenParamQuery(QStringLiteral("select LogTime, FromStatus, ToStatus, Operator, Note from G_TradeLog "
                                            "where TradeID = ? and UserID = ? order by LogTime, TradeLogID"),
                key);
        // The widgets are touched only after all three queries succeeded; a query that fails
        // leaves the earlier contents on screen and just adds the message.
        ShowHeader(*order);
        m_lines->SetRows(*lines);
        m_history->SetRows(*WithMomentsAsText(*history));
        m_message->hide();
        return true;
    } catch (...) {
        m_message->setText(ExceptionMessage(std::current_exception()));
        m_message->show();
        return false;
    }
}

void TfrmTradeDetail::ShowHeader(const TDataSet &order)
{
    for (int i = 0; i < HeaderFields().size(); ++i) {
        const THeaderField &field = HeaderFields().at(i);
        QStringList parts;
        for (const QString &column : field.Fields) {
            const QVariant value = order.FieldValue(column);
            if (value.isNull())
                continue;
            // Money gets two decimals, so 12.5 shows as 12.50. Null columns are skipped: with
            // ReviewedBy set and ReviewedAt null the label has just the reviewer, and with both
            // null it is empty.
            parts.append(field.Money ? QString::number(value.toDouble(), 'f', 2) : MomentText(value));
        }
        m_values.at(i)->setText(parts.join(u' '));
    }
    setWindowTitle(QStringLiteral("订单详情 %1").arg(order.FieldAsString(QStringLiteral("Tid"))));
}
