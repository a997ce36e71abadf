/*
 * Remembers the account and user name of the last login as key and value rows in the local
 * LocalCfg table, and picks a user name out of startup text. Reading and writing both accept a
 * null or closed database and swallow exceptions, so a failure costs the remembered names and does
 * not reach the caller.
 */
#include "LastLogin.h"

#include "LocalConnection.h"

#include <QRegularExpression>

namespace {

const QString kAccountKey = QStringLiteral("LastLoginAccount");
const QString kUserKey = QStringLiteral("LastLoginUser");

// A key that was never written gives an empty string; exceptions pass to ReadLastLogin.
QString ReadValue(TLocalConnection &db, const QString &key)
{
    auto rows = db.OpenQuery(QStringLiteral("select CfgValue from LocalCfg where CfgKey = ?"), {key});
    return rows->IsEmpty() ? QString() : rows->FieldAsString(QStringLiteral("CfgValue"));
}

// Counts first to choose between update and insert, so that repeated logins do not add further
// rows for a key.
void WriteValue(TLocalConnection &db, const QString &key, const QString &value)
{
    auto rows = db.OpenQuery(QStringLiteral("select count(1) as Num from LocalCfg where CfgKey = ?"), {key});
    if (!rows->IsEmpty() && rows->FieldAsInteger(QStringLiteral("Num")) > 0)
        db.ExecSQL(QStringLiteral("update LocalCfg set CfgValue = ? where CfgKey = ?"), {value, key});
    else
        db.ExecSQL(QStringLiteral("insert into LocalCfg (CfgKey, CfgValue) values (?, ?)"), {key, value});
}

} // namespace

TLastLogin ReadLastLogin(TLocalConnection *configDB)
{
    TLastLogin names;
    if (!configDB || !configDB->Connected())
        return names;
    try {
        names.accountName = ReadValue(*configDB, kAccountKey);
        names.userName = ReadValue(*configDB, kUserKey);
    } catch (...) {
        // Drops an account name already read, so a failure on the second value does not return
        // half a pair.
        return {};
    }
    return names;
}

void WriteLastLogin(TLocalConnection *configDB, const TLastLogin &names)
{
    if (!configDB || !configDB->Connected())
        return;
    try {
        WriteValue(*configDB, kAccountKey, names.accountName);
        WriteValue(*configDB, kUserKey, names.userName);
    } catch (...) {
        // A locked or read-only config.db only costs the pre-filled names next time.
    }
}

QString UserNameFromStartupText(const QString &text)
{
    // Accepts "--user=anna" and "--user anna" at the start or after white space. "--username anna"
    // does not match, because "=" or white space must follow "--user". The name ends at the next
    // white space, and the first match counts.
    static const QRegularExpression pattern(QStringLiteral("(?:^|\\s)--user(?:=|\\s+)(\\S+)"));
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}
