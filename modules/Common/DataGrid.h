#pragma once
/// \brief The grid every module shows its rows in: a table view over a copy of a result set,
/// columns chosen and captioned by the module, cells editable where the module allows it.
///
/// Columns are as wide as their contents (a long text at most kWidestColumn); the widest text
/// column takes the room left over, up to its longest text, and what is still left stays empty
/// on the right, so that no column is pulled away from the others. Numbers sit on the right.
#include <QAbstractTableModel>
#include <QVector>
#include <QWidget>
#include <functional>
#include <memory>

#include "DataSet.h"

class QBoxLayout;
class QLayout;
class QLabel;
class QTableView;

struct TGridColumn
{
    QString Field;          ///< column of the result set (found without regard to case)
    QString Caption;
    bool Editable = false;
    int Decimals = -1;      ///< >= 0: shown as a number with that many decimals
    bool IsDate = false;    ///< a date or date and time ("yyyy-MM-dd[ hh:mm:ss]"): exported as a date
};

/// Saves one edited cell; false (with a reason) refuses the edit and keeps the old value.
using TCellCommit = std::function<bool(int row, const QString &field, const QVariant &value, QString *error)>;

class TDataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TDataSetModel(QVector<TGridColumn> columns, QObject *parent = nullptr);

    /// Replaces the rows with those of the set (the set itself is not kept).
    void SetRows(const TDataSet &dataSet);
    void SetCellCommit(TCellCommit commit) { m_commit = std::move(commit); }

    /// Value of a column of the result set in a row, also for columns not shown.
    QVariant RowValue(int row, const QString &field) const;
    const QVector<TGridColumn> &Columns() const { return m_columns; }
    /// The columns and rows of the last result set (shared, not copied, when kept).
    const QStringList &FieldNames() const { return m_fields; }
    const QVector<TDataSet::Row> &Rows() const { return m_rows; }
    /// A column shown on the right: one with decimals, or whose values are all numbers.
    bool IsNumberColumn(int column) const
    {
        return m_numberColumn.value(column, m_columns.value(column).Decimals >= 0);
    }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void CommitFailed(const QString &message);

private:
    int SourceColumn(const QString &field) const;

    QVector<TGridColumn> m_columns;
    QStringList m_fields;              ///< columns of the last result set
    QVector<int> m_sourceOfColumn;     ///< shown column -> result set column, -1 when absent
    QVector<bool> m_numberColumn;      ///< shown column -> IsNumberColumn
    QVector<TDataSet::Row> m_rows;
    TCellCommit m_commit;
};

class TDataGrid : public QWidget
{
    Q_OBJECT
public:
    explicit TDataGrid(QVector<TGridColumn> columns, QWidget *parent = nullptr);

    void SetRows(const TDataSet &dataSet);
    void SetCellCommit(TCellCommit commit) { m_model->SetCellCommit(std::move(commit)); }
    TDataSetModel *Model() const { return m_model; }
    QTableView *View() const { return m_view; }
    /// The selected row, -1 when none.
    int CurrentRow() const;
    /// The row the user chose (current and selected), -1 when none was: a view gives itself a
    /// current row on focus, which no action may take for a choice.
    int ChosenRow() const;
    /// The rows the user selected, top down (several where the view allows it); empty when none
    /// was, as for ChosenRow.
    QVector<int> ChosenRows() const;
    QVariant CurrentValue(const QString &field) const;
    /// What the grid says over its empty area when it has no rows: why, and what to do.
    void SetEmptyText(const QString &text);
    /// The column that takes the room left over (the widest text column), -1 when none.
    int FillColumn() const { return m_fillColumn; }

    /// The width up to which a text column is sized to its contents (the fill column may grow on).
    static constexpr int kWidestColumn = 260;

signals:
    void RowActivated(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowEmptyText();
    /// Sizes every column to its contents and picks the fill column.
    void FitColumns();
    /// Gives the fill column the room the others leave, up to its contents.
    void FillSpareRoom();

    TDataSetModel *m_model;
    QTableView *m_view;
    QLabel *m_emptyText = nullptr;
    int m_fillColumn = -1;
    int m_fillNaturalWidth = 0;   ///< the fill column's width with its longest text
};

/// What a print of a grid holds when it is not the rows the grid shows (a paged list prints its
/// whole filter): rows of the result set the grid's columns read, and the title.
struct TPrintContent
{
    std::unique_ptr<TDataSet> Rows;
    QString Title;
};
/// Reads a print's content when the button is clicked; throws when the server refuses.
using TPrintSource = std::function<TPrintContent()>;

/// Print and PDF buttons of a grid: through the report manager the shell handed the module.
void PrintGrid(QWidget *parent, TDataGrid *grid, const QString &title);
void ExportGridPdf(QWidget *parent, TDataGrid *grid, const QString &title);
/// Adds 打印 and 导出PDF buttons (btnPrint, btnExportPdf) to row; they print or export the grid
/// under the window's title, or, with a source, what it reads at the click, in the grid's columns.
void AddPrintButtons(QWidget *window, TDataGrid *grid, QBoxLayout *row, TPrintSource source = {});

/// The layout of a list window: the filter bar on top, the grid taking the room, then bottom.
void LayOutListWindow(QWidget *window, QWidget *filter, TDataGrid *grid, QLayout *bottom);
