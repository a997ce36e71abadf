// The readers of import files: CSV as bytes in a buffer, XLSX packages written here with minizip
// (parts by hand, so that every corner can be built) and with libxlsxwriter (a real writer's layout).
#include "TableFileReader.h"

#include <QBuffer>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <xlsxwriter.h>
#include <zip.h>
#include <zlib.h>

using Encoding = TTableFileReader::Encoding;
// Lets the enum be a column of a QtTest data table. The macro specialises a Qt template, so it has
// to stand at global scope.
Q_DECLARE_METATYPE(TTableFileReader::Encoding)

namespace {

/// A part of a zip package and how it is stored.
struct TZipPart
{
    // Deflated and Encrypted parts are compressed by minizip itself. DeclaresOneGiB is compressed
    // beforehand and stored raw, because only then can the recorded size differ from the real one.
    enum class Kind { Deflated, Encrypted, DeclaresOneGiB };
    QByteArray Name;
    QByteArray Data;
    Kind Storage = Kind::Deflated;
};

} // namespace

// The unnamed namespace is closed and reopened around this line because the macro needs global
// scope. With the element type known, QList<TZipPart> can be a column as well, which refusedFiles
// uses.
Q_DECLARE_METATYPE(TZipPart)

namespace {

// Compresses the data in one step to a bare deflate stream, the form in which a zip entry holds
// it.
QByteArray RawDeflate(const QByteArray &data)
{
    z_stream stream{};
    // The negative window size tells zlib to leave out its header and checksum, which do not
    // belong inside a zip entry.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size for this stream's settings, so it has to follow
    // deflateInit2. With that much room a single deflate call with Z_FINISH can complete, and the
    // unused tail is cut off afterwards.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// Writes the parts in list order and returns whether each step worked. After a failure the &&
// chains skip the calls for the remaining parts, but the loop still ends at zipClose.
bool WriteZip(const QString &path, const QList<TZipPart> &parts)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const TZipPart &part : parts) {
        zip_fileinfo info{};
        // Taken over the uncompressed data. An encrypted entry needs it on opening, and a raw
        // entry on closing, since minizip sees only compressed bytes there and cannot work it out.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(part.Data.constData()), uInt(part.Data.size()));
        switch (part.Storage) {
        case TZipPart::Kind::Deflated:
            ok = ok && zipOpenNewFileInZip(zip, part.Name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_COMPRESSION) == ZIP_OK
                && zipWriteInFileInZip(zip, part.Data.constData(), unsigned(part.Data.size())) == ZIP_OK
                && zipCloseFileInZip(zip) == ZIP_OK;
            break;
        case TZipPart::Kind::Encrypted:
            ok = ok && zipOpenNewFileInZip3(zip, part.Name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_COMPRESSION, 0,
                                            -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, "secret", crc) == ZIP_OK
                && zipWriteInFileInZip(zip, part.Data.constData(), unsigned(part.Data.size())) == ZIP_OK
                && zipCloseFileInZip(zip) == ZIP_OK;
            break;
        case TZipPart::Kind::DeclaresOneGiB: {
            // The compressed data is honest, the sizes in the directory say it inflates to 1 GiB.
            const QByteArray raw = RawDeflate(part.Data);
            // The final 1 opens the entry in raw mode: minizip stores the bytes untouched and
            // takes the uncompressed size and checksum from the closing call, here 1 << 30 =
            // 1,073,741,824 bytes.
            ok = ok && zipOpenNewFileInZip2(zip, part.Name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_COMPRESSION, 1) == ZIP_OK
                && zipWriteInFileInZip(zip, raw.constData(), unsigned(raw.size())) == ZIP_OK
                && zipCloseFileInZipRaw64(zip, 1ULL << 30, crc) == ZIP_OK;
            break;
        }
        }
    }
    // zipClose stands first so that it runs even when ok is already false; the other way round a
    // failed part would leave the handle open.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Wraps row elements in a minimal worksheet. The rows go in unescaped, so callers write their own
// entities and can also pass broken XML. The dimension stays A1 whatever the rows hold, so tests
// with more cells also show that the reader does not stop at the declared range.
QByteArray SheetXml(const QByteArray &rows)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<dimension ref=\"A1\"/><sheetData>" + rows + "</sheetData><mergeCells count=\"0\"/></worksheet>";
}

