#include "LogFileCleaner.h"

#include "DateTimeFormat.h"

#include <QFile>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kSecondsPerDay = 24 * 60 * 60;
constexpr qint64 kExpiryDays = 30;

// Local times compared as plain calendar values, so a daylight-saving change in between
// does not make a day 23 or 25 hours long.
QDateTime CalendarMoment(const QDate &date, const QTime &time)
{
    return QDateTime(date, time, Qt::UTC);
}

bool IsExpiredDateText(const QString &dateText, const QDateTime &startOfToday)
{
    const std::optional<QDateTime> fileDate = DateTimeFormat::ParseDateTime(dateText);
    if (!fileDate)
        return false;   // read as "now": never 30 days away
    const qint64 seconds = qAbs(startOfToday.secsTo(CalendarMoment(fileDate->date(), fileDate->time())));
    return seconds / kSecondsPerDay >= kExpiryDays;
}

bool IsBlankByte(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The one rule for the public check and the walk, on the name's bytes as they are on disk.
// Names that cannot start with a date ("readme.txt", "trace") are passed over without
// decoding them: a date text is at least "2026-1-1" and its first byte after any blanks is a
// digit. There is no upper bound: the date reader takes any number of blanks.
bool IsExpiredName(const char *name, std::size_t size, const QDateTime &startOfToday)
{
    const void *dot = std::memchr(name, '.', size);
    if (!dot)
        return false;
    const auto length = static_cast<const char *>(dot) - name;
    constexpr int kShortestDate = 8;
    if (length < kShortestDate)
        return false;
    const char *first = name;
    while (first < name + length && IsBlankByte(*first))
        ++first;
    if (first == name + length || *first < '0' || *first > '9')
        return false;
    return IsExpiredDateText(QString::fromUtf8(name, length), startOfToday);
}

struct DirCloser
{
    void operator()(DIR *dir) const noexcept { closedir(dir); }
};

// Walks one open folder: every sub-folder relative to its parent's descriptor with O_NOFOLLOW,
// so a folder swapped for a link while we walk is not entered either.
void CleanFolder(int folderFd, const QDateTime &startOfToday)
{
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(folderFd));
    if (!dir) {
        close(folderFd);
        return;
    }
    const int fd = dirfd(dir.get());
    while (const dirent *entry = readdir(dir.get())) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info{};
            if (fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = IFTODT(info.st_mode);
        }
        if (type == DT_DIR) {
            if (name[0] == '.')
                continue;   // hidden folder: not walked, and a dot name is no date
            const int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                CleanFolder(child, startOfToday);
            continue;
        }
        // Files, links and anything else: unlinkat removes the entry itself, never a link's target.
        if (IsExpiredName(name, std::strlen(name), startOfToday))
            unlinkat(fd, name, 0);
    }
}

} // namespace

bool IsExpiredLogName(const QString &fileName, const QDateTime &now)
{
    const QByteArray name = QFile::encodeName(fileName);
    return IsExpiredName(name.constData(), std::size_t(name.size()), CalendarMoment(now.date(), QTime(0, 0)));
}

void ClearLogFiles(const QString &dataFolder, const QString &relativeFolder, const QDateTime &now)
{
    const QByteArray path = QFile::encodeName(dataFolder + u'/' + relativeFolder);
    const int folderFd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    CleanFolder(folderFd, CalendarMoment(now.date(), QTime(0, 0)));
}
