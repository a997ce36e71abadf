#pragma once
/// \brief Export of a list to .xlsx or .csv (ExportWriter.h): every row of the filter shown, read
/// in chunks and written as they come, so that a million rows need no more memory than a chunk.
///
/// With a data module that forks, an export runs on a worker thread on a forked connection; the
/// window stays free and a progress dialog shows how far it got. Without forks it reads a chunk
/// at a time between the window's events. The file is written under a temporary name beside the
/// one chosen and takes that name only when it is complete: a cancelled or failed export leaves
/// no file.
#include "DataGrid.h"
#include "ExportWriter.h"

#include <QObject>

#include <exception>
#include <functional>
#include <memory>

class IDataModuleIntf;
class QBoxLayout;
class QTimer;
class TPagingBar;
struct TWholeFilterRead;

/// What an export reads, in steps, on the thread that runs it.
class TExportSource
{
public:
    virtual ~TExportSource() = default;
    /// Whether it reads the server: then each call gets the module to read on, else null.
    virtual bool ReadsServer() const = 0;
    /// Read first: the title line, and the rows that will come (-1: unknown).
    virtual QString ReadTitle(IDataModuleIntf *module, qint64 *rows) = 0;
    /// The next rows, at most maxRows; null once every row has come.
    virtual std::unique_ptr<TDataSet> ReadRows(IDataModuleIntf *module, int maxRows) = 0;
};

/// Every row of a paged list's filter in read.Scan's order, a chunk at a time from the keys of the
/// chunk before (as the pages are read), titled as its print (WholeFilterTitle) with the totals
/// read first.
std::unique_ptr<TExportSource> WholeFilterSource(const TWholeFilterRead &read, const QString &title);
/// The rows a grid holds (a report), shared with it, not copied, under title.
std::unique_ptr<TExportSource> GridRowsSource(const TDataGrid &grid, const QString &title);

/// The grid's columns as it shows them: captions, decimals, dates and widths.
QVector<TExportColumn> ExportColumns(const TDataGrid &grid);

/// One export under way: the source read, the file written, its temporary name swapped for the
/// chosen one at the end.
class TListExport final : public QObject
{
    Q_OBJECT
public:
    enum class TOutcome { Written, Cancelled, Failed };
    /// Rows read and written per step.
    static constexpr int kChunkRows = 2000;

    TListExport(std::unique_ptr<TExportSource> source, QVector<TExportColumn> columns, TExportFormat format, QString path,
                QObject *parent = nullptr);
    /// An export still under way is dropped, its file with it.
    ~TListExport() override;

    /// Starts: on a worker with a fork of dataModule when it forks (or when the source reads no
    /// server), else in steps on this thread. Throws ShellException when the file cannot be made
    /// or the source needs a data module and there is none.
    void Start(IDataModuleIntf *dataModule);
    /// Drops the export (the file is not written); Finished(Cancelled) follows at once.
    void Cancel();

    bool Running() const { return m_run != nullptr; }
    QString Path() const { return m_path; }
    qint64 RowsWritten() const;
    qint64 RowsExpected() const;   ///< -1 until the source has said

signals:
    /// error: why it failed (Failed only).
    void Finished(TListExport::TOutcome outcome, const std::exception_ptr &error);

private:
    struct TRun;

    void StepHere();
    void RunEnded(const std::shared_ptr<TRun> &run, const std::exception_ptr &error);
    void Drop();

    QString m_path;
    std::shared_ptr<TRun> m_run;            ///< the export under way
    IDataModuleIntf *m_stepModule = nullptr; ///< the module read on in steps on this thread
    QTimer *m_stepTimer = nullptr;
    qint64 m_written = 0;
    qint64 m_expected = -1;
};

/// Makes an export's source when the file has been chosen, on the UI thread: the filter as it
/// stands then. May throw ShellException.
using TExportSourceMaker = std::function<std::unique_ptr<TExportSource>()>;

/// Asks for the file (the window's title as its name) and exports what source reads in the grid's
/// columns, with a progress dialog over window (取消 drops the file); says in the status bar what
/// was written, and shows why when it was not. The export under way (a child of window, gone
/// after its end), null when none started.
TListExport *ExportList(QWidget *window, const TDataGrid &grid, TExportFormat format, const TExportSourceMaker &source);

/// Adds 导出 (btnExport) to row, its menu "Excel (.xlsx)" (actExportXlsx) and "CSV" (actExportCsv)
/// exporting what source reads (ExportList); the button waits while an export of it runs.
void AddExportButton(QWidget *window, TDataGrid *grid, QBoxLayout *row, TExportSourceMaker source);
/// For a grid that shows paging's pages: the whole filter shown, as its print, under the window's title.
void AddExportButton(QWidget *window, TDataGrid *grid, TPagingBar *paging, QBoxLayout *row);
