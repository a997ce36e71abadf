#pragma once
/// \brief Asks why orders are cancelled, and whether to go on, before anything is sent.
#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;

class TdlgCancelOrders : public QDialog
{
    Q_OBJECT
public:
    /// tids: the order numbers to cancel, at least one.
    explicit TdlgCancelOrders(const QStringList &tids, QWidget *parent = nullptr);

    /// Refused without a reason; otherwise asks for confirmation first.
    void accept() override;

    QString Reason() const;

private:
    QStringList m_tids;
    QLineEdit *m_reason;
    QLabel *m_message;
};
