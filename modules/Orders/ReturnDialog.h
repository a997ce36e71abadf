#pragma once
/// \brief 登记退货 for one shipped (or partly returned) order: how many of each line come back, why,
/// and how much is paid back. Posted as one server transaction on OK.
#include <QDialog>
#include <QVariant>
#include <QVector>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;

class TdlgReturnOrder : public QDialog
{
    Q_OBJECT
public:
    TdlgReturnOrder(qint64 tradeId, QWidget *parent = nullptr);

    /// Refused, with the reason shown, without a reason, with nothing to return or pay back, or
    /// with a refund above what is left to pay back; otherwise posts the return (the server's
    /// refusal is shown and nothing is changed).
    void accept() override;

    QString Tid() const { return m_tid; }
    double Refund() const;

private:
    struct TLine
    {
        QVariant TradeItemID;
        QVariant GoodsID; ///< null for a line without an article: it takes no quantity
        int Qty = 0;
        int ReturnedQty = 0;
        qint64 AmountCents = 0;
        QSpinBox *ReturnQty = nullptr;
    };

    void Load();
    /// The returned lines' share of their amount, no more than is left to pay back.
    void SuggestRefund();
    void Post(const QString &reason);

    qint64 m_tradeId;
    QString m_tid;
    qint64 m_refundableCents = 0; ///< payment less what was paid back already
    QVector<TLine> m_lines;
    QLabel *m_order;
    QTableWidget *m_table;
    QLineEdit *m_reason;
    QDoubleSpinBox *m_refund;
    QLabel *m_message;
};
