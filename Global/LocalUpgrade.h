#pragma once
/// \brief Keeps the local databases current at start-up.
///
/// MigrateLocalData() lets Access2Sqlite.dll of the program folder create or convert the
/// database files before they are opened. ApplySqlScripts() runs the scripts sql/<number>[.<rest>].sql
/// whose number is above "ConfigSQLVersion", in ascending order of number (then of name), one
/// statement per line; blank lines are passed over. A script that succeeds records its number.
#include <QString>
#include <QStringList>

#include "GlobalMan.h"

void MigrateLocalData(const QString &programFolder = ExecutableFolder());
void ApplySqlScripts();
void ApplySqlScript(const QString &fileName);

/// The names in sql/ that ApplySqlScripts considers, in the order it takes them (for tests).
QStringList ListSqlScripts(const QString &sqlFolder);
/// The statements of a script file: BOM-chosen UTF-8 / UTF-16 (UTF-8 without one), split at
/// CR LF, LF or CR, blank lines dropped. Throws when the file cannot be read.
QStringList ReadScriptLines(const QString &filePath);
