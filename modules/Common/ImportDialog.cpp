/*
 * Walks an operator through importing a table file: a reader is opened on it, its header row fills
 * one column combo per field, and a preview runs the spec's checks on the first rows. Opening a
 * file leads to ReadHeader, which ends in ShowPreview, and a change of encoding or column enters
 * that chain again part way. All passes share m_reader, so each one rewinds it and reads past the
 * header first. Import checks the whole file, reads it a second time to hand the rows to the spec,
 * and only then writes inside a server transaction. Field i has the same index in m_fields,
 * m_mapping, the row values and the preview's columns.
 */
#include "ImportDialog.h"

#include "ModuleEnv.h"
#include "TableFileReader.h"

#include "GlobalConst.h"
#include "LocalConnection.h"
#include "ShellException.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kPreviewRows = 50;
constexpr int kProblemsShown = 10;
// First item of every mapping combo, so combo index 0 means unmapped and index n means the file's
// column n - 1.
const QString kNoColumn = QStringLiteral("（不导入）");

// Gives an empty string alike for no session, no connection, no row and a failed query, so callers
// need no error path.
QString LocalSetting(const QString &key)
{
    const TGlobalConst *session = ModuleEnv().GlobalConst;
    if (!session || !session->ConfigDB || !session->ConfigDB->Connected())
        return {};
    try {
        auto rows = session->ConfigDB->OpenQuery(QStringLiteral("select CfgValue from LocalCfg where CfgKey = ?"), {key});
        return rows->IsEmpty() ? QString() : rows->FieldAsString(QStringLiteral("CfgValue"));
    } catch (const ShellException &) {
        return {};   // a settings file without the table: nothing remembered yet
    }
}

// Deletes before inserting, so the key ends up with one row whether or not it had a value before.
void SetLocalSetting(const QString &key, const QString &value)
{
    const TGlobalConst *session = ModuleEnv().GlobalConst;
    if (!session || !session->ConfigDB || !session->ConfigDB->Connected())
        return;
    try {
        session->ConfigDB->ExecSQL(QStringLiteral("delete from LocalCfg where CfgKey = ?"), {key});
        session->ConfigDB->ExecSQL(QStringLiteral("insert into LocalCfg (CfgKey, CfgValue) values (?, ?)"), {key, value});
    } catch (const ShellException &) {
        // Remembering the mapping is a convenience: the import itself does not depend on it.
    }
}

// Names the place only as far as the error knows it: a row of 0 or less gives the bare message, a
// column of 0 or less gives the row alone.
QString FileErrorText(const TTableFileError &error)
{
    if (error.Row() <= 0)
        return error.Message();
    if (error.Column() <= 0)
        return QStringLiteral("文件第 %1 行：%2").arg(error.Row()).arg(error.Message());
    return QStringLiteral("文件第 %1 行第 %2 列：%3").arg(error.Row()).arg(error.Column()).arg(error.Message());
}

/// Thrown from the progress callbacks when the operator cancels.
class TImportCancelled : public ShellException
{
public:
    // Being a ShellException, it leaves the reading loops or the spec's Write and ends in the same
    // handler of Import as a refusal, which shows this text.
    TImportCancelled() : ShellException(QStringLiteral("已取消导入，未导入任何数据")) {}
};

} // namespace

