#pragma once
/// \brief The goods grid in its five uses: catalogue (editable), stock query, purchase in,
/// purchase return and stock warning.
#include <QWidget>

class QLineEdit;
class QSpinBox;
class TDataGrid;

class TfrmGoods : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { Catalogue, StockQuery, PurchaseIn, PurchaseReturn, StockWarning };

    explicit TfrmGoods(Mode mode, QWidget *parent = nullptr);

    bool Reload();
    TDataGrid *Grid() const { return m_grid; }

    /// Adds a new article; throws ShellException with the reason when refused.
    void AddGoods(const QString &code, const QString &name, double price);
    /// Stock of the selected article goes up (in) or down (return) by quantity; false when the
    /// stock would go below zero.
    bool MoveStock(int row, int quantity);

private:
    bool SaveCell(int row, const QString &field, const QVariant &value, QString *error);
    void AskAddGoods();

    Mode m_mode;
    QLineEdit *m_search = nullptr;
    QSpinBox *m_quantity = nullptr;
    TDataGrid *m_grid;
};
