/*
 * Shows one user's orders page by page and moves the chosen ones from status to status. The date
 * bar and the status box feed Query, which the paging bar is given for its reads; rows then go to
 * the grid and totals to the label. An action gathers its orders with ChosenOrders, asks the
 * operator for what it needs and hands RunEach one guarded update per order. Changes are announced
 * through TOrderNotifier, whose signal also comes back to this list, so the actions do no reload
 * of their own.
 */
#include "TradeListForm.h"
#include "OrderImport.h"

#include "CancelDialog.h"
#include "ModuleCommon.h"
#include "OrderNotifier.h"
#include "ReturnDialog.h"
#include "ShipDialog.h"
#include "TradeDetailWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

#include <algorithm>

namespace {

// Query recognises this entry by its text, so it must differ from every status in the box.
const QString kAllStatuses = QStringLiteral("全部");

// The filter is fixed text; every value is a parameter. The status condition is left out for all
// statuses, so that each case has a plain condition its index answers.
const QString kFilter = QStringLiteral("t.UserID = ? and t.RecFlag = 1");
// The end is exclusive: an order posted exactly at the second bound belongs to the next range, so
// adjoining ranges neither overlap nor leave a gap.
const QString kDateCondition = QStringLiteral(" and t.PostTime >= ? and t.PostTime < ?");
// The left join keeps an order whose shop is not in the list; its ShopName is then null.
// kCountFrom leaves the join out, so count and rows agree only while a shop has at most one row
// per user.
const QString kFrom = QStringLiteral("G_TradeList t left join G_CfgShopList s on s.ShopID = t.ShopID and s.UserID = t.UserID");
// The shop's name is only shown: counting and skipping rows need no join.
const QString kCountFrom = QStringLiteral("G_TradeList t");
// Appended last, so its value must also be the last parameter.
const QString kStatusCondition = QStringLiteral(" and t.Status = ?");

// Each order changes in one statement, guarded by the status it was shown in: a row it leaves
// unchanged was moved on by someone else meanwhile.
const QString kReviewSql = QStringLiteral("update G_TradeList set Status = ?, ChangedBy = ?, StatusNote = null "
                                          "where TradeID = ? and UserID = ? and Status = ? and RecFlag = 1");
// Placeholders are filled by position: new status, carrier, tracking number, operator, then order,
// user and the status expected before the change.
const QString kShipSql = QStringLiteral("update G_TradeList set Status = ?, Carrier = ?, TrackingNo = ?, ChangedBy = ?, "
                                        "StatusNote = null where TradeID = ? and UserID = ? and Status = ? and RecFlag = 1");
// Same text as kReviewSql; the direction lies in the bound values, here from shipped back to
// reviewed.
const QString kUndoShipSql = QStringLiteral("update G_TradeList set Status = ?, ChangedBy = ?, StatusNote = null "
                                            "where TradeID = ? and UserID = ? and Status = ? and RecFlag = 1");
// The reason goes into StatusNote, which the other statements clear. Two status placeholders let
// an order be cancelled from either starting status.
const QString kCancelSql = QStringLiteral("update G_TradeList set Status = ?, ChangedBy = ?, StatusNote = ? "
                                          "where TradeID = ? and UserID = ? and Status in (?, ?) and RecFlag = 1");

// What a button looks like for an action; the slot it calls is chosen in AddActionButton.
struct TActionButton
{
    TOrderAction Action;
    QString Caption;
    QString ObjectName;   ///< the queue's own step is btnStep
};

// The order of this table is the order of the buttons, whatever the order of the list's actions:
// {Cancel, Review} still puts Review first.
const QVector<TActionButton> &ActionButtons()
{
    // Built at the first call and kept, so the iterators AddActionButton takes from two separate
    // calls belong to the same vector.
    static const QVector<TActionButton> buttons{
        {TOrderAction::Review, QStringLiteral("审核通过"), QStringLiteral("btnStep")},
        {TOrderAction::Ship, QStringLiteral("发货"), QStringLiteral("btnStep")},
        {TOrderAction::Return, QStringLiteral("登记退货"), QStringLiteral("btnStep")},
        {TOrderAction::UndoShip, QStringLiteral("撤销发货"), QStringLiteral("btnUndoShip")},
        {TOrderAction::Cancel, QStringLiteral("取消订单"), QStringLiteral("btnCancelOrder")},
        {TOrderAction::Import, QStringLiteral("导入订单"), QStringLiteral("btnImportOrders")},
    };
    return buttons;
}

// True when at least one of the wanted actions is offered; an empty wanted list gives false.
bool Offers(const QVector<TOrderAction> &actions, std::initializer_list<TOrderAction> any)
{
    return std::any_of(any.begin(), any.end(), [&](TOrderAction action) { return actions.contains(action); });
}

} // namespace

