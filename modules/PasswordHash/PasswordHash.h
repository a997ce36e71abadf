#pragma once
/// \brief Password hashes as the server keeps them: argon2id strings of libsodium.
#include <QString>

/// A new hash of the password (random salt, the current parameters); throws ShellException when
/// hashing fails.
QString HashPassword(const QString &password);
/// True when the password matches the stored hash, whatever parameters it was made with. A
/// malformed hash never matches.
bool VerifyPassword(const QString &password, const QString &storedHash);
/// True when the stored hash was made otherwise than HashPassword makes hashes now (parameters,
/// variant) or is no argon2 hash at all.
bool PasswordNeedsRehash(const QString &storedHash);

/// A password checked against a stored hash.
struct TPasswordCheck
{
    bool matches = false;
    /// The password hashed with the current parameters when it matched an outdated hash ("" otherwise).
    QString newHash;
};

/// Verifies the password and, when it matches an outdated hash, hashes it again. Works on its
/// arguments only, so it may run on any thread; throws ShellException when libsodium is unusable.
TPasswordCheck CheckPassword(const QString &password, const QString &storedHash);
