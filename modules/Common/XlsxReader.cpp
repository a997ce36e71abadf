/*
 * Reads the first worksheet of an XLSX workbook row by row, pulling XML tokens out of zip entries
 * in chunks. Construction follows the relationships from package to workbook to sheet, then loads
 * the shared strings and date styles that cell decoding depends on. ReadRow then drives a state
 * machine: StartRow and StartCell check the order and reset state, AppendCellText gathers text,
 * FinishCell converts it and places it in the row. The parsing state lives in members, so each
 * call continues where the last one stopped. An error is kept and thrown again until Rewind
 * reopens the sheet.
 */
#include "XlsxReader.h"

#include "XlsxValues.h"
#include "ZipArchive.h"

#include <QHash>
#include <QIODevice>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;
constexpr int kSheetColumns = 16384;   // A..XFD

QString NoWorkbook() { return QStringLiteral("这个 zip 压缩包不是 XLSX 工作簿"); }

struct TRelationship
{
    QString Type;
    QString Target;   // a part name, resolved
};

// "xl/workbook.xml" → "xl/_rels/workbook.xml.rels"; the package itself ("") → "_rels/.rels".
QString RelationshipsOf(const QString &part)
{
    // Without a slash lastIndexOf gives -1, so left(0) is empty and mid(0) is the whole name; that
    // is how "" becomes "_rels/.rels".
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// A relationship's target as a part name: relative to the source part's folder unless it starts with '/'.
QString ResolvePart(const QString &sourcePart, QString target)
{
    target.replace(u'\\', u'/');
    // From "xl/workbook.xml", "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", while
    // "/xl/styles.xml" loses only its leading slash, as empty segments are dropped below.
    const QString path = target.startsWith(u'/') ? target : sourcePart.left(sourcePart.lastIndexOf(u'/') + 1) + target;
    QStringList segments;
    for (const QString &segment : path.split(u'/')) {
        if (segment.isEmpty() || segment == u".")
            continue;
        if (segment == u"..") {
            // A ".." at the root is ignored, so the result cannot climb out of the package.
            if (!segments.isEmpty())
                segments.removeLast();
            continue;
        }
        segments.append(segment);
    }
    return segments.join(u'/');
}

// The relationships of a part by id; none when the part has no relationships file.
QHash<QString, TRelationship> ReadRelationships(TZipArchive &zip, const QString &part)
{
    QHash<QString, TRelationship> relationships;
    const QString path = RelationshipsOf(part);
    if (!zip.Contains(path))
        return relationships;
    TXmlEntryReader reader(zip, path, TableFileLimits::MaxPartBytes);
    for (;;) {
        const auto token = reader.Next();
        if (token == QXmlStreamReader::EndDocument)
            break;
        if (token != QXmlStreamReader::StartElement || reader.Xml().name() != u"Relationship")
            continue;
        const QXmlStreamAttributes attributes = reader.Xml().attributes();
        // An external target is not a part of the zip, so it must not be resolved as one.
        if (attributes.value("TargetMode"_L1) == u"External")
            continue;
        const QString id = attributes.value("Id"_L1).toString();
        // The first relationship with an id wins; later duplicates are ignored.
        if (!relationships.contains(id))
            relationships.insert(id, {attributes.value("Type"_L1).toString(),
                                      ResolvePart(part, attributes.value("Target"_L1).toString())});
    }
    return relationships;
}

// Compares only the end of the type because the transitional and strict forms of the format use
// different URI prefixes. QHash has no fixed order, so with several matches any one of them may be
// returned. An empty string means none was found.
QString OfType(const QHash<QString, TRelationship> &relationships, QStringView typeEnd)
{
    for (const TRelationship &relationship : relationships)
        if (relationship.Type.endsWith(typeEnd))
            return relationship.Target;
    return QString();
}

// Accepts both spellings of an XML boolean; a missing attribute reads as false.
bool IsTrue(QStringView value) { return value == u"1" || value == u"true"; }

} // namespace

// ---------------------------------------------------------------------------------------------

TXmlEntryReader::TXmlEntryReader(TZipArchive &zip, const QString &name, qint64 limit)
    : m_zip(zip), m_name(name)
{
    // The entry must be open before its declared size is asked for. ReadEntry names no entry, so
    // readers sharing one archive are used one after another, not interleaved.
    m_zip.OpenEntry(name, limit);
    // The buffer fits small entries: a declared size of 500 gives 500 bytes, a huge one 64 KiB.
    // The minimum of 1 keeps the read size above zero, since a read of 0 bytes is taken as the end
    // of the entry.
    m_chunk.resize(qsizetype(qBound<qint64>(1, m_zip.EntryDeclaredBytes(), kChunkBytes)));
}