// The order of steps matters: the status is set before the buttons are added, because the undo
// button reads it, and all signals are connected before the first Reload, so that its rows and
// totals reach the grid and the label.
TfrmTradeList::TfrmTradeList(const QString &defaultStatus, QVector<TOrderAction> actions, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)), m_filter(new TDateRangeBar(30, this)), m_status(new QComboBox(this)),
      m_grid(new TDataGrid({{QStringLiteral("Tid"), QStringLiteral("订单号")},
                            {QStringLiteral("ShopName"), QStringLiteral("店铺")},
                            {QStringLiteral("BuyerNick"), QStringLiteral("买家")},
                            {QStringLiteral("ReceiverName"), QStringLiteral("收货人")},
                            {QStringLiteral("ReceiverAddress"), QStringLiteral("收货地址")},
                            {QStringLiteral("Status"), QStringLiteral("状态")},
                            {QStringLiteral("Payment"), QStringLiteral("金额"), false, 2},
                            {.Field = QStringLiteral("PostTime"), .Caption = QStringLiteral("下单时间"), .IsDate = true}},
                           this)),
      m_total(new QLabel(this)), m_paging(new TPagingBar(TPagingBar::TLabel::PageOnly, [this] { return Query(); }, this))
{
    setObjectName(QStringLiteral("TfrmTradeList"));
    m_grid->SetEmptyText(QStringLiteral("没有符合条件的订单 — 调整日期或状态"));
    m_status->setObjectName(QStringLiteral("cbStatus"));
    m_total->setObjectName(QStringLiteral("lblTotal"));
    m_status->addItems({kAllStatuses, OrderStatus::Waiting, OrderStatus::Reviewed, OrderStatus::Shipped,
                        OrderStatus::Returned, OrderStatus::Cancelled});
    // Without a default the box stays on its first entry, all statuses. A text that is not among
    // the entries changes nothing either, as the box is not editable.
    if (!defaultStatus.isEmpty())
        m_status->setCurrentText(defaultStatus);
    m_filter->AddField(QStringLiteral("状态"), m_status);
    // A work queue shows every order still waiting, however old.
    if (Offers(m_actions, {TOrderAction::Review, TOrderAction::Ship, TOrderAction::Return}))
        m_filter->OfferAllDates(true);
    // Return is missing here because it takes a single order. A list that offers it beside one of
    // these actions still allows several rows, which is why RegisterReturn counts them itself.
    if (Offers(m_actions, {TOrderAction::Review, TOrderAction::Ship, TOrderAction::UndoShip, TOrderAction::Cancel}))
        m_grid->View()->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_total, 1);
    for (const TActionButton &button : ActionButtons())
        if (m_actions.contains(button.Action))
            AddActionButton(button.Action, bottom);
    // Print, PDF and export take the whole filter, with its totals in the title.
    m_paging->SetTotalsText([](qint64 orders, const TDataSet &totals) {
        // A sum over no orders is null in SQL and becomes 0.00 here. Three orders worth 1234.5
        // give "共 3 单，金额 1234.50 元".
        const double amount = totals.IsEmpty() ? 0.0 : totals.FieldValue(QStringLiteral("Amount")).toDouble();
        return QStringLiteral("共 %1 单，金额 %2 元").arg(orders).arg(amount, 0, 'f', 2);
    });
    AddPrintButtons(this, m_grid, m_paging, bottom);
    AddExportButton(this, m_grid, m_paging, bottom);
    bottom->addWidget(m_paging);
    LayOutListWindow(this, m_filter, m_grid, bottom);

    connect(m_filter, &TDateRangeBar::QueryRequested, m_paging, &TPagingBar::Requery);
    connect(m_paging, &TPagingBar::RowsRead, m_grid, &TDataGrid::SetRows);
    // Replaces the previous sum while the new one is pending, so that an old amount does not stand
    // beside new rows.
    connect(m_paging, &TPagingBar::TotalsPending, this, [this] { m_total->setText(QStringLiteral("合计：计算中…")); });
    connect(m_paging, &TPagingBar::TotalsRead, this, [this](const TDataSet &totals) {
        const double amount = totals.IsEmpty() ? 0.0 : totals.FieldValue(QStringLiteral("Amount")).toDouble();
        m_total->setText(QStringLiteral("合计：%1 单，金额 %2 元").arg(m_paging->Total()).arg(amount, 0, 'f', 2));
    });
    connect(m_grid, &TDataGrid::RowActivated, this, &TfrmTradeList::OpenDetail);
    // A list out of sight reads its rows when it is shown again, not for every change meanwhile.
    connect(&TOrderNotifier::Instance(), &TOrderNotifier::OrdersChanged, this,
            [this](const QList<qint64> &, const QObject *from) {
                // A change this list announced itself is read at once even when it is hidden; only
                // changes from elsewhere wait for showEvent.
                if (from == this || isVisible())
                    Reload();
                else
                    m_stale = true;
            });
    // The first read happens before the window is shown. It leaves m_stale false, so the first
    // showEvent does not read again.
    Reload();
}

