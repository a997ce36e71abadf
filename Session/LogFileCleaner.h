#pragma once
/// \brief Deletes old files of the log folder; the date of a file is read from its name.
///
/// A name dates its file by the text before its first "." ("2026-11-16.log",
/// "2026-11-16 08:00:00.trace.txt"), read as a date with an optional time. Files dated 30 or
/// more whole days away from the start of today, before or after, are deleted; a name that
/// does not read as a date keeps its file.
#include <QDateTime>
#include <QString>

/// Whether a log file of this name is due for deletion at the moment now.
bool IsExpiredLogName(const QString &fileName, const QDateTime &now);

/// Cleans dataFolder/relativeFolder and its sub-folders at any depth. Symbolic links are never
/// followed (a link is an entry like a file, never a folder to walk into), so only entries that
/// live inside the folder can go. Hidden (dot) folders are left alone. Failures are ignored:
/// a missing folder, an unreadable sub-folder or a file that cannot be deleted.
void ClearLogFiles(const QString &dataFolder, const QString &relativeFolder,
                   const QDateTime &now = QDateTime::currentDateTime());
