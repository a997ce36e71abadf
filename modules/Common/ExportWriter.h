#pragma once
/// \brief A list written to a spreadsheet file row after row, holding none of the rows: .xlsx
/// through libxlsxwriter in its constant-memory mode (each row goes to disk as it is written), or
/// .csv in UTF-8 with a BOM (spreadsheet programs then read Chinese) and RFC 4180 quoting.
///
/// A file holds a title line (the list, its filter and its totals), the captions, then the rows.
/// Numbers stay numbers and dates dates. A text never runs as a formula: in .xlsx every text is a
/// string cell; in .csv a text starting with = + - @ (or a tab or carriage return) gets a leading
/// '. Numbers are written by us from number values, so "-5" in a number column stays a number.
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>

enum class TExportFormat { Xlsx, Csv };

/// A column of an export: where its values come from, its caption and how its values read.
struct TExportColumn
{
    QString Field;          ///< column of the rows (found without regard to case)
    QString Caption;
    int Decimals = -1;      ///< >= 0: a number with that many decimals, also when the server sent text
    bool IsDate = false;    ///< its text "yyyy-MM-dd[ hh:mm:ss]" is a date (date-time values always are)
    int Width = 0;          ///< in characters, for .xlsx; 0: a default
};

/// One cell as the file holds it.
struct TExportCell
{
    enum class TKind { Empty, Text, Number, Date, DateTime };

    TKind Kind = TKind::Empty;
    QString Text;           ///< Text
    double Number = 0;      ///< Number
    int Decimals = -1;      ///< Number: written with that many decimals; -1: as it is
    // Date, DateTime: the wall-clock time as the server keeps it (no time zone).
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
};

/// How a value of column is written: null as an empty cell; a number value, or a number in a
/// column with decimals, as a number; a date-time value, or a date text of a date column, as a
/// date; anything else as its text.
TExportCell ExportCell(const QVariant &value, const TExportColumn &column);

/// The cell as one CSV field (UTF-8): a number or date as plain text ("1234.50", "2026-03-01
/// 09:00:00"), a text neutralised and quoted as the header says.
QByteArray CsvField(const TExportCell &cell);

class TExportWriter
{
public:
    /// A file not finished is closed as far as it got (the caller removes it).
    virtual ~TExportWriter() = default;
    /// Appends one row: a cell per column, in the columns' order.
    virtual void WriteRow(const QVector<TExportCell> &cells) = 0;
    /// Completes the file; throws ShellException naming it when it cannot be written.
    virtual void Finish() = 0;
};

/// Rows an .xlsx sheet holds; a longer list goes on in further sheets, each starting with the captions.
constexpr qint64 kXlsxSheetRows = 1048576;

/// Makes path anew and writes the title and the captions; throws ShellException naming the file
/// when it cannot be written.
std::unique_ptr<TExportWriter> OpenExportWriter(TExportFormat format, const QString &path, const QString &title,
                                                const QVector<TExportColumn> &columns, qint64 sheetRows = kXlsxSheetRows);
