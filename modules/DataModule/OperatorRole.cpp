/*
 * Derives role names by hashing alone, without asking a server, so equal inputs give the same name
 * on each call.
 */
#include "OperatorRole.h"

#include "ShellException.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

QString OperatorGroupPrefix(const QString &databaseName)
{
    return QStringLiteral("vh") + QString::fromLatin1(
        QCryptographicHash::hash(databaseName.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
}

QString OperatorRoleName(const QString &databaseName, const QString &accountName, const QString &operatorName)
{
    for (const QString *name : {&databaseName, &accountName, &operatorName}) {
        if (name->isEmpty() || name->contains(QChar(u'\0')))
            throw ShellException(QStringLiteral("账号或操作员名称无效"));
    }
    // The NUL keeps the pair unambiguous, since the check above bars it from both names: "ab" with
    // "c" hashes differently from "a" with "bc".
    const QByteArray names = accountName.toUtf8() + '\0' + operatorName.toUtf8();
    const QByteArray digest =
        QMessageAuthenticationCode::hash(names, databaseName.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return OperatorGroupPrefix(databaseName) + u'_' + QString::fromLatin1(digest);
}