// Feeds the parser on demand: it tries for a token first, and only when the parser has run out of
// input does it add another chunk and try again. Callers therefore see complete tokens or an
// exception, never Invalid.
QXmlStreamReader::TokenType TXmlEntryReader::Next()
{
    for (;;) {
        const auto token = m_xml.readNext();
        if (token != QXmlStreamReader::Invalid) {
            m_sinceToken = 0;
            // A DTD can define entities that expand far beyond the size of the file, so it is
            // refused as soon as it appears.
            if (token == QXmlStreamReader::DTD)
                throw TTableFileError(0, 0, QStringLiteral("工作簿中的 %1 含有 DTD，拒绝读取").arg(m_name));
            return token;
        }
        // A premature end just means more data is needed, as long as the entry still has some.
        // Once m_entryDone is set, the same error means the XML is truncated.
        if (m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || m_entryDone)
            throw TTableFileError(0, 0, QStringLiteral("工作簿中的 %1 不是有效的 XML（第 %2 行第 %3 个字符）：%4")
                                            .arg(m_name).arg(m_xml.lineNumber()).arg(m_xml.columnNumber())
                                            .arg(m_xml.errorString()));
        // QXmlStreamReader keeps an unfinished token whole: bound what it may hold.
        if (m_sinceToken > TableFileLimits::MaxXmlTokenBytes)
            throw TTableFileError(0, 0, QStringLiteral("工作簿中的 %1 有超过 %2 MiB 的单个 XML 元素，拒绝读取")
                                            .arg(m_name).arg(TableFileLimits::MaxXmlTokenBytes / (1024 * 1024)));
        const qint64 read = m_zip.ReadEntry(m_chunk.data(), m_chunk.size());
        if (read == 0)
            m_entryDone = true;
        else {
            m_xml.addData(QByteArray(m_chunk.constData(), qsizetype(read)));
            // Counts the bytes added since the last token; Next sets it back to 0 with each token
            // it gets.
            m_sinceToken += read;
        }
    }
}

double TXmlEntryReader::Progress() const
{
    const qint64 total = m_zip.EntryDeclaredBytes();
    // The declared size comes from the file and may not match what is read, hence the clamp; a
    // size of 0 counts as finished.
    return total > 0 ? qBound(0.0, double(m_zip.EntryBytesRead()) / double(total), 1.0) : 1.0;
}

// ---------------------------------------------------------------------------------------------

TXlsxReader::TXlsxReader(std::unique_ptr<QIODevice> device)
    : m_device(std::move(device))
{
    m_device->seek(0);
    m_zip = std::make_unique<TZipArchive>(m_device.get());
    ReadWorkbook();
    Rewind();
    // Rewind stores a failure to open the sheet instead of throwing it. Throwing it here makes
    // construction fail at once rather than at the first ReadRow.
    if (m_failure)
        throw *m_failure;
}

TXlsxReader::~TXlsxReader() = default;

