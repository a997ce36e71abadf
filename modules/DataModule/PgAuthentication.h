#pragma once
/// \brief The password side of a PostgreSQL connection: SCRAM-SHA-256 verifiers made here, the
/// password libpq holds for a connection, and telling a refused login from a stalled one.
///
/// A password is never written into a statement or a log: a role's password goes to the server
/// only as a verifier computed by libpq, and every copy of the connection settings libpq hands
/// out (which include the password) is wiped before it is freed.
#include <QByteArray>
#include <QString>

#include <string>

struct pg_conn;
using PGconn = pg_conn;   // as libpq-fe.h names it

/// One setting of the connection as libpq holds it ("password", "connect_timeout", ...); empty
/// when it is not set.
QByteArray PgConnInfoValue(PGconn *conn, const char *keyword);

/// A SCRAM-SHA-256 verifier of password, computed by libpq here (the role does not enter it).
/// Throws ShellException with libpq's message when it cannot be made.
QString PgVerifier(PGconn *conn, const std::string &password);

/// A SCRAM-SHA-256 verifier of password for role, computed by libpq here, as a quoted SQL literal.
/// Throws ShellException with libpq's message when it cannot be made.
QString PgQuotedVerifier(PGconn *conn, const std::string &password, const QString &role);

/// Whether a connection that failed after elapsedMs was refused its login (unknown role or wrong
/// password: the server does not say which), as opposed to a server too busy to finish the
/// login within connect_timeout, for which libpq also reports a used password.
bool PgRefusedLogin(PGconn *conn, qint64 elapsedMs);
