#include "ProgramFolder.h"

#include "ShellException.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

QString ProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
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

QString DataFolderFor(const QString &programFolder)
{
    const QString folder = QDir::cleanPath(programFolder);
    return FolderWritable(folder) ? folder : UserDataFolder();
}

void MakeDataFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw ShellException(QStringLiteral("无法创建数据文件夹：%1").arg(QDir::toNativeSeparators(folder)));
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
    if (data == program)
        return {program};
    return {data, QDir::cleanPath(systemFolder), program};
}

QString FindSettingsFile(const QString &fileName, const QString &programFolder, const QString &systemFolder)
{
    const QStringList folders = SettingsFolders(programFolder, systemFolder);
    for (const QString &folder : folders) {
        const QString path = folder + u'/' + fileName;
        if (QFileInfo(path).isFile())
            return path;
    }
    return folders.first() + u'/' + fileName;
}