// Finds the sheet and loads what its cells refer to. The order matters: the workbook gives the
// sheet ids, its relationships turn them into part names, and those same relationships lead to the
// strings and styles.
void TXlsxReader::ReadWorkbook()
{
    QString workbook = OfType(ReadRelationships(*m_zip, QString()), u"/officeDocument");
    // Falls back to the customary place when the package relationships are absent or name no
    // workbook.
    if (workbook.isEmpty())
        workbook = QStringLiteral("xl/workbook.xml");
    if (!m_zip->Contains(workbook))
        throw TTableFileError(0, 0, NoWorkbook());

    QStringList sheetIds;   // in the workbook's order
    {
        TXmlEntryReader reader(*m_zip, workbook, TableFileLimits::MaxPartBytes);
        bool root = true;
        for (auto token = reader.Next(); token != QXmlStreamReader::EndDocument; token = reader.Next()) {
            if (token != QXmlStreamReader::StartElement)
                continue;
            const QStringView name = reader.Xml().name();
            // Only the first element is tested: a zip may hold other XML at this path, and that is
            // reported as not being a workbook.
            if (root && name != u"workbook")
                throw TTableFileError(0, 0, NoWorkbook());
            root = false;
            const QXmlStreamAttributes attributes = reader.Xml().attributes();
            if (name == u"workbookPr")
                m_date1904 = IsTrue(attributes.value("date1904"_L1));
            else if (name == u"sheet") {
                for (const QXmlStreamAttribute &attribute : attributes)
                    if (attribute.name() == u"id" && !attribute.namespaceUri().isEmpty())
                        sheetIds.append(attribute.value().toString());
            }
        }
    }

    const QHash<QString, TRelationship> relationships = ReadRelationships(*m_zip, workbook);
    for (const QString &id : std::as_const(sheetIds)) {
        const auto found = relationships.constFind(id);
        // Sheets of another kind, such as chart sheets, are skipped, so the first worksheet need
        // not be the first tab.
        if (found != relationships.constEnd() && found->Type.endsWith(u"/worksheet")) {
            m_sheetPath = found->Target;
            break;
        }
    }
    if (m_sheetPath.isEmpty() || !m_zip->Contains(m_sheetPath))
        throw TTableFileError(0, 0, QStringLiteral("工作簿中没有工作表"));

    // Both parts are optional. Without strings, a cell that refers to one fails in SharedString;
    // without styles, numeric cells are not turned into dates.
    const QString strings = OfType(relationships, u"/sharedStrings");
    if (!strings.isEmpty() && m_zip->Contains(strings))
        ReadSharedStrings(strings);
    const QString styles = OfType(relationships, u"/styles");
    if (!styles.isEmpty() && m_zip->Contains(styles))
        ReadStyles(styles);
}

// Keeps all strings in one text plus a list of end positions, which avoids one allocation per
// string. "ab", "" and "cde" become "abcde" with the ends 2, 2 and 5. An empty string must still
// get its end, or all later indexes would shift.
void TXlsxReader::ReadSharedStrings(const QString &path)
{
    TXmlEntryReader reader(*m_zip, path, TableFileLimits::MaxStringsBytes);
    const auto tooMany = [] {
        return TTableFileError(0, 0, QStringLiteral("工作簿的共享字符串超过 %1 个，拒绝读取").arg(TableFileLimits::MaxSharedStrings));
    };
    bool inString = false, inText = false;
    int phoneticDepth = 0;
    qsizetype start = 0;
    for (auto token = reader.Next(); token != QXmlStreamReader::EndDocument; token = reader.Next()) {
        const QXmlStreamReader &xml = reader.Xml();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            if (name == u"sst") {
                // The declared count serves only as a reservation size, so it is checked against
                // the limit first. A missing count reads as 0, and a negative one is raised to 0.
                const qint64 declared = xml.attributes().value("uniqueCount"_L1).toLongLong();
                if (declared > TableFileLimits::MaxSharedStrings)
                    throw tooMany();
                m_sharedEnds.reserve(std::size_t(qMax<qint64>(declared, 0)));
            } else if (name == u"si") {
                inString = true;
                start = m_sharedText.size();
            } else if (name == u"rPh")
                ++phoneticDepth;   // a reading aid (furigana), not part of the text
            else if (name == u"t" && inString && phoneticDepth == 0)
                inText = true;
        } else if (token == QXmlStreamReader::Characters && inText) {
            // Appends rather than assigns: rich text splits one string into several "t" elements,
            // and the parser may deliver one text in pieces.
            m_sharedText += xml.text();
        } else if (token == QXmlStreamReader::EndElement) {
            const QStringView name = xml.name();
            if (name == u"t")
                inText = false;
            else if (name == u"rPh")
                phoneticDepth = qMax(0, phoneticDepth - 1);
            else if (name == u"si" && inString) {
                inString = false;
                // Counted again here because uniqueCount may be missing or too low.
                if (qint64(m_sharedEnds.size()) >= TableFileLimits::MaxSharedStrings)
                    throw tooMany();
                // Most strings hold no "_x", so the test saves them a copy. Decoding covers only
                // the text from start on, leaving earlier strings and their ends untouched.
                if (QStringView(m_sharedText).sliced(start).contains(u"_x")) {
                    const QString decoded = DecodeOoxmlEscapes(m_sharedText.mid(start));
                    m_sharedText.truncate(start);
                    m_sharedText += decoded;
                }
                // Recorded after decoding, since decoding can change the length.
                m_sharedEnds.push_back(m_sharedText.size());
            } else if (name == u"sst")
                break;
        }
    }
}

