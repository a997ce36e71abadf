#pragma once
/// \brief Keeps the local databases current at start-up.
///
/// MigrateLocalData() lets Access2Sqlite.dll of the program folder create or convert the
/// database files before they are opened. ApplySqlScripts() runs the scripts sql/<number>[.<rest>].sql
/// whose number is above "ConfigSQLVersion", in ascending order of number (then of name), one
/// statement per line; blank lines are passed over. Each script runs in one transaction together
/// with the recording of its number: all its lines or none. The first script that fails ends the
/// run (later ones wait for it), and its name, line and the engine's message go to stderr and to
/// Log/<yyyy-mm-dd>.log.
#include <QString>
#include <QList>
#include <QStringList>

#include "GlobalMan.h"

void MigrateLocalData(const QString &programFolder = ProgramFolder());
/// The scripts of the environment's program folder, into its config.db.
void ApplySqlScripts(TGlobalMan &environment);
/// Runs one script of sql/; false (and reported) when it failed and nothing of it stayed.
/// A name that is not a file counts as done. An error recording the number escapes.
bool ApplySqlScript(TGlobalMan &environment, const QString &fileName);

/// One statement of a script and its line number in the file (from 1).
struct ScriptLine
{
    int Number = 0;
    QString Text;
    bool operator==(const ScriptLine &) const = default;
};
/// The statements of script bytes, decoded and split as ReadScriptLines says. Throws when the
/// bytes are not valid text in the chosen encoding (a sequence cut off at the end included) or
/// when their byte-order mark is one of UTF-32.
QList<ScriptLine> SplitScript(const QByteArray &bytes);

/// The names in sql/ that ApplySqlScripts considers, in the order it takes them (for tests).
QStringList ListSqlScripts(const QString &sqlFolder);
/// The statements of a script file: BOM-chosen UTF-8 / UTF-16 (UTF-8 without one), split at
/// CR LF, LF or CR, blank lines dropped. Throws when the file cannot be read.
QStringList ReadScriptLines(const QString &filePath);
