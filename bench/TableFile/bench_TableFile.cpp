// Reading import files with TTableFileReader against bare baselines over the same file, in the
// same run: a CSV (quoted fields, Chinese text, line breaks inside quotes) against reading its
// lines with QFile::readLine and splitting them at commas into QStrings (no quoting at all); an
// XLSX (shared strings, numbers, dates) against inflating its sheet without parsing it. Each
// measurement runs in a process of its own, taken in turns, so that its peak memory (VmHWM) is
// its own: the readers stream, so their peak must not grow with the file (goal:
// under 64 MB for a 1 GiB CSV), and the time ratio shows what the parsing costs.
//
//     bench_TableFile [--csv-mib N] [--xlsx-rows N] [--repeats N] [--keep DIR]
//         N MiB of CSV (default 1024), N rows of XLSX (default 500000), each measured N times
//         (default 3); the files are made in a temporary folder, or in DIR, where they are left.
//     bench_TableFile --child csv|csv-baseline|xlsx|xlsx-baseline FILE
//         one measurement alone (as the runs above start it; for a profiler).
#include "TableFileReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr long kPeakGoalKb = 64 * 1024;
const QString kChild = QStringLiteral("--child");

// The process's own peak: getrusage's ru_maxrss would carry the parent's over fork and exec.
long PeakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();   // kB
    return -1;
}

QByteArray CsvRow(qint64 i)
{
    const QByteArray n = QByteArray::number(i);
    return "E2024" + n.rightJustified(12, '0') + ",\"商品 " + n + "，红色, L\"," + QByteArray::number(i % 9973) + ".50,2024-01-02 03:04:05,"
           + (i % 10 == 0 ? QByteArray("\"备注 \"\"加急\"\"\r\n第二行\"") : QByteArray("普通")) + "\r\n";
}

bool MakeCsv(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("订单号,商品,金额,下单时间,备注\r\n");
    QByteArray chunk;
    for (qint64 i = 1; file.size() + chunk.size() < bytes; ++i) {
        chunk += CsvRow(i);
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    return true;
}

bool MakeXlsx(const QString &path, qint64 rows)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    const auto part = [zip](const char *name, const QByteArray &data) {
        zip_fileinfo info{};
        return zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1) == ZIP_OK
            && zipWriteInFileInZip(zip, data.constData(), unsigned(data.size())) == ZIP_OK && zipCloseFileInZip(zip) == ZIP_OK;
    };
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    bool ok = part("_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>")
        && part("xl/workbook.xml", "<workbook xmlns:r=\"" + rel + "\"><sheets><sheet name=\"s\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")
        && part("xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                                              "<Relationship Id=\"rId2\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                                              "<Relationship Id=\"rId3\" Type=\"" + rel + "/styles\" Target=\"styles.xml\"/></Relationships>")
        && part("xl/styles.xml", "<styleSheet><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"22\"/></cellXfs></styleSheet>");
    // One shared string per row (the product) and 100 repeated ones (the shops).
    const qint64 shops = 100;
    QByteArray strings = "<sst uniqueCount=\"" + QByteArray::number(rows + shops) + "\">";
    for (qint64 i = 0; i < shops; ++i)
        strings += "<si><t>店铺 " + QByteArray::number(i) + "</t></si>";
    for (qint64 i = 1; i <= rows; ++i)
        strings += "<si><t>商品 " + QByteArray::number(i) + "，红色</t></si>";
    ok = ok && part("xl/sharedStrings.xml", strings + "</sst>");
    zip_fileinfo info{};
    ok = ok && zipOpenNewFileInZip64(zip, "xl/worksheets/sheet1.xml", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1) == ZIP_OK;
    QByteArray chunk = "<worksheet><sheetData>";
    for (qint64 i = 1; i <= rows && ok; ++i) {
        const QByteArray r = QByteArray::number(i);
        chunk += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>E2024" + r.rightJustified(12, '0') + "</t></is></c>"
                 "<c r=\"B" + r + "\" t=\"s\"><v>" + QByteArray::number(i % shops) + "</v></c>"
                 "<c r=\"C" + r + "\" t=\"s\"><v>" + QByteArray::number(shops + i - 1) + "</v></c>"
                 "<c r=\"D" + r + "\"><v>" + QByteArray::number(double(i % 9973) + 0.5) + "</v></c>"
                 "<c r=\"E" + r + "\" s=\"1\"><v>" + QByteArray::number(45292.0 + double(i % 1000) / 7.0, 'g', 17) + "</v></c></row>";
        if (chunk.size() > (1 << 20) || i == rows) {
            if (i == rows)
                chunk += "</sheetData></worksheet>";
            ok = zipWriteInFileInZip(zip, chunk.constData(), unsigned(chunk.size())) == ZIP_OK;
            chunk.clear();
        }
    }
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// One measurement; prints "<rows> <milliseconds> <peak kB>".
int Child(const QString &what, const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    qint64 rows = 0;
    if (what == u"csv-baseline") {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        QStringList cells;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            cells.clear();
            for (const QByteArray &field : line.split(','))
                cells.append(QString::fromUtf8(field));
            ++rows;
        }
    } else if (what == u"xlsx-baseline") {
        unzFile zip = unzOpen64(QFile::encodeName(path).constData());
        if (!zip || unzLocateFile(zip, "xl/worksheets/sheet1.xml", 0) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
            return 1;
        // Counts the rows' end tags, so that every byte is looked at once.
        QByteArray buffer(64 * 1024 + 5, Qt::Uninitialized);
        qsizetype carried = 0;
        for (int read; (read = unzReadCurrentFile(zip, buffer.data() + carried, 64 * 1024)) > 0;) {
            const QByteArrayView data(buffer.constData(), carried + read);
            rows += data.count("</row>");
            carried = qMin<qsizetype>(5, data.size());
            std::memmove(buffer.data(), data.data() + data.size() - carried, size_t(carried));
        }
        unzCloseCurrentFile(zip);
        unzClose(zip);
    } else {
        try {
            const auto reader = TTableFileReader::Open(path);
            QStringList cells;
            while (reader->ReadRow(&cells))
                ++rows;
        } catch (const TTableFileError &error) {
            std::fprintf(stderr, "row %lld column %d: %s\n", error.Row(), error.Column(), error.what());
            return 1;
        }
    }
    std::printf("%lld %lld %ld\n", rows, timer.elapsed(), PeakKb());
    return 0;
}