/// A workbook's parts: the sheet, its shared strings (<si> elements; none: no part) and four
/// cell styles: 0 General, 1 built-in date (14), 2 "yyyy/m/d h:mm", 3 "0.00_);[Red](0.00)".
QList<TZipPart> WorkbookParts(const QByteArray &sheet, const QByteArray &sharedStrings = {}, bool date1904 = false)
{
    const QByteArray relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // The order of this list matters: refusedFiles replaces the workbook by index 2 and reaches
    // the sheet through last(). The workbook names a chart sheet first, which the reader has to
    // pass over, and the targets come in three spellings: absolute, relative and with a leading
    // "./". The date format in cellStyleXfs is a trap: a cell's s attribute counts in cellXfs, so
    // style 0 must stay General.
    QList<TZipPart> parts{
        {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"" + relationships + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\""
                            + relationships + "\"><workbookPr" + (date1904 ? " date1904=\"1\"" : "") + "/><sheets>"
                            "<sheet name=\"Chart\" sheetId=\"2\" r:id=\"rId9\"/><sheet name=\"订单\" sheetId=\"1\" r:id=\"rId1\"/>"
                            "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                       "<Relationship Id=\"rId9\" Type=\"" + relationships + "/chartsheet\" Target=\"chartsheets/sheet1.xml\"/>"
                                       "<Relationship Id=\"rId1\" Type=\"" + relationships + "/worksheet\" Target=\"/xl/worksheets/sheet1.xml\"/>"
                                       "<Relationship Id=\"rId2\" Type=\"" + relationships + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                                       "<Relationship Id=\"rId3\" Type=\"" + relationships + "/styles\" Target=\"./styles.xml\"/></Relationships>"},
        {"xl/styles.xml", "<?xml version=\"1.0\"?><styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                          "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"yyyy/m/d h:mm\"/>"
                          "<numFmt numFmtId=\"165\" formatCode=\"0.00_);[Red](0.00)\"/></numFmts>"
                          "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
                          "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/></cellXfs>"
                          "</styleSheet>"},
        {"xl/chartsheets/sheet1.xml", "<chartsheet/>"},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    // The relationship to the shared strings is written either way, so without this part it points
    // to nothing and the reader has to accept that. When the part is present it comes last in the
    // list, after the sheet.
    if (!sharedStrings.isEmpty())
        parts.append({"xl/sharedStrings.xml", "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                              + sharedStrings + "</sst>"});
    return parts;
}

// Opens a reader over bytes in memory. The buffer is opened for reading first and its ownership
// then passes to the reader, so the caller keeps nothing alive.
std::unique_ptr<TTableFileReader> OpenBytes(const QByteArray &bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return TTableFileReader::Open(std::move(buffer));
}

/// Every row as "<row number>:<cell>|<cell>", rows joined by " / ", line breaks in cells shown as \n.
QString ReadAll(TTableFileReader &reader)
{
    QStringList rows;
    QStringList cells;
    // A TTableFileError leaves this loop at once and the rows gathered so far are lost with it.
    // csvErrors has a loop of its own for that reason.
    while (reader.ReadRow(&cells)) {
        for (QString &cell : cells)
            cell.replace(u'\r', u"\\r"_qs).replace(u'\n', u"\\n"_qs);
        rows.append(QString::number(reader.RowNumber()) + u':' + cells.join(u'|'));
    }
    return rows.join(u" / "_qs);
}

// What Catch found. The defaults of -1 keep "nothing thrown" apart from real positions, since 0 is
// a value the tests expect: row 0 for an error of the whole file, column 0 for one that belongs to
// a row but to no cell.
struct TCaught
{
    bool Thrown = false;
    qint64 Row = -1;
    int Column = -1;
    QString Message;
};

// Runs f and turns a TTableFileError into plain values that can be compared. An exception of
// another type is not caught here and fails the test.
template <class F>
TCaught Catch(F &&f)
{
    try {
        f();
    } catch (const TTableFileError &error) {
        return {true, error.Row(), error.Column(), error.Message()};
    }
    return {};
}

/// A literal's bytes, NULs included.
template <std::size_t N>
QByteArray Bytes(const char (&literal)[N])
{
    // N counts the terminating NUL that the compiler adds, hence N - 1. Passing the length is what
    // keeps inner NULs: a QByteArray made from the bare pointer would end at the first one.
    return QByteArray(literal, qsizetype(N - 1));
}

QByteArray Gb18030(const QString &text)
{
    // GB18030 is not among the encodings QStringConverter has constants for, so it is asked for by
    // name, and that works only where Qt was built with a converter for it.
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

} // namespace

// Each slot with a matching _data function runs once per row of that table. Expected rows are
// written in the format of ReadAll, and messages are compared by a fragment, so their wording can
// change around it.
class TestTableFileReader : public QObject
{
    Q_OBJECT

private slots:
    void csvRows_data();
    void csvRows();
    void csvEncoding_data();
    void csvEncoding();
    void csvErrors_data();
    void csvErrors();
    void refusedFiles_data();
    void refusedFiles();
    void xlsxRows_data();
    void xlsxRows();
    void xlsxErrors_data();
    void xlsxErrors();
    void xlsxFromRealWriter_data();
    void xlsxFromRealWriter();
    void rewindReadsTheSameAndProgressEnds_data();
    void rewindReadsTheSameAndProgressEnds();

private:
    // Holds the files the tests write and is deleted with the test object. Rows of one table share
    // a file name, so each test removes the file of the row before.
    QTemporaryDir m_dir;
};

void TestTableFileReader::csvRows_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("rows");

    QTest::newRow("CRLF") << QByteArray("a,b\r\n1,2\r\n") << u"1:a|b / 2:1|2"_qs;
    QTest::newRow("LF, no final line end") << QByteArray("a,b\n1,2") << u"1:a|b / 2:1|2"_qs;
    QTest::newRow("CR only") << QByteArray("a,b\r1,2\r") << u"1:a|b / 2:1|2"_qs;
    QTest::newRow("quotes: separator, doubled quote, empty") << QByteArray("\"x,y\",\"say \"\"hi\"\"\",\"\"\n")
                                                             << u"1:x,y|say \"hi\"|"_qs;
    // Row numbers count records, not lines of text: the second record starts on the fourth line of
    // this file and is still row 2.
    QTest::newRow("line breaks inside quotes, kept as written") << QByteArray("\"a\r\nb\",\"c\nd\"\r\nnext,1\r\n")
                                                                << u"1:a\\r\\nb|c\\nd / 2:next|1"_qs;
    // Quotes have a meaning only as the first character of a field. Here the fields begin with 5
    // and with =, so their quotes stay in the text.
    QTest::newRow("a quote inside an unquoted field is text") << QByteArray("5\" screen,=\"0012\"\n") << u"1:5\" screen|=\"0012\""_qs;
    // The first line decides for the whole file. It has a tab and no comma, so the semicolon in it
    // and the comma in 1,5 are both plain text.
    QTest::newRow("tab when the first line has no comma") << QByteArray("a\tb;c\n1,5\t2\n") << u"1:a|b;c / 2:1,5|2"_qs;
    QTest::newRow("semicolon when the first line has no comma or tab") << QByteArray("a;b\n1,5;2\n") << u"1:a|b / 2:1,5|2"_qs;
    QTest::newRow("comma wins over a semicolon") << QByteArray("a;b,c\n") << u"1:a;b|c"_qs;
    // The only comma stands inside quotes, so the search goes on and finds the tab. A plain search
    // of the line for a comma would split this file wrongly.
    QTest::newRow("a separator inside quotes of the first line does not count")
        << QByteArray("\"a,b\"\tc\n") << u"1:a,b|c"_qs;
    // Three separators make four fields, of which only the second has text.
    QTest::newRow("empty fields, trailing one too") << QByteArray(",a,,\n") << u"1:|a||"_qs;
    QTest::newRow("blank lines passed over, still counted") << QByteArray("a\n\n\r\nb\n\n") << u"1:a / 4:b"_qs;
    // The quotes make the difference to a blank line: this one gives a row with a single empty
    // cell.
    QTest::newRow("a line of an empty quoted field is a row") << QByteArray("a\n\"\"\n") << u"1:a / 2:"_qs;
    QTest::newRow("UTF-8 mark at the start skipped") << QByteArray("\xEF\xBB\xBF\xE5\x95\x86\xE5\x93\x81,b\n") << u"1:商品|b"_qs;
    QTest::newRow("numbers and dates as the file writes them")
        << QByteArray("0012,1.50,1E3,2024-01-02,2024/1/2 3:04,02.01.2024\n") << u"1:0012|1.50|1E3|2024-01-02|2024/1/2 3:04|02.01.2024"_qs;
}

void TestTableFileReader::csvRows()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, rows);
    const auto reader = OpenBytes(file);
    QCOMPARE(ReadAll(*reader), rows);
}

