#pragma once
/// \brief The PostgreSQL login role of an operator, derived from what the login dialog takes.
#include <QString>

/// "vh_<n>_<account>_<operator>": n is the account name's length in UTF-8 bytes, so the split
/// between account and operator is never in doubt and no two operators share a role; both names
/// as typed (case and all). A name longer than PostgreSQL keeps (63 bytes) is cut at a character
/// boundary and ends in 8 hex digits of a SHA-256 of the whole, so the cut cannot make two names
/// meet. Throws ShellException for an empty name or one holding a NUL.
QString OperatorRoleName(const QString &accountName, const QString &operatorName);
