/*
 * Indexes a zip directory once and then streams one entry at a time through minizip, which reads
 * the caller's QIODevice by way of the callbacks below. The constructor maps each usable name to
 * its directory position; OpenEntry jumps there and checks what the directory declares; ReadEntry
 * checks the same limits against the bytes that really come out. All entries share one minizip
 * handle and one set of counters, so opening an entry ends the reading of the one before.
 */
#include "ZipArchive.h"

#include "TableFileReader.h"

#include <QIODevice>

#include <unzip.h>

#include <limits>

namespace {

// minizip's file functions over a QIODevice (the stream is the device itself).
voidpf DeviceOpen(voidpf opaque, const void *, int) { return opaque; }

// A device error is reported as zero bytes, which minizip sees as a short read; DeviceError never
// reports anything itself.
uLong DeviceRead(voidpf, voidpf stream, void *buffer, uLong size)
{
    const qint64 read = static_cast<QIODevice *>(stream)->read(static_cast<char *>(buffer), qint64(size));
    return read < 0 ? 0 : uLong(read);
}

uLong DeviceWrite(voidpf, voidpf, const void *, uLong) { return 0; }

ZPOS64_T DeviceTell(voidpf, voidpf stream) { return ZPOS64_T(static_cast<QIODevice *>(stream)->pos()); }

long DeviceSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto *device = static_cast<QIODevice *>(stream);
    qint64 base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = device->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = device->size();
    // minizip hands negative offsets from the end as wrapped-around unsigned values.
    const qint64 target = base + qint64(offset);
    // The position just past the last byte is allowed; anything outside the device is refused
    // before the device is touched.
    if (target < 0 || target > device->size())
        return -1;
    return device->seek(target) ? 0 : -1;
}

// The device belongs to the caller and stays open.
int DeviceClose(voidpf, voidpf) { return 0; }
int DeviceError(voidpf, voidpf) { return 0; }

// Part names compare without case; a few writers separate folders with backslashes.
QString Key(const QString &name)
{
    QString key = name.toLower();
    key.replace(u'\\', u'/');
    return key;
}

QString Mib(qint64 bytes) { return QString::number(bytes / (1024 * 1024)); }

} // namespace

TZipArchive::TZipArchive(QIODevice *device)
{
    zlib_filefunc64_def functions{};
    functions.zopen64_file = DeviceOpen;
    functions.zread_file = DeviceRead;
    functions.zwrite_file = DeviceWrite;
    functions.ztell64_file = DeviceTell;
    functions.zseek64_file = DeviceSeek;
    functions.zclose_file = DeviceClose;
    functions.zerror_file = DeviceError;
    functions.opaque = device;
    // DeviceOpen ignores the file name and returns functions.opaque, so the device itself becomes
    // the stream passed to the other callbacks. If a later check in this constructor throws, m_zip
    // still closes the handle.
    m_zip.reset(unzOpen2_64("", &functions));
    if (!m_zip)
        Fail(QStringLiteral("文件不是有效的 zip 压缩包（XLSX 工作簿是 zip 压缩包）"));
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(m_zip.get(), &global) != UNZ_OK)
        Fail(QStringLiteral("zip 压缩包的目录已损坏"));
    if (global.number_entry > ZPOS64_T(TableFileLimits::MaxZipEntries))
        Fail(QStringLiteral("zip 压缩包中的文件超过 %1 个，不是 XLSX 工作簿").arg(TableFileLimits::MaxZipEntries));
    // An archive without entries skips the loop and leaves the map empty; the failure then shows
    // in OpenEntry as a missing part.
    for (int status = global.number_entry == 0 ? UNZ_END_OF_LIST_OF_FILE : unzGoToFirstFile(m_zip.get()); status != UNZ_END_OF_LIST_OF_FILE; status = unzGoToNextFile(m_zip.get())) {
        if (status != UNZ_OK)
            Fail(QStringLiteral("zip 压缩包的目录已损坏"));
        // The earlier check trusts the count the archive states; this one bounds the map by what
        // the walk finds.
        if (m_entries.size() >= TableFileLimits::MaxZipEntries)
            Fail(QStringLiteral("zip 压缩包中的文件超过 %1 个，不是 XLSX 工作簿").arg(TableFileLimits::MaxZipEntries));
        char name[512];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(m_zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            Fail(QStringLiteral("zip 压缩包的目录已损坏"));
        // minizip terminates the name only when it fits the buffer, so a longer one must not reach
        // fromUtf8.
        if (info.size_filename >= sizeof name)
            continue;   // no part of a workbook has such a name
        unz64_file_pos position{};
        if (unzGetFilePos64(m_zip.get(), &position) != UNZ_OK)
            Fail(QStringLiteral("zip 压缩包的目录已损坏"));
        // Of two entries with one name the first counts.
        const QString key = Key(QString::fromUtf8(name));
        if (!m_entries.contains(key))
            m_entries.insert(key, {position.pos_in_zip_directory, position.num_of_file});
    }
}