void TestTableFileReader::csvEncoding_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<bool>("sure");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("rowsInTheOther");   // after SetEncoding(the other one) and Rewind

    // The form in which csvEncoding writes a caught error: row, then column. The header passes
    // even in the wrong encoding, because each of its cells is two characters of three bytes, and
    // six bytes make three pairs. The lone 商 in row 2, column 1 is the first to fail.
    const QString unreadable = u"ERROR 2,1"_qs;
    QTest::newRow("ASCII") << QByteArray("a,b\n") << Encoding::Utf8 << true << u"1:a|b"_qs << u"1:a|b"_qs;
    // 商 is three bytes in UTF-8: a pair and a lone lead byte in GB18030, invalid before the comma.
    QTest::newRow("UTF-8 that GB18030 cannot read") << QString(u"名称,价格\n商,1\n"_qs).toUtf8() << Encoding::Utf8 << true
                                                    << u"1:名称|价格 / 2:商|1"_qs << unreadable;
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows, and the a would become part of it. The mark must not show up as text in the other
    // encoding either.
    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF" "a,b\n") << Encoding::Utf8 << true << u"1:a|b"_qs << u"1:a|b"_qs;
    // The header is already Chinese here, so reading it as UTF-8 fails in the very first cell.
    QTest::newRow("GB18030") << Gb18030(u"商品名称,价格\n苹果,5\n"_qs) << Encoding::Gb18030 << true
                             << u"1:商品名称|价格 / 2:苹果|5"_qs << u"ERROR 1,1"_qs;
    QTest::newRow("GB18030 mark") << QByteArray("\x84\x31\x95\x33") + Gb18030(u"苹果\n"_qs) << Encoding::Gb18030 << true
                                  << u"1:苹果"_qs << u"ERROR 1,1"_qs;
    // Even runs of UTF-8 Chinese are also pairs of GB18030: the user has to choose.
    QTest::newRow("valid in both: unsure") << QString(u"中文,x\n"_qs).toUtf8() << Encoding::Utf8 << false << u"1:中文|x"_qs
                                           << u"1:涓\uE15F枃|x"_qs;
}

