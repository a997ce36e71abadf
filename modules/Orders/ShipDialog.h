#pragma once
/// \brief Asks what 发货 needs before anything is sent: the carrier, and a tracking number for each
/// order (a field for one order, a table of order number | tracking number for several).
#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

class TdlgShipOrders : public QDialog
{
    Q_OBJECT
public:
    /// tids: the order numbers to ship, at least one.
    explicit TdlgShipOrders(const QStringList &tids, QWidget *parent = nullptr);

    /// Refused, with the reason shown, while the carrier or a tracking number is missing.
    void accept() override;

    QString Carrier() const;
    /// The tracking numbers, trimmed, in the order of tids.
    QStringList TrackingNumbers() const;

private:
    QStringList m_tids;
    QComboBox *m_carrier;
    QLineEdit *m_trackingNo = nullptr; ///< one order
    QTableWidget *m_tracking = nullptr; ///< several
    QLabel *m_message;
};
