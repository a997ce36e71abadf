#pragma once
/// \brief The admin command's operations on the server database (either back end).
#include <QString>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <string>

#include "ServerBackup.h"
#include "ServerLocation.h"

class TServerConnection;

/// An operator as the login dialog names it.
struct TOperatorName
{
    qint32 userId = 0;
    QString accountName;
    QString userName;
};

/// PostgreSQL: sessions one operator's role may hold at once (the client opens one per window
/// and list, and one for each list's pages).
inline constexpr int kOperatorConnectionLimit = 20;
/// PostgreSQL: the default time limit of a statement, a lock wait and an idle transaction of an
/// operator's session, as the client's own request time limit.
inline constexpr int kOperatorTimeLimitSeconds = 30;

class TServerAdmin
{
public:
    /// uri in the data module's forms; a missing embedded file is created empty.
    explicit TServerAdmin(const QString &uri);
    ~TServerAdmin();
    TServerAdmin(const TServerAdmin &) = delete;
    TServerAdmin &operator=(const TServerAdmin &) = delete;

    QString ServerName() const { return m_serverName; }

    void InitSchema(bool withDemoData);
    /// PostgreSQL: the active operators that have no login role yet; empty on the embedded server.
    QList<TOperatorName> OperatorsWithoutLoginRole();
    /// Brings a server made by an older version to the current schema without losing a row: the
    /// schema's indexes are created where missing, the embedded file records the schema version
    /// (one of a newer version is refused). On
    /// PostgreSQL, in the same transaction: every active operator without a login role gets one
    /// with temporaryPassword and must change it at the next login, and no password hash is kept
    /// in G_SysUser. Returns the operators that got the temporary password.
    QList<TOperatorName> UpgradeSchema(const std::string &temporaryPassword);
    void AddAccount(qint32 userId, const QString &accountName);
    /// Adds an operator: on the embedded server with an argon2id hash of the password, on
    /// PostgreSQL with a login role of that password and no hash.
    void AddOperator(qint32 userId, const QString &userName, qint32 groupId, const std::string &password,
                     bool mustChange);
    /// Sets a new password (hash or login role, as AddOperator) and makes the operator change it
    /// at the next login. On PostgreSQL the operator's running sessions end.
    void ResetPassword(qint32 userId, const QString &userName, const std::string &password);
    /// Enables or disables an operator. On PostgreSQL a disabled operator's role may no longer log
    /// in and its running sessions end, in the same transaction.
    void SetOperatorEnabled(qint32 userId, const QString &userName, bool enabled);
    /// Enables or disables an account, with the same effect for all of its operators.
    void SetAccountEnabled(qint32 userId, bool enabled);
    /// Grants the rights to the group (names it when groupName is given).
    void Grant(qint32 userId, qint32 groupId, const QList<qint32> &rightIds, const QString &groupName);

    /// Adds count orders of made-up buyers to the account, dated at random over the last days days
    /// (so not in the order of storage), spread over its shops (three are added when it has none).
    /// One transaction; the planner's statistics are brought up to date after it.
    void GenerateOrders(qint32 userId, qint64 count, int days);

    /// Embedded server: a consistent copy of its file at target while programs use it (see
    /// CopyServerFile); an existing target is replaced only when replace is set. Returns the
    /// copy's absolute path. PostgreSQL is refused: its own tools take its backups.
    QString Backup(const QString &target, bool replace);
    /// Embedded server: RestoreServerFile from backup. PostgreSQL is refused as by Backup.
    TRestoreOutcome Restore(const QString &backup);
    /// What the status command prints, read-only. Embedded: the file, its size, schema version and
    /// newest daily copy. PostgreSQL: the server, primary or standby, its standbys and their lag,
    /// the connections of each account's operators.
    QStringList Status();

private:
    bool OnPostgreSql() const;
    /// What G_SysUser.PwdHash gets for password: a hash on the embedded server, null on PostgreSQL.
    QVariant PasswordHashColumn(const std::string &password) const;
    /// PostgreSQL: the operator's own login role (see OperatorRoleName) gets the password.
    void SetLoginRole(qint32 userId, const QString &userName, const std::string &password);
    /// PostgreSQL: the name of this database, which names its operators' login roles.
    QString DatabaseName();
    /// PostgreSQL: gives every existing operator role the name of this version, its limits and
    /// its login state. Refuses when a wanted name is taken.
    void RenameLoginRoles();
    /// PostgreSQL: the role's group, connection limit and time limits, and whether it may log in.
    void ApplyRoleLimits(const QString &role, qint32 userId, const QString &userName);
    /// PostgreSQL: ends the running sessions of the operator's role.
    void EndSessions(qint32 userId, const QString &userName);

    QStringList EmbeddedStatus() const;
    QStringList PostgreSqlStatus();
    /// The embedded server's file; PostgreSQL is refused with what takes its backups.
    QString EmbeddedFileForCopies() const;

    TServerLocation m_location;
    std::unique_ptr<TServerConnection> m_connection;
    QString m_serverName;
    QString m_databaseName;   ///< PostgreSQL: the database's own name, read once
};