void TestTableFileReader::csvEncoding()
{
    QFETCH(QByteArray, file);
    QFETCH(Encoding, encoding);
    QFETCH(bool, sure);
    QFETCH(QString, rows);
    QFETCH(QString, rowsInTheOther);
    const auto reader = OpenBytes(file);
    QCOMPARE(reader->DetectedEncoding(), encoding);
    QCOMPARE(reader->EncodingSure(), sure);
    QCOMPARE(ReadAll(*reader), rows);

    // The same reader is used for both readings. It stands at the end of the file by now, so
    // Rewind is needed for the new encoding to be applied from the first row.
    reader->SetEncoding(encoding == Encoding::Utf8 ? Encoding::Gb18030 : Encoding::Utf8);
    reader->Rewind();
    QString other;
    const TCaught caught = Catch([&] { other = ReadAll(*reader); });
    // Turns a failure into text, so that one column of the table can expect either rows or an
    // error.
    if (caught.Thrown)
        other = u"ERROR %1,%2"_qs.arg(caught.Row).arg(caught.Column);
    QCOMPARE(other, rowsInTheOther);
}

void TestTableFileReader::csvErrors_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("rowsBefore");   // what was read before the error

    // Serves as row 1 in most cases below, so that an error in row 2 also shows that the good row
    // before it was delivered.
    const QByteArray header = "a,b,c\n";
    QTest::newRow("quote open to the end") << header + "1,\"open\n2,3,4\n" << qint64(2) << 2 << u"引号没有闭合"_qs << u"1:a|b|c"_qs;
    // The field has 70 * 1024 = 71,680 bytes, more than the 64 KiB a field may have, and its quote
    // never closes. The message has to name the open quote, the real cause, and not the size.
    QTest::newRow("quote open over the field limit")
        << header + "1,\"open\n" + QByteArray(70 * 1024, 'x') << qint64(2) << 2 << u"引号没有闭合"_qs << u"1:a|b|c"_qs;
    QTest::newRow("text after a closing quote") << header + "1,\"x\"y,3\n" << qint64(2) << 2 << u"引号闭合后还有其他字符"_qs << u"1:a|b|c"_qs;
    // NUL bytes early in a file make it a binary (refused at opening); later ones fail their row.
    QByteArray padding;
    // A line has 16 bytes, so this puts 16,000 bytes in front of the bad row, which becomes row
    // 1001.
    for (int i = 0; i < 1000; ++i)
        padding += "1234567,abcdefg\n";
    // The empty last column means that the rows before the error are not compared; a thousand of
    // them would be too long to write out here.
    QTest::newRow("NUL in an unquoted field") << padding + Bytes("x,y\0z\n") << qint64(1001) << 2 << u"NUL"_qs << QString();
    QTest::newRow("NUL in a quoted field") << padding + Bytes("\"x\0\",y\n") << qint64(1001) << 1 << u"NUL"_qs << QString();
    // The mark at the start is skipped, the second one opens row 3 and is an error. Rows 1 and 2
    // are still delivered.
    QTest::newRow("byte-order mark in the middle: files joined")
        << QByteArray("\xEF\xBB\xBF") + header + "1,2,3\n\xEF\xBB\xBF" + header << qint64(3) << 1 << u"BOM"_qs
        << u"1:a|b|c / 2:1|2|3"_qs;
    // 9,999 times "x," and a last x make 10,000 fields. The error names column 1001, the first one
    // over the limit, so the reader stops there and does not collect the rest.
    QTest::newRow("10,000 columns") << header + QByteArray("x,").repeated(9999) + "x\n" << qint64(2) << 1001 << u"1000 列"_qs
                                    << u"1:a|b|c"_qs;
    QTest::newRow("field over 64 KiB") << header + "1," + QByteArray(65 * 1024, 'x') + "\n" << qint64(2) << 2 << u"64 KiB"_qs
                                       << u"1:a|b|c"_qs;
    // 17 fields and separators of 60,001 bytes fit in 1 MiB, the 18th does not.
    QTest::newRow("row over 1 MiB") << header + (QByteArray(60000, 'x') + ',').repeated(20) + "\n" << qint64(2) << 18
                                    << u"1 MiB"_qs << u"1:a|b|c"_qs;
    // Detection reads the first MiB: all ASCII here, so UTF-8; the GB18030 row after it fails.
    QByteArray longAscii;
    // 70,000 lines of 16 bytes are 1,120,000 bytes, which is past the 1,048,576 of the sample.
    // With fewer than 65,536 lines the Chinese row would fall into the sample and change the
    // detected encoding.
    for (int i = 0; i < 70000; ++i)
        longAscii += "1234567,abcdefg\n";
    QTest::newRow("GB18030 past the detection sample") << longAscii + Gb18030(u"苹果,5\n"_qs) << qint64(70001) << 1
                                                       << u"GB18030"_qs << QString();
}

void TestTableFileReader::csvErrors()
{
    QFETCH(QByteArray, file);
    QFETCH(qint64, row);
    QFETCH(int, column);
    QFETCH(QString, message);
    QFETCH(QString, rowsBefore);
    const auto reader = OpenBytes(file);
    QStringList rows;
    // Reads with its own loop so that the rows before the error survive in the list outside the
    // lambda.
    const TCaught caught = Catch([&] {
        QStringList cells;
        while (reader->ReadRow(&cells))
            rows.append(QString::number(reader->RowNumber()) + u':' + cells.join(u'|'));
    });
    QVERIFY2(caught.Thrown, "no error");
    QCOMPARE(caught.Row, row);
    QCOMPARE(caught.Column, column);
    QVERIFY2(caught.Message.contains(message), qPrintable(caught.Message));
    // An empty expectation means "not checked", not "no rows".
    if (!rowsBefore.isEmpty())
        QCOMPARE(rows.join(u" / "_qs), rowsBefore);
    // The error stays until Rewind; then the file reads again from its first row.
    QCOMPARE(Catch([&] { QStringList cells; reader->ReadRow(&cells); }).Message, caught.Message);
    reader->Rewind();
    QStringList first;
    QVERIFY(reader->ReadRow(&first));
    QCOMPARE(reader->RowNumber(), 1);
}

