/*
 * Chooses the reader for an import file by its first bytes. The path overload only opens and
 * checks the file, then hands it to the device overload, which passes ownership on to the XLSX or
 * CSV reader.
 */
#include "TableFileReader.h"

#include "CsvReader.h"
#include "XlsxReader.h"

#include <QFile>

TTableFileError::TTableFileError(qint64 row, int column, const QString &message)
    : ShellException(message), m_row(row), m_column(column)
{
}

TTableFileReader::~TTableFileReader() = default;

std::unique_ptr<TTableFileReader> TTableFileReader::Open(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: the readers read in large blocks of their own.
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw TTableFileError(0, 0, QStringLiteral("无法打开文件：%1").arg(file->errorString()));
    // A pipe or similar source cannot seek, which the detection and Rewind need.
    if (file->isSequential())
        throw TTableFileError(0, 0, QStringLiteral("无法读取：这不是普通文件"));
    return Open(std::unique_ptr<QIODevice>(std::move(file)));
}

std::unique_ptr<TTableFileReader> TTableFileReader::Open(std::unique_ptr<QIODevice> device)
{
    if (!device->seek(0))
        throw TTableFileError(0, 0, QStringLiteral("读取文件失败：%1").arg(device->errorString()));
    // A file shorter than 8 bytes gives a shorter head, matches no longer signature and may still
    // be CSV.
    const QByteArray head = device->read(8);
    if (head.startsWith("PK\x03\x04"))
        return std::make_unique<TXlsxReader>(std::move(device));
    if (head.startsWith("PK\x05\x06") || head.startsWith("PK\x07\x08"))
        throw TTableFileError(0, 0, QStringLiteral("这个 zip 压缩包不是 XLSX 工作簿"));
    if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        throw TTableFileError(0, 0, QStringLiteral("这是旧版 Excel（.xls）文件或加了密码的工作簿：请在表格程序中另存为 .xlsx 或 CSV"));
    return std::make_unique<TCsvReader>(std::move(device));
}