void TfrmTradeList::AddActionButton(TOrderAction action, QLayout *row)
{
    // The result is used unchecked: the action must be in ActionButtons, which holds for the
    // constructor, as it takes the actions from that table.
    const auto found = std::find_if(ActionButtons().begin(), ActionButtons().end(),
                                    [action](const TActionButton &button) { return button.Action == action; });
    auto *button = new QPushButton(found->Caption, this);
    button->setObjectName(found->ObjectName);
    row->addWidget(button);
    switch (action) {
    case TOrderAction::Review: connect(button, &QPushButton::clicked, this, &TfrmTradeList::Review); break;
    case TOrderAction::Ship: connect(button, &QPushButton::clicked, this, &TfrmTradeList::Ship); break;
    case TOrderAction::Return: connect(button, &QPushButton::clicked, this, &TfrmTradeList::RegisterReturn); break;
    case TOrderAction::Cancel: connect(button, &QPushButton::clicked, this, &TfrmTradeList::Cancel); break;
    case TOrderAction::Import: connect(button, &QPushButton::clicked, this, &TfrmTradeList::ImportOrders); break;
    case TOrderAction::UndoShip:
        connect(button, &QPushButton::clicked, this, &TfrmTradeList::UndoShip);
        // Shipping is undone from the shipped orders, which the status filter brings up.
        m_undoShip = button;
        // The default status was set before this connection existed, so the first visibility has
        // to be set by hand.
        m_undoShip->setVisible(m_status->currentText() == OrderStatus::Shipped);
        connect(m_status, &QComboBox::currentTextChanged, m_undoShip,
                [this](const QString &status) { m_undoShip->setVisible(status == OrderStatus::Shipped); });
        break;
    }
}

// Builds the condition and its parameters side by side; each appended condition must add its
// values in the same step, since placeholders are matched by position. With a date range and one
// status there are four parameters: user, start, end, status. With all dates and all statuses only
// the user remains.
TPagedQuery TfrmTradeList::Query() const
{
    const bool allStatuses = m_status->currentText() == kAllStatuses;
    const bool allDates = m_filter->AllDates();
    QString filter = kFilter;
    QVariantList params{SessionUserID()};
    if (!allDates) {
        filter += kDateCondition;
        params << m_filter->FromText() << m_filter->ToExclusiveText();
    }
    if (!allStatuses) {
        filter += kStatusCondition;
        params << m_status->currentText();
    }
    // TradeID is read although no column shows it: ChosenOrders and OpenDetail fetch it by name.
    // As second sort key it separates orders posted at the same moment, so that page boundaries
    // stay definite.
    return {.Columns = QStringLiteral("t.TradeID, t.Tid, s.ShopName, t.BuyerNick, t.ReceiverName, t.ReceiverAddress, "
                                      "t.Status, t.Payment, t.PostTime"),
            .From = kFrom,
            .Filter = filter,
            .Params = params,
            .OrderKeys = {QStringLiteral("t.PostTime"), QStringLiteral("t.TradeID")},
            .ExtraTotals = QStringLiteral("sum(t.Payment) as Amount"),
            .CountFrom = kCountFrom,
            .FilterText = m_filter->FilterText()};
}

// The mark is cleared before the read and whatever its outcome, so a refused read is not repeated
// merely because the window is shown again.
bool TfrmTradeList::Reload()
{
    m_stale = false;
    return m_paging->Reload();
}

