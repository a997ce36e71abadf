#pragma once
/// \brief Changes of the account's operators and right groups, each with its audit row.
///
/// On PostgreSQL the server decides and audits: new operators, password resets and group rights
/// go through its functions (the password only as a SCRAM-SHA-256 verifier made by the data
/// module), group, enabled state and password prompt through UPDATEs its triggers check and audit.
/// On the embedded server the same rules are kept here, and each change is written together with
/// its G_OperatorAudit row in one transaction. Every refusal throws ShellException.
#include <QList>
#include <QString>

/// The audit's words for what was done (G_OperatorAudit.Action).
namespace OperatorAction {
inline const QString Created = QStringLiteral("新建操作员");
inline const QString PasswordReset = QStringLiteral("重置密码");
inline const QString GroupSet = QStringLiteral("设置权限组");
inline const QString Enabled = QStringLiteral("启用");
inline const QString Disabled = QStringLiteral("停用");
inline const QString PasswordChangeRequired = QStringLiteral("要求改密码");
inline const QString GroupRightsEdited = QStringLiteral("修改权限组");
} // namespace OperatorAction

class TOperatorAdmin
{
public:
    /// The session's account and operator (from the module's environment).
    TOperatorAdmin();

    static constexpr int kMaxNameLength = 50;

    /// Group 0 only. A new operator of the account in groupId (0 or a group of the account) with
    /// a first password of at least the minimum length; mustChange makes it change that at the
    /// first login. A name the account has already (in any case) is refused.
    void CreateOperator(const QString &name, qint32 groupId, const QString &password, bool mustChange);
    /// Group 0 only, never the own operator: a new password that must be changed at the next login.
    void ResetPassword(const QString &name, const QString &password);
    /// Moves another operator into groupId.
    void SetGroup(const QString &name, qint32 groupId);
    /// Enables or disables another operator (disabled: no more logins, running sessions end).
    void SetEnabled(const QString &name, bool enabled);
    /// Makes another operator change the password at the next login.
    void RequirePasswordChange(const QString &name);
    /// Group 0 only: group groupId (1 and up) is named groupName and holds exactly rightIds; a
    /// group that does not exist yet is made.
    void SetGroupRights(qint32 groupId, const QString &groupName, const QList<qint32> &rightIds);

    /// Whether the session's operator is in group 0 (reads the server).
    bool SessionIsGroup0() const;

private:
    bool OnServerWithLogins() const;
    /// Embedded server: refuses unless the session's operator is in group 0.
    void RequireGroup0(const QString &what) const;
    /// Embedded server: refuses unless the session's operator holds 子账号授权 (group 0 holds it).
    void RequireOperatorsRight(const QString &what) const;
    /// The account's operator of that name (not the own one): its group; refuses otherwise.
    qint32 OtherOperatorGroup(const QString &name, const QString &what) const;
    /// Embedded server: the rules the PostgreSQL rights trigger keeps for moving an operator.
    void CheckGroupChange(qint32 oldGroup, qint32 newGroup) const;
    QString GroupName(qint32 groupId) const;
    void WriteAudit(const QString &target, const QString &action, const QString &detail) const;

    qint32 m_account;
    QString m_operator;
};
