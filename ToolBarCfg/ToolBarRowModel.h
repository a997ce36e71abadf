#pragma once
/// \brief The rows of the toolbar dialog's two lists: name (shown), menu identifier (hidden
/// column) and the picture from the toolbar's image list.
#include <QAbstractTableModel>
#include <QString>
#include <vector>

class TImageList;

struct TToolBarRow
{
    QString Name;
    qint32 MenuID = 0;
    qint32 ImageIndex = 0;

    bool operator==(const TToolBarRow &) const = default;
};

class TToolBarRowModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { MenuNameColumn = 0, MenuIDColumn = 1, ColumnCount };

    explicit TToolBarRowModel(const TImageList *images, QObject *parent = nullptr);
    ~TToolBarRowModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const std::vector<TToolBarRow> &Rows() const { return m_rows; }
    const TToolBarRow &Row(int row) const { return m_rows[size_t(row)]; }
    void Clear();
    void SetRows(std::vector<TToolBarRow> rows);
    void Append(const TToolBarRow &row);
    void Remove(int row);
    /// Moves row from in front of row to.
    void MoveInFront(int from, int to);
    /// First row with the menu identifier, or -1.
    int FindMenuID(qint32 menuId) const;

private:
    const TImageList *m_images;
    std::vector<TToolBarRow> m_rows;
};
