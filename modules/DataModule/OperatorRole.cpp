#include "OperatorRole.h"

#include "ShellException.h"

#include <QCryptographicHash>

namespace {
constexpr qsizetype kMaxRoleBytes = 63;   // PostgreSQL's NAMEDATALEN - 1
constexpr qsizetype kDigestChars = 8;
}

QString OperatorRoleName(const QString &accountName, const QString &operatorName)
{
    for (const QString *name : {&accountName, &operatorName}) {
        if (name->isEmpty() || name->contains(QChar(u'\0')))
            throw ShellException(QStringLiteral("账号或操作员名称无效"));
    }
    const QByteArray account = accountName.toUtf8();
    const QByteArray full = "vh_" + QByteArray::number(account.size()) + '_' + account + '_' + operatorName.toUtf8();
    if (full.size() <= kMaxRoleBytes)
        return QString::fromUtf8(full);
    const QByteArray digest = QCryptographicHash::hash(full, QCryptographicHash::Sha256).toHex().left(kDigestChars);
    qsizetype keep = kMaxRoleBytes - 1 - kDigestChars;
    while (keep > 0 && (uchar(full.at(keep)) & 0xC0) == 0x80)   // not inside a UTF-8 sequence
        --keep;
    return QString::fromUtf8(full.left(keep) + '_' + digest);
}
