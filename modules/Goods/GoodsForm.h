#pragma once
/// \brief The goods grid in its four uses: catalogue (editable), purchase in, purchase return and
/// stock warning.
#include <QWidget>

class QLineEdit;
class QSpinBox;
class TDataGrid;

class TfrmGoods : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { Catalogue, PurchaseIn, PurchaseReturn, StockWarning };

    explicit TfrmGoods(Mode mode, QWidget *parent = nullptr);

    bool Reload();
    TDataGrid *Grid() const { return m_grid; }

    /// Adds a new article; throws ShellException with the reason when refused.
    void AddGoods(const QString &code, const QString &name, double price);
    /// Books a purchase receipt (quantity > 0) or return (< 0) of the article in row as one
    /// journal move; throws ShellException with the server's reason (stock short) when refused.
    void MoveStock(int row, int quantity);

    /// Chooses the article whose barcode or product code is code (a scan): one piece, or one more
    /// when it was chosen already. An unknown code is said and changes nothing; false then.
    bool Scan(const QString &code);

private:
    /// Whether another live article of the account has code.
    bool CodeTaken(const QString &code, const QVariant &exceptGoodsId = {}) const;
    bool SaveCell(int row, const QString &field, const QVariant &value, QString *error);
    void AskAddGoods();

    Mode m_mode;
    QLineEdit *m_search = nullptr;
    QSpinBox *m_quantity = nullptr;
    QLineEdit *m_scan = nullptr;
    TDataGrid *m_grid;
};
