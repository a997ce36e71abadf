/*
 * Decides where the program writes and where it looks for settings, and creates and protects the
 * folder it writes to. DataFolderFor() makes the choice from the state of the program folder;
 * DataFolder() and SettingsFolders() both build on its answer, so writing and settings lookup
 * agree. Nothing is remembered between calls: the file system is asked again, and a change of
 * owner or mode can change the answer.
 */
#include "ProgramFolder.h"

#include "ShellException.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

QString ProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Resolves the link to the real executable, then drops the last part: /home/u/app/tool gives
    // /home/u/app.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

bool FolderWritable(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat info {};
    return ::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(name.constData(), W_OK) == 0;
}

QString UserDataFolder()
{
    // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    const QString base = !xdg.isEmpty() && QDir::isAbsolutePath(xdg)
        ? xdg
        : QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/varnholt-ol"));
}

bool IsInstalledLocation(const QString &folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so the cleaned absolute path is
    // judged instead.
    const QString path = canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    for (const QLatin1String prefix : {QLatin1String("/opt"), QLatin1String("/usr")}) {
        // The added slash keeps a sibling such as /optional from counting as /opt.
        if (path == prefix || path.startsWith(prefix + u'/'))
            return true;
    }
    return false;
}

bool IsPortableFolder(const QString &programFolder)
{
    // Root may write anywhere, so writability alone would let it write into an installed folder
    // or into someone else's copy.
    struct stat info {};
    return FolderWritable(programFolder) && ::stat(QFile::encodeName(programFolder).constData(), &info) == 0
           && info.st_uid == ::geteuid() && !IsInstalledLocation(programFolder);
}

QString DataFolderFor(const QString &programFolder)
{
    // Cleaning removes a trailing slash, which lets callers compare the result with a cleaned
    // program folder.
    const QString folder = QDir::cleanPath(programFolder);
    return IsPortableFolder(folder) ? folder : UserDataFolder();
}

void MakeDataFolder(const QString &folder)
{
    const QFileInfo info(folder);
    // An existing folder keeps its mode; narrowing that is left to MakeDataFolderPrivate().
    if (info.isDir())
        return;
    QDir dir;
    // Parents get the default mode; only the last folder is made with owner-only access.
    const bool made = dir.mkpath(info.absolutePath())
                      && dir.mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!made && !QFileInfo(folder).isDir())   // another process may have made it meanwhile
        throw ShellException(QStringLiteral("无法创建数据文件夹：%1").arg(QDir::toNativeSeparators(folder)));
}

namespace {

// Takes group and other access from path when it is ours and no symbolic link.
void MakePrivate(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // lstat() describes a link itself, not its target, so links can be recognised and skipped. The
    // mask 07700 keeps the owner's bits: 0755 becomes 0700 and 0644 becomes 0600.
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || S_ISLNK(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & 077) == 0)
        return;
    ::chmod(name.constData(), info.st_mode & 07700);
}

void MakeTreePrivate(const QString &folder)
{
    // The iterator yields only what lies below folder, so folder itself is handled first.
    MakePrivate(folder);
    // Symbolic links to folders are not descended.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        MakePrivate(it.next());
}

} // namespace

void MakeDataFolderPrivate(const QString &dataFolder, const QString &programFolder)
{
    const QString folder = QDir::cleanPath(dataFolder);
    if (folder != QDir::cleanPath(programFolder)) {
        MakeTreePrivate(folder);
        return;
    }
    // A portable folder's own mode is its owner's choice; what the program wrote is private.
    const QDir dir(folder);
    // SQLite's journal, WAL and shared-memory files sit beside the database and can carry its
    // content or state, so they are narrowed with it.
    const QStringList databases = dir.entryList({QStringLiteral("*.db"), QStringLiteral("*.db-journal"),
                                                 QStringLiteral("*.db-wal"), QStringLiteral("*.db-shm")},
                                                QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : databases)
        MakePrivate(dir.filePath(name));
    const QFileInfo log(dir.filePath(QStringLiteral("Log")));
    // A linked Log is left out because the iterator would walk the link's target when started on
    // it.
    if (log.isDir() && !log.isSymLink())
        MakeTreePrivate(log.filePath());
}

QString DataFolder()
{
    const QString folder = DataFolderFor(ProgramFolder());
    MakeDataFolder(folder);
    return folder;
}

QStringList SettingsFolders(const QString &programFolder, const QString &systemFolder)
{
    const QString program = QDir::cleanPath(programFolder);
    const QString data = DataFolderFor(program);
    // Both sides are cleaned paths, so equality means the program folder is portable.
    if (data == program)
        return {program};
    return {data, QDir::cleanPath(systemFolder), program};
}

QString FindSettingsFile(const QString &fileName, const QString &programFolder, const QString &systemFolder)
{
    const QStringList folders = SettingsFolders(programFolder, systemFolder);
    for (const QString &folder : folders) {
        const QString path = folder + u'/' + fileName;
        // A folder that bears the file's name does not count as a match.
        if (QFileInfo(path).isFile())
            return path;
    }
    // SettingsFolders() returns at least one folder, so first() is valid.
    return folders.first() + u'/' + fileName;
}
