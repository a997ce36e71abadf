#pragma once
/// \brief Password hashes as the server keeps them: argon2id strings of libsodium.
#include <QString>

/// A new hash of the password (random salt); throws ShellException when hashing fails.
QString HashPassword(const QString &password);
/// True when the password matches the stored hash. A malformed hash never matches.
bool VerifyPassword(const QString &password, const QString &storedHash);
