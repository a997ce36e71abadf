#pragma once
/// \brief A connection to the server database, one implementation per back end.
///
/// Statements carry '?' placeholders that are bound, never pasted into the text. Every failure
/// throws ShellException with the engine's own message. The connection is opened lazily by the
/// first statement, so a server that is down makes that statement fail, not the start-up.
#include <QString>
#include <QVariantList>
#include <memory>
#include <string>

#include "ServerLocation.h"
#include "ShellException.h"

class TDataSet;

class TServerConnection
{
public:
    virtual ~TServerConnection() = default;

    virtual TServerLocation::Kind Kind() const = 0;
    /// Runs one statement and returns its rows (an empty set for a statement without rows).
    virtual std::unique_ptr<TDataSet> Query(const QString &sql, const QVariantList &params = {}) = 0;
    /// Runs one statement and returns the number of rows it changed.
    virtual qint64 Execute(const QString &sql, const QVariantList &params = {}) = 0;

    // Dialect pieces for the few places where one text cannot serve both engines.
    /// The statement that starts a transaction which will write (SQLite takes the write lock at once).
    virtual QString BeginStatement() const = 0;
    /// An expression for the server's current local time as 'yyyy-mm-dd hh:mm:ss'.
    virtual QString NowExpression() const = 0;
    /// Column type for a schema placeholder (AUTOID, TIMESTAMP).
    virtual QString ColumnType(const QString &placeholder) const = 0;
    /// Moves the id generator of table.column past the rows loaded with explicit ids.
    virtual void SyncAutoId(const QString &table, const QString &column) = 0;

    /// PostgreSQL: creates the login role, or sets the password of the one that exists, and makes
    /// it a member of memberOf. The password goes to the server only as a SCRAM-SHA-256 verifier
    /// computed here, so it is in no server log. The embedded server has no roles and refuses.
    virtual void SetLoginRole(const QString &role, const std::string &password, const QString &memberOf) = 0;
    /// PostgreSQL: renames a role (a SCRAM-SHA-256 password stays valid). The embedded server refuses.
    virtual void RenameRole(const QString &from, const QString &to) = 0;
    /// PostgreSQL: sets the password of the role this connection logged in as (as a verifier,
    /// as above), which any role may do for itself. The embedded server refuses.
    virtual void SetOwnPassword(const std::string &password) = 0;
    /// PostgreSQL: a SCRAM-SHA-256 verifier of password, computed here (unquoted). The embedded
    /// server refuses.
    virtual QString PasswordVerifier(const std::string &) { throw ShellException(QStringLiteral("本地服务器没有登录角色")); }

    /// A new connection, opened at its first request, to the same server as the same login (on
    /// PostgreSQL with the password libpq holds for this one, so no caller needs to keep it).
    virtual std::unique_ptr<TServerConnection> Twin() = 0;
    /// Any thread: stops the statement running on this connection now, if any; it fails soon.
    virtual void Interrupt() = 0;
    /// Whether the connection may serve another user as it is: not broken (as far as can be told
    /// without waiting), no transaction left open, and no Interrupt() still able to stop a later
    /// statement. Never opened counts as fit. On the thread that used it last, between statements.
    virtual bool Reusable() = 0;

protected:
    TServerConnection() = default;
};

/// What opening a missing embedded server file does.
enum class MissingServerFile {
    CreateDemoServer,   ///< build it with the schema and the demo data (the data module)
    CreateEmpty,        ///< create an empty database (the admin command installs the schema)
};

/// A connection object for the location; nothing is opened yet. A statement that waits for a
/// lock or runs longer than requestTimeoutSeconds fails with RequestTimeoutMessage().
std::unique_ptr<TServerConnection> CreateServerConnection(const TServerLocation &location,
                                                          MissingServerFile missing = MissingServerFile::CreateDemoServer,
                                                          int requestTimeoutSeconds = kDefaultRequestTimeoutSeconds);

/// A PostgreSQL connection that logs in as role with password (in memory only: libpq's copy, and
/// this object's until the connection is made), whatever user the location names. Its first
/// statement throws TLoginRefused when the server refuses the role or the password.
std::unique_ptr<TServerConnection> CreatePgLoginConnection(const TServerLocation &location, int requestTimeoutSeconds,
                                                           const QString &role, const QByteArray &password);

/// The server refused a login (unknown role or wrong password: it does not say which).
class TLoginRefused : public ShellException
{
public:
    using ShellException::ShellException;
};

/// What a statement the engine refused fails with: "数据库错误：" and the engine's own words, on
/// both back ends alike.
QString DatabaseErrorMessage(const QString &engineMessage);
/// What a request that ran into the time limit fails with (a lock held elsewhere, a long statement).
QString RequestTimeoutMessage(int seconds);
/// What a write to an embedded server file that cannot be written fails with.
QString ReadOnlyServerMessage(const QString &path);

/// Runs begin at construction and rollback at destruction unless Commit() was called.
class TServerTransaction
{
public:
    explicit TServerTransaction(TServerConnection &connection);
    ~TServerTransaction();
    TServerTransaction(const TServerTransaction &) = delete;
    TServerTransaction &operator=(const TServerTransaction &) = delete;

    void Commit();

private:
    TServerConnection &m_connection;
    bool m_done = false;
};
