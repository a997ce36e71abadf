#include "ListExport.h"

#include "ModuleEnv.h"
#include "PagingBar.h"
#include "ShellException.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

class TWholeFilterSource final : public TExportSource
{
public:
    TWholeFilterSource(TWholeFilterRead read, QString title) : m_read(std::move(read)), m_title(std::move(title)) {}

    bool ReadsServer() const override { return true; }

    QString ReadTitle(IDataModuleIntf *module, qint64 *rows) override
    {
        const TSqlStatement totals = TotalsStatement(m_read.Query);
        const std::unique_ptr<TDataSet> set = Query(*module, totals.Sql, totals.Params);
        *rows = set->IsEmpty() ? 0 : set->FieldValue(QStringLiteral("Num")).toLongLong();
        return WholeFilterTitle(m_title, m_read.Query.FilterText, *rows, *set, m_read.TotalsText);
    }

    std::unique_ptr<TDataSet> ReadRows(IDataModuleIntf *module, int maxRows) override
    {
        if (m_done)
            return nullptr;
        TPageRead read;
        read.scan = m_read.Scan;
        read.anchor = m_anchor;
        read.limit = maxRows - 1;   // a page statement reads one row more than its page
        const TSqlStatement chunk = PageStatement(m_read.Query, read);
        std::unique_ptr<TDataSet> rows = Query(*module, chunk.Sql, chunk.Params);
        const QVector<TDataSet::Row> &all = rows->AllRows();
        m_done = all.size() < maxRows;
        if (!m_done) {
            // The next chunk starts below this one's last row, found by its keys (Columns reads them
            // under the name after the last dot).
            m_anchor.clear();
            for (const QString &key : std::as_const(m_read.Query.OrderKeys))
                m_anchor.append(all.last().value(rows->FieldIndex(key.section(u'.', -1))));
        }
        if (all.isEmpty())
            return nullptr;
        return rows;
    }

private:
    TWholeFilterRead m_read;
    QString m_title;
    QVariantList m_anchor;
    bool m_done = false;
};

class TRowsSource final : public TExportSource
{
public:
    TRowsSource(QStringList fields, QVector<TDataSet::Row> rows, QString title)
        : m_fields(std::move(fields)), m_rows(std::move(rows)), m_title(std::move(title)) {}

    bool ReadsServer() const override { return false; }

    QString ReadTitle(IDataModuleIntf *, qint64 *rows) override
    {
        *rows = m_rows.size();
        return m_title;
    }

    std::unique_ptr<TDataSet> ReadRows(IDataModuleIntf *, int maxRows) override
    {
        if (m_next >= m_rows.size())
            return nullptr;
        // Read only, on whichever thread: the rows stay shared with the grid's.
        const qsizetype end = qMin(m_rows.size(), m_next + maxRows);
        QVector<TDataSet::Row> chunk(m_rows.constBegin() + m_next, m_rows.constBegin() + end);
        m_next = end;
        return std::make_unique<TDataSet>(m_fields, std::move(chunk));
    }

private:
    QStringList m_fields;
    const QVector<TDataSet::Row> m_rows;
    QString m_title;
    qsizetype m_next = 0;
};

/// The workers of exports: their own, so that a long export never holds up a list's page reads on
/// the global pool. Its end (at the module's unloading) waits for exports still finishing.
QThreadPool &ExportThreads()
{
    static QThreadPool pool;
    return pool;
}

QString SuffixOf(TExportFormat format)
{
    return format == TExportFormat::Xlsx ? QStringLiteral("xlsx") : QStringLiteral("csv");
}

