#pragma once
/// \brief Copies of the embedded server file through SQLite's online backup API: consistent as of
/// one moment while other connections read and write. The admin command's backup and restore, the
/// program's daily copy, and what the status tells of them.
///
/// Every copy is written beside its target under a temporary name, checked and renamed into place,
/// so a copy that fails (or is cut off) never stands under the real name. Failures throw
/// ShellException with the reason in Chinese.
#include <QDate>
#include <QString>
#include <QStringList>

/// Copies the SQLite database source to target, checks the copy (PRAGMA quick_check) and renames
/// it into place. An existing target is replaced only when replace is set. Waits up to
/// busyTimeoutMs for a lock another connection holds.
void CopyServerFile(const QString &source, const QString &target, bool replace, int busyTimeoutMs);

/// What a restore did.
struct TRestoreOutcome
{
    int schemaVersion = 0;   ///< of the restored server
    QString damagedKeptAs;   ///< a server file SQLite could not read, moved aside; empty when none
};

/// Replaces the server file's contents with those of backup. The backup is first copied beside
/// the server and checked there: a SQLite file that passes quick_check, holds the tables of a
/// server of ours and is not of a newer schema than this program. The checked copy then goes into
/// the live file through the backup API, under SQLite's own locks, so connections that other
/// programs hold open read the restored data from their next statement on; a write transaction
/// still open elsewhere makes it wait up to busyTimeoutMs, then fail with nothing changed. A
/// missing server file is created; one SQLite cannot read is kept aside as
/// "<file>.damaged-<yyyyMMddhhmmss>".
TRestoreOutcome RestoreServerFile(const QString &backup, const QString &server, int busyTimeoutMs);

/// The schema version of a server file, opened read-only: its PRAGMA user_version, or for a file
/// made before the number was recorded (0), 2 when it has the stock journal, else 1.
int ServerFileSchemaVersion(const QString &server, bool *recorded = nullptr);

/// How many daily copies are kept: the newest by the day in their names.
inline constexpr int kDailyCopiesKept = 7;

/// "<folder of server>/backups": where the daily copies of server go.
QString DailyCopyFolder(const QString &server);
/// "<DailyCopyFolder>/<name of server without suffix>-yyyy-MM-dd.db".
QString DailyCopyPath(const QString &server, const QDate &day);
/// The daily copies of server that exist, oldest first.
QStringList DailyCopies(const QString &server);

/// Makes the copy of today unless it exists, then deletes all but the newest kDailyCopiesKept
/// (and what a copy that was cut off on another day left). Returns whether it made one. A server
/// file that does not exist yet is not copied (it is built by this start: nothing to keep).
bool KeepDailyCopy(const QString &server, const QDate &today, int busyTimeoutMs);

/// KeepDailyCopy for the day it runs, on a thread of the global pool; a failure goes to stderr and
/// to "<logFolder>/yyyy-MM-dd.log" as the program's other failures do.
void StartDailyCopy(const QString &server, const QString &logFolder, int busyTimeoutMs);
