/*
 * Fills a dialog with one order's lines, takes returned quantities, a reason and a refund, and
 * writes the result to the server. The constructor builds the widgets and then calls Load, which
 * reads the order and keeps each line with its spin box in m_lines; a change in a spin box runs
 * SuggestRefund. accept checks the entries and calls Post, which works from the same m_lines.
 * Money is compared and added up in whole cents, with m_refundableCents as the upper limit for
 * both the suggestion and the check.
 */
#include "ReturnDialog.h"

#include "ModuleCommon.h"
#include "OrderFlow.h"
#include "ShellException.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The order must match the header labels set in the constructor; ColumnCount, being last, gives
// the table its number of columns.
enum Column { CodeColumn, NameColumn, QtyColumn, ReturnedColumn, ReturnNowColumn, ColumnCount };

QTableWidgetItem *ReadOnlyItem(const QString &text, bool number = false)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

TdlgReturnOrder::TdlgReturnOrder(qint64 tradeId, QWidget *parent)
    : QDialog(parent)
    , m_tradeId(tradeId)
    , m_order(new QLabel(this))
    , m_table(new QTableWidget(0, ColumnCount, this))
    , m_reason(new QLineEdit(this))
    , m_refund(new QDoubleSpinBox(this))
    , m_message(new QLabel(this))
{
    setObjectName(QStringLiteral("TdlgReturnOrder"));
    setWindowTitle(QStringLiteral("登记退货"));
    m_order->setObjectName(QStringLiteral("lblOrder"));
    m_table->setObjectName(QStringLiteral("tblLines"));
    m_table->setHorizontalHeaderLabels({ QStringLiteral("商品编码"), QStringLiteral("商品名称"), QStringLiteral("数量"),
        QStringLiteral("已退"), QStringLiteral("本次退货") });
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setDefaultSectionSize(24);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_reason->setObjectName(QStringLiteral("edtReason"));
    m_reason->setMaxLength(200); // G_TradeList.StatusNote
    m_refund->setObjectName(QStringLiteral("spnRefund"));
    m_refund->setDecimals(2);
    // Any amount can be typed: one above what may be paid back is refused with the reason, not cut.
    m_refund->setRange(0, 99999999.99);
    m_refund->setSuffix(QStringLiteral(" 元"));
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setStyleSheet(QStringLiteral("color: #b00000"));
    m_message->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("退货原因"), m_reason);
    form->addRow(QStringLiteral("退款金额"), m_refund);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_order);
    layout->addWidget(m_table, 1);
    layout->addLayout(form);
    layout->addWidget(m_message);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TdlgReturnOrder::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TdlgReturnOrder::reject);
    resize(640, 420);

    // Runs last because Load writes into the widgets built above. An exception is caught here, so
    // the dialog still opens and shows why its data is missing.
    try {
        Load();
    } catch (...) {
        m_message->setText(ExceptionMessage(std::current_exception()));
    }
}

void TdlgReturnOrder::Load()
{
    auto order = OpenParamQuery(QStringLiteral("select Tid, Status, Payment, Refund from G_TradeList "
                                               "where TradeID = ? and UserID = ? and RecFlag = 1"),
        { m_tradeId, SessionUserID() });
    if (order->IsEmpty())
        throw ShellException(QStringLiteral("订单不存在"));
    m_tid = order->FieldAsString(QStringLiteral("Tid"));
    const qint64 paymentCents = Cents(order->FieldValue(QStringLiteral("Payment")).toDouble());
    const qint64 refundedCents = Cents(order->FieldValue(QStringLiteral("Refund")).toDouble());
    // Payment 100.00 with 30.00 already refunded leaves 10000 - 3000 = 7000 cents; a refund above
    // the payment gives 0 instead of a negative limit.
    m_refundableCents = std::max<qint64>(0, paymentCents - refundedCents);
    m_order->setText(QStringLiteral("订单 %1（%2）：实付 %3 元，已退款 %4 元，最多可退 %5 元")
                         .arg(m_tid, order->FieldAsString(QStringLiteral("Status")))
                         .arg(FromCents(paymentCents), 0, 'f', 2)
                         .arg(FromCents(refundedCents), 0, 'f', 2)
                         .arg(FromCents(m_refundableCents), 0, 'f', 2));

    auto lines
        = OpenParamQuery(QStringLiteral("select i.TradeItemID, i.GoodsID, g.GoodsCode, g.GoodsName, i.Qty, i.Amount, "
                                        "i.ReturnedQty from G_TradeItem i "
                                        "left join G_Goods g on g.GoodsID = i.GoodsID and g.UserID = i.UserID "
                                        "where i.TradeID = ? and i.UserID = ? order by i.TradeItemID"),
            { m_tradeId, SessionUserID() });
    m_table->setRowCount(lines->RecordCount());
    int row = 0;
    for (lines->First(); !lines->Eof(); lines->Next(), ++row) {
        TLine line;
        line.TradeItemID = lines->FieldValue(QStringLiteral("TradeItemID"));
        line.GoodsID = lines->FieldValue(QStringLiteral("GoodsID"));
        line.Qty = lines->FieldAsInteger(QStringLiteral("Qty"));
        line.ReturnedQty = lines->FieldAsInteger(QStringLiteral("ReturnedQty"));
        line.AmountCents = Cents(lines->FieldValue(QStringLiteral("Amount")).toDouble());
        line.ReturnQty = new QSpinBox(m_table);
        line.ReturnQty->setObjectName(QStringLiteral("spnReturnQty"));
        const bool hasArticle = !line.GoodsID.isNull();
        // With Qty 5 and ReturnedQty 2 the box accepts 0 to 3; std::max keeps the upper bound from
        // going below zero.
        line.ReturnQty->setRange(0, hasArticle ? std::max(0, line.Qty - line.ReturnedQty) : 0);
        line.ReturnQty->setEnabled(hasArticle);
        if (!hasArticle)
            line.ReturnQty->setToolTip(QStringLiteral("此行没有对应的商品，不能退货入库"));
        m_table->setItem(row, CodeColumn, ReadOnlyItem(lines->FieldAsString(QStringLiteral("GoodsCode"))));
        m_table->setItem(row, NameColumn, ReadOnlyItem(lines->FieldAsString(QStringLiteral("GoodsName"))));
        m_table->setItem(row, QtyColumn, ReadOnlyItem(QString::number(line.Qty), true));
        m_table->setItem(row, ReturnedColumn, ReadOnlyItem(QString::number(line.ReturnedQty), true));
        m_table->setCellWidget(row, ReturnNowColumn, line.ReturnQty);
        connect(line.ReturnQty, &QSpinBox::valueChanged, this, &TdlgReturnOrder::SuggestRefund);
        // m_lines holds a copy of the struct, yet the copied pointer leads to the same spin box,
        // which the table owns; SuggestRefund, accept and Post therefore read the current quantity
        // from it.
        m_lines.append(line);
    }
    m_table->resizeColumnsToContents();
    SuggestRefund();
}

