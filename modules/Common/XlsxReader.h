#pragma once
/// \brief The XLSX side of TTableFileReader: the first worksheet of a workbook, its XML streamed
/// from the zip entry through QXmlStreamReader in bounded chunks (no DOM, no whole entry in memory).
/// Shared strings and the date styles are read once, when the file is opened.
#include "TableFileReader.h"

#include <QXmlStreamReader>

#include <optional>
#include <vector>

class TZipArchive;

/// One zip entry's XML, fed to a QXmlStreamReader chunk by chunk. Refuses a DTD, a token larger
/// than TableFileLimits::MaxXmlTokenBytes and XML that is not well-formed (TTableFileError of the
/// file as a whole; the sheet reader adds the row and column).
class TXmlEntryReader
{
public:
    TXmlEntryReader(TZipArchive &zip, const QString &name, qint64 limit);
    Q_DISABLE_COPY(TXmlEntryReader)

    QXmlStreamReader::TokenType Next();
    QXmlStreamReader &Xml() { return m_xml; }
    double Progress() const;

private:
    TZipArchive &m_zip;
    QString m_name;
    QXmlStreamReader m_xml;
    QByteArray m_chunk;
    qint64 m_sinceToken = 0;   // bytes fed since the reader last completed a token
    bool m_entryDone = false;
};

class TXlsxReader final : public TTableFileReader
{
public:
    /// device: open for reading, random access; starts with a zip local header.
    explicit TXlsxReader(std::unique_ptr<QIODevice> device);
    ~TXlsxReader() override;
    Q_DISABLE_COPY(TXlsxReader)

    Encoding DetectedEncoding() const override { return Encoding::Utf8; }
    bool EncodingSure() const override { return true; }
    void SetEncoding(Encoding) override {}
    void Rewind() override;
    bool ReadRow(QStringList *cells) override;
    qint64 RowNumber() const override { return m_lastRow; }
    double Progress() const override;

private:
    enum class CellType { Number, SharedString, InlineString, String, Boolean, Error, Date };

    void ReadWorkbook();
    void ReadSharedStrings(const QString &path);
    void ReadStyles(const QString &path);
    QString SharedString(qint64 index) const;

    bool ReadSheetRow(QStringList *cells);
    void StartRow();
    void StartCell();
    void AppendCellText(QStringView text);
    void FinishCell();
    QString CellValue();
    [[noreturn]] void Fail(const QString &message) const;

    std::unique_ptr<QIODevice> m_device;
    std::unique_ptr<TZipArchive> m_zip;
    QString m_sheetPath;
    bool m_date1904 = false;
    QString m_sharedText;                  // every shared string, one after the other
    std::vector<qsizetype> m_sharedEnds;   // where each ends in m_sharedText
    std::vector<bool> m_dateStyles;        // by cell style (the s attribute)

    std::unique_ptr<TXmlEntryReader> m_sheet;
    std::optional<TTableFileError> m_failure;
    bool m_inSheetData = false;
    bool m_sheetDone = false;
    qint64 m_lastRow = 0;       // the row last returned
    qint64 m_rowNumber = 0;     // of the <row> being read, or the last one read
    int m_column = 0;           // of the <c> being read, or the last one read
    bool m_inRow = false;
    QStringList m_rowCells;
    qint64 m_rowChars = 0;

    bool m_inCell = false;
    CellType m_cellType = CellType::Number;
    int m_cellStyle = 0;
    bool m_hasValue = false;
    bool m_hasFormula = false;
    bool m_inValue = false;
    bool m_inInline = false;
    bool m_inText = false;
    int m_phoneticDepth = 0;
    QString m_cellText;
};
