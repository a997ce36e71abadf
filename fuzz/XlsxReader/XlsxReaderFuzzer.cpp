// The XLSX reader. An input starting with a zip header ("PK\3\4") is a zip file as it is; any other is split at NUL
// bytes into the XML of the sheet, the shared strings, the styles and the workbook, packed here into
// a stored zip with the usual relationships (so that mutations reach the XML, not only the zip).
// Properties: only TTableFileError escapes; a row has 1..MaxColumns cells, its last one not empty,
// none longer than MaxFieldBytes, MaxRowBytes in all; row numbers rise; progress stays in 0..1 and
// never falls; after Rewind the same rows and the same error come again. And on the first 8 bytes
// as a double: its shortest text reads back as the same double, with an exponent only outside
// 1e-6..1e21; as a date serial its text is the epoch plus the serial's seconds.
#include "TableFileReader.h"
#include "XlsxValues.h"

#include <QBuffer>
#include <QDateTime>
#include <QTimeZone>

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

struct TPass
{
    QList<QStringList> Rows;
    bool Failed = false;
    qint64 FailedRow = 0;
    int FailedColumn = 0;
    QString Message;

    bool operator==(const TPass &) const = default;
};

void Put16(QByteArray &out, quint32 value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void Put32(QByteArray &out, quint32 value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// A zip of stored entries, as small as the format allows.
QByteArray StoredZip(const QList<std::pair<QByteArray, QByteArray>> &entries)
{
    QByteArray zip, directory;
    for (const auto &[name, data] : entries) {
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
        const quint32 offset = quint32(zip.size());
        Put32(zip, 0x04034b50);
        Put16(zip, 20);
        Put16(zip, 0);   // flags
        Put16(zip, 0);   // stored
        Put32(zip, 0x00210000);   // 1980-01-01 00:00
        Put32(zip, crc);
        Put32(zip, quint32(data.size()));
        Put32(zip, quint32(data.size()));
        Put16(zip, quint32(name.size()));
        Put16(zip, 0);
        zip += name + data;

        Put32(directory, 0x02014b50);
        Put16(directory, 20);
        Put16(directory, 20);
        Put16(directory, 0);
        Put16(directory, 0);
        Put32(directory, 0x00210000);
        Put32(directory, crc);
        Put32(directory, quint32(data.size()));
        Put32(directory, quint32(data.size()));
        Put16(directory, quint32(name.size()));
        Put16(directory, 0);   // extra
        Put16(directory, 0);   // comment
        Put16(directory, 0);   // disk
        Put16(directory, 0);   // internal attributes
        Put32(directory, 0);   // external attributes
        Put32(directory, offset);
        directory += name;
    }
    const quint32 directoryOffset = quint32(zip.size());
    zip += directory;
    Put32(zip, 0x06054b50);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, quint32(entries.size()));
    Put16(zip, quint32(entries.size()));
    Put32(zip, quint32(directory.size()));
    Put32(zip, directoryOffset);
    Put16(zip, 0);
    return zip;
}

QByteArray PackWorkbook(const QByteArray &input)
{
    const QList<QByteArray> parts = input.split('\0');
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    QList<std::pair<QByteArray, QByteArray>> entries{
        {"_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", parts.size() > 3 ? parts.at(3)
                                             : "<workbook xmlns:r=\"" + rel + "\"><sheets><sheet name=\"1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                                       "<Relationship Id=\"rId2\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                                       "<Relationship Id=\"rId3\" Type=\"" + rel + "/styles\" Target=\"styles.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", parts.at(0)},
    };
    if (parts.size() > 1)
        entries.append({"xl/sharedStrings.xml", parts.at(1)});
    if (parts.size() > 2)
        entries.append({"xl/styles.xml", parts.at(2)});
    return StoredZip(entries);
}

TPass ReadAll(TTableFileReader &reader)
{
    TPass pass;
    double progress = reader.Progress();
    Require(progress >= 0 && progress <= 1);
    qint64 lastRow = 0;
    try {
        QStringList cells;
        while (reader.ReadRow(&cells)) {
            Require(!cells.isEmpty() && cells.size() <= TableFileLimits::MaxColumns && !cells.constLast().isEmpty());
            qint64 chars = 0;
            for (const QString &cell : std::as_const(cells)) {
                Require(cell.size() <= TableFileLimits::MaxFieldBytes);
                chars += cell.size();
            }
            Require(chars <= TableFileLimits::MaxRowBytes);
            Require(reader.RowNumber() > lastRow);
            lastRow = reader.RowNumber();
            Require(reader.Progress() >= progress && reader.Progress() <= 1);
            progress = reader.Progress();
            pass.Rows.append(cells);
        }
        Require(reader.Progress() == 1.0);
    } catch (const TTableFileError &error) {
        Require(error.Column() >= 0 && error.Column() <= 16384);
        pass.Failed = true;
        pass.FailedRow = error.Row();
        pass.FailedColumn = error.Column();
        pass.Message = error.Message();
    }
    return pass;
}

void CheckValues(const uint8_t *data, size_t size)
{
    if (size < 8)
        return;
    double value;
    std::memcpy(&value, data, sizeof value);
    if (!std::isfinite(value))
        return;
    const QString text = ShortestNumberText(value);
    bool ok = false;
    Require(text.toDouble(&ok) == value && ok);
    const double magnitude = std::fabs(value);
    Require(text.contains(u'e') == (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)));

    for (const bool date1904 : {false, true}) {
        const QString date = ExcelDateText(magnitude, date1904);
        if (magnitude >= 2957003)   // the end of year 9999 in the 1904 system; past it may be empty
            continue;
        const qint64 seconds = std::llround(magnitude * 86400.0);
        QDateTime expected(date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc());
        expected = expected.addSecs(seconds);
        if (!date1904 && seconds < 60 * 86400)
            expected = expected.addDays(1);   // before the leap day that never was
        Require(date == expected.toString(u"yyyy-MM-dd hh:mm:ss"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CheckValues(data, size);
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(input.startsWith("PK\x03\x04") ? input : PackWorkbook(input));
    buffer->open(QIODevice::ReadOnly);
    std::unique_ptr<TTableFileReader> reader;
    try {
        reader = TTableFileReader::Open(std::move(buffer));
    } catch (const TTableFileError &error) {
        Require(error.Row() == 0 && error.Column() == 0 && !error.Message().isEmpty());
        return 0;
    }
    const TPass first = ReadAll(*reader);
    reader->Rewind();
    Require(ReadAll(*reader) == first);
    return 0;
}