void TZipArchive::TUnzipCloser::operator()(void *zip) const
{
    unzCloseCurrentFile(zip);   // does nothing when no entry is open
    unzClose(zip);
}

TZipArchive::~TZipArchive() = default;

void TZipArchive::Fail(const QString &message) const
{
    throw TTableFileError(0, 0, message);
}

bool TZipArchive::Contains(const QString &name) const
{
    return m_entries.contains(Key(name));
}

// The close result is dropped because an entry left before its end has no complete checksum to
// compare; ReadEntry does that check at the end of the data.
void TZipArchive::CloseEntry()
{
    if (m_entryOpen) {
        m_entryOpen = false;
        unzCloseCurrentFile(m_zip.get());
    }
}

void TZipArchive::OpenEntry(const QString &name, qint64 limit)
{
    // Must come before the move to another entry, as the handle has only one current entry.
    CloseEntry();
    const auto found = m_entries.constFind(Key(name));
    if (found == m_entries.constEnd())
        Fail(QStringLiteral("工作簿中缺少 %1").arg(name));
    unz64_file_pos position{found->DirectoryOffset, found->FileNumber};
    unz_file_info64 info{};
    if (unzGoToFilePos64(m_zip.get(), &position) != UNZ_OK
        || unzGetCurrentFileInfo64(m_zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        Fail(QStringLiteral("zip 压缩包的目录已损坏"));
    m_entryName = name;
    // Bit 0 of the zip flags marks an encrypted entry.
    if (info.flag & 1u)
        Fail(QStringLiteral("工作簿中的 %1 已加密：请去掉密码后另存").arg(name));
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
        Fail(QStringLiteral("工作簿中的 %1 用了不支持的压缩方式").arg(name));
    m_limit = limit;
    // Clamped before the cast: a size above the qint64 range would turn negative and pass the
    // limit check below.
    m_declared = qint64(qMin<ZPOS64_T>(info.uncompressed_size, ZPOS64_T(std::numeric_limits<qint64>::max())));
    m_compressed = qint64(qMin<ZPOS64_T>(info.compressed_size, ZPOS64_T(std::numeric_limits<qint64>::max())));
    m_read = 0;
    if (m_declared > limit)
        Fail(QStringLiteral("工作簿中的 %1 解压后超过 %2 MiB，拒绝读取").arg(name, Mib(limit)));
    // Dividing the declared size, rather than multiplying the compressed one, cannot overflow and
    // needs no special case for a compressed size of 0. Entries up to RatioCheckedFrom are exempt.
    if (m_declared > TableFileLimits::RatioCheckedFrom && m_declared / TableFileLimits::MaxCompressionRatio > m_compressed)
        Fail(QStringLiteral("工作簿中的 %1 压缩比异常（超过 %2 倍），拒绝读取").arg(name).arg(TableFileLimits::MaxCompressionRatio));
    if (unzOpenCurrentFile(m_zip.get()) != UNZ_OK)
        Fail(QStringLiteral("工作簿中的 %1 无法打开（文件已损坏）").arg(name));
    // Set last, so that after any refusal above ReadEntry finds no open entry.
    m_entryOpen = true;
}

// One call delivers at most 1 MiB, so a result smaller than size is not the end; callers read on
// until 0. The size must be above 0, since an empty read is taken for the end of the entry.
qint64 TZipArchive::ReadEntry(char *data, qint64 size)
{
    if (!m_entryOpen)
        return 0;
    const int read = unzReadCurrentFile(m_zip.get(), data, unsigned(qMin<qint64>(size, 1 << 20)));
    if (read < 0)
        Fail(QStringLiteral("工作簿中的 %1 已损坏，无法解压").arg(m_entryName));
    m_read += read;
    // minizip stops at the declared size, but the guards do not rely on it.
    if (m_read > m_limit || m_read > m_declared)
        Fail(QStringLiteral("工作簿中的 %1 解压后超过 %2 MiB，拒绝读取").arg(m_entryName, Mib(m_limit)));
    if (m_read > TableFileLimits::RatioCheckedFrom && m_read / TableFileLimits::MaxCompressionRatio > m_compressed)
        Fail(QStringLiteral("工作簿中的 %1 压缩比异常（超过 %2 倍），拒绝读取").arg(m_entryName).arg(TableFileLimits::MaxCompressionRatio));
    if (read == 0) {
        // Cleared before the close and the possible throw, so the entry is not closed twice and
        // later calls return 0.
        m_entryOpen = false;
        const bool crcMatches = unzCloseCurrentFile(m_zip.get()) == UNZ_OK;
        // The length is compared too, because minizip checks the CRC only once all declared bytes
        // have been read.
        if (m_read != m_declared || !crcMatches)
            Fail(QStringLiteral("工作簿中的 %1 已损坏（长度或校验和不符）").arg(m_entryName));
    }
    return read;
}
