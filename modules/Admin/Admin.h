#pragma once
/// \brief The admin command's operations on the server database (either back end).
#include <QString>
#include <QList>
#include <memory>
#include <string>

class TServerConnection;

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
    /// Brings a server made by an older version to the current schema without losing a row.
    void UpgradeSchema();
    void AddAccount(qint32 userId, const QString &accountName);
    /// Adds an operator with an argon2id hash of the password (and, on PostgreSQL, a login role).
    void AddOperator(qint32 userId, const QString &userName, qint32 groupId, const std::string &password,
                     bool mustChange);
    /// Sets a new password and makes the operator change it at the next login.
    void ResetPassword(qint32 userId, const QString &userName, const std::string &password);
    /// Grants the rights to the group (names it when groupName is given).
    void Grant(qint32 userId, qint32 groupId, const QList<qint32> &rightIds, const QString &groupName);

private:
    /// PostgreSQL: the operator's own login role (see OperatorRoleName) gets the password.
    void SetLoginRole(qint32 userId, const QString &userName, const std::string &password);

    std::unique_ptr<TServerConnection> m_connection;
    QString m_serverName;
};
