/*
 * Collects a reason and a confirmation for cancelling a list of orders. The OK button leads to the
 * overridden accept, which closes the dialog as accepted after both checks pass; Reason then still
 * gives the trimmed text.
 */
#include "CancelDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

// Orders named in the dialog; more are counted.
constexpr int kNamedOrders = 5;

} // namespace

TdlgCancelOrders::TdlgCancelOrders(const QStringList &tids, QWidget *parent)
    : QDialog(parent)
    , m_tids(tids)
    , m_reason(new QLineEdit(this))
    , m_message(new QLabel(this))
{
    setObjectName(QStringLiteral("TdlgCancelOrders"));
    setWindowTitle(QStringLiteral("取消订单"));
    m_reason->setObjectName(QStringLiteral("edtReason"));
    m_reason->setMaxLength(200); // G_TradeList.StatusNote
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setStyleSheet(QStringLiteral("color: #b00000"));
    // With seven orders the first five are named and the suffix gives the total, 7, not the two
    // left out.
    QString named = tids.mid(0, kNamedOrders).join(QStringLiteral("、"));
    if (tids.size() > kNamedOrders)
        named += QStringLiteral(" 等 %1 单").arg(tids.size());
    auto *orders = new QLabel(named, this);
    orders->setWordWrap(true);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("订单"), orders);
    form->addRow(QStringLiteral("取消原因"), m_reason);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_message);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TdlgCancelOrders::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TdlgCancelOrders::reject);
}

QString TdlgCancelOrders::Reason() const
{
    return m_reason->text().trimmed();
}

void TdlgCancelOrders::accept()
{
    // Reason trims, so a text of spaces alone is refused as well.
    if (Reason().isEmpty()) {
        m_message->setText(QStringLiteral("请填写取消原因"));
        m_reason->setFocus();
        return;
    }
    // Cancel is the default button, so pressing Enter out of habit does not confirm. Declining
    // returns without closing, and the typed reason stays for another try.
    if (QMessageBox::question(this, QStringLiteral("取消订单"),
            QStringLiteral("确定取消这 %1 张订单吗？").arg(m_tids.size()), QMessageBox::Ok | QMessageBox::Cancel,
            QMessageBox::Cancel)
        != QMessageBox::Ok)
        return;
    QDialog::accept();
}