QString AskExportPath(QWidget *parent, const QString &title, TExportFormat format)
{
    QString name = title.isEmpty() ? QStringLiteral("导出") : title;
    name.replace(u'/', u'_');
    QFileDialog dialog(parent, QStringLiteral("导出"), name + u'.' + SuffixOf(format),
                       format == TExportFormat::Xlsx ? QStringLiteral("Excel (*.xlsx)") : QStringLiteral("CSV (*.csv)"));
    dialog.setObjectName(QStringLiteral("dlgExportFile"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(SuffixOf(format));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

} // namespace

/// An export's state, shared by its TListExport and the worker running it.
struct TListExport::TRun
{
    // Set before the start; then the runner's alone.
    std::unique_ptr<TExportSource> source;
    QVector<TExportColumn> columns;
    TExportFormat format = TExportFormat::Csv;
    QString tempPath;
    std::unique_ptr<TExportWriter> writer;
    QVector<int> sourceColumns;   ///< per column, its place in the rows; empty until the first rows
    QVector<TExportCell> cells;   ///< one row's, reused
    bool complete = false;        ///< the file is whole under tempPath

    std::atomic<bool> cancelled = false;
    std::atomic<qint64> written = 0;
    std::atomic<qint64> expected = -1;

    // The hand-over between the worker and the UI thread.
    std::mutex mutex;
    std::unique_ptr<IForkedDataModule> fork;   ///< until the worker is done with it
    TListExport *owner = nullptr;              ///< null once the result is no longer wanted
    bool onWorker = false;
    bool finished = false;                     ///< the worker has left; complete is set

    /// One step: the title and the captions, then a chunk of rows per call, then the file
    /// completed; false once it is.
    bool Step(IDataModuleIntf *module)
    {
        if (!writer) {
            qint64 rows = -1;
            const QString title = source->ReadTitle(module, &rows);
            expected = rows;
            writer = OpenExportWriter(format, tempPath, title, columns);
            return true;
        }
        const std::unique_ptr<TDataSet> rows = source->ReadRows(module, kChunkRows);
        if (!rows) {
            writer->Finish();
            writer.reset();
            complete = true;
            return false;
        }
        if (sourceColumns.isEmpty()) {
            const QStringList fields = rows->FieldNames();
            for (const TExportColumn &column : std::as_const(columns)) {
                const auto found = std::find_if(fields.begin(), fields.end(), [&](const QString &field) {
                    return field.compare(column.Field, Qt::CaseInsensitive) == 0;
                });
                sourceColumns.append(found == fields.end() ? -1 : int(found - fields.begin()));
            }
            cells.resize(columns.size());
        }
        for (const TDataSet::Row &row : rows->AllRows()) {
            for (int i = 0; i < columns.size(); ++i)
                cells[i] = ExportCell(row.value(sourceColumns.at(i)), columns.at(i));
            writer->WriteRow(cells);
        }
        written += rows->AllRows().size();
        return true;
    }

    /// The file as far as it got, gone.
    void Discard()
    {
        writer.reset();
        QFile::remove(tempPath);
    }
};

TListExport::TListExport(std::unique_ptr<TExportSource> source, QVector<TExportColumn> columns, TExportFormat format,
                         QString path, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_run(std::make_shared<TRun>())
{
    m_run->source = std::move(source);
    m_run->columns = std::move(columns);
    m_run->format = format;
}

TListExport::~TListExport()
{
    Drop();
}

qint64 TListExport::RowsWritten() const
{
    return m_run ? m_run->written.load() : m_written;
}

qint64 TListExport::RowsExpected() const
{
    return m_run ? m_run->expected.load() : m_expected;
}

void TListExport::Start(IDataModuleIntf *dataModule)
{
    const std::shared_ptr<TRun> run = m_run;
    if (!run || run->owner)
        return;   // started before
    const bool readsServer = run->source->ReadsServer();
    if (readsServer && !dataModule)
        throw ShellException(ShellMessages::NoDataModule);
    // A name of its own beside the file: renamed once complete, on the same disk. Made as any new
    // file (QTemporaryFile would leave the export readable by its owner alone).
    const QFileInfo target(m_path);
    QFile reserve;
    for (int attempt = 0; attempt < 16 && !reserve.isOpen(); ++attempt) {
        reserve.setFileName(target.absolutePath() + QStringLiteral("/.") + target.fileName() + u'.'
                            + QString::number(QRandomGenerator::global()->generate(), 36));
        // Fails on a name taken (another is tried) or a folder not writable.
        reserve.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    }
    if (!reserve.isOpen())
        throw ShellException(QStringLiteral("无法写入文件：%1（%2）").arg(QDir::toNativeSeparators(m_path), reserve.errorString()));
    run->tempPath = reserve.fileName();
    reserve.close();

    auto *forker = readsServer ? dynamic_cast<IDataModuleForkIntf *>(dataModule) : nullptr;
    if (readsServer && !forker) {
        // No second connection: a chunk at a time on this one, between the window's events.
        run->owner = this;
        m_stepModule = dataModule;
        m_stepTimer = new QTimer(this);
        m_stepTimer->setInterval(0);
        connect(m_stepTimer, &QTimer::timeout, this, &TListExport::StepHere);
        m_stepTimer->start();
        return;
    }
    try {
        if (forker)
            run->fork = forker->Fork();   // connects on the worker, when it is a new one
    } catch (...) {
        QFile::remove(run->tempPath);
        throw;
    }
    run->owner = this;
    run->onWorker = true;
    ExportThreads().start([run] {
        IDataModuleIntf *module = run->fork ? &run->fork->Module() : nullptr;
        std::exception_ptr error;
        try {
            while (!run->cancelled && run->Step(module)) {
            }
        } catch (...) {
            error = std::current_exception();
        }
        run->writer.reset();   // closes an unfinished file
        std::unique_ptr<IForkedDataModule> done;   // goes after the lock: its connection back to the data module
        const std::lock_guard lock(run->mutex);
        done = std::move(run->fork);
        run->finished = true;
        if (TListExport *owner = run->owner) {
            QMetaObject::invokeMethod(owner, [owner, run, error] { owner->RunEnded(run, error); }, Qt::QueuedConnection);
        } else {
            QFile::remove(run->tempPath);   // dropped meanwhile
        }
    });
}

void TListExport::StepHere()
{
    const std::shared_ptr<TRun> run = m_run;
    if (!run)
        return;
    bool more = false;
    std::exception_ptr error;
    try {
        more = run->Step(m_stepModule);
    } catch (...) {
        error = std::current_exception();
    }
    if (more)
        return;
    m_stepTimer->stop();
    RunEnded(run, error);
}

void TListExport::RunEnded(const std::shared_ptr<TRun> &run, const std::exception_ptr &error)
{
    if (run != m_run)
        return;   // dropped meanwhile
    {
        const std::lock_guard lock(run->mutex);
        run->owner = nullptr;
    }
    m_written = run->written;
    m_expected = run->expected;
    m_run.reset();
    if (error || !run->complete) {
        run->Discard();
        emit Finished(TOutcome::Failed, error ? error : std::make_exception_ptr(ShellException(ShellMessages::UnknownError)));
        return;
    }
    // rename() replaces a file of the name at once (the user agreed to replace it).
    if (std::rename(QFile::encodeName(run->tempPath).constData(), QFile::encodeName(m_path).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        run->Discard();
        emit Finished(TOutcome::Failed, std::make_exception_ptr(ShellException(
                                            QStringLiteral("无法写入文件：%1（%2）").arg(QDir::toNativeSeparators(m_path), reason))));
        return;
    }
    emit Finished(TOutcome::Written, nullptr);
}

void TListExport::Cancel()
{
    if (!m_run)
        return;
    Drop();
    emit Finished(TOutcome::Cancelled, nullptr);
}

void TListExport::Drop()
{
    const std::shared_ptr<TRun> run = m_run;
    if (!run)
        return;
    m_written = run->written;
    m_expected = run->expected;
    m_run.reset();
    run->cancelled = true;
    if (m_stepTimer)
        m_stepTimer->stop();
    const std::lock_guard lock(run->mutex);
    run->owner = nullptr;
    if (!run->onWorker)
        run->Discard();
    else if (run->finished)
        QFile::remove(run->tempPath);   // its end, already on its way here, goes unheard
    else if (run->fork)
        run->fork->CancelRequest();   // the worker stops soon and removes the file
}

std::unique_ptr<TExportSource> WholeFilterSource(const TWholeFilterRead &read, const QString &title)
{
    return std::make_unique<TWholeFilterSource>(read, title);
}

std::unique_ptr<TExportSource> GridRowsSource(const TDataGrid &grid, const QString &title)
{
    return std::make_unique<TRowsSource>(grid.Model()->FieldNames(), grid.Model()->Rows(), title);
}

QVector<TExportColumn> ExportColumns(const TDataGrid &grid)
{
    QVector<TExportColumn> columns;
    const QTableView *view = grid.View();
    const int charWidth = qMax(1, view->fontMetrics().averageCharWidth());
    const QVector<TGridColumn> &shown = grid.Model()->Columns();
    for (int i = 0; i < shown.size(); ++i) {
        const TGridColumn &column = shown.at(i);
        columns.append({column.Field, column.Caption, column.Decimals, column.IsDate, view->columnWidth(i) / charWidth + 1});
    }
    return columns;
}

TListExport *ExportList(QWidget *window, const TDataGrid &grid, TExportFormat format, const TExportSourceMaker &source)
{
    const QString path = AskExportPath(window, window->windowTitle(), format);
    if (path.isEmpty())
        return nullptr;
    TListExport *job = nullptr;
    const bool started = GuardedServerCall(window, [&] {
        auto made = std::make_unique<TListExport>(source(), ExportColumns(grid), format, path, window);
        made->Start(ModuleEnv().DataModule);
        job = made.release();
    });
    if (!started)
        return nullptr;
    job->setObjectName(QStringLiteral("listExport"));

    // Shown only when the export takes a moment; window modal, so that the list stays as it is.
    auto *progress = new QProgressDialog(QStringLiteral("正在导出…"), QStringLiteral("取消"), 0, 0, window);
    progress->setObjectName(QStringLiteral("dlgExportProgress"));
    progress->setWindowTitle(QStringLiteral("导出"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(400);
    auto *ticker = new QTimer(progress);
    ticker->setInterval(100);
    QObject::connect(ticker, &QTimer::timeout, job, [progress, job] {
        const qint64 written = job->RowsWritten();
        const qint64 expected = job->RowsExpected();
        if (expected > 0) {
            // The dialog counts in int: a per-mille scale whatever the rows.
            progress->setMaximum(1000);
            progress->setValue(int(qMin<qint64>(1000, written * 1000 / expected)));
            progress->setLabelText(QStringLiteral("正在导出… %1 / %2 条").arg(written).arg(expected));
        } else if (written > 0) {
            progress->setLabelText(QStringLiteral("正在导出… %1 条").arg(written));
        }
    });
    ticker->start();
    QObject::connect(progress, &QProgressDialog::canceled, job, &TListExport::Cancel);
    QPointer<QWidget> owner(window);
    QObject::connect(job, &TListExport::Finished, job,
                     [owner, job, progress](TListExport::TOutcome outcome, const std::exception_ptr &error) {
                         // Later: the dialog may be inside its own setValue, the export inside Cancel.
                         progress->deleteLater();
                         job->deleteLater();
                         if (!owner)
                             return;
                         switch (outcome) {
                         case TListExport::TOutcome::Written:
                             ShowStatusMessage(owner, QStringLiteral("已导出 %1 条：%2")
                                                          .arg(job->RowsWritten())
                                                          .arg(QDir::toNativeSeparators(job->Path())));
                             break;
                         case TListExport::TOutcome::Cancelled:
                             ShowStatusMessage(owner, QStringLiteral("已取消导出"));
                             break;
                         case TListExport::TOutcome::Failed:
                             ShowServerError(owner, error);
                             break;
                         }
                     });
    return job;
}

void AddExportButton(QWidget *window, TDataGrid *grid, QBoxLayout *row, TExportSourceMaker source)
{
    auto *button = new QPushButton(QStringLiteral("导出"), window);
    button->setObjectName(QStringLiteral("btnExport"));
    auto *menu = new QMenu(button);
    QAction *xlsx = menu->addAction(QStringLiteral("Excel (.xlsx)"));
    QAction *csv = menu->addAction(QStringLiteral("CSV"));
    xlsx->setObjectName(QStringLiteral("actExportXlsx"));
    csv->setObjectName(QStringLiteral("actExportCsv"));
    button->setMenu(menu);
    row->addWidget(button);
    const auto run = [window, grid, button, source](TExportFormat format) {
        if (TListExport *job = ExportList(window, *grid, format, source)) {
            button->setEnabled(false);   // one export of a list at a time
            QObject::connect(job, &QObject::destroyed, button, [button] { button->setEnabled(true); });
        }
    };
    QObject::connect(xlsx, &QAction::triggered, button, [run] { run(TExportFormat::Xlsx); });
    QObject::connect(csv, &QAction::triggered, button, [run] { run(TExportFormat::Csv); });
}

void AddExportButton(QWidget *window, TDataGrid *grid, TPagingBar *paging, QBoxLayout *row)
{
    AddExportButton(window, grid, row,
                    [window, paging] { return WholeFilterSource(paging->WholeFilterQuery(), window->windowTitle()); });
}
