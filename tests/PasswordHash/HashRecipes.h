#pragma once
/// \brief Password hashes made with chosen parameters, as older releases or other tools made
/// them, for tests of verification and re-hashing.
#include <QString>
#include <sodium.h>

struct THashRecipe
{
    int algorithm = crypto_pwhash_ALG_ARGON2ID13;
    unsigned long long opsLimit = 2;
    size_t memLimit = 19 * 1024 * 1024;
};

/// libsodium's INTERACTIVE limits (64 MiB), what new hashes used to get.
inline constexpr THashRecipe kInteractiveRecipe{crypto_pwhash_ALG_ARGON2ID13, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                                crypto_pwhash_MEMLIMIT_INTERACTIVE};

/// The password hashed by the recipe; "" when libsodium refuses.
inline QString HashWithRecipe(const QString &password, const THashRecipe &recipe)
{
    if (sodium_init() < 0)
        return {};
    const QByteArray utf8 = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, utf8.constData(), quint64(utf8.size()), recipe.opsLimit, recipe.memLimit,
                              recipe.algorithm) != 0)
        return {};
    return QString::fromLatin1(hash);
}