void TestTableFileReader::refusedFiles_data()
{
    QTest::addColumn<QList<TZipPart>>("zip");   // empty: bytes
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    const QList<TZipPart> none;
    QTest::newRow("empty file") << none << QByteArray() << u"空"_qs;
    QTest::newRow("renamed binary (PNG)") << none << Bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10") << u"不是表格"_qs;
    // E9 starts a multi-byte character in both encodings, and a comma cannot continue one in
    // either.
    QTest::newRow("invalid in both encodings") << none << QByteArray("caf\xE9,\x80\x80\n") << u"不是表格"_qs;
    QTest::newRow("old .xls or encrypted workbook") << none << Bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0") << u".xls"_qs;
    QTest::newRow("UTF-16") << none << Bytes("\xFF\xFE" "a\0,\0b\0") << u"UTF-16"_qs;
    QTest::newRow("zip that is no workbook") << QList<TZipPart>{{"readme.txt", "hello"}} << QByteArray() << u"不是 XLSX 工作簿"_qs;
    // The bytes begin like a zip, so the file is treated as one and has to fail as a broken
    // package, not as unreadable text.
    QTest::newRow("truncated zip") << none << Bytes("PK\x03\x04\x14\0\0\0\x08\0") << u"zip"_qs;

    QList<TZipPart> noSheet = WorkbookParts(SheetXml(""));
    // Index 2 is xl/workbook.xml in the list of WorkbookParts. The sheet part stays in the
    // package, but the workbook no longer lists it, and that alone has to count.
    noSheet[2].Data = "<workbook xmlns:r=\"r\"><sheets/></workbook>";
    QTest::newRow("workbook without a worksheet") << noSheet << QByteArray() << u"没有工作表"_qs;

    QList<TZipPart> declared = WorkbookParts(SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
    // The last part is the sheet, as no shared strings were passed. Its real data is tiny, so the
    // refusal can only come from the size recorded in the directory, 1 GiB against a limit of 512
    // MiB.
    declared.last().Storage = TZipPart::Kind::DeclaresOneGiB;
    QTest::newRow("sheet declaring 1 GiB") << declared << QByteArray() << u"解压后超过 512 MiB"_qs;

    // 8 MiB of spaces between rows: deflate packs them more than 1000 to 1.
    QList<TZipPart> bomb = WorkbookParts(SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + QByteArray(8 << 20, ' ')));
    // 8 << 20 is 8,388,608 bytes, far below 512 MiB, so the size limit does not apply and the
    // ratio has to be noticed by itself.
    QTest::newRow("sheet inflating over 1000 times") << bomb << QByteArray() << u"压缩比异常"_qs;

    QList<TZipPart> encrypted = WorkbookParts(SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
    encrypted.last().Storage = TZipPart::Kind::Encrypted;
    QTest::newRow("encrypted sheet") << encrypted << QByteArray() << u"已加密"_qs;

    // With shared strings passed, the last part is the string table and no longer the sheet.
    QList<TZipPart> strings = WorkbookParts(SheetXml(""), "<si><t>a</t></si>");
    // The table holds one string and declares nine million. The refusal therefore rests on the
    // declared count, before memory is set aside for it.
    strings.last().Data.replace("<sst ", "<sst uniqueCount=\"9000000\" ");
    QTest::newRow("too many shared strings declared") << strings << QByteArray() << u"共享字符串超过"_qs;
}

void TestTableFileReader::refusedFiles()
{
    QFETCH(QList<TZipPart>, zip);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    // The name ends in .xlsx even when plain bytes are written, so the expected messages about
    // text or .xls files must come from the content and not from the extension.
    const QString path = m_dir.filePath(u"refused.xlsx"_qs);
    QFile::remove(path);
    if (zip.isEmpty()) {
        // The file object ends with this block, which closes it and writes out its buffer before
        // the reader opens the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    } else
        QVERIFY(WriteZip(path, zip));
    // Only Open runs inside the lambda: these files have to be refused at once, not at the first
    // ReadRow.
    const TCaught caught = Catch([&] { TTableFileReader::Open(path); });
    QVERIFY2(caught.Thrown, "opened");
    // Row 0 stands for the file as a whole, as no row has been read yet.
    QCOMPARE(caught.Row, 0);
    QVERIFY2(caught.Message.contains(message), qPrintable(caught.Message));
}

void TestTableFileReader::xlsxRows_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QByteArray>("sharedStrings");
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<QString>("expected");

    // Cells refer to these by position, 0 to 3. The second joins its two runs and leaves out the
    // phonetic text in rPh. In the third, _x000D_ is an escaped carriage return, while _x005F_ is
    // an escaped underscore, so _x005F_x0041_ has to end as the text _x0041_ and must not be
    // decoded again to A. The last keeps its leading zeros because it is text.
    const QByteArray strings = "<si><t>订单号</t></si>"
                               "<si><r><rPr><b/></rPr><t xml:space=\"preserve\">富 </t></r><r><t>文本</t></r>"
                               "<rPh sb=\"0\" eb=\"1\"><t>ふり</t></rPh></si>"
                               "<si><t>第一行_x000D_\n第二行 _x005F_x0041_</t></si>"
                               "<si><t>00123</t></si>";
    QTest::newRow("shared strings: plain, rich, escapes, number as text")
        << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                      "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c></row>")
        << strings << false << u"1:订单号|富 文本|第一行\\r\\n第二行 _x0041_|00123"_qs;
    QTest::newRow("inline strings") << QByteArray("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>内联 &amp; &lt;x&gt;</t></is></c>"
                                                  "<c r=\"B2\" t=\"inlineStr\"><is><r><t>a</t></r><r><t>b</t></r></is></c></row>")
                                    << QByteArray() << false << u"2:内联 & <x>|ab"_qs;
    // The text in the file is read as a number and written anew, so 1.0000000000000001E-2 becomes
    // 0.01, while 0.30000000000000004 is a different number from 0.3 and keeps its digits. Minus
    // zero loses its sign and blanks are dropped. H1 has the format with [Red]: the d in the
    // colour name must not make it a date.
    QTest::newRow("numbers in their shortest exact form")
        << QByteArray("<row r=\"1\"><c r=\"A1\"><v>0.1</v></c><c r=\"B1\"><v>0.30000000000000004</v></c>"
                      "<c r=\"C1\"><v>1.0000000000000001E-2</v></c><c r=\"D1\"><v>123456789012</v></c>"
                      "<c r=\"E1\"><v>1E+21</v></c><c r=\"F1\"><v>1.5E-7</v></c><c r=\"G1\"><v>-0</v></c>"
                      "<c r=\"H1\" s=\"3\"><v>-12.5</v></c><c r=\"I1\"><v> 7 </v></c></row>")
        << QByteArray() << false << u"1:0.1|0.30000000000000004|0.01|123456789012|1e+21|1.5e-7|0|-12.5|7"_qs;
    // The surplus of 0.0000000001 day in B1 is about 9 microseconds and is rounded away. Serial 60
    // is 29 February 1900, a day that never existed but is counted by the 1900 system, so 59 is 28
    // February and 61 is 1 March. A negative serial has no date and stays the number -1. Cells of
    // type d carry ISO text instead of a serial.
    QTest::newRow("dates: built-in and own format, time rounded, 1900 leap day")
        << QByteArray("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45292</v></c><c r=\"B1\" s=\"2\"><v>45292.5000000001</v></c>"
                      "<c r=\"C1\" s=\"1\"><v>59</v></c><c r=\"D1\" s=\"1\"><v>61</v></c><c r=\"E1\" s=\"1\"><v>-1</v></c>"
                      "<c r=\"F1\" t=\"d\"><v>2024-01-02T03:04:05</v></c><c r=\"G1\" t=\"d\"><v>2024-01-02</v></c></row>")
        << QByteArray() << false
        << u"1:2024-01-01 00:00:00|2024-01-01 12:00:00|1900-02-28 00:00:00|1900-03-01 00:00:00|-1|2024-01-02 03:04:05|2024-01-02 00:00:00"_qs;
    // This system starts 1,462 days later, so 1 January 2024 is 45292 - 1462 = 43830 here, and .25
    // of a day is 06:00. Day 0 is a valid date.
    QTest::newRow("dates of the 1904 system") << QByteArray("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>43830.25</v></c></row>")
                                              << QByteArray() << true << u"1:1904-01-01 00:00:00|2024-01-01 06:00:00"_qs;
    // Nothing is calculated: the text comes from v, whatever f says. E1 has an empty f that refers
    // to a shared formula and still counts as a cell with a value.
    QTest::newRow("formulas read their stored value")
        << QByteArray("<row r=\"1\"><c r=\"A1\"><f>1+1</f><v>2</v></c><c r=\"B1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
                      "<c r=\"C1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c r=\"D1\" t=\"b\"><f>TRUE()</f><v>1</v></c>"
                      "<c r=\"E1\"><f t=\"shared\" si=\"0\"/><v>4</v></c></row>")
        << QByteArray() << false << u"1:2|ab|#DIV/0!|TRUE|4"_qs;
    // B1 is missing and is filled with an empty cell so that 3 stays in the third column. D1 and
    // A2 have a style but no value, so D1 does not lengthen its row and row 2 is not delivered.
    // The last row and its cells have no references, so they count on from what came before: row
    // 6, columns 1 and 2.
    QTest::newRow("gaps: columns filled, empty rows and cells passed over, row ends at its last value")
        << QByteArray("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><v>3</v></c><c r=\"D1\" s=\"1\"/></row>"
                      "<row r=\"2\"><c r=\"A2\" s=\"1\"/></row><row r=\"5\" spans=\"1:2\"><c r=\"B5\"><v>5</v></c></row>"
                      "<row><c><v>6</v></c><c><v>7</v></c></row>")
        << QByteArray() << false << u"1:1||3 / 5:|5 / 6:6|7"_qs;
}

