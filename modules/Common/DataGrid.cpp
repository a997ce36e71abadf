/*
 * Shows a page of query results in a table, lets single cells be edited through a commit callback,
 * and sends rows to the print module. TDataSetModel keeps the rows of the last SetRows and maps
 * each grid column to a source field; TDataGrid wraps it in a view, fits the widths and shows a
 * text when there are no rows. SetRows drives this in order: model, empty text, widths. The print
 * functions use either the grid's own model or a temporary one filled from a TPrintSource.
 */
#include "DataGrid.h"

#include "ModuleEnv.h"
#include "ShellException.h"

#include <QFileDialog>

#include <QHeaderView>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

bool IsNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// True when the column has a value and every value it has is a number (a text that only looks
// like one, an order number, stays text).
bool AllNumbers(const QVector<TDataSet::Row> &rows, int source)
{
    // Stays false when every value is null, so a column without values is not treated as numeric.
    bool any = false;
    for (const TDataSet::Row &row : rows) {
        const QVariant value = row.value(source);
        if (value.isNull())
            continue;
        if (!IsNumber(value))
            return false;
        any = true;
    }
    return any;
}

constexpr int kRightAligned = int(Qt::AlignRight | Qt::AlignVCenter);

} // namespace

TDataSetModel::TDataSetModel(QVector<TGridColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
{
}

// Field names and rows must be in place before the loop, which searches both. The two lists built
// here run parallel to m_columns and are valid until the next call.
void TDataSetModel::SetRows(const TDataSet &dataSet)
{
    beginResetModel();
    m_fields = dataSet.FieldNames();
    m_rows = dataSet.AllRows();
    m_sourceOfColumn.clear();
    m_numberColumn.clear();
    for (const TGridColumn &column : std::as_const(m_columns)) {
        const int source = SourceColumn(column.Field);
        m_sourceOfColumn.append(source);
        // Decimals of 0 or more makes a column numeric whatever it holds. Otherwise the values
        // decide, and dates or fields missing from the data set never qualify.
        m_numberColumn.append(column.Decimals >= 0 || (source >= 0 && !column.IsDate && AllNumbers(m_rows, source)));
    }
    endResetModel();
}

// Returns -1 for an unknown field; if names differ only in case, the first match counts.
int TDataSetModel::SourceColumn(const QString &field) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant TDataSetModel::RowValue(int row, const QString &field) const
{
    const int source = SourceColumn(field);
    // Row -1, which CurrentRow gives when nothing is current, ends here as an invalid value.
    if (row < 0 || row >= m_rows.size() || source < 0)
        return {};
    return m_rows.at(row).value(source);
}

int TDataSetModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const int source = m_sourceOfColumn.value(index.column(), -1);
    // A column whose field the data set lacks stays blank instead of failing.
    if (source < 0)
        return {};
    const QVariant value = m_rows.at(index.row()).value(source);
    const TGridColumn &column = m_columns.at(index.column());
    if (role == Qt::DisplayRole) {
        if (column.Decimals >= 0 && !value.isNull())
            return QString::number(value.toDouble(), 'f', column.Decimals);
        return value.toString();
    }
    // The editor gets the unrounded value, so opening it does not lose digits.
    if (role == Qt::EditRole)
        return value;
    if (role == Qt::TextAlignmentRole && IsNumberColumn(index.column()))
        return kRightAligned;
    return {};
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::TextAlignmentRole && orientation == Qt::Horizontal && IsNumberColumn(section))
        return kRightAligned;   // over the figures
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return m_columns.value(section).Caption;
    return section + 1;
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    // Without a commit callback nothing can be edited, whatever the column says.
    if (index.isValid() && m_commit && m_columns.at(index.column()).Editable)
        result |= Qt::ItemIsEditable;
    return result;
}

// The callback saves first and the cell changes only after it reports success, so the grid keeps
// showing the old value when saving fails. False is also returned for an unchanged value, which is
// not sent to the callback at all.
bool TDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !m_commit)
        return false;
    const int source = m_sourceOfColumn.value(index.column(), -1);
    if (source < 0 || m_rows[index.row()].value(source) == value)
        return false;
    QString error;
    bool saved = false;
    // The view calls this while closing an editor, where an exception must not escape into Qt, so
    // it becomes the error text.
    try {
        saved = m_commit(index.row(), m_columns.at(index.column()).Field, value, &error);
    } catch (...) {
        error = ExceptionMessage(std::current_exception());
    }
    if (!saved) {
        emit CommitFailed(error);
        return false;
    }
    m_rows[index.row()][source] = value;
    // Only this cell is announced; the numeric flag of the column is not worked out again before
    // the next SetRows.
    emit dataChanged(index, index);
    return true;
}

