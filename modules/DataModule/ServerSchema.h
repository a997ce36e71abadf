#pragma once
/// \brief The server's tables (schema.sql) and demo data set (demo.sql), built into the library.
#include <QString>
#include <QStringList>

class TServerConnection;

/// Creates the server tables on an empty database in one transaction, with the demo data set
/// when asked. Fails (and leaves nothing behind) when a table already exists.
void InstallServerSchema(TServerConnection &connection, bool withDemoData);

/// PostgreSQL: the operator role group and its grants, the role-to-account table and identity
/// functions, the row-level security that keeps each operator's login role to its own account and
/// the rights checks (pg-roles.sql, pg-identity.sql, pg-policies.sql, pg-rights.sql), in the
/// schema that holds the tables. Can run again on a server that has it; the caller holds the
/// transaction. Does nothing on the embedded server.
void InstallServerSecurity(TServerConnection &connection);

/// Brings the indexes of an existing server to those of the schema: creates the missing ones and
/// drops the ones they replace. Can run again; the caller holds the transaction. Both back ends.
void InstallServerIndexes(TServerConnection &connection);

/// The statements of a script resource (":/server/schema.sql") as SplitStatements() gives them,
/// placeholders not yet filled.
QStringList ServerScriptStatements(const QString &resourcePath);

/// A column name as the schema spells it, found without regard to case ("menucaption" gives
/// "MenuCaption"); names the schema does not know come back unchanged.
QString SchemaColumnName(const QString &name);
