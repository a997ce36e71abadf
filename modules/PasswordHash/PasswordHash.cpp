#include "PasswordHash.h"

#include "ShellException.h"

#include <sodium.h>

namespace {

// Argon2id at 19 MiB, 2 passes, 1 lane (libsodium always uses one): the memory-light choice of
// current password-storage guidance. A desktop client's peak memory is the hash's memory, so
// this is kept well under libsodium's 64 MiB INTERACTIVE limits. Stored hashes made otherwise
// still verify and are replaced at the next good login.
constexpr int kAlgorithm = crypto_pwhash_ALG_ARGON2ID13;
constexpr unsigned long long kOpsLimit = 2;
constexpr size_t kMemLimit = 19 * 1024 * 1024;

void EnsureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw ShellException(QStringLiteral("密码组件初始化失败"));
}

/// The stored hash as libsodium reads it: NUL-terminated in a buffer of its full size; false
/// when it cannot be a hash at all.
bool ToSodiumString(const QString &storedHash, char (&buffer)[crypto_pwhash_STRBYTES])
{
    const QByteArray hash = storedHash.toLatin1();
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    std::copy(hash.cbegin(), hash.cend(), buffer);
    return true;
}

} // namespace

QString HashPassword(const QString &password)
{
    EnsureSodium();
    const QByteArray utf8 = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, utf8.constData(), quint64(utf8.size()), kOpsLimit, kMemLimit, kAlgorithm) != 0)
        throw ShellException(QStringLiteral("生成密码摘要失败（内存不足）"));
    return QString::fromLatin1(hash);
}

bool VerifyPassword(const QString &password, const QString &storedHash)
{
    EnsureSodium();
    char buffer[crypto_pwhash_STRBYTES];
    if (!ToSodiumString(storedHash, buffer))
        return false;
    const QByteArray utf8 = password.toUtf8();
    // libsodium answers 0 for a match.
    return crypto_pwhash_str_verify(buffer, utf8.constData(), quint64(utf8.size())) == 0;
}

bool PasswordNeedsRehash(const QString &storedHash)
{
    EnsureSodium();
    char buffer[crypto_pwhash_STRBYTES];
    // 0: made with exactly these limits; 1: other limits or argon2i; -1: no argon2 hash.
    return !ToSodiumString(storedHash, buffer) || crypto_pwhash_str_needs_rehash(buffer, kOpsLimit, kMemLimit) != 0;
}

TPasswordCheck CheckPassword(const QString &password, const QString &storedHash)
{
    TPasswordCheck check;
    check.matches = VerifyPassword(password, storedHash);
    if (check.matches && PasswordNeedsRehash(storedHash)) {
        try {
            check.newHash = HashPassword(password);
        } catch (const ShellException &) {
            // Out of memory: the old hash keeps working and is replaced at a later login.
        }
    }
    return check;
}