// Reduces the style sheet to one flag per cell style: whether its number format shows a date. The
// position in m_dateStyles is the number a cell gives in its "s" attribute.
void TXlsxReader::ReadStyles(const QString &path)
{
    TXmlEntryReader reader(*m_zip, path, TableFileLimits::MaxPartBytes);
    QHash<int, QString> formats;   // numFmtId → formatCode, the file's own
    std::vector<int> cellFormats;  // numFmtId by cell style
    bool inCellXfs = false;
    for (auto token = reader.Next(); token != QXmlStreamReader::EndDocument; token = reader.Next()) {
        const QXmlStreamReader &xml = reader.Xml();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            const QXmlStreamAttributes attributes = xml.attributes();
            if (name == u"numFmt")
                formats.insert(attributes.value("numFmtId"_L1).toInt(), attributes.value("formatCode"_L1).toString());
            else if (name == u"cellXfs")
                inCellXfs = true;
            else if (name == u"xf" && inCellXfs) {
                if (qint64(cellFormats.size()) >= TableFileLimits::MaxStyles)
                    throw TTableFileError(0, 0, QStringLiteral("工作簿的单元格样式超过 %1 个，拒绝读取").arg(TableFileLimits::MaxStyles));
                cellFormats.push_back(attributes.value("numFmtId"_L1).toInt());
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == u"cellXfs")
                inCellXfs = false;
            else if (xml.name() == u"styleSheet")
                break;
        }
    }
    m_dateStyles.reserve(cellFormats.size());
    // Done after the whole part is read, so the order of formats and styles in the file does not
    // matter. An id the file does not define passes an empty format code, leaving IsDateFormat
    // only the id to go by.
    for (const int id : cellFormats)
        m_dateStyles.push_back(IsDateFormat(id, formats.value(id)));
}

QString TXlsxReader::SharedString(qint64 index) const
{
    if (index < 0 || index >= qint64(m_sharedEnds.size()))
        Fail(QStringLiteral("共享字符串编号 %1 不存在").arg(index));
    // A string runs from the previous end to its own: with the ends 2, 2 and 5, index 2 starts at
    // 2 and has 3 characters, and index 1 is empty.
    const qsizetype start = index == 0 ? 0 : m_sharedEnds[std::size_t(index - 1)];
    return m_sharedText.mid(start, m_sharedEnds[std::size_t(index)] - start);
}

// ---------------------------------------------------------------------------------------------

void TXlsxReader::Rewind()
{
    // Cleared first, because a stored failure would make ReadRow throw again without reading. The
    // strings, styles and sheet path stay valid and are not read again.
    m_failure.reset();
    m_sheet.reset();
    m_inSheetData = m_sheetDone = m_inRow = m_inCell = false;
    m_lastRow = m_rowNumber = 0;
    m_column = 0;
    try {
        m_sheet = std::make_unique<TXmlEntryReader>(*m_zip, m_sheetPath, TableFileLimits::MaxSheetBytes);
    } catch (const TTableFileError &error) {
        // m_sheet is null from here on; the stored failure keeps ReadRow from ever using it.
        m_failure = error;
    }
}

double TXlsxReader::Progress() const
{
    // The XML after the rows is never read, so the byte count alone would stop short of 1.
    if (m_sheetDone)
        return 1.0;
    return m_sheet ? m_sheet->Progress() : 0.0;
}

void TXlsxReader::Fail(const QString &message) const
{
    // Column 0 marks an error that belongs to no cell. This always throws, so callers may rely on
    // not coming back.
    throw TTableFileError(m_rowNumber, m_inCell ? m_column : 0, message);
}

bool TXlsxReader::ReadRow(QStringList *cells)
{
    // After an error the parser is in the middle of a row, so going on could return a damaged row;
    // only Rewind clears this.
    if (m_failure)
        throw *m_failure;
    try {
        return ReadSheetRow(cells);
    } catch (const TTableFileError &error) {
        // The entry's own failures (XML, zip) know no row: the one being read is theirs.
        if (error.Row() > 0)
            m_failure = error;
        else
            m_failure = TTableFileError(m_inRow ? m_rowNumber : m_rowNumber + 1, m_inCell ? m_column : 0, error.Message());
        throw *m_failure;
    }
}