// The fields are asked of m_spec, not of the parameter, which has been moved from by then; this
// relies on m_spec being declared before m_fields. The spec must not be null.
TdlgImport::TdlgImport(std::unique_ptr<TImportSpec> spec, QWidget *parent)
    : QDialog(parent), m_spec(std::move(spec)), m_fields(m_spec->Fields()), m_path(new QLineEdit(this)),
      m_encoding(new QComboBox(this)), m_encodingNote(new QLabel(this)), m_preview(new QTableWidget(this)),
      m_message(new QLabel(this)), m_import(new QPushButton(QStringLiteral("导入"), this))
{
    setObjectName(QStringLiteral("TdlgImport"));
    setWindowTitle(m_spec->Title());
    resize(900, 600);
    auto *layout = new QVBoxLayout(this);
    if (QWidget *options = m_spec->CreateOptions(this))
        layout->addWidget(options);

    auto *fileRow = new QHBoxLayout;
    m_path->setObjectName(QStringLiteral("edtFile"));
    m_path->setReadOnly(true);
    auto *browse = new QPushButton(QStringLiteral("浏览…"), this);
    fileRow->addWidget(new QLabel(QStringLiteral("文件"), this));
    fileRow->addWidget(m_path, 1);
    fileRow->addWidget(browse);
    m_encoding->setObjectName(QStringLiteral("cbEncoding"));
    // The item data carries the enum value: OpenFile finds the detected encoding by it, and the
    // handler below casts it back.
    m_encoding->addItem(QStringLiteral("UTF-8"), int(TTableFileReader::Encoding::Utf8));
    m_encoding->addItem(QStringLiteral("GB18030（GBK）"), int(TTableFileReader::Encoding::Gb18030));
    m_encoding->setEnabled(false);
    fileRow->addWidget(new QLabel(QStringLiteral("编码"), this));
    fileRow->addWidget(m_encoding);
    layout->addLayout(fileRow);
    m_encodingNote->setStyleSheet(QStringLiteral("color: #b00000"));
    m_encodingNote->hide();
    layout->addWidget(m_encodingNote);

    // One combo per field: the file's column it takes its values from.
    auto *mapping = new QFormLayout;
    // Combos are appended in field order, which everything indexed by field relies on. ReadHeader
    // fills them once a file is open.
    for (int i = 0; i < m_fields.size(); ++i) {
        auto *combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("cbColumn%1").arg(i));
        combo->addItem(kNoColumn);
        mapping->addRow(m_fields.at(i).Caption + (m_fields.at(i).Required ? QStringLiteral(" *") : QString()), combo);
        // activated fires for the operator's choice only, not for setCurrentIndex, so filling the
        // combos in ReadHeader does not start a preview for each of them.
        connect(combo, &QComboBox::activated, this, &TdlgImport::ShowPreview);
        m_mapping.append(combo);
    }
    auto *mappingBox = new QWidget(this);
    mappingBox->setLayout(mapping);
    auto *middle = new QHBoxLayout;
    middle->addWidget(mappingBox);
    m_preview->setObjectName(QStringLiteral("tblPreview"));
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    middle->addWidget(m_preview, 1);
    layout->addLayout(middle, 1);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setWordWrap(true);
    layout->addWidget(m_message);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_import->setObjectName(QStringLiteral("btnImport"));
    m_import->setEnabled(false);
    // ActionRole neither accepts nor rejects the dialog, so it stays open with the result or the
    // problems in view.
    buttons->addButton(m_import, QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);

    connect(browse, &QPushButton::clicked, this, &TdlgImport::ChooseFile);
    connect(m_encoding, &QComboBox::activated, this, [this] {
        if (!m_reader)
            return;
        // Another encoding changes the header texts too, so the columns are matched afresh and not
        // just the preview redrawn. The note goes, as the operator has now chosen.
        m_reader->SetEncoding(TTableFileReader::Encoding(m_encoding->currentData().toInt()));
        m_encodingNote->hide();
        ReadHeader();
    });
    connect(m_import, &QPushButton::clicked, this, [this] {
        // On failure Import has already put its reason into m_message, so there is nothing to do
        // here.
        if (Import()) {
            ShowStatusMessage(parentWidget(), m_summary);
            m_message->setText(m_summary);
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &TdlgImport::reject);
}

TdlgImport::~TdlgImport() = default;

void TdlgImport::ChooseFile()
{
    const QString path = QFileDialog::getOpenFileName(this, m_spec->Title(), QString(),
                                                      QStringLiteral("表格文件 (*.csv *.xlsx *.txt);;所有文件 (*)"));
    // An empty path means the file dialog was cancelled; the file opened before stays in use.
    if (!path.isEmpty())
        OpenFile(path);
}

bool TdlgImport::OpenFile(const QString &path)
{
    // The button comes back only when ShowPreview succeeds. The old reader goes before the new one
    // is opened, so after a failed open the other methods find no reader and cannot work on the
    // previous file.
    m_import->setEnabled(false);
    m_reader.reset();
    m_path->setText(path);
    try {
        m_reader = TTableFileReader::Open(path);
    } catch (const TTableFileError &e) {
        Fail(FileErrorText(e));
        return false;
    }
    // Shows what the reader detected. No activated signal comes from this, so the header is read
    // once, by the call below.
    m_encoding->setCurrentIndex(m_encoding->findData(int(m_reader->DetectedEncoding())));
    const bool unsure = !m_reader->EncodingSure();
    m_encoding->setEnabled(true);
    m_encodingNote->setText(QStringLiteral("无法确定文件的编码：请核对预览，必要时在“编码”中另选"));
    m_encodingNote->setVisible(unsure);
    ReadHeader();
    return m_reader != nullptr;
}

void TdlgImport::ReadHeader()
{
    m_headers.clear();
    try {
        m_reader->Rewind();
        if (!m_reader->ReadRow(&m_headers)) {
            Fail(QStringLiteral("文件中没有任何行"));
            return;
        }
    } catch (const TTableFileError &e) {
        Fail(FileErrorText(e));
        return;
    }
    // Trimmed before matching, so a header with stray blanks still equals the remembered text and
    // the field's names.
    for (QString &header : m_headers)
        header = header.trimmed();
    // The mapping remembered for this key, else the column whose header names the field.
    const QStringList remembered = LocalSetting(m_spec->MappingKey()).split(u'\t');
    for (int i = 0; i < m_fields.size(); ++i) {
        QComboBox *combo = m_mapping.at(i);
        combo->clear();
        combo->addItem(kNoColumn);
        combo->addItems(m_headers);
        QString chosen = i < remembered.size() && m_headers.contains(remembered.at(i)) ? remembered.at(i) : QString();
        // The order of HeaderNames decides, not the order of the file's columns: the second name
        // is tried only when no header matches the first.
        for (const QString &name : m_fields.at(i).HeaderNames) {
            if (!chosen.isEmpty())
                break;
            for (const QString &header : std::as_const(m_headers)) {
                if (header.compare(name, Qt::CaseInsensitive) == 0) {
                    chosen = header;
                    break;
                }
            }
        }
        // The 1 added steps over the "no column" item. With two equal headers the first column is
        // taken.
        if (!chosen.isEmpty())
            combo->setCurrentIndex(m_headers.indexOf(chosen) + 1);
    }
    ShowPreview();
}

// An empty header and one the file does not have both give index 0, so either unmaps the field. A
// field out of range changes nothing. The preview is called here because setting the index in code
// does not trigger it.
void TdlgImport::MapField(int field, const QString &header)
{
    const int index = header.isEmpty() ? 0 : m_headers.indexOf(header) + 1;
    if (field >= 0 && field < m_mapping.size() && index >= 0)
        m_mapping.at(field)->setCurrentIndex(index);
    ShowPreview();
}

// Gives one value per field in field order, whatever the length of the row. A combo at index 3
// reads cell 2; if the row has only two cells, the value is empty, just as for an unmapped field.
QStringList TdlgImport::FieldValues(const QStringList &cells) const
{
    QStringList values;
    values.reserve(m_mapping.size());
    for (const QComboBox *combo : m_mapping) {
        const int column = combo->currentIndex() - 1;
        values.append(column >= 0 && column < cells.size() ? cells.at(column).trimmed() : QString());
    }
    return values;
}

void TdlgImport::ShowPreview()
{
    if (!m_reader)
        return;
    // clear() also drops the header labels, so the captions are set again after it.
    m_preview->clear();
    m_preview->setColumnCount(int(m_fields.size()));
    QStringList captions;
    for (const TImportField &field : std::as_const(m_fields))
        captions.append(field.Caption);
    m_preview->setHorizontalHeaderLabels(captions);
    m_preview->setRowCount(0);
    QList<TImportProblem> problems;
    try {
        m_spec->Prepare();
        m_reader->Rewind();
        QStringList cells;
        m_reader->ReadRow(&cells);   // the header
        QStringList rowLabels;
        // The row count is tested first, so no further row is read once the preview is full.
        while (m_preview->rowCount() < kPreviewRows && m_reader->ReadRow(&cells)) {
            // The reader's own row number, which labels the line and goes to CheckRow, so a
            // problem can be found again in the file.
            const qint64 row = m_reader->RowNumber();
            const QStringList values = FieldValues(cells);
            const int line = m_preview->rowCount();
            m_preview->insertRow(line);
            rowLabels.append(QString::number(row));
            for (int i = 0; i < values.size(); ++i)
                m_preview->setItem(line, i, new QTableWidgetItem(values.at(i)));
            // CheckRow appends to the shared list; the entries from this index on belong to the
            // current row.
            const qsizetype before = problems.size();
            m_spec->CheckRow(row, values, &problems);
            for (qsizetype p = before; p < problems.size(); ++p) {
                const TImportProblem &problem = problems.at(p);
                for (int i = 0; i < values.size(); ++i) {
                    // A problem with field -1 concerns the whole row and marks every cell;
                    // otherwise just the cell of its field is marked.
                    if (problem.Field >= 0 && problem.Field != i)
                        continue;
                    QTableWidgetItem *item = m_preview->item(line, i);
                    item->setBackground(QColor(0xff, 0xd0, 0xd0));
                    // Several problems of one cell are collected in its tooltip, one per line.
                    item->setToolTip(item->toolTip().isEmpty() ? problem.Message : item->toolTip() + u'\n' + problem.Message);
                }
            }
        }
        // Set after the loop because the table takes labels only for rows it already has.
        m_preview->setVerticalHeaderLabels(rowLabels);
    } catch (const TTableFileError &e) {
        Fail(FileErrorText(e));
        return;
    } catch (const ShellException &e) {
        Fail(e.Message());
        return;
    }
    // Enabled even when problems were found: Import checks every row itself and refuses the file
    // then.
    m_import->setEnabled(true);
    m_message->setStyleSheet(problems.isEmpty() ? QString() : QStringLiteral("color: #b00000"));
    m_message->setText(problems.isEmpty()
                           ? QStringLiteral("预览前 %1 行，未发现问题").arg(m_preview->rowCount())
                           : QStringLiteral("预览前 %1 行，发现 %2 处问题（标红的格子，鼠标停留可看原因）")
                                 .arg(m_preview->rowCount()).arg(problems.size()));
}

// Stores header texts rather than positions, so the mapping still holds for a file with its
// columns in another order. An unmapped field keeps an empty place, so that later fields do not
// shift.
void TdlgImport::SaveMapping() const
{
    QStringList chosen;
    for (const QComboBox *combo : m_mapping)
        chosen.append(combo->currentIndex() > 0 ? combo->currentText() : QString());
    SetLocalSetting(m_spec->MappingKey(), chosen.join(u'\t'));
}

void TdlgImport::Fail(const QString &message)
{
    m_message->setStyleSheet(QStringLiteral("color: #b00000"));
    m_message->setText(message);
}

bool TdlgImport::Import()
{
    if (!m_reader) {
        Fail(QStringLiteral("请先选择文件"));
        return false;
    }
    for (int i = 0; i < m_fields.size(); ++i) {
        // Index 0 is "no column" and -1 an empty combo; neither satisfies a required field.
        if (m_fields.at(i).Required && m_mapping.at(i)->currentIndex() <= 0) {
            Fail(QStringLiteral("请指定“%1”对应的列").arg(m_fields.at(i).Caption));
            return false;
        }
    }
    // Saved before the rows are checked, so the choice is remembered even if the import is refused
    // or cancelled.
    SaveMapping();
    QProgressDialog progress(QStringLiteral("正在检查文件…"), QStringLiteral("取消"), 0, 1000, this);
    // step() lets events run during the loops. The modal window keeps the operator from changing
    // the file or the columns while they are being read.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    // Takes the share of the whole import done, 0 to 1; 0.25 sets the bar to 250 of 1000.
    // Cancelling throws, which ends whichever phase is running.
    const auto step = [&](double fraction) {
        progress.setValue(int(fraction * 1000));
        QCoreApplication::processEvents();
        if (progress.wasCanceled())
            throw TImportCancelled();
    };
    try {
        m_spec->Prepare();
        // First every row is checked: one bad row imports nothing.
        QList<TImportProblem> problems;
        // Counts all problems, while only the first kProblemsShown are kept for the message; a
        // file with 5000 bad rows reports 5000 and lists ten.
        qint64 problemCount = 0;
        QStringList cells;
        m_reader->Rewind();
        m_reader->ReadRow(&cells);
        for (qint64 n = 0; m_reader->ReadRow(&cells); ++n) {
            QList<TImportProblem> found;
            m_spec->CheckRow(m_reader->RowNumber(), FieldValues(cells), &found);
            problemCount += found.size();
            for (const TImportProblem &problem : std::as_const(found)) {
                if (problems.size() < kProblemsShown)
                    problems.append(problem);
            }
            // Checking fills the first half of the bar. Every 500th row is enough to move it and
            // notice a cancel.
            if (n % 500 == 0)
                step(m_reader->Progress() * 0.5);
        }
        if (problemCount > 0) {
            QStringList lines;
            for (const TImportProblem &problem : std::as_const(problems)) {
                // Caption and message go into one arg call, so a "%1" within either text is not
                // taken for a placeholder.
                lines.append(problem.Field >= 0 ? QStringLiteral("第 %1 行“%2”：%3").arg(problem.Row).arg(m_fields.at(problem.Field).Caption, problem.Message)
                                                : QStringLiteral("第 %1 行：%2").arg(problem.Row).arg(problem.Message));
            }
            Fail(QStringLiteral("文件有 %1 处问题，未导入任何数据：\n").arg(problemCount) + lines.join(u'\n'));
            return false;
        }
        progress.setLabelText(QStringLiteral("正在导入…"));
        // The file is read again instead of the rows being held from the first pass.
        m_reader->Rewind();
        m_reader->ReadRow(&cells);
        for (qint64 n = 0; m_reader->ReadRow(&cells); ++n) {
            m_spec->AddRow(m_reader->RowNumber(), FieldValues(cells));
            if (n % 500 == 0)
                step(0.5 + m_reader->Progress() * 0.1);
        }
        // The rows were handed over before this, so the transaction spans only Write. Its progress
        // fills the last 0.4 of the bar: 30 of 120 gives 0.6 + 0.1 = 0.7, and a total of 0 counts
        // as done. A cancel throws out through the transaction.
        InServerTransaction([&] {
            m_summary = m_spec->Write([&](qint64 done, qint64 total) { step(0.6 + (total > 0 ? 0.4 * double(done) / double(total) : 0.4)); });
        });
    } catch (const TTableFileError &e) {
        Fail(FileErrorText(e));
        return false;
    } catch (const ShellException &e) {
        Fail(e.Message());
        return false;
    }
    progress.setValue(1000);
    return true;
}