TDataGrid::TDataGrid(QVector<TGridColumn> columns, QWidget *parent)
    : QWidget(parent), m_model(new TDataSetModel(std::move(columns), this)), m_view(new QTableView(this))
{
    m_view->setObjectName(QStringLiteral("gridView"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setAlternatingRowColors(true);
    m_view->verticalHeader()->setDefaultSectionSize(22);
    m_view->horizontalHeader()->setStretchLastSection(false);   // the fill column takes the room instead
    // The spare width depends on the viewport, not on this widget, so its resize events are the
    // ones watched.
    m_view->viewport()->installEventFilter(this);
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    connect(m_view, &QTableView::activated, this, [this](const QModelIndex &index) { emit RowActivated(index.row()); });
    connect(m_model, &TDataSetModel::CommitFailed, this, [this](const QString &message) {
        QMessageBox::warning(this, QStringLiteral("保存失败"), message);
    }, Qt::QueuedConnection);   // not inside the editor's commit
}

void TDataGrid::SetEmptyText(const QString &text)
{
    if (!m_emptyText) {
        // Created on first use as a child of the viewport, so it covers the cell area but not the
        // headers.
        m_emptyText = new QLabel(m_view->viewport());
        m_emptyText->setObjectName(QStringLiteral("lblEmpty"));
        m_emptyText->setAlignment(Qt::AlignCenter);
        m_emptyText->setWordWrap(true);
        m_emptyText->setStyleSheet(QStringLiteral("color: #808080; padding: 24px"));
    }
    m_emptyText->setText(text);
    ShowEmptyText();
}

void TDataGrid::ShowEmptyText()
{
    if (!m_emptyText)
        return;
    // The label is in no layout, so its size has to follow the viewport by hand.
    m_emptyText->setGeometry(m_view->viewport()->rect());
    m_emptyText->setVisible(m_model->rowCount() == 0);
}

bool TDataGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::Resize) {
        ShowEmptyText();
        FillSpareRoom();
    }
    // The event is passed on, because the view needs the resize as well.
    return QWidget::eventFilter(watched, event);
}

void TDataGrid::SetRows(const TDataSet &dataSet)
{
    m_model->SetRows(dataSet);
    ShowEmptyText();
    FitColumns();
}

// Measures natural widths, caps each column at kWidestColumn and picks the widest visible text
// column as the one to fill. The strict comparison keeps the leftmost on a tie. Its width is noted
// before the cap, since FillSpareRoom may grow it back up to that.
void TDataGrid::FitColumns()
{
    // Fitted to the rows shown (one page), headers included.
    m_view->resizeColumnsToContents();
    m_fillColumn = -1;
    m_fillNaturalWidth = 0;
    const QVector<TGridColumn> &columns = m_model->Columns();
    for (int column = 0; column < columns.size(); ++column) {
        const int width = m_view->columnWidth(column);
        const bool text = !columns.at(column).IsDate && !m_model->IsNumberColumn(column) && !m_view->isColumnHidden(column);
        if (text && width > m_fillNaturalWidth) {
            m_fillColumn = column;
            m_fillNaturalWidth = width;
        }
        if (width > kWidestColumn)
            m_view->setColumnWidth(column, kWidestColumn);
    }
    FillSpareRoom();
}

void TDataGrid::FillSpareRoom()
{
    // No text column was found, or the fitted columns no longer match the model.
    if (m_fillColumn < 0 || m_fillColumn >= m_model->columnCount())
        return;
    int others = 0;
    for (int column = 0; column < m_model->columnCount(); ++column) {
        if (column != m_fillColumn && !m_view->isColumnHidden(column))
            others += m_view->columnWidth(column);
    }
    const int spare = m_view->viewport()->width() - others;
    // The fill column never falls below its capped width nor exceeds its natural one. Suppose the
    // cap is 300 and the natural width 500: spare room of 200 gives 300, 420 gives 420, and 900
    // gives 500.
    const int width = qMax(qMin(m_fillNaturalWidth, kWidestColumn), qMin(m_fillNaturalWidth, spare));
    // Setting an unchanged width is skipped, as this runs on each resize of the viewport.
    if (m_view->columnWidth(m_fillColumn) != width)
        m_view->setColumnWidth(m_fillColumn, width);
}

int TDataGrid::CurrentRow() const
{
    const QModelIndex index = m_view->currentIndex();
    return index.isValid() ? index.row() : -1;
}

// Qt tracks the current cell and the selection separately, so a row can be current without being
// selected. This gives -1 then, where CurrentRow still gives the row.
int TDataGrid::ChosenRow() const
{
    const int row = CurrentRow();
    return row >= 0 && m_view->selectionModel()->isRowSelected(row, QModelIndex()) ? row : -1;
}

