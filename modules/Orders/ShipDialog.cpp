/*
 * Collects a carrier and one tracking number per order, and closes with OK only when they are
 * complete. The constructor builds either m_trackingNo, for a single order, or the m_tracking
 * table, leaving the other pointer null; TrackingNumbers and accept choose their path by testing
 * m_trackingNo. Nothing is written to the server here: the entries are handed out through Carrier
 * and TrackingNumbers.
 */
#include "ShipDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QStringList kCarriers { QStringLiteral("顺丰速运"), QStringLiteral("中通快递"), QStringLiteral("圆通速递"),
    QStringLiteral("韵达快递"), QStringLiteral("申通快递"), QStringLiteral("京东物流"), QStringLiteral("EMS") };
constexpr int kTrackingLength = 50; // G_TradeList.TrackingNo

} // namespace

TdlgShipOrders::TdlgShipOrders(const QStringList &tids, QWidget *parent)
    : QDialog(parent)
    , m_tids(tids)
    , m_carrier(new QComboBox(this))
    , m_message(new QLabel(this))
{
    setObjectName(QStringLiteral("TdlgShipOrders"));
    setWindowTitle(QStringLiteral("发货"));
    m_carrier->setObjectName(QStringLiteral("cbCarrier"));
    m_carrier->setEditable(true);
    m_carrier->addItems(kCarriers);
    // addItems selects the first carrier in an empty box; clearing the index makes the user
    // choose, as accept refuses an empty carrier.
    m_carrier->setCurrentIndex(-1);
    m_carrier->lineEdit()->setMaxLength(50);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setStyleSheet(QStringLiteral("color: #b00000"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("快递公司"), m_carrier);
    auto *layout = new QVBoxLayout(this);
    if (tids.size() == 1) {
        m_trackingNo = new QLineEdit(this);
        m_trackingNo->setObjectName(QStringLiteral("edtTrackingNo"));
        m_trackingNo->setMaxLength(kTrackingLength);
        // Row 0 puts the order number above the carrier row added earlier.
        form->insertRow(0, QStringLiteral("订单号"), new QLabel(tids.constFirst(), this));
        form->addRow(QStringLiteral("运单号"), m_trackingNo);
        layout->addLayout(form);
    } else {
        m_tracking = new QTableWidget(int(tids.size()), 2, this);
        m_tracking->setObjectName(QStringLiteral("tblTracking"));
        m_tracking->setHorizontalHeaderLabels({ QStringLiteral("订单号"), QStringLiteral("运单号") });
        m_tracking->horizontalHeader()->setStretchLastSection(true);
        m_tracking->verticalHeader()->setDefaultSectionSize(22);
        for (int row = 0; row < tids.size(); ++row) {
            auto *tid = new QTableWidgetItem(tids.at(row));
            tid->setFlags(tid->flags() & ~Qt::ItemIsEditable);
            m_tracking->setItem(row, 0, tid);
            // Column 0 is locked, while this item keeps its default flags so that the number can
            // be typed.
            m_tracking->setItem(row, 1, new QTableWidgetItem);
        }
        m_tracking->resizeColumnToContents(0);
        layout->addLayout(form);
        layout->addWidget(new QLabel(QStringLiteral("共 %1 单，请逐单填写运单号").arg(tids.size()), this));
        layout->addWidget(m_tracking, 1);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_message);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TdlgShipOrders::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TdlgShipOrders::reject);
}

QString TdlgShipOrders::Carrier() const
{
    return m_carrier->currentText().trimmed();
}

// Row i belongs to m_tids.at(i), and blank cells are kept as empty strings, so the positions do
// not shift and accept can name the order concerned.
QStringList TdlgShipOrders::TrackingNumbers() const
{
    if (m_trackingNo)
        return { m_trackingNo->text().trimmed() };
    QStringList numbers;
    for (int row = 0; row < m_tracking->rowCount(); ++row) {
        const QTableWidgetItem *item = m_tracking->item(row, 1);
        numbers.append(item ? item->text().trimmed() : QString());
    }
    return numbers;
}

void TdlgShipOrders::accept()
{
    if (Carrier().isEmpty()) {
        m_message->setText(QStringLiteral("请选择或填写快递公司"));
        m_carrier->setFocus();
        return;
    }
    const QStringList numbers = TrackingNumbers();
    for (int i = 0; i < numbers.size(); ++i) {
        // The length test matters for the table, whose cells have no such limit while typing; the
        // single field already stops at kTrackingLength. A 50-character number passes, one of 51
        // is refused.
        if (!numbers.at(i).isEmpty() && numbers.at(i).size() <= kTrackingLength)
            continue;
        if (m_trackingNo) {
            m_message->setText(QStringLiteral("请填写运单号"));
            m_trackingNo->setFocus();
        } else {
            m_message->setText(numbers.at(i).isEmpty() ? QStringLiteral("请填写订单 %1 的运单号").arg(m_tids.at(i))
                                                       : QStringLiteral("订单 %1 的运单号过长").arg(m_tids.at(i)));
            // Moves to the first row refused; the loop stops there, so later gaps show up on the
            // next OK.
            m_tracking->setCurrentCell(i, 1);
            m_tracking->setFocus();
        }
        return;
    }
    QDialog::accept();
}
