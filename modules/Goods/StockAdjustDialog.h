#pragma once
/// \brief The modal stock dialogs: a stock count sets an article's stock, a loss takes some off;
/// each posts one journal move with its reason.
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class TdlgStockAdjust : public QDialog
{
    Q_OBJECT
public:
    enum class Kind { Count, Loss };

    explicit TdlgStockAdjust(Kind kind, QWidget *parent = nullptr);

    void accept() override;
    /// Chooses the article whose barcode or product code is code (a scan) and counts one piece,
    /// one more when it was chosen already; an unknown code is said and changes nothing.
    bool Scan(const QString &code);

private:
    static constexpr int kNoQuantity = -1;   ///< shown empty: no quantity entered yet

    void ShowCurrentStock();
    /// The count entered less the stock, signed ("+3", "-2", "0").
    QString CountDifference(qint64 stock) const;

    Kind m_kind;
    QComboBox *m_goods;
    QLabel *m_stock;
    QSpinBox *m_quantity;
    QLineEdit *m_reason;
    QLineEdit *m_scan;
    QLabel *m_message;
};