void TestTableFileReader::xlsxRows()
{
    QFETCH(QByteArray, rows);
    QFETCH(QByteArray, sharedStrings);
    QFETCH(bool, date1904);
    QFETCH(QString, expected);
    const QString path = m_dir.filePath(u"rows.xlsx"_qs);
    QFile::remove(path);
    QVERIFY(WriteZip(path, WorkbookParts(SheetXml(rows), sharedStrings, date1904)));
    const auto reader = TTableFileReader::Open(path);
    // A workbook leaves no encoding to guess, so the reader reports UTF-8 and is sure of it.
    QCOMPARE(reader->DetectedEncoding(), Encoding::Utf8);
    QVERIFY(reader->EncodingSure());
    QCOMPARE(ReadAll(*reader), expected);
}

void TestTableFileReader::xlsxErrors_data()
{
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<qint64>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("message");

    // Refers to shared string 0, which xlsxErrors supplies, so the first row is good in the cases
    // that begin with it.
    const QByteArray first = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
    // The position comes from the references, not from counting: the bad cell is the second one of
    // the second row element, but the error names row 4 and column 3.
    QTest::newRow("formula without a stored value") << SheetXml(first + "<row r=\"4\"><c r=\"A4\"><v>1</v></c><c r=\"C4\"><f>A4*2</f></c></row>")
                                                    << qint64(4) << 3 << u"公式没有保存计算结果"_qs;
    QTest::newRow("shared string that is not there") << SheetXml(first + "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>7</v></c></row>")
                                                     << qint64(2) << 2 << u"共享字符串编号 7"_qs;
    // Column letters count in base 26 with A as 1: ALM is 1 * 676 + 12 * 26 + 13 = 1001. One cell
    // is enough to fail; the thousand empty ones before it need not be written.
    QTest::newRow("a value in column 1001") << SheetXml(first + "<row r=\"2\"><c r=\"ALM2\"><v>1</v></c></row>") << qint64(2) << 1001
                                            << u"1000 列"_qs;
    QTest::newRow("cell over the field limit") << SheetXml(first + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>"
                                                           + QByteArray(70000, 'x') + "</t></is></c></row>")
                                               << qint64(2) << 1 << u"单元格超过"_qs;
    QTest::newRow("not a number") << SheetXml(first + "<row r=\"2\"><c r=\"B2\"><v>abc</v></c></row>") << qint64(2) << 2 << u"数字无效"_qs;
    // Row 3 has no cells and is never delivered, but it still moves the row number on, so a row 2
    // after it is out of order. The fault lies in the row itself, hence column 0.
    QTest::newRow("rows out of order") << SheetXml(first + "<row r=\"3\"/><row r=\"2\"/>") << qint64(2) << 0 << u"行号顺序"_qs;
    QTest::newRow("cells out of order") << SheetXml(first + "<row r=\"2\"><c r=\"C2\"><v>1</v></c><c r=\"B2\"><v>1</v></c></row>")
                                        << qint64(2) << 2 << u"列的顺序"_qs;
    // The v element is closed by the end tag of c. The parser fails inside the cell, so the error
    // can name its column.
    QTest::newRow("broken XML in a cell") << SheetXml(first + "<row r=\"2\"><c r=\"B2\"><v>2</c></row>") << qint64(2) << 2
                                          << u"不是有效的 XML"_qs;
    const QByteArray whole = SheetXml(first + "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row>");
    // The cut falls just before the last </row>, after a complete cell A2. The error belongs to
    // row 2 but to no cell.
    QTest::newRow("sheet cut off inside a row") << whole.left(whole.lastIndexOf("</row>")) << qint64(2) << 0
                                                << u"不是有效的 XML"_qs;
    // The DTD is put in by replacing the end of the XML declaration, so this case depends on the
    // exact text SheetXml writes. The entities expand to only 5 * 10 = 50 characters: the DTD
    // itself is refused, not the size of what it produces.
    QTest::newRow("DTD (entity expansion)")
        << SheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&b;</t></is></c></row>")
               .replace("standalone=\"yes\"?>", "standalone=\"yes\"?><!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\">"
                                                "<!ENTITY b \"&a;&a;&a;&a;&a;\">]>")
        << qint64(1) << 0 << u"DTD"_qs;
}