// Runs on every quantity change and recomputes the total from all lines, so it replaces an amount
// the user typed before.
void TdlgReturnOrder::SuggestRefund()
{
    qint64 cents = 0;
    for (const TLine &line : std::as_const(m_lines)) {
        const qint64 returning = line.ReturnQty->value();
        // Adding Qty before dividing by twice Qty does the rounding in integers: 25 cents for 2
        // pieces, 1 returned, gives (25 * 1 * 2 + 2) / 4 = 13. The Qty test prevents a division by
        // zero.
        if (returning > 0 && line.Qty > 0) // the line's share, rounded half up
            cents += (line.AmountCents * returning * 2 + line.Qty) / (2 * line.Qty);
    }
    // The shares can add up to more than is left: 1000 cents suggested against 700 refundable sets
    // 7.00.
    m_refund->setValue(FromCents(std::min(cents, m_refundableCents)));
}

double TdlgReturnOrder::Refund() const
{
    // Passes through whole cents as the check in accept does, so the amount posted equals the
    // amount compared.
    return FromCents(Cents(m_refund->value()));
}

// Each refusal returns before QDialog::accept, so the dialog stays open with the entries kept and
// the reason in m_message.
void TdlgReturnOrder::accept()
{
    const QString reason = m_reason->text().trimmed();
    if (reason.isEmpty()) {
        m_message->setText(QStringLiteral("请填写退货原因"));
        m_reason->setFocus();
        return;
    }
    // Goods without a refund and a refund without goods are both valid; only the absence of both
    // is refused.
    const bool returnsGoods
        = std::any_of(m_lines.cbegin(), m_lines.cend(), [](const TLine &line) { return line.ReturnQty->value() > 0; });
    const qint64 refundCents = Cents(m_refund->value());
    if (!returnsGoods && refundCents == 0) {
        m_message->setText(QStringLiteral("本次退货数量均为 0，退款金额也为 0，没有要登记的内容"));
        return;
    }
    // The limit itself is allowed: with 7000 cents refundable, 70.00 passes and 70.01 is refused.
    if (refundCents > m_refundableCents) {
        m_message->setText(
            QStringLiteral("退款金额不能超过可退金额 %1 元").arg(FromCents(m_refundableCents), 0, 'f', 2));
        m_refund->setFocus();
        return;
    }
    try {
        Post(reason);
    } catch (...) {
        m_message->setText(QStringLiteral("保存失败：") + ExceptionMessage(std::current_exception()));
        return;
    }
    QDialog::accept();
}

void TdlgReturnOrder::Post(const QString &reason)
{
    const QString operatorName = SessionOperatorName();
    InServerTransaction([&] {
        // Articles come back into stock line by line; the server checks each against what was shipped.
        for (const TLine &line : std::as_const(m_lines)) {
            const int returning = line.ReturnQty->value();
            if (returning == 0 || line.GoodsID.isNull())
                continue;
            ExecParamStatement(
                QStringLiteral("insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, TradeID, TradeItemID, "
                               "Operator, Reason) values (?, ?, ?, ?, ?, ?, ?, ?)"),
                { SessionUserID(), line.GoodsID, returning, QStringLiteral("退货入库"), m_tradeId, line.TradeItemID,
                    operatorName, reason });
        }
        // The refund is added to the stored total, so partial returns accumulate: 30.00 stored
        // plus 20.00 gives 50.00. Accepting Returned next to Shipped lets a further return follow
        // the first.
        const qint64 changed = ExecParamStatement(
            QStringLiteral("update G_TradeList set Status = ?, Refund = Refund + ?, ChangedBy = ?, StatusNote = ? "
                           "where TradeID = ? and UserID = ? and Status in (?, ?) and RecFlag = 1"),
            { OrderStatus::Returned, Refund(), operatorName, reason, m_tradeId, SessionUserID(), OrderStatus::Shipped,
                OrderStatus::Returned });
        // No row matches if the order left these two statuses after Load; throwing inside the
        // transaction keeps the stock moves above from standing without the status change.
        if (changed == 0)
            throw ShellException(kOrderChangedMeanwhile);
    });
}
