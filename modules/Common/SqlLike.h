#pragma once
/// \brief Search texts in LIKE patterns, taken literally on both server engines.
#include <QString>

/// The escape clause to write after every "like ?" bound to a LikeContains pattern. Spelled out,
/// because the engines differ without it (PostgreSQL escapes with a backslash, SQLite not at all).
inline constexpr const char *kLikeEscape = " escape '!'";

/// The pattern that finds text anywhere in a column: "%" + text + "%", with '%', '_' and the
/// escape character '!' of text escaped so that they match only themselves.
QString LikeContains(const QString &text);