void TestTableFileReader::xlsxErrors()
{
    QFETCH(QByteArray, sheet);
    QFETCH(qint64, row);
    QFETCH(int, column);
    QFETCH(QString, message);
    const QString path = m_dir.filePath(u"errors.xlsx"_qs);
    QFile::remove(path);
    QVERIFY(WriteZip(path, WorkbookParts(sheet, "<si><t>head</t></si>")));
    // Open stands outside Catch on purpose of the table: these workbooks have to open, and the
    // error has to come while rows are read.
    const auto reader = TTableFileReader::Open(path);
    const TCaught caught = Catch([&] { ReadAll(*reader); });
    QVERIFY2(caught.Thrown, "no error");
    QCOMPARE(caught.Row, row);
    QCOMPARE(caught.Column, column);
    QVERIFY2(caught.Message.contains(message), qPrintable(caught.Message));
}

void TestTableFileReader::xlsxFromRealWriter_data()
{
    QTest::addColumn<bool>("constantMemory");   // libxlsxwriter then writes inline strings
    QTest::newRow("shared strings") << false;
    QTest::newRow("inline strings") << true;
}

void TestTableFileReader::xlsxFromRealWriter()
{
    QFETCH(bool, constantMemory);
    const QString path = m_dir.filePath(u"writer.xlsx"_qs);
    QFile::remove(path);
    // The braces set all options to zero, so just the one below differs from the defaults.
    lxw_workbook_options options{};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook *workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    QVERIFY(workbook);
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "订单");
    lxw_format *dateFormat = workbook_add_format(workbook);
    format_set_num_format(dateFormat, "yyyy-mm-dd hh:mm");
    const char *header[] = {"订单号", "金额", "下单时间", "金额×2"};
    for (int column = 0; column < 4; ++column)
        worksheet_write_string(sheet, 0, lxw_col_t(column), header[column], nullptr);
    // With constant memory the library writes out a row as soon as a later one is begun, so cells
    // have to be written row by row from the top.
    worksheet_write_string(sheet, 1, 0, "E20240101001", nullptr);
    worksheet_write_number(sheet, 1, 1, 12.5, nullptr);
    // The format above shows no seconds, but the value has them. The expected 03:04:05 proves that
    // the reader takes the value and not its display.
    lxw_datetime at{2024, 1, 2, 3, 4, 5};
    worksheet_write_datetime(sheet, 1, 2, &at, dateFormat);
    // The library does not calculate formulas. The 25 is stored as the result, 2 * 12.5, and is
    // what the reader should return.
    worksheet_write_formula_num(sheet, 1, 3, "=B2*2", nullptr, 25);
    worksheet_write_string(sheet, 2, 0, "第一行\n第二行", nullptr);
    worksheet_write_number(sheet, 2, 1, 0.1, nullptr);
    // This call writes the file and frees the workbook with its sheet and format, so it has to
    // come before Open and none of those pointers may be used after it.
    QCOMPARE(workbook_close(workbook), LXW_NO_ERROR);

    const auto reader = TTableFileReader::Open(path);
    QCOMPARE(ReadAll(*reader), u"1:订单号|金额|下单时间|金额×2 / 2:E20240101001|12.5|2024-01-02 03:04:05|25 / 3:第一行\\n第二行|0.1"_qs);
}

