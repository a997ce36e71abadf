#pragma once
/// \brief The server's tables (schema.sql) and demo data set (demo.sql), built into the library.
#include <QString>
#include <QStringList>

class TServerConnection;

/// The schema's version: 2 has orders with lines and the stock journal; a server from before it
/// is 1. Kept in the embedded file as PRAGMA user_version (0 there: made before it was recorded).
inline constexpr int kServerSchemaVersion = 2;

/// Embedded server: records kServerSchemaVersion in the file (in the caller's transaction, if
/// any). PostgreSQL keeps no number: nothing happens.
void RecordServerSchemaVersion(TServerConnection &connection);

/// Embedded server: fails with a plain message when the file was made by a newer program, whose
/// tables and rules this one does not know (writing to it could break them). PostgreSQL: nothing.
void RefuseNewerServerSchema(TServerConnection &connection);

/// Creates the server tables on an empty database in one transaction, with the demo data set
/// when asked. Fails (and leaves nothing behind) when a table already exists.
void InstallServerSchema(TServerConnection &connection, bool withDemoData);

/// The server's rules. Both back ends: the business triggers that keep stock and journal, orders
/// and their lines together (sqlite-business.sql, pg-business.sql). PostgreSQL besides: the
/// operator role group and its grants, the role-to-account table and identity functions, the
/// row-level security that keeps each operator's login role to its own account and the rights
/// checks (pg-roles.sql, pg-identity.sql, pg-policies.sql, pg-rights.sql), in the schema that holds
/// the tables. Can run again on a server that has them; the caller holds the transaction.
void InstallServerRules(TServerConnection &connection);

/// Brings the tables of an existing server to the schema: creates the missing ones and adds the
/// missing columns. Can run again; the caller holds the transaction. Both back ends.
void InstallServerTables(TServerConnection &connection);

/// Fills what an older server lacks after InstallServerTables: one line per order without lines,
/// the opening journal move of every article's stock, unique product codes. Can run again (it
/// then finds nothing to do); before InstallServerIndexes and InstallServerRules.
void MigrateServerData(TServerConnection &connection);

/// Brings the indexes of an existing server to those of the schema: creates the missing ones and
/// drops the ones they replace. Can run again; the caller holds the transaction. Both back ends.
void InstallServerIndexes(TServerConnection &connection);

/// The statements of a script resource (":/server/schema.sql") as SplitStatements() gives them,
/// placeholders not yet filled.
QStringList ServerScriptStatements(const QString &resourcePath);

/// A column name as the schema spells it, found without regard to case ("menucaption" gives
/// "MenuCaption"); names the schema does not know come back unchanged.
QString SchemaColumnName(const QString &name);