struct TMeasured
{
    qint64 Rows = 0;
    std::vector<double> Ms;
    long PeakKb = 0;
};

bool Measure(const QString &what, const QString &path, TMeasured *into)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {kChild, what, path});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(what), child.readAllStandardError().constData());
        return false;
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 3)
        return false;
    into->Rows = fields[0].toLongLong();
    into->Ms.push_back(fields[1].toDouble());
    into->PeakKb = std::max(into->PeakKb, fields[2].toLong());
    return true;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == kChild)
        return Child(args.at(2), args.at(3));
    const auto option = [&args](const QString &name, qint64 fallback) {
        const qsizetype at = args.indexOf(name);
        return at > 0 && at + 1 < args.size() ? args.at(at + 1).toLongLong() : fallback;
    };
    const qint64 csvMib = option(QStringLiteral("--csv-mib"), 1024);
    const qint64 xlsxRows = option(QStringLiteral("--xlsx-rows"), 500000);
    const int repeats = int(option(QStringLiteral("--repeats"), 3));

    QTemporaryDir temporary;
    const qsizetype keep = args.indexOf(QStringLiteral("--keep"));
    const QDir dir(keep > 0 && keep + 1 < args.size() ? args.at(keep + 1) : temporary.path());
    const QString csv = dir.filePath(QStringLiteral("orders.csv"));
    const QString xlsx = dir.filePath(QStringLiteral("orders.xlsx"));
    QFile::remove(xlsx);   // minizip adds to an existing file
    if (!MakeCsv(csv, csvMib << 20) || !MakeXlsx(xlsx, xlsxRows)) {
        std::fprintf(stderr, "cannot write the files\n");
        return 1;
    }
    std::printf("CSV %.0f MiB, XLSX %lld rows (%.1f MiB)\n", double(QFile(csv).size()) / (1 << 20), xlsxRows,
                double(QFile(xlsx).size()) / (1 << 20));

    const QList<std::pair<QString, QString>> runs{{u"csv-baseline"_qs, csv}, {u"csv"_qs, csv}, {u"xlsx-baseline"_qs, xlsx}, {u"xlsx"_qs, xlsx}};
    std::vector<TMeasured> measured(runs.size());
    for (int round = 0; round < repeats; ++round)
        for (qsizetype i = 0; i < runs.size(); ++i)
            if (!Measure(runs[i].first, runs[i].second, &measured[std::size_t(i)]))
                return 1;

    std::printf("%-14s %12s %12s %12s\n", "measurement", "rows", "median ms", "peak MB");
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const TMeasured &m = measured[std::size_t(i)];
        std::printf("%-14s %12lld %12.0f %12.1f\n", qPrintable(runs[i].first), m.Rows, Median(m.Ms), double(m.PeakKb) / 1024);
    }
    const TMeasured &csvReader = measured[1], &xlsxReader = measured[3];
    std::printf("CSV reader / readLine and split: %.2f\n", Median(csvReader.Ms) / Median(measured[0].Ms));
    std::printf("XLSX reader / inflating the sheet: %.2f\n", Median(xlsxReader.Ms) / Median(measured[2].Ms));
    const bool peaksOk = csvReader.PeakKb < kPeakGoalKb;
    std::printf("CSV reader peak %.1f MB (goal under %ld MB): %s\n", double(csvReader.PeakKb) / 1024, kPeakGoalKb / 1024,
                peaksOk ? "ok" : "OVER");
    return peaksOk ? 0 : 1;
}
