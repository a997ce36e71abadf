#pragma once
/// \brief The account's operators: their right group, enabled or not, password change due.
#include <QWidget>

class QComboBox;
class TDataGrid;

class TfrmOperators : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmOperators(QWidget *parent = nullptr);

    bool Reload();
    TDataGrid *Grid() const { return m_grid; }

private:
    /// Runs an update of the selected operator's row (never of the signed-in operator).
    void UpdateSelected(const QString &sql, const QVariant &value);

    QComboBox *m_groups;
    TDataGrid *m_grid;
};
