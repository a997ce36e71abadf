#pragma once
/// \brief Reading the rows of a shop platform's export file (orders, product lists): CSV or XLSX,
/// told apart by content, streamed row by row with limits that bound memory whatever the file.
///
/// CSV (RFC 4180): comma, or tab / semicolon when the first line has no comma outside quotes;
/// quoted fields with "" and line breaks inside; CRLF, LF or CR line ends; a byte-order mark at the
/// start is skipped. Quotes open a field only at its start (a quote inside an unquoted field is
/// text). Empty lines are passed over but counted, so RowNumber() is the row's place in the file.
/// Refused with the row and column: a quote left open or followed by other text, a NUL byte, a
/// byte-order mark after the start (files joined together), bytes invalid in the chosen encoding.
///
/// XLSX: the first worksheet; rows and cells without a value are passed over, a row ends at its
/// last cell with a value, and RowNumber() is the sheet's row number.
#include "ShellException.h"

#include <QStringList>

#include <memory>

class QIODevice;

/// The limits that bound memory, in one place; a file past one is refused, naming where.
namespace TableFileLimits {
inline constexpr int MaxColumns = 1000;                    ///< cells of a row
inline constexpr qint64 MaxFieldBytes = 64 * 1024;         ///< a CSV field in the file; an XLSX cell in characters
inline constexpr qint64 MaxRowBytes = 1024 * 1024;         ///< a CSV row in the file; an XLSX row in characters
inline constexpr qint64 EncodingSampleBytes = 1024 * 1024; ///< what CSV encoding detection reads
inline constexpr qint64 MaxSheetBytes = 512LL * 1024 * 1024;   ///< the worksheet XML, uncompressed
inline constexpr qint64 MaxStringsBytes = 64LL * 1024 * 1024;  ///< sharedStrings.xml, uncompressed
inline constexpr qint64 MaxPartBytes = 16LL * 1024 * 1024;     ///< workbook, styles, relationships
inline constexpr qint64 MaxSharedStrings = 4'000'000;
inline constexpr qint64 MaxStyles = 100'000;
inline constexpr int MaxZipEntries = 10'000;
/// A zip entry that inflates more than MaxCompressionRatio times past RatioCheckedFrom is a bomb.
inline constexpr qint64 MaxCompressionRatio = 1000;
inline constexpr qint64 RatioCheckedFrom = 4LL * 1024 * 1024;
/// XML read without a complete token (one text or tag larger than this) is refused.
inline constexpr qint64 MaxXmlTokenBytes = 4LL * 1024 * 1024;
} // namespace TableFileLimits

/// A failure of an import file, naming where it is (1-based; 0 = not known / the file as a whole).
class TTableFileError : public ShellException
{
public:
    TTableFileError(qint64 row, int column, const QString &message);
    qint64 Row() const { return m_row; }
    int Column() const { return m_column; }

private:
    qint64 m_row = 0;
    int m_column = 0;
};

class TTableFileReader
{
public:
    virtual ~TTableFileReader();

    /// Opens by content, not by name: a zip (PK\x03\x04) is read as XLSX (first worksheet), anything else as CSV.
    /// Throws TTableFileError for a file that is neither (a renamed binary, an empty file, a zip that is no workbook).
    static std::unique_ptr<TTableFileReader> Open(const QString &path);
    /// The same over a device open for reading that can seek (a QBuffer in tests).
    static std::unique_ptr<TTableFileReader> Open(std::unique_ptr<QIODevice> device);

    enum class Encoding { Utf8, Gb18030 };
    /// CSV: the encoding found (a UTF-8 BOM or valid UTF-8 → Utf8; else GB18030) and whether that is sure
    /// (false when the bytes are valid in both and contain non-ASCII, so the screen asks the user); XLSX: Utf8, sure.
    /// Found on the first EncodingSampleBytes; bytes past them that the encoding cannot read fail their row.
    virtual Encoding DetectedEncoding() const = 0;
    virtual bool EncodingSure() const = 0;
    /// CSV: read in this encoding from now on (call before the first row, or Rewind()).
    virtual void SetEncoding(Encoding encoding) = 0;
    /// Starts again at the first row (the screen reads the file twice: preview, then import).
    /// Also the only way on after ReadRow threw: until then it throws the same error again.
    virtual void Rewind() = 0;
    /// The next row's cells as text (numbers as the file writes them; XLSX numbers in their shortest exact
    /// decimal form, dates stored as numbers with a date style as "yyyy-MM-dd hh:mm:ss", shared and inline strings
    /// resolved, a formula cell as its cached value, or TTableFileError when it has none); false at the end.
    /// Throws TTableFileError naming row and column for broken quoting, a row over the limits, bad XML.
    virtual bool ReadRow(QStringList *cells) = 0;
    virtual qint64 RowNumber() const = 0;      ///< of the row last read
    virtual double Progress() const = 0;        ///< 0..1, for a progress bar
};
