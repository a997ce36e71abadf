/*
 * Turns values into typed export cells and streams them, row by row, into a CSV or an xlsx file.
 * ExportCell settles once whether a value is a number, a date or text, and both writers act on
 * that kind alone, so the two formats agree. A writer puts out title and captions when
 * constructed, then takes the rows in order through WriteRow, and Finish must come last: without
 * it the CSV lacks its buffered rows and no workbook is written. Failures to write are thrown as
 * ShellException with the path and the reason.
 */
#include "ExportWriter.h"

#include "ShellException.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <xlsxwriter.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace {

QString FileError(const QString &path, const QString &reason)
{
    return QStringLiteral("无法写入文件：%1（%2）").arg(QDir::toNativeSeparators(path), reason);
}

// Numbers that arrive as text are not covered here; ExportCell reads those only for columns with
// decimals.
bool IsNumberType(int type)
{
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

/// The number of count digits at text[at], -1 when one is no digit.
int Digits(const QString &text, int at, int count)
{
    int value = 0;
    for (int i = at; i < at + count; ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// Fills the cell only when the whole moment is valid; on false it is untouched, so the caller can
// still make it text. The -1 that Digits returns for a bad part is refused here too, which is why
// ParseMoment doesn't check it.
bool SetMoment(TExportCell &cell, int year, int month, int day, int hour, int minute, int second, bool withTime)
{
    // The years a spreadsheet date holds; anything else stays text.
    if (year < 1900 || year > 9999 || !QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        return false;
    cell.Kind = withTime ? TExportCell::TKind::DateTime : TExportCell::TKind::Date;
    cell.Year = year;
    cell.Month = month;
    cell.Day = day;
    cell.Hour = hour;
    cell.Minute = minute;
    cell.Second = second;
    return true;
}

/// "yyyy-MM-dd" or "yyyy-MM-dd hh:mm:ss" (or with a 'T'; fractions of a second dropped), read by
/// hand: a million rows would spend seconds in QDateTime::fromString.
bool ParseMoment(const QString &text, TExportCell &cell)
{
    // The length is tested first, since at() must not go past the end.
    if (text.size() < 10 || text.at(4) != u'-' || text.at(7) != u'-')
        return false;
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    if (text.size() == 10)
        return SetMoment(cell, year, month, day, 0, 0, 0, false);
    if (text.size() < 19 || (text.at(10) != u' ' && text.at(10) != u'T') || text.at(13) != u':' || text.at(16) != u':')
        return false;
    // Only a fraction may follow the seconds. A text with a zone, such as
    // "2026-12-18T08:30:00+08:00", is not taken as a date.
    if (text.size() > 19 && text.at(19) != u'.')
        return false;
    return SetMoment(cell, year, month, day, Digits(text, 11, 2), Digits(text, 14, 2), Digits(text, 17, 2), true);
}

// A moment that passed SetMoment has a four-digit year, so the longest text is 19 characters and
// fits the buffer.
QByteArray MomentText(const TExportCell &cell)
{
    char text[32];
    const int size = cell.Kind == TExportCell::TKind::Date
        ? std::snprintf(text, sizeof text, "%04d-%02d-%02d", cell.Year, cell.Month, cell.Day)
        : std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", cell.Year, cell.Month, cell.Day, cell.Hour,
                        cell.Minute, cell.Second);
    return QByteArray(text, size);
}

constexpr int kXlsxTextLimit = 32767;   ///< characters a cell holds

class TCsvWriter final : public TExportWriter
{
public:
    TCsvWriter(const QString &path, const QString &title, const QVector<TExportColumn> &columns) : m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw ShellException(FileError(path, m_file.errorString()));
        // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding of the
        // Chinese text.
        m_line = QByteArrayLiteral("\xEF\xBB\xBF");
        TExportCell cell;
        cell.Kind = TExportCell::TKind::Text;
        cell.Text = title;
        m_line += CsvField(cell);
        m_line += "\r\n";
        // Each caption starts as a copy of the title cell, which already has the Text kind; only
        // the text is replaced.
        QVector<TExportCell> captions(columns.size(), cell);
        for (int i = 0; i < columns.size(); ++i)
            captions[i].Text = columns.at(i).Caption;
        WriteRow(captions);
    }

    void WriteRow(const QVector<TExportCell> &cells) override
    {
        for (int i = 0; i < cells.size(); ++i) {
            if (i > 0)
                m_line += ',';
            m_line += CsvField(cells.at(i));
        }
        m_line += "\r\n";
        // Rows gather in memory and go to the file in blocks of at least 256 KiB, which saves a
        // write call per row.
        if (m_line.size() >= kFlushBytes)
            Flush();
    }

    void Finish() override
    {
        Flush();
        // QFile buffers as well, so an error such as a full disk may show only at this flush.
        if (!m_file.flush())
            throw ShellException(FileError(m_file.fileName(), m_file.errorString()));
        m_file.close();
    }

private:
    static constexpr qsizetype kFlushBytes = 256 * 1024;

    void Flush()
    {
        // A short write counts as a failure, as does the -1 of an error.
        if (m_file.write(m_line) != m_line.size())
            throw ShellException(FileError(m_file.fileName(), m_file.errorString()));
        m_line.clear();
    }

    QFile m_file;
    QByteArray m_line;   ///< written, not yet handed to the file
};

class TXlsxWriter final : public TExportWriter
{
public:
    // At least 3 rows per sheet: title, captions and one row of data on the first sheet.
    TXlsxWriter(const QString &path, const QString &title, const QVector<TExportColumn> &columns, qint64 sheetRows)
        : m_path(path), m_columns(columns), m_sheetRows(qBound<qint64>(3, sheetRows, kXlsxSheetRows))
    {
        // The rows wait in a temporary file beside the export, where there must be room for them anyway.
        QByteArray tmpdir = QFile::encodeName(QFileInfo(path).absolutePath());
        lxw_workbook_options options{};
        // In this mode the library keeps only the current row in memory, so cells must be written
        // row by row from the top; an earlier row can't be filled in later.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tmpdir.data();
        m_book.reset(workbook_new_opt(QFile::encodeName(path).constData(), &options));
        if (!m_book)
            throw ShellException(FileError(path, QStringLiteral("无法创建工作簿")));
        m_bold = workbook_add_format(m_book.get());
        format_set_bold(m_bold);
        m_date = workbook_add_format(m_book.get());
        format_set_num_format(m_date, "yyyy-mm-dd");
        m_dateTime = workbook_add_format(m_book.get());
        format_set_num_format(m_dateTime, "yyyy-mm-dd hh:mm:ss");
        NewSheet();
        // The title takes row 0 and the captions row 1, so both stay frozen and the data starts at
        // row 2.
        Check(worksheet_write_string(m_sheet, 0, 0, Utf8(title).constData(), m_bold));
        ++m_row;
        WriteCaptions();
        worksheet_freeze_panes(m_sheet, 2, 0);
    }

    void WriteRow(const QVector<TExportCell> &cells) override
    {
        // m_row is the zero-based row to write next, so the sheet is full when it equals the
        // limit. Later sheets carry captions but no title: with a limit of 3 the first sheet holds
        // one data row and each following one two.
        if (m_row >= m_sheetRows) {
            NewSheet();
            m_row = 0;
            WriteCaptions();
            worksheet_freeze_panes(m_sheet, 1, 0);
        }
        for (int column = 0; column < cells.size(); ++column)
            WriteCell(lxw_col_t(column), cells.at(column));
        ++m_row;
    }

    void Finish() override
    {
        // Ownership is released before the call, or TBookFree would free the workbook a second
        // time. No row can be written afterwards.
        Check(workbook_close(m_book.release()));   // frees the workbook whatever it returns
    }

private:
    // Longer text is cut, because the library refuses it with an error and Check would then abort
    // the whole export.
    static QByteArray Utf8(const QString &text)
    {
        return (text.size() > kXlsxTextLimit ? text.left(kXlsxTextLimit) : text).toUtf8();
    }

    void Check(lxw_error error) const
    {
        if (error != LXW_NO_ERROR)
            throw ShellException(FileError(m_path, QString::fromUtf8(lxw_strerror(error))));
    }

    // Adds a sheet and sets its column widths. m_row is left alone, so the caller must reset it
    // when moving to a further sheet.
    void NewSheet()
    {
        m_sheet = workbook_add_worksheet(m_book.get(), nullptr);
        if (!m_sheet)
            throw ShellException(FileError(m_path, QStringLiteral("无法添加工作表")));
        for (int column = 0; column < m_columns.size(); ++column) {
            const TExportColumn &spec = m_columns.at(column);
            // Wide enough for the caption (a Chinese character takes two) and for what the column holds.
            double width = spec.Width > 0 ? spec.Width : 12;
            // A caption of 8 characters asks for 18, more than the default of 12. Dates get at
            // least 20, as "yyyy-mm-dd hh:mm:ss" is 19 long, and 80 is the ceiling.
            width = qMax(width, 2.0 * spec.Caption.size() + 2);
            if (spec.IsDate)
                width = qMax(width, 20.0);
            Check(worksheet_set_column(m_sheet, lxw_col_t(column), lxw_col_t(column), qMin(width, 80.0), nullptr));
        }
    }

    void WriteCaptions()
    {
        for (int column = 0; column < m_columns.size(); ++column)
            Check(worksheet_write_string(m_sheet, lxw_row_t(m_row), lxw_col_t(column),
                                         Utf8(m_columns.at(column).Caption).constData(), m_bold));
        ++m_row;
    }

    // One format per number of decimals, made on first use and shared by all cells after that, so
    // a long export doesn't add a format per cell. 2 gives "0.00", 0 gives "0", and beyond 15 no
    // further zeros are added.
    lxw_format *NumberFormat(int decimals)
    {
        if (decimals < 0)
            return nullptr;   // General: as the number is
        lxw_format *&format = m_numberFormats[decimals];
        if (!format) {
            format = workbook_add_format(m_book.get());
            const QByteArray pattern = decimals == 0 ? QByteArray("0") : "0." + QByteArray(qMin(decimals, 15), '0');
            format_set_num_format(format, pattern.constData());
        }
        return format;
    }

    void WriteCell(lxw_col_t column, const TExportCell &cell)
    {
        const lxw_row_t row = lxw_row_t(m_row);
        switch (cell.Kind) {
        case TExportCell::TKind::Empty:
            return;
        case TExportCell::TKind::Text:
            if (!cell.Text.isEmpty())
                Check(worksheet_write_string(m_sheet, row, column, Utf8(cell.Text).constData(), nullptr));
            return;
        case TExportCell::TKind::Number:
            Check(worksheet_write_number(m_sheet, row, column, cell.Number, NumberFormat(cell.Decimals)));
            return;
        case TExportCell::TKind::Date:
        case TExportCell::TKind::DateTime: {
            // A spreadsheet stores a date as a number; the format passed with it makes it show as
            // a date.
            lxw_datetime moment{cell.Year, cell.Month, cell.Day, cell.Hour, cell.Minute, double(cell.Second)};
            Check(worksheet_write_datetime(m_sheet, row, column, &moment,
                                           cell.Kind == TExportCell::TKind::Date ? m_date : m_dateTime));
            return;
        }
        }
    }

    QString m_path;
    QVector<TExportColumn> m_columns;
    qint64 m_sheetRows;
    struct TBookFree
    {
        void operator()(lxw_workbook *book) const { lxw_workbook_free(book); }   // nothing goes to the file
    };
    std::unique_ptr<lxw_workbook, TBookFree> m_book;
    // The sheet and the formats belong to the workbook and are freed with it, so these pointers
    // are never deleted here.
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_bold = nullptr;
    lxw_format *m_date = nullptr;
    lxw_format *m_dateTime = nullptr;
    std::map<int, lxw_format *> m_numberFormats;
    qint64 m_row = 0;   ///< of the current sheet
};

} // namespace

// Tries the kinds from the surest to the loosest: null, number type, date type, then text read as
// a number or date if the column says so, else plain text. With Decimals 2 the text "12.50"
// becomes the number 12.5; with -1 it stays text, so a code such as "00123" keeps its zeros.
TExportCell ExportCell(const QVariant &value, const TExportColumn &column)
{
    TExportCell cell;
    if (!value.isValid() || value.isNull())
        return cell;
    const int type = value.typeId();
    if (IsNumberType(type)) {
        cell.Kind = TExportCell::TKind::Number;
        cell.Number = value.toDouble();
        cell.Decimals = column.Decimals;
        return cell;
    }
    if (type == QMetaType::QDateTime || type == QMetaType::QDate) {
        const QDateTime moment = value.toDateTime();
        const bool withTime = type == QMetaType::QDateTime;
        // A date outside the supported years falls through and is exported as its text.
        if (SetMoment(cell, moment.date().year(), moment.date().month(), moment.date().day(), moment.time().hour(),
                      moment.time().minute(), moment.time().second(), withTime))
            return cell;
    }
    const QString text = value.toString();
    if (column.Decimals >= 0) {
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (ok) {
            cell.Kind = TExportCell::TKind::Number;
            cell.Number = number;
            cell.Decimals = column.Decimals;
            return cell;
        }
    }
    if (column.IsDate && ParseMoment(text, cell))
        return cell;
    cell.Kind = TExportCell::TKind::Text;
    cell.Text = text;
    return cell;
}

// Numbers and dates return before the text rules below, so the number -5 is written as -5 while
// the text "-5" gets a leading apostrophe.
QByteArray CsvField(const TExportCell &cell)
{
    switch (cell.Kind) {
    case TExportCell::TKind::Empty:
        return {};
    case TExportCell::TKind::Number: {
        if (cell.Decimals >= 0)
            return QByteArray::number(cell.Number, 'f', cell.Decimals);
        // Whole numbers without an exponent, as typed; others as short as they read back exactly.
        if (std::isfinite(cell.Number) && std::trunc(cell.Number) == cell.Number && std::fabs(cell.Number) < 1e15)
            return QByteArray::number(qint64(cell.Number));
        return QByteArray::number(cell.Number, 'g', QLocale::FloatingPointShortest);
    }
    case TExportCell::TKind::Date:
    case TExportCell::TKind::DateTime:
        return MomentText(cell);
    case TExportCell::TKind::Text:
        break;
    }
    QByteArray field = cell.Text.toUtf8();
    // A spreadsheet runs a field that starts like this as a formula: a leading ' keeps it text.
    if (!field.isEmpty() && QByteArrayView("=+-@\t\r").contains(field.front()))
        field.prepend('\'');
    if (field.contains(',') || field.contains('"') || field.contains('\n') || field.contains('\r')) {
        // Inner quotes are doubled before the outer pair is added, or the outer ones would be
        // doubled too.
        field.replace('"', QByteArrayLiteral("\"\""));
        field.prepend('"');
        field.append('"');
    }
    return field;
}

// sheetRows matters for xlsx only; a CSV has no sheets to split into. The caller owns the writer
// and has to call Finish on it.
std::unique_ptr<TExportWriter> OpenExportWriter(TExportFormat format, const QString &path, const QString &title,
                                                const QVector<TExportColumn> &columns, qint64 sheetRows)
{
    if (format == TExportFormat::Csv)
        return std::make_unique<TCsvWriter>(path, title, columns);
    return std::make_unique<TXlsxWriter>(path, title, columns, sheetRows);
}