void TestTableFileReader::rewindReadsTheSameAndProgressEnds_data()
{
    QTest::addColumn<bool>("xlsx");
    QTest::newRow("CSV") << false;
    QTest::newRow("XLSX") << true;
}

void TestTableFileReader::rewindReadsTheSameAndProgressEnds()
{
    QFETCH(bool, xlsx);
    // Large enough to be read in many blocks.
    const int rows = 20000;
    const QString path = m_dir.filePath(xlsx ? u"many.xlsx"_qs : u"many.csv"_qs);
    QFile::remove(path);
    // Both branches write the same values, i * 7 and a short text, so that the checks below hold
    // for either format.
    if (xlsx) {
        QByteArray sheet;
        for (int i = 1; i <= rows; ++i)
            sheet += "<row r=\"" + QByteArray::number(i) + "\"><c r=\"A" + QByteArray::number(i) + "\"><v>" + QByteArray::number(i * 7)
                     + "</v></c><c r=\"B" + QByteArray::number(i) + "\" t=\"inlineStr\"><is><t>第 " + QByteArray::number(i)
                     + " 行</t></is></c></row>";
        QVERIFY(WriteZip(path, WorkbookParts(SheetXml(sheet))));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int i = 1; i <= rows; ++i)
            file.write(QByteArray::number(i * 7) + ",\"第 " + QByteArray::number(i) + " 行\"\r\n");
    }
    const auto reader = TTableFileReader::Open(path);
    // Opening a CSV has already read a sample to detect the encoding, but that must not count as
    // progress.
    QCOMPARE(reader->Progress(), 0.0);
    QStringList cells;
    qint64 count = 0;
    double last = 0;
    bool between = false;
    while (reader->ReadRow(&cells)) {
        ++count;
        QVERIFY(reader->Progress() >= last);
        last = reader->Progress();
        // A reader that stays at 0 and jumps to 1 at the end would pass the check for never going
        // back. At least one value in the middle range is needed to rule that out.
        between = between || (last > 0.2 && last < 0.8);
        // A spot check deep in the file, where a row lost or split between two blocks would show:
        // 12345 * 7 = 86415.
        if (count == 12345)
            QCOMPARE(cells, (QStringList{u"86415"_qs, u"第 12345 行"_qs}));
    }
    QCOMPARE(count, rows);
    QCOMPARE(reader->RowNumber(), rows);
    QVERIFY2(between, "progress jumped instead of following the reading");
    QCOMPARE(reader->Progress(), 1.0);

    // The reader is at its end now, so this also shows that Rewind works after a complete reading
    // and sets the row number back.
    reader->Rewind();
    QVERIFY(reader->ReadRow(&cells));
    QCOMPARE(reader->RowNumber(), 1);
    QCOMPARE(cells, (QStringList{u"7"_qs, u"第 1 行"_qs}));
}

// The reader needs no window system, so the test runs with a plain QCoreApplication and no
// display.
QTEST_GUILESS_MAIN(TestTableFileReader)
#include "tst_tablefilereader.moc"