// Consumes tokens until a row with at least one value is complete. At the end it returns false and
// leaves *cells as it was.
bool TXlsxReader::ReadSheetRow(QStringList *cells)
{
    if (m_sheetDone)
        return false;
    for (;;) {
        const auto token = m_sheet->Next();
        const QXmlStreamReader &xml = m_sheet->Xml();
        switch (token) {
        case QXmlStreamReader::StartElement: {
            const QStringView name = xml.name();
            // Everything before sheetData, such as column widths and views, is skipped; the flag
            // then stays set until Rewind.
            if (!m_inSheetData)
                m_inSheetData = name == u"sheetData";
            else if (name == u"row")
                StartRow();
            else if (name == u"c" && m_inRow)
                StartCell();
            else if (m_inCell) {
                if (name == u"v") {
                    // m_inValue covers only the time inside the element, while m_hasValue lasts
                    // for the whole cell, so that FinishCell can tell an empty "v" from a missing
                    // one.
                    m_inValue = m_hasValue = true;
                } else if (name == u"f")
                    m_hasFormula = true;
                else if (name == u"is")
                    m_inInline = true;
                else if (name == u"rPh")
                    ++m_phoneticDepth;
                else if (name == u"t" && m_inInline && m_phoneticDepth == 0)
                    m_inText = true;
            }
            break;
        }
        case QXmlStreamReader::Characters:
            // The text of an inline string comes from its "t" elements, so a stray "v" in such a
            // cell is not mixed in.
            if (m_inText || (m_inValue && m_cellType != CellType::InlineString))
                AppendCellText(xml.text());
            break;
        case QXmlStreamReader::EndElement: {
            const QStringView name = xml.name();
            if (name == u"v")
                m_inValue = false;
            else if (name == u"t")
                m_inText = false;
            else if (name == u"rPh")
                m_phoneticDepth = qMax(0, m_phoneticDepth - 1);
            else if (name == u"is")
                m_inInline = false;
            else if (name == u"c" && m_inCell)
                FinishCell();
            else if (name == u"row" && m_inRow) {
                m_inRow = false;
                // A row without values is passed over and the loop goes on to the next one; its
                // number still counts through m_rowNumber.
                if (!m_rowCells.isEmpty()) {
                    *cells = std::exchange(m_rowCells, {});
                    // Moves only when a row is handed out, whereas m_rowNumber also moves on empty
                    // and unfinished rows.
                    m_lastRow = m_rowNumber;
                    return true;
                }
            } else if (name == u"sheetData" || name == u"worksheet") {
                m_sheetDone = true;   // what follows the rows is of no interest
                return false;
            }
            break;
        }
        case QXmlStreamReader::EndDocument:
            m_sheetDone = true;
            return false;
        default:
            break;
        }
    }
}

void TXlsxReader::StartRow()
{
    const QStringView r = m_sheet->Xml().attributes().value("r"_L1);
    // The "r" attribute is optional: a row without it follows the previous one, so after row 5 it
    // is row 6.
    qint64 number = m_rowNumber + 1;
    if (!r.isEmpty()) {
        bool ok = false;
        number = r.toLongLong(&ok);
        if (!ok || number <= 0)
            Fail(QStringLiteral("行号无效：%1").arg(r.left(20)));
    }
    // Equal numbers are refused too, so row numbers strictly increase. The exception is thrown
    // directly because m_rowNumber still holds the previous row, and the message should point at
    // this one.
    if (number <= m_rowNumber)
        throw TTableFileError(number, 0, QStringLiteral("工作表的行没有按行号顺序排列（上一行是第 %1 行）").arg(m_rowNumber));
    m_rowNumber = number;
    m_inRow = true;
    m_column = 0;
    m_rowCells.clear();
    m_rowChars = 0;
}

void TXlsxReader::StartCell()
{
    const QXmlStreamAttributes attributes = m_sheet->Xml().attributes();
    const QStringView r = attributes.value("r"_L1);
    // As with rows, a cell without a reference takes the column after the last one: after C (3) it
    // is 4.
    int column = m_column + 1;
    if (!r.isEmpty()) {
        column = ColumnOfReference(r);
        if (column == 0)
            throw TTableFileError(m_rowNumber, m_column + 1, QStringLiteral("单元格引用无效：%1").arg(r.left(20)));
    }
    // Refuses duplicates as well as steps back; FinishCell only ever appends and relies on rising
    // columns.
    if (column <= m_column)
        throw TTableFileError(m_rowNumber, column, QStringLiteral("一行中的单元格没有按列的顺序排列"));
    if (column > kSheetColumns)   // cells without a reference count on past the sheet's last column
        throw TTableFileError(m_rowNumber, m_column, QStringLiteral("单元格超出了工作表的最后一列"));
    m_column = column;
    m_inCell = true;
    const QStringView type = attributes.value("t"_L1);
    // A missing or unknown type falls through to Number, which is the format's default.
    m_cellType = type == u"s"           ? CellType::SharedString
               : type == u"inlineStr"   ? CellType::InlineString
               : type == u"str"         ? CellType::String
               : type == u"b"           ? CellType::Boolean
               : type == u"e"           ? CellType::Error
               : type == u"d"           ? CellType::Date
                                        : CellType::Number;
    // A missing attribute gives 0, so the cell uses the first style.
    m_cellStyle = attributes.value("s"_L1).toInt();
    m_hasValue = m_hasFormula = m_inValue = m_inInline = m_inText = false;
    m_phoneticDepth = 0;
    m_cellText.clear();
}

