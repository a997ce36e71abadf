#pragma once
/// \brief Reading entries of a zip archive (minizip) with the guards an untrusted file needs:
/// a size limit per entry, declared and actual; a bound on the inflation ratio; no encrypted
/// entries, no methods other than stored and deflate; a bounded number of entries; the CRC checked.
/// Every failure is a TTableFileError of the file as a whole.
#include <QHash>
#include <QString>

#include <memory>

class QIODevice;

class TZipArchive
{
public:
    /// device: open for reading, random access; not owned, must outlive the archive.
    explicit TZipArchive(QIODevice *device);
    ~TZipArchive();
    Q_DISABLE_COPY(TZipArchive)

    /// Whether the archive holds an entry of that name (compared without case, as in OOXML packages).
    bool Contains(const QString &name) const;

    /// Opens an entry for reading, closing the one open before; throws when it is missing,
    /// encrypted, compressed otherwise than by deflate, or declares more than limit bytes.
    void OpenEntry(const QString &name, qint64 limit);
    /// Up to size bytes of the open entry; 0 at its end (then its length and CRC have been checked).
    qint64 ReadEntry(char *data, qint64 size);
    qint64 EntryBytesRead() const { return m_read; }
    qint64 EntryDeclaredBytes() const { return m_declared; }

private:
    void CloseEntry();
    [[noreturn]] void Fail(const QString &message) const;

    struct TPosition
    {
        quint64 DirectoryOffset = 0;
        quint64 FileNumber = 0;
    };

    struct TUnzipCloser
    {
        void operator()(void *zip) const;
    };
    std::unique_ptr<void, TUnzipCloser> m_zip;   // an unzFile
    QHash<QString, TPosition> m_entries;   // by lower-case name
    bool m_entryOpen = false;
    QString m_entryName;
    qint64 m_limit = 0;
    qint64 m_declared = 0;
    qint64 m_compressed = 0;
    qint64 m_read = 0;
};
