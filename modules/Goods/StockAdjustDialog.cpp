/*
 * Lets the operator choose an article from the list or by scan, enter a quantity and post it as
 * one row in G_StockMove. Each list item carries a pair of GoodsID and Stock, read once when the
 * dialog is built; the stock display, the scan and the posting all work from that pair. A quantity
 * of kNoQuantity means that nothing was entered, and has to be ruled out before the value is used
 * in a calculation.
 */
#include "StockAdjustDialog.h"

#include "ArticleScan.h"
#include "ModuleCommon.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QVBoxLayout>

// Builds the form, connects the signals and then fills the list. A failed read does not stop the
// dialog from opening: the error is shown, and accept refuses as long as no article can be chosen.
TdlgStockAdjust::TdlgStockAdjust(Kind kind, QWidget *parent)
    : QDialog(parent), m_kind(kind), m_goods(new QComboBox(this)), m_stock(new QLabel(this)), m_quantity(new QSpinBox(this)),
      m_reason(new QLineEdit(this)), m_scan(new QLineEdit(this)), m_message(new QLabel(this))
{
    setObjectName(QStringLiteral("TdlgStockAdjust"));
    setWindowTitle(kind == Kind::Count ? QStringLiteral("盘点") : QStringLiteral("报损"));
    m_goods->setObjectName(QStringLiteral("cbGoods"));
    m_quantity->setObjectName(QStringLiteral("spnQuantity"));
    // Nothing is chosen at first: Enter alone must not post a count of 0 onto the first article.
    m_quantity->setRange(kNoQuantity, 1000000);
    // Qt shows this text in place of the minimum value, here kNoQuantity, so the field looks
    // empty. It is a space because an empty special text would switch the feature off and show -1.
    m_quantity->setSpecialValueText(QStringLiteral(" "));
    m_quantity->setValue(kNoQuantity);
    m_reason->setObjectName(QStringLiteral("edtReason"));
    m_reason->setMaxLength(200);
    m_reason->setPlaceholderText(kind == Kind::Count ? QStringLiteral("可不填") : QStringLiteral("如：破损、过期"));
    m_message->setStyleSheet(QStringLiteral("color: #b00000"));
    auto *form = new QFormLayout;
    m_scan->setObjectName(QStringLiteral("edtScan"));
    m_scan->setPlaceholderText(QStringLiteral("扫描条码：每扫一次数量加一"));
    form->addRow(QStringLiteral("扫码"), m_scan);
    form->addRow(QStringLiteral("商品"), m_goods);
    form->addRow(QStringLiteral("当前库存"), m_stock);
    form->addRow(kind == Kind::Count ? QStringLiteral("盘点数量") : QStringLiteral("报损数量"), m_quantity);
    form->addRow(QStringLiteral("原因"), m_reason);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_message);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TdlgStockAdjust::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TdlgStockAdjust::reject);
    connect(m_goods, &QComboBox::currentIndexChanged, this, &TdlgStockAdjust::ShowCurrentStock);
    // The field is emptied before the lookup, so the next scan starts with a blank field whether
    // or not this code is found.
    connect(m_scan, &QLineEdit::returnPressed, this, [this] {
        const QString code = m_scan->text();
        m_scan->clear();
        Scan(code);
    });
    // The count difference in the stock label depends on the quantity as well as on the article.
    connect(m_quantity, &QSpinBox::valueChanged, this, &TdlgStockAdjust::ShowCurrentStock);

    try {
        auto rows = OpenParamQuery(QStringLiteral("select GoodsID, GoodsCode, GoodsName, Stock from G_Goods "
                                                  "where UserID = ? and RecFlag = 1 order by GoodsCode"),
                                   {SessionUserID()});
        // The order in the pair matters: index 0 is GoodsID and index 1 is Stock, as read by
        // ShowCurrentStock, Scan and accept.
        for (rows->First(); !rows->Eof(); rows->Next())
            m_goods->addItem(rows->FieldAsString(QStringLiteral("GoodsCode")) + QStringLiteral("  ")
                                 + rows->FieldAsString(QStringLiteral("GoodsName")),
                             QVariantList{rows->FieldValue(QStringLiteral("GoodsID")), rows->FieldValue(QStringLiteral("Stock"))});
    } catch (...) {
        m_message->setText(ExceptionMessage(std::current_exception()));
    }
    // Adding the first item to an empty combo box selects it, so the selection is taken back after
    // filling.
    m_goods->setCurrentIndex(-1);
    ShowCurrentStock();
}

// With no article chosen the item data is an empty list and the label goes blank. For a count with
// stock 10 and 12 entered it shows "10（盘点差异 +2）".
void TdlgStockAdjust::ShowCurrentStock()
{
    const QVariantList item = m_goods->currentData().toList();
    QString text = item.size() == 2 ? item.at(1).toString() : QString();
    if (item.size() == 2 && m_kind == Kind::Count && m_quantity->value() != kNoQuantity)
        text += QStringLiteral("（盘点差异 %1）").arg(CountDifference(item.at(1).toLongLong()));
    m_stock->setText(text);
}

