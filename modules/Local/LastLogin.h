#pragma once
/// \brief The account and operator name of the last successful login, kept in the local
/// settings table LocalCfg (never a password).
#include <QString>

class TLocalConnection;

struct TLastLogin
{
    QString accountName;
    QString userName;
};

/// What was remembered; empty texts when nothing was or the table cannot be read.
TLastLogin ReadLastLogin(TLocalConnection *configDB);
/// Remembers the names; a local failure is ignored (the login itself succeeded).
void WriteLastLogin(TLocalConnection *configDB, const TLastLogin &names);

/// The name given as "--user NAME" or "--user=NAME" in the start-up text, or "".
QString UserNameFromStartupText(const QString &text);