void TfrmTradeList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_stale)
        Reload();
}

// Splits the chosen rows by status and appends the unsuitable ones to leftOut, which the batch
// actions pass on to RunEach for the final summary. With two waiting orders and one shipped order
// chosen for review, two are returned and one is left out with its status as the reason. If none
// suits, the message appears here and callers just return.
QVector<TfrmTradeList::TChosenOrder> TfrmTradeList::ChosenOrders(const QStringList &statuses, QVector<TOrderResult> &leftOut)
{
    // Only orders the operator chose: the view's own focus row is no choice.
    QVector<TChosenOrder> orders;
    const TDataSetModel *rows = m_grid->Model();
    for (const int row : m_grid->ChosenRows()) {
        // This is the status the grid last read, which may be behind the server; the status guard
        // in each statement decides in the end.
        const TChosenOrder order{rows->RowValue(row, QStringLiteral("TradeID")).toLongLong(),
                                 rows->RowValue(row, QStringLiteral("Tid")).toString(),
                                 rows->RowValue(row, QStringLiteral("Status")).toString()};
        if (statuses.contains(order.Status))
            orders.append(order);
        else
            leftOut.append({order.Tid, QStringLiteral("订单状态为“%1”").arg(order.Status)});
    }
    // The joiner closes one quotation and opens the next, while the outer marks come from the
    // text: two statuses read “待审核”或“已审核”.
    if (orders.isEmpty())
        QMessageBox::information(this, QStringLiteral("提示"),
                                 QStringLiteral("请选择一张“%1”状态的订单").arg(statuses.join(QStringLiteral("”或“"))));
    return orders;
}

// Runs without a question. The expected status is bound last, so an order no longer waiting is
// left unchanged and reported by RunEach.
void TfrmTradeList::Review()
{
    QVector<TOrderResult> results;
    const QVector<TChosenOrder> orders = ChosenOrders({OrderStatus::Waiting}, results);
    if (orders.isEmpty())
        return;
    const QString operatorName = SessionOperatorName();
    RunEach(orders, results, OrderStatus::Reviewed, [&](const TChosenOrder &order, int) {
        return ExecParamStatement(kReviewSql, {OrderStatus::Reviewed, operatorName, order.TradeID, SessionUserID(),
                                               OrderStatus::Waiting});
    });
}

