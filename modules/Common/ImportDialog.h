#pragma once
/// \brief Importing a spreadsheet export (CSV or XLSX): choose the file, map its columns to the
/// fields, preview the first rows with every problem marked, then import all of it in one
/// transaction with a progress bar and a cancel button. What the rows mean is up to the subclass.
#include <QDialog>
#include <QStringList>
#include <QVector>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QVBoxLayout;
class TTableFileReader;

/// One field the file's columns are mapped to.
struct TImportField
{
    QString Caption;            ///< as the operator reads it, e.g. "商品编码"
    bool Required = false;
    QStringList HeaderNames;    ///< column headers that map to it by themselves (first found wins)
};

/// A problem of one cell (field -1: of the row as a whole).
struct TImportProblem
{
    qint64 Row = 0;
    int Field = -1;
    QString Message;
};

/// What an import does with the rows: checks each, then writes them all.
class TImportSpec
{
public:
    virtual ~TImportSpec() = default;
    virtual QString Title() const = 0;
    virtual QVector<TImportField> Fields() const = 0;
    /// Settings key under which the column mapping is remembered (may depend on the options).
    virtual QString MappingKey() const = 0;
    /// Widgets of this import's own above the file (a shop to import into); null for none.
    virtual QWidget *CreateOptions(QWidget *parent) { Q_UNUSED(parent); return nullptr; }
    /// Before the rows are checked (reads what the checks need, e.g. the account's articles);
    /// throws ShellException when the import cannot start (a disabled shop).
    virtual void Prepare() = 0;
    /// Checks one data row; values are by field (empty for an unmapped one). Appends its problems.
    virtual void CheckRow(qint64 row, const QStringList &values, QList<TImportProblem> *problems) = 0;
    /// After every row passed: the rows again in order, then Write (inside one server transaction)
    /// returning what the status bar says ("已导入 12 单"). progress(done, total) may throw to cancel.
    virtual void AddRow(qint64 row, const QStringList &values) = 0;
    virtual QString Write(const std::function<void(qint64, qint64)> &progress) = 0;
};

class TdlgImport : public QDialog
{
    Q_OBJECT
public:
    TdlgImport(std::unique_ptr<TImportSpec> spec, QWidget *parent = nullptr);
    ~TdlgImport() override;

    /// Opens path (the 浏览 button asks for it); false with the reason shown when it cannot be read.
    bool OpenFile(const QString &path);
    /// Checks every row and imports them; false when a problem or a refusal stopped it (nothing was
    /// written then). The result text is Summary().
    bool Import();
    QString Summary() const { return m_summary; }
    /// Chooses the column of field (by header text); for tests and for the operator's combos.
    void MapField(int field, const QString &header);

private:
    void ChooseFile();
    void ReadHeader();
    void ShowPreview();
    QStringList FieldValues(const QStringList &cells) const;
    void SaveMapping() const;
    void Fail(const QString &message);

    std::unique_ptr<TImportSpec> m_spec;
    QVector<TImportField> m_fields;
    std::unique_ptr<TTableFileReader> m_reader;
    QStringList m_headers;
    QLineEdit *m_path;
    QComboBox *m_encoding;
    QLabel *m_encodingNote;
    QVector<QComboBox *> m_mapping;
    QTableWidget *m_preview;
    QLabel *m_message;
    QPushButton *m_import;
    QString m_summary;
};