void TXlsxReader::AppendCellText(QStringView text)
{
    // Checked before appending, so m_cellText never grows past the limit however many pieces the
    // text arrives in.
    if (m_cellText.size() + text.size() > TableFileLimits::MaxFieldBytes)
        Fail(QStringLiteral("单元格超过 %1 个字符").arg(TableFileLimits::MaxFieldBytes));
    m_cellText += text;
}

// Turns the gathered text into the cell's final text according to its type. An empty result means
// the cell has no value, and FinishCell then leaves it out.
QString TXlsxReader::CellValue()
{
    switch (m_cellType) {
    case CellType::InlineString:
        return DecodeOoxmlEscapes(m_cellText);
    case CellType::String:
    case CellType::Error:
        return DecodeOoxmlEscapes(m_cellText);
    case CellType::SharedString: {
        bool ok = false;
        const qint64 index = QStringView(m_cellText).trimmed().toLongLong(&ok);
        if (!ok)
            Fail(QStringLiteral("共享字符串编号无效：%1").arg(m_cellText.left(20)));
        return SharedString(index);
    }
    case CellType::Boolean: {
        const QStringView value = QStringView(m_cellText).trimmed();
        if (value == u"1" || value == u"0")
            return value == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        Fail(QStringLiteral("逻辑值无效：%1").arg(m_cellText.left(20)));
    }
    case CellType::Date: {
        const QString date = IsoDateText(m_cellText);
        // A date that IsoDateText cannot read is kept as written instead of failing the row.
        return date.isEmpty() ? m_cellText : date;
    }
    case CellType::Number:
        break;
    }
    const QStringView text = QStringView(m_cellText).trimmed();
    if (text.isEmpty())
        return QString();
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        Fail(QStringLiteral("数字无效：%1").arg(text.left(20)));
    // The style number comes from the file, so it is checked against the list; an unknown style
    // leaves a plain number.
    if (m_cellStyle >= 0 && std::size_t(m_cellStyle) < m_dateStyles.size() && m_dateStyles[std::size_t(m_cellStyle)]) {
        const QString date = ExcelDateText(value, m_date1904);
        // An empty result means the number has no date text, and the cell falls back to its
        // number.
        if (!date.isEmpty())
            return date;
    }
    return ShortestNumberText(value);
}

void TXlsxReader::FinishCell()
{
    // The formula itself is never evaluated. Without this check the cell would look empty and its
    // data would be lost silently.
    if (m_hasFormula && !m_hasValue)
        Fail(QStringLiteral("公式没有保存计算结果：请在表格程序中打开并保存后再导入"));
    // Inline strings carry their text without a "v", so m_hasValue says nothing about them.
    const QString value = (m_hasValue || m_cellType == CellType::InlineString) ? CellValue() : QString();
    if (!value.isEmpty()) {
        // Tested only for cells with a value, so cells that merely carry formatting may lie beyond
        // the limit.
        if (m_column > TableFileLimits::MaxColumns)
            Fail(QStringLiteral("一行超过 %1 列").arg(TableFileLimits::MaxColumns));
        // Needed besides AppendCellText, which for a shared string saw only its index and not the
        // text behind it.
        if (value.size() > TableFileLimits::MaxFieldBytes)
            Fail(QStringLiteral("单元格超过 %1 个字符").arg(TableFileLimits::MaxFieldBytes));
        m_rowChars += value.size();
        if (m_rowChars > TableFileLimits::MaxRowBytes)
            Fail(QStringLiteral("一行超过 %1 个字符").arg(TableFileLimits::MaxRowBytes));
        // Fills the gap left by skipped cells so that list index equals column minus 1: after a
        // value in B (2 entries), one in E adds two empty strings and lands at index 4.
        while (m_rowCells.size() < m_column - 1)
            m_rowCells.append(QString());
        m_rowCells.append(value);
    }
    // Cleared last, because Fail names the column only while m_inCell is set.
    m_inCell = false;
}
