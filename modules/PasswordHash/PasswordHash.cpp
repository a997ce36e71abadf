#include "PasswordHash.h"

#include "ShellException.h"

#include <sodium.h>

static void EnsureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw ShellException(QStringLiteral("密码组件初始化失败"));
}

QString HashPassword(const QString &password)
{
    EnsureSodium();
    const QByteArray utf8 = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw ShellException(QStringLiteral("生成密码摘要失败（内存不足）"));
    return QString::fromLatin1(hash);
}

bool VerifyPassword(const QString &password, const QString &storedHash)
{
    EnsureSodium();
    const QByteArray hash = storedHash.toLatin1();
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    char buffer[crypto_pwhash_STRBYTES] = {};
    std::copy(hash.cbegin(), hash.cend(), buffer);
    const QByteArray utf8 = password.toUtf8();
    // libsodium answers 0 for a match.
    return crypto_pwhash_str_verify(buffer, utf8.constData(), quint64(utf8.size())) == 0;
}