// Callers check for kNoQuantity first; otherwise -1 would enter the difference as if it had been
// counted.
QString TdlgStockAdjust::CountDifference(qint64 stock) const
{
    const qint64 difference = m_quantity->value() - stock;
    return difference > 0 ? QStringLiteral("+%1").arg(difference) : QString::number(difference);
}

// Looks the code up on the server, then finds the article in the list loaded at opening. An
// article missing from that list is reported as unknown, even if the server has it.
bool TdlgStockAdjust::Scan(const QString &code)
{
    TScannedArticle article;
    try {
        article = FindScannedArticle(code);
    } catch (...) {
        m_message->setText(ExceptionMessage(std::current_exception()));
        return false;
    }
    int index = -1;
    // A GoodsId of 0 stands for no match: the loop does not run and index stays -1.
    for (int i = 0; i < m_goods->count() && article.GoodsId != 0; ++i) {
        if (m_goods->itemData(i).toList().value(0).toLongLong() == article.GoodsId)
            index = i;
    }
    if (index < 0) {
        QApplication::beep();
        m_message->setText(UnknownScanMessage(code));
        return false;
    }
    // Must be worked out before the selection changes below. Scanning A, A, B gives quantities 1,
    // 2 and then 1 for B; a typed 5 for the chosen article becomes 6.
    const bool same = m_goods->currentIndex() == index && m_quantity->value() != kNoQuantity;
    m_goods->setCurrentIndex(index);
    m_quantity->setValue(same ? m_quantity->value() + 1 : 1);
    m_message->clear();
    return true;
}

// Each failed check shows its message and returns, which keeps the dialog and its input open. It
// closes only after the move has been inserted.
void TdlgStockAdjust::accept()
{
    // Enter in the scan field is the scanner's end of a code, not the operator's OK.
    if (m_scan->hasFocus())
        return;
    const QVariantList item = m_goods->currentData().toList();
    if (item.size() != 2) {
        m_message->setText(QStringLiteral("请选择商品"));
        return;
    }
    if (m_quantity->value() == kNoQuantity) {
        m_message->setText(m_kind == Kind::Count ? QStringLiteral("请输入盘点数量") : QStringLiteral("请输入报损数量"));
        return;
    }
    // Zero is refused for a loss only; a count of 0 is a valid result for an empty shelf.
    if (m_kind == Kind::Loss && m_quantity->value() == 0) {
        m_message->setText(QStringLiteral("报损数量必须大于 0"));
        return;
    }
    const QString reason = m_reason->text().trimmed();
    if (m_kind == Kind::Loss && reason.isEmpty()) {
        m_message->setText(QStringLiteral("请输入报损原因"));
        return;
    }
    // This is the stock read when the dialog opened, the figure the operator saw, and not a fresh
    // one.
    const qint64 shown = item.at(1).toLongLong();
    if (m_kind == Kind::Count && m_quantity->value() == shown) {
        m_message->setText(QStringLiteral("盘点数量与库存相同，无需过账"));
        return;
    }
    if (m_kind == Kind::Count) {
        const QString question = QStringLiteral("%1：库存 %2 改为 %3（盘点差异 %4），确定过账吗？")
                                     .arg(m_goods->currentText(), item.at(1).toString())
                                     .arg(m_quantity->value())
                                     .arg(CountDifference(shown));
        // Cancel is the default button, so pressing Enter again does not confirm the posting.
        if (QMessageBox::question(this, QStringLiteral("盘点"), question, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel)
            != QMessageBox::Ok)
            return;
    }
    // One journal move. A count carries the stock it ends at: when someone changed the stock
    // since it was shown, the server refuses rather than post a difference that is no longer true.
    const bool count = m_kind == Kind::Count;
    // With 10 in stock, a count of 12 gives a change of +2 and a BalanceAfter of 12. A loss of 3
    // gives -3 and leaves BalanceAfter null.
    const qint64 change = count ? m_quantity->value() - shown : -m_quantity->value();
    try {
        ExecParamStatement(QStringLiteral("insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, Operator, Reason, BalanceAfter) "
                                          "values (?, ?, ?, ?, ?, ?, ?)"),
                           {SessionUserID(), item.at(0), change, count ? QStringLiteral("盘点") : QStringLiteral("报损"),
                            SessionOperatorName(), reason.isEmpty() ? QVariant() : QVariant(reason),
                            count ? QVariant(m_quantity->value()) : QVariant()});
    } catch (...) {
        m_message->setText(QStringLiteral("保存失败：") + ExceptionMessage(std::current_exception()));
        return;
    }
    // The message goes to the parent because this dialog is about to close.
    ShowStatusMessage(parentWidget(), count ? QStringLiteral("已盘点 %1：库存 %2 → %3").arg(m_goods->currentText()).arg(shown).arg(m_quantity->value())
                                            : QStringLiteral("已报损 %1：%2 件").arg(m_goods->currentText()).arg(m_quantity->value()));
    // The base class is named on purpose: a plain accept() would call this method again.
    QDialog::accept();
}
