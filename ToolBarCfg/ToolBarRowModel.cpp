/*
 * Serves a vector of rows to Qt views as a flat two-column table: a name with its picture, and a
 * menu identifier. Rows change only through the mutators here, each of which wraps its edit of
 * m_rows in the matching begin and end calls, so that attached views follow the change. Replacing
 * or clearing the rows is announced as a reset, which makes a view drop its current row.
 */
#include "ToolBarRowModel.h"

#include "ImageList.h"

#include <QIcon>

TToolBarRowModel::TToolBarRowModel(const TImageList *images, QObject *parent)
    : QAbstractTableModel(parent), m_images(images)
{
}

TToolBarRowModel::~TToolBarRowModel() = default;

int TToolBarRowModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows have no children; without the 0 a tree view would nest the
    // whole list under each row.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TToolBarRowModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TToolBarRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TToolBarRow &row = m_rows[size_t(index.row())];
    if (role == Qt::DisplayRole)
        return index.column() == MenuNameColumn ? QVariant(row.Name) : QVariant(row.MenuID);
    if (role == Qt::DecorationRole && index.column() == MenuNameColumn && m_images)
        return m_images->Icon(row.ImageIndex);
    return {};
}

QVariant TToolBarRowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == MenuNameColumn ? QStringLiteral("名称") : QStringLiteral("MenuID");
}

void TToolBarRowModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void TToolBarRowModel::SetRows(std::vector<TToolBarRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void TToolBarRowModel::Append(const TToolBarRow &row)
{
    const int at = rowCount();
    beginInsertRows({}, at, at);
    m_rows.push_back(row);
    endInsertRows();
}

void TToolBarRowModel::Remove(int row)
{
    // The row must exist: nothing here checks the range before the erase.
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

// Qt refuses a move that changes nothing (to equal to from or from + 1), and the rows then stay as
// they are.
void TToolBarRowModel::MoveInFront(int from, int to)
{
    // Qt's destination is the row index before the move.
    if (!beginMoveRows({}, from, from, {}, to))
        return;
    TToolBarRow moved = std::move(m_rows[size_t(from)]);
    m_rows.erase(m_rows.begin() + from);
    // Taking the row out shifts those after it down by one. Moving 1 in front of 3 in A B C D
    // leaves A C D, and inserting at 2 gives A C B D.
    m_rows.insert(m_rows.begin() + (to > from ? to - 1 : to), std::move(moved));
    endMoveRows();
}

int TToolBarRowModel::FindMenuID(qint32 menuId) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].MenuID == menuId)
            return int(i);
    }
    return -1;
}
