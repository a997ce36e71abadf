#include "TradeListForm.h"

#include "ModuleCommon.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

const QString kAllStatuses = QStringLiteral("全部");

// The filter is fixed text; every value is a parameter. The status condition is left out for all
// statuses, so that each case has a plain condition its index answers.
const QString kFilter = QStringLiteral("t.UserID = ? and t.RecFlag = 1");
const QString kDateCondition = QStringLiteral(" and t.PostTime >= ? and t.PostTime < ?");
const QString kFrom = QStringLiteral("G_TradeList t left join G_CfgShopList s on s.ShopID = t.ShopID and s.UserID = t.UserID");
// The shop's name is only shown: counting and skipping rows need no join.
const QString kCountFrom = QStringLiteral("G_TradeList t");
const QString kStatusCondition = QStringLiteral(" and t.Status = ?");

} // namespace

TfrmTradeList::TfrmTradeList(const QString &defaultStatus, TTradeStep step, QWidget *parent)
    : QWidget(parent), m_step(std::move(step)), m_filter(new TDateRangeBar(30, this)), m_status(new QComboBox(this)),
      m_grid(new TDataGrid({{QStringLiteral("Tid"), QStringLiteral("订单号")},
                            {QStringLiteral("ShopName"), QStringLiteral("店铺")},
                            {QStringLiteral("BuyerNick"), QStringLiteral("买家")},
                            {QStringLiteral("ReceiverName"), QStringLiteral("收货人")},
                            {QStringLiteral("ReceiverAddress"), QStringLiteral("收货地址")},
                            {QStringLiteral("Status"), QStringLiteral("状态")},
                            {QStringLiteral("Payment"), QStringLiteral("金额"), false, 2},
                            {QStringLiteral("PostTime"), QStringLiteral("下单时间")}},
                           this)),
      m_total(new QLabel(this)), m_paging(new TPagingBar(TPagingBar::TLabel::PageOnly, [this] { return Query(); }, this))
{
    setObjectName(QStringLiteral("TfrmTradeList"));
    m_status->setObjectName(QStringLiteral("cbStatus"));
    m_total->setObjectName(QStringLiteral("lblTotal"));
    m_status->addItems({kAllStatuses, QStringLiteral("待审核"), QStringLiteral("已审核"), QStringLiteral("已发货"),
                        QStringLiteral("已退货")});
    if (!defaultStatus.isEmpty())
        m_status->setCurrentText(defaultStatus);
    m_filter->AddField(QStringLiteral("状态"), m_status);
    // A work queue shows every order still waiting, however old.
    if (!m_step.Caption.isEmpty())
        m_filter->OfferAllDates(true);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_total, 1);
    if (!m_step.Caption.isEmpty()) {
        auto *action = new QPushButton(m_step.Caption, this);
        action->setObjectName(QStringLiteral("btnStep"));
        bottom->addWidget(action);
        connect(action, &QPushButton::clicked, this, [this] {
            if (!ApplyStepToCurrent())
                QMessageBox::information(this, QStringLiteral("提示"),
                                         QStringLiteral("请选择一张“%1”状态的订单").arg(m_step.From));
        });
    }
    AddPrintButtons(this, m_grid, bottom);
    bottom->addWidget(m_paging);
    LayOutListWindow(this, m_filter, m_grid, bottom);

    connect(m_filter, &TDateRangeBar::QueryRequested, m_paging, &TPagingBar::Requery);
    connect(m_paging, &TPagingBar::RowsRead, m_grid, &TDataGrid::SetRows);
    connect(m_paging, &TPagingBar::TotalsPending, this, [this] { m_total->setText(QStringLiteral("合计：计算中…")); });
    connect(m_paging, &TPagingBar::TotalsRead, this, [this](const TDataSet &totals) {
        const double amount = totals.IsEmpty() ? 0.0 : totals.FieldValue(QStringLiteral("Amount")).toDouble();
        m_total->setText(QStringLiteral("合计：%1 单，金额 %2 元").arg(m_paging->Total()).arg(amount, 0, 'f', 2));
    });
    Reload();
}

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
    return {.Columns = QStringLiteral("t.TradeID, t.Tid, s.ShopName, t.BuyerNick, t.ReceiverName, t.ReceiverAddress, "
                                      "t.Status, t.Payment, t.PostTime"),
            .From = kFrom,
            .Filter = filter,
            .Params = params,
            .OrderKeys = {QStringLiteral("t.PostTime"), QStringLiteral("t.TradeID")},
            .ExtraTotals = QStringLiteral("sum(t.Payment) as Amount"),
            .CountFrom = kCountFrom};
}

bool TfrmTradeList::Reload()
{
    return m_paging->Reload();
}

bool TfrmTradeList::ApplyStepToCurrent()
{
    // Only an order the operator chose: the view's own focus row is no choice.
    const int row = m_grid->ChosenRow();
    const QVariant tradeId = row < 0 ? QVariant() : m_grid->Model()->RowValue(row, QStringLiteral("TradeID"));
    if (tradeId.isNull())
        return false;
    qint64 changed = 0;
    if (!GuardedServerCall(this, [&] {
            changed = ExecParamStatement(
                QStringLiteral("update G_TradeList set Status = ? where TradeID = ? and UserID = ? and Status = ? and RecFlag = 1"),
                {m_step.To, tradeId, SessionUserID(), m_step.From});
        }))
        return true;   // the failure was shown already
    Reload();
    return changed > 0;
}
