#pragma once
/// \brief The program folder (executable, DLL/, sql/, pictures: only read) and the data folder
/// (local databases, Log/, toolbar layout, embedded server: written).
///
/// A portable copy (a program folder the user owns and may write, outside the places where
/// packages install) is also the data folder. Any other one, root's included, sends every write
/// to the user's own folder. DataFolderFor() is the one place that decides; everything that
/// writes asks it (or the environment's DataFolder(), which holds its answer).
#include <QString>
#include <QStringList>

#include "VarnholtIntfExport.h"

/// Folder of the running executable, without a trailing separator (QCoreApplication's when
/// there is one, else the process's own image, so that tools without an application object work).
VARNHOLTINTF_EXPORT QString ProgramFolder();

/// Whether new files can be made in folder: it exists, its mode has a write bit and access()
/// allows writing. The mode bits count because root passes access() for any folder.
VARNHOLTINTF_EXPORT bool FolderWritable(const QString &folder);

/// The user's data folder: $XDG_DATA_HOME/varnholt-ol when that is an absolute path, else
/// $HOME/.local/share/varnholt-ol. Not created here.
VARNHOLTINTF_EXPORT QString UserDataFolder();

/// Whether folder (symbolic links resolved) lies below /opt or /usr, where packages install:
/// such a folder is never written, whoever runs the program.
VARNHOLTINTF_EXPORT bool IsInstalledLocation(const QString &folder);

/// Whether programFolder is a portable copy: FolderWritable(), owned by the effective user and
/// not IsInstalledLocation().
VARNHOLTINTF_EXPORT bool IsPortableFolder(const QString &programFolder);

/// Where a program in programFolder writes: programFolder itself when it is a portable copy,
/// else UserDataFolder(). Without a trailing separator; not created here.
VARNHOLTINTF_EXPORT QString DataFolderFor(const QString &programFolder);

/// DataFolderFor(ProgramFolder()), made when it is missing; throws ShellException when it
/// cannot be made.
VARNHOLTINTF_EXPORT QString DataFolder();

/// Makes folder (and its parents) when missing, the folder itself open to its owner only (0700);
/// throws ShellException when that fails.
VARNHOLTINTF_EXPORT void MakeDataFolder(const QString &folder);

/// Takes group and other access away from what the program keeps in dataFolder (older versions
/// left it readable to all): the folder and everything below it when it is the user's data folder;
/// in a portable program folder only the databases and Log/. Symbolic links and entries owned by
/// someone else are left alone; errors are ignored.
VARNHOLTINTF_EXPORT void MakeDataFolderPrivate(const QString &dataFolder, const QString &programFolder);

/// System-wide settings of an installed program.
inline constexpr const char *kSystemSettingsFolder = "/etc/varnholt-ol";

/// The folders a settings file such as DataModule.ini is looked for in, first match wins:
/// a portable program folder alone; for any other the data folder, then systemFolder, then the
/// program folder.
VARNHOLTINTF_EXPORT QStringList SettingsFolders(const QString &programFolder,
                                                const QString &systemFolder = QString::fromLatin1(kSystemSettingsFolder));

/// The first existing fileName in SettingsFolders(); when none has it, the path in the first
/// folder (reading a missing file gives no values).
VARNHOLTINTF_EXPORT QString FindSettingsFile(const QString &fileName, const QString &programFolder,
                                             const QString &systemFolder = QString::fromLatin1(kSystemSettingsFolder));
