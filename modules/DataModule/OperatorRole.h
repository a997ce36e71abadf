#pragma once
/// \brief The PostgreSQL login role of an operator, derived from what the login dialog takes.
#include <QString>

/// "vh_<account>_<operator>", the operator name as typed (case and all). The account is digits
/// only, so the first '_' after them splits the two and no two operators share a name. A name
/// longer than PostgreSQL keeps (63 bytes) is cut at a character boundary and ends in 8 hex
/// digits of a SHA-256 of the whole, so the cut cannot make two names meet. Throws ShellException
/// for an empty operator name or one holding a NUL.
QString OperatorRoleName(qint32 account, const QString &operatorName);
