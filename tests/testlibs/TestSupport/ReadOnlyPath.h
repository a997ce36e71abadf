#pragma once
/// \brief Takes the write permission away from a file or folder and gives it back at the end.
/// Works as root too: the code under test reads the mode bits, not access().
#include <QByteArray>
#include <QFile>
#include <QString>
#include <sys/stat.h>

class ReadOnlyPath
{
public:
    explicit ReadOnlyPath(const QString &path) : m_path(QFile::encodeName(path))
    {
        struct stat info {};
        m_ok = ::stat(m_path.constData(), &info) == 0;
        m_mode = info.st_mode & 07777;
        m_ok = m_ok && ::chmod(m_path.constData(), m_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    }
    ~ReadOnlyPath()
    {
        if (m_ok)
            ::chmod(m_path.constData(), m_mode);
    }
    ReadOnlyPath(const ReadOnlyPath &) = delete;
    ReadOnlyPath &operator=(const ReadOnlyPath &) = delete;

    bool Ok() const { return m_ok; }

private:
    QByteArray m_path;
    mode_t m_mode = 0;
    bool m_ok = false;
};