QVector<int> TDataGrid::ChosenRows() const
{
    QVector<int> rows;
    for (const QModelIndex &index : m_view->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model promises no order; callers get the rows from top to bottom.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QVariant TDataGrid::CurrentValue(const QString &field) const
{
    return m_model->RowValue(CurrentRow(), field);
}

namespace {

IReportManIntf *ReportManOrWarn(QWidget *parent, const QString &caption)
{
    IReportManIntf *reportMan = ModuleEnv().ReportMan;
    if (!reportMan)
        QMessageBox::warning(parent, caption, QStringLiteral("打印模块不可用"));
    return reportMan;
}

// An empty result means the user cancelled; the title is only the suggested file name.
QString AskPdfPath(QWidget *parent, const QString &title)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("导出 PDF"), title + QStringLiteral(".pdf"),
                                        QStringLiteral("PDF (*.pdf)"));
}

void ExportPdf(QWidget *parent, IReportManIntf &reportMan, QAbstractItemModel *model, const QString &title, const QString &path)
{
    if (!reportMan.ExportModelPdf(model, title, path))
        QMessageBox::warning(parent, QStringLiteral("导出"), QStringLiteral("无法写入文件：") + path);
}

/// What source reads, in a model of the grid's columns; null when the read failed (message shown).
std::unique_ptr<TDataSetModel> ReadForPrint(QWidget *parent, TDataGrid *grid, const TPrintSource &source, QString *title)
{
    TPrintContent content;
    // On failure *title is left alone and the null model tells the caller to stop.
    if (!GuardedServerCall(parent, [&] { content = source(); }))
        return nullptr;
    // A model of its own leaves the grid's rows, selection and widths untouched.
    auto model = std::make_unique<TDataSetModel>(grid->Model()->Columns());
    // Rows is dereferenced unchecked, so a source that returns without throwing must have set it.
    model->SetRows(*content.Rows);
    *title = content.Title;
    return model;
}

} // namespace

void PrintGrid(QWidget *parent, TDataGrid *grid, const QString &title)
{
    if (IReportManIntf *reportMan = ReportManOrWarn(parent, QStringLiteral("打印")))
        reportMan->PrintModel(grid->Model(), title, parent);
}

void ExportGridPdf(QWidget *parent, TDataGrid *grid, const QString &title)
{
    IReportManIntf *reportMan = ReportManOrWarn(parent, QStringLiteral("导出"));
    if (!reportMan)
        return;
    const QString path = AskPdfPath(parent, title);
    if (!path.isEmpty())
        ExportPdf(parent, *reportMan, grid->Model(), title, path);
}

// Without a source the buttons use the rows the grid holds at the moment of the click; with one,
// each click reads afresh. window is the context object, so the connections end with it, but grid
// is captured as a plain pointer and must live as long as window does.
void AddPrintButtons(QWidget *window, TDataGrid *grid, QBoxLayout *row, TPrintSource source)
{
    auto *print = new QPushButton(QStringLiteral("打印"), window);
    auto *pdf = new QPushButton(QStringLiteral("导出PDF"), window);
    print->setObjectName(QStringLiteral("btnPrint"));
    pdf->setObjectName(QStringLiteral("btnExportPdf"));
    row->addWidget(print);
    row->addWidget(pdf);
    if (!source) {
        QObject::connect(print, &QPushButton::clicked, window, [window, grid] { PrintGrid(window, grid, window->windowTitle()); });
        QObject::connect(pdf, &QPushButton::clicked, window, [window, grid] { ExportGridPdf(window, grid, window->windowTitle()); });
        return;
    }
    QObject::connect(print, &QPushButton::clicked, window, [window, grid, source] {
        IReportManIntf *reportMan = ReportManOrWarn(window, QStringLiteral("打印"));
        QString title;
        // The model is destroyed at the end of this statement, so it serves this one call only. A
        // missing print module skips the read.
        if (const auto model = reportMan ? ReadForPrint(window, grid, source, &title) : nullptr)
            reportMan->PrintModel(model.get(), title, window);
    });
    QObject::connect(pdf, &QPushButton::clicked, window, [window, grid, source] {
        IReportManIntf *reportMan = ReportManOrWarn(window, QStringLiteral("导出"));
        // The file first: nothing is read for an export the user drops.
        const QString path = reportMan ? AskPdfPath(window, window->windowTitle()) : QString();
        QString title;
        // The source's title heads the document, while the suggested file name came from the
        // window title, as nothing had been read yet.
        if (const auto model = path.isEmpty() ? nullptr : ReadForPrint(window, grid, source, &title))
            ExportPdf(window, *reportMan, model.get(), title, path);
    });
}

// Expects a window without a layout, since Qt does not replace an existing one.
void LayOutListWindow(QWidget *window, QWidget *filter, TDataGrid *grid, QLayout *bottom)
{
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(filter);
    // Stretch 1 gives the grid all spare height; filter and bottom row keep their own.
    layout->addWidget(grid, 1);
    layout->addLayout(bottom);
}
