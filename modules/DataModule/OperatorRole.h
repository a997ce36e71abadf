#pragma once
/// \brief The PostgreSQL login role of an operator, derived from what the login dialog takes.
#include <QString>

/// "vh<8 hex>_<16 hex>": the first part is the database's (OperatorGroupPrefix), the second 64
/// bits of an HMAC-SHA-256 keyed with the database name over the account and operator names as
/// typed (case and all). The name tells nothing of the company or the operator to whoever lists
/// the cluster's roles, and the same names in another database of the cluster give another role.
/// The admin command refuses to adopt a role that exists and is not the operator's, so a rare
/// equal name is an error, never a takeover. Throws ShellException for an empty name or one
/// holding a NUL.
QString OperatorRoleName(const QString &databaseName, const QString &accountName, const QString &operatorName);

/// "vh<8 hex>": the first 32 bits of the SHA-256 of the database name, in front of every operator
/// role of that database and of its group role "vh<8 hex>_operators" (pg-roles.sql makes the same).
QString OperatorGroupPrefix(const QString &databaseName);