// The dialog gets the order numbers in the sequence of orders, and RunEach passes the index in
// that same sequence. TrackingNumbers must therefore hold one entry per order, in that order.
void TfrmTradeList::Ship()
{
    QVector<TOrderResult> results;
    const QVector<TChosenOrder> orders = ChosenOrders({OrderStatus::Reviewed}, results);
    if (orders.isEmpty())
        return;
    QStringList tids;
    for (const TChosenOrder &order : orders)
        tids.append(order.Tid);
    TdlgShipOrders dialog(tids, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString carrier = dialog.Carrier();
    const QStringList trackingNumbers = dialog.TrackingNumbers();
    const QString operatorName = SessionOperatorName();
    RunEach(orders, results, OrderStatus::Shipped, [&](const TChosenOrder &order, int index) {
        return ExecParamStatement(kShipSql, {OrderStatus::Shipped, carrier, trackingNumbers.at(index), operatorName,
                                             order.TradeID, SessionUserID(), OrderStatus::Reviewed});
    });
}

// The verb passed to RunEach is a text of its own: the new status is Reviewed, and reporting that
// would read like a review.
void TfrmTradeList::UndoShip()
{
    QVector<TOrderResult> results;
    const QVector<TChosenOrder> orders = ChosenOrders({OrderStatus::Shipped}, results);
    if (orders.isEmpty())
        return;
    // Cancel is the default button, so pressing Enter at once leaves the orders shipped.
    if (QMessageBox::question(this, QStringLiteral("撤销发货"),
                              QStringLiteral("确定撤销这 %1 张订单的发货吗？商品将退回库存。").arg(orders.size()),
                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel)
        != QMessageBox::Ok)
        return;
    const QString operatorName = SessionOperatorName();
    RunEach(orders, results, QStringLiteral("已撤销发货"), [&](const TChosenOrder &order, int) {
        return ExecParamStatement(kUndoShipSql, {OrderStatus::Reviewed, operatorName, order.TradeID, SessionUserID(),
                                                 OrderStatus::Shipped});
    });
}

// The guard accepts both starting statuses, so an order shown as waiting and reviewed by someone
// else meanwhile is still cancelled, while one shipped meanwhile is refused.
void TfrmTradeList::Cancel()
{
    QVector<TOrderResult> results;
    const QVector<TChosenOrder> orders = ChosenOrders({OrderStatus::Waiting, OrderStatus::Reviewed}, results);
    if (orders.isEmpty())
        return;
    QStringList tids;
    for (const TChosenOrder &order : orders)
        tids.append(order.Tid);
    TdlgCancelOrders dialog(tids, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString reason = dialog.Reason();
    const QString operatorName = SessionOperatorName();
    RunEach(orders, results, OrderStatus::Cancelled, [&](const TChosenOrder &order, int) {
        return ExecParamStatement(kCancelSql, {OrderStatus::Cancelled, operatorName, reason, order.TradeID, SessionUserID(),
                                               OrderStatus::Waiting, OrderStatus::Reviewed});
    });
}

// No statement is sent from here: once the dialog is accepted, only the announcement and the
// message remain. Orders already returned are admitted too, so a return can be opened again.
void TfrmTradeList::RegisterReturn()
{
    QVector<TOrderResult> leftOut;
    const QVector<TChosenOrder> orders = ChosenOrders({OrderStatus::Shipped, OrderStatus::Returned}, leftOut);
    if (orders.isEmpty())
        return;
    // Left-out rows count as chosen: one shipped and one waiting order give a single usable order,
    // yet the operator is asked to choose just one.
    if (orders.size() > 1 || !leftOut.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("退货请一次只选择一张订单"));
        return;
    }
    TdlgReturnOrder dialog(orders.constFirst().TradeID, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    Announce({orders.constFirst().TradeID});
    ShowStatusMessage(this, QStringLiteral("已登记退货 %1，退款 %2 元").arg(dialog.Tid()).arg(dialog.Refund(), 0, 'f', 2));
}

// One failure does not stop the orders after it. The results passed in are those left out
// beforehand and end up behind the sent ones. If three are sent, the second matches no row and one
// was left out, two ids are announced and four results reported: done, failed, done, left out.
void TfrmTradeList::RunEach(const QVector<TChosenOrder> &orders, QVector<TOrderResult> results, const QString &doneVerb,
                            const TOrderStatement &statement)
{
    QList<qint64> changed;
    QVector<TOrderResult> sent;
    for (int i = 0; i < orders.size(); ++i) {
        const TChosenOrder &order = orders.at(i);
        TOrderResult result{order.Tid, {}};
        try {
            // No row changed means the guard did not match: the order has another status by now or
            // is no longer an active record.
            if (statement(order, i) > 0)
                changed.append(order.TradeID);
            else
                result.Failure = kOrderChangedMeanwhile;
        } catch (...) {
            // An empty Failure stands for success, so an exception without a text must be given a
            // general one.
            result.Failure = ExceptionMessage(std::current_exception());
            if (result.Failure.isEmpty())
                result.Failure = ShellMessages::UnknownError;
        }
        sent.append(result);
    }
    results = sent + results;   // the orders sent first, in the grid's order
    // Announcing comes before the modal warning, so the lists are told of the new state before the
    // operator has to close the box. When nothing changed, nothing is announced.
    if (!changed.isEmpty()) {
        Announce(changed);
        ShowStatusMessage(this, BatchDoneText(doneVerb, results));
    }
    const QString summary = BatchSummary(doneVerb, results);
    if (!summary.isEmpty())
        QMessageBox::warning(this, QStringLiteral("提示"), summary);
}

// Passing this as the sender lets the list recognise its own change in the OrdersChanged handler.
void TfrmTradeList::Announce(const QList<qint64> &tradeIds)
{
    TOrderNotifier::Instance().Announce(tradeIds, this);
}

// The dialog's result code is not used; a non-empty summary decides whether to announce. The id
// list is empty, which suffices for this list, as its handler ignores the ids.
void TfrmTradeList::ImportOrders()
{
    TdlgImport dialog(std::make_unique<TOrderImportSpec>(), this);
    dialog.exec();
    if (!dialog.Summary().isEmpty())
        Announce({});
}

// A null id would turn into order 0, so such a row opens nothing.
void TfrmTradeList::OpenDetail(int row)
{
    const QVariant tradeId = m_grid->Model()->RowValue(row, QStringLiteral("TradeID"));
    if (!tradeId.isNull())
        TfrmTradeDetail::Show(tradeId.toLongLong(), this);
}
