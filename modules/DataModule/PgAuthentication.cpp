/*
 * Makes password verifiers and judges failed logins on a connection the caller keeps owning.
 * Buffers from libpq are copied into Qt types before they are freed, and PgRefusedLogin needs the
 * failed attempt's error text still in place.
 */
#include "PgAuthentication.h"

#include "ServerConnection.h"

#include "ShellException.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

struct PgFree { void operator()(char *text) const noexcept { PQfreemem(text); } };

} // namespace

QByteArray PgConnInfoValue(PGconn *conn, const char *keyword)
{
    QByteArray value;
    PQconninfoOption *options = PQconninfo(conn);
    if (!options)
        return value;
    // No early exit on a match: each value must be wiped, whichever one was asked for.
    for (PQconninfoOption *option = options; option->keyword; ++option) {
        if (!option->val)
            continue;
        if (std::strcmp(option->keyword, keyword) == 0)
            value = QByteArray(option->val);
        std::memset(option->val, 0, std::strlen(option->val));
    }
    PQconninfoFree(options);
    return value;
}

QString PgVerifier(PGconn *conn, const std::string &password)
{
    const std::unique_ptr<char, PgFree> verifier(PQencryptPasswordConn(conn, password.c_str(), "", "scram-sha-256"));
    if (!verifier)
        throw ShellException(DatabaseErrorMessage(QString::fromUtf8(PQerrorMessage(conn)).trimmed()));
    return QString::fromUtf8(verifier.get());
}

QString PgQuotedVerifier(PGconn *conn, const std::string &password, const QString &role)
{
    const auto failed = [conn] { return ShellException(DatabaseErrorMessage(QString::fromUtf8(PQerrorMessage(conn)).trimmed())); };
    const std::unique_ptr<char, PgFree> verifier(
        PQencryptPasswordConn(conn, password.c_str(), role.toUtf8().constData(), "scram-sha-256"));
    if (!verifier)
        throw failed();
    // The literal carries its own quotes, so it goes into a statement bare.
    const std::unique_ptr<char, PgFree> literal(PQescapeLiteral(conn, verifier.get(), std::strlen(verifier.get())));
    if (!literal)
        throw failed();
    return QString::fromUtf8(literal.get());
}

// libpq gives no SQLSTATE for a failed connection. A refusal comes long before the time limit;
// PgBouncer refuses a role its password lookup does not give (unknown, disabled) before asking for
// the password.
bool PgRefusedLogin(PGconn *conn, qint64 elapsedMs)
{
    // Must come before the next test, which would return false because no password was used yet.
    if (QByteArray(PQerrorMessage(conn)).contains("FATAL:  no such user"))
        return true;
    if (!PQconnectionUsedPassword(conn))
        return false;
    const int timeoutSeconds = PgConnInfoValue(conn, "connect_timeout").toInt();
    // An unset or non-numeric limit reads as 0, so no stall can be told apart.
    if (timeoutSeconds <= 0)
        return true;
    // A limit of 5 gives 4500 ms: failing after 300 ms is a refusal, after 4800 ms a stall. A
    // limit of 1 counts as 2, giving 1500 ms.
    return elapsedMs < std::max(timeoutSeconds, 2) * 1000 - 500;   // libpq waits at least 2 s
}
