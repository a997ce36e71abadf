// The CSV reader over any bytes (TTableFileReader::Open on a buffer that is no zip).
// Properties: only TTableFileError escapes; every row has 1..MaxColumns cells, none longer than
// MaxFieldBytes characters; row numbers rise; progress stays in 0..1 and never falls; reading in
// the other encoding, then in the first again after Rewind, gives the same rows and error as before;
// and rows read without error, written back as RFC 4180 CSV (UTF-8, every field quoted), read
// back as the same cells.
#include "TableFileReader.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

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

std::unique_ptr<TTableFileReader> OpenBytes(const QByteArray &bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return TTableFileReader::Open(std::move(buffer));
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
            Require(!cells.isEmpty() && cells.size() <= TableFileLimits::MaxColumns);
            for (const QString &cell : std::as_const(cells))
                Require(cell.size() <= TableFileLimits::MaxFieldBytes);
            Require(reader.RowNumber() > lastRow);
            lastRow = reader.RowNumber();
            Require(reader.Progress() >= progress && reader.Progress() <= 1);
            progress = reader.Progress();
            pass.Rows.append(cells);
        }
        Require(reader.Progress() == 1.0);
    } catch (const TTableFileError &error) {
        Require(error.Row() > lastRow && error.Column() >= 0 && error.Column() <= TableFileLimits::MaxColumns + 1);
        pass.Failed = true;
        pass.FailedRow = error.Row();
        pass.FailedColumn = error.Column();
        pass.Message = error.Message();
    }
    return pass;
}

// The rows as a writer of RFC 4180 writes them; empty when a field or line would pass a limit
// (GB18030 text grows in UTF-8).
QByteArray WriteCsv(const QList<QStringList> &rows)
{
    QByteArray file;
    for (const QStringList &row : rows) {
        QByteArray line;
        for (const QString &cell : row) {
            if (!line.isEmpty())
                line += ',';
            const QByteArray utf8 = cell.toUtf8();
            if (utf8.size() > TableFileLimits::MaxFieldBytes)
                return QByteArray();
            line += '"' + QByteArray(utf8).replace('"', "\"\"") + '"';
        }
        if (line.size() > TableFileLimits::MaxRowBytes)
            return QByteArray();
        file += line + "\r\n";
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (bytes.startsWith("PK\x03\x04"))
        return 0;   // read as XLSX: the other harness
    std::unique_ptr<TTableFileReader> reader;
    try {
        reader = OpenBytes(bytes);
    } catch (const TTableFileError &error) {
        Require(error.Row() == 0 && error.Column() == 0 && !error.Message().isEmpty());
        return 0;
    }
    const TTableFileReader::Encoding found = reader->DetectedEncoding();
    const TPass first = ReadAll(*reader);
    reader->SetEncoding(found == TTableFileReader::Encoding::Utf8 ? TTableFileReader::Encoding::Gb18030
                                                                  : TTableFileReader::Encoding::Utf8);
    reader->Rewind();
    ReadAll(*reader);
    reader->SetEncoding(found);
    reader->Rewind();
    Require(ReadAll(*reader) == first);

    if (!first.Failed && !first.Rows.isEmpty()) {
        const QByteArray written = WriteCsv(first.Rows);
        if (!written.isEmpty()) {
            const auto again = OpenBytes(written);
            Require(again->DetectedEncoding() == TTableFileReader::Encoding::Utf8);
            const TPass reread = ReadAll(*again);
            Require(!reread.Failed && reread.Rows == first.Rows);
        }
    }
    return 0;
}
