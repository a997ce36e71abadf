/*
 * Changes the operators, right groups and grants of the session's account. Each public change
 * branches on whether the server checks logins. If it does, one statement or function call is sent
 * and the method returns; otherwise the checks here run first, throwing before anything is
 * written, and the change then goes into one transaction with its audit row. Account and operator
 * name are taken once in the constructor, while the session's group and rights are queried at each
 * check, so a change to them counts from the next call.
 */
#include "OperatorAdmin.h"

#include "ModuleCommon.h"

#include "ShellException.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

constexpr qint32 kOperatorsRight = 90030;   // 子账号授权

QString Group0Needed(const QString &what)
{
    return what + QStringLiteral("需要权限组 0（管理员）");
}

// Runs ahead of the server branch in both callers, because the server gets only a verifier and
// cannot tell the password's length from it. The size counts UTF-16 units, so a character outside
// the basic plane counts as two.
void CheckPassword(const QString &password)
{
    if (password.size() < TChangePasswordDialog::kMinLength)
        throw ShellException(QStringLiteral("密码至少需要 %1 个字符").arg(TChangePasswordDialog::kMinLength));
}

/// The server that checks logins (PostgreSQL), or null for the embedded server.
IServerLoginIntf *LoginServer()
{
    // The cast gives null when the data module does not implement the interface. A module without
    // it and one that answers no to ServerChecksLogin therefore both end up on the embedded path.
    auto *server = dynamic_cast<IServerLoginIntf *>(&RequireDataModule());
    return server && server->ServerChecksLogin() ? server : nullptr;
}

// Fills the UTF-8 bytes with zeros on both ways out: an exception would skip the fill after the
// call, so the handler repeats it and then passes the error on.
QString Verifier(IServerLoginIntf &server, const QString &password)
{
    QByteArray utf8 = password.toUtf8();
    try {
        QString verifier = server.PasswordVerifier(utf8);
        utf8.fill('\0');
        return verifier;
    } catch (...) {
        utf8.fill('\0');
        throw;
    }
}

} // namespace

TOperatorAdmin::TOperatorAdmin() : m_account(SessionUserID()), m_operator(SessionOperatorName()) {}

bool TOperatorAdmin::OnServerWithLogins() const
{
    return LoginServer() != nullptr;
}

// RecFlag = 1 is part of the query, so a disabled or missing own row counts as not being in group
// 0.
bool TOperatorAdmin::SessionIsGroup0() const
{
    auto own = OpenParamQuery(QStringLiteral("select GroupID from G_SysUser where UserID = ? and UserName = ? and RecFlag = 1"),
                              {m_account, m_operator});
    return !own->IsEmpty() && own->FieldAsInteger(QStringLiteral("GroupID")) == 0;
}

// Group 0 passes without a grant row. For others the join finds the operator's present group
// through G_SysUser and looks for an active grant of the right to that group; grants belong to
// groups, not to single operators.
void TOperatorAdmin::RequireOperatorsRight(const QString &what) const
{
    if (SessionIsGroup0())
        return;
    auto granted = OpenParamQuery(QStringLiteral("select 1 as Granted from G_CfgRightDetail d join G_SysUser me "
                                                 "on me.UserID = d.UserID and me.GroupID = d.GroupID and me.RecFlag = 1 "
                                                 "where d.UserID = ? and me.UserName = ? and d.RightID = ? and d.KeyValue = '1' and d.RecFlag = 1"),
                                  {m_account, m_operator, kOperatorsRight});
    if (granted->IsEmpty())
        throw ShellException(what + QStringLiteral("需要“子账号授权”权限"));
}

void TOperatorAdmin::RequireGroup0(const QString &what) const
{
    if (!SessionIsGroup0())
        throw ShellException(Group0Needed(what));
}

// Serves as existence check, self check and group lookup in one. The query does not filter on
// RecFlag, so a disabled operator is found too; SetEnabled depends on that to enable one again.
qint32 TOperatorAdmin::OtherOperatorGroup(const QString &name, const QString &what) const
{
    auto target = OpenParamQuery(QStringLiteral("select GroupID from G_SysUser where UserID = ? and UserName = ?"), {m_account, name});
    if (target->IsEmpty())
        throw ShellException(QStringLiteral("没有操作员“%1”").arg(name));
    if (name == m_operator)
        throw ShellException(what + QStringLiteral("不能用于当前登录的操作员自己"));
    return qint32(target->FieldAsInteger(QStringLiteral("GroupID")));
}

// Outside group 0, neither the old nor the new group may be 0. The query then lists the rights the
// new group holds and the session's own group lacks: if the new group has A, B and C and the own
// group has A and B, the move is refused with C named.
void TOperatorAdmin::CheckGroupChange(qint32 oldGroup, qint32 newGroup) const
{
    if (SessionIsGroup0())
        return;
    if (oldGroup == 0)
        throw ShellException(Group0Needed(QStringLiteral("修改权限组 0 的操作员")));
    if (newGroup == 0)
        throw ShellException(Group0Needed(QStringLiteral("授予权限组 0")));
    // No one hands out a right he lacks himself.
    auto lacking = OpenParamQuery(
        QStringLiteral("select l.RightName from G_CfgRightDetail d left join g_cfgrightList l on l.RightID = d.RightID "
                       "where d.UserID = ? and d.GroupID = ? and d.KeyValue = '1' and d.RecFlag = 1 and not exists ("
                       "select 1 from G_CfgRightDetail o join G_SysUser me on me.UserID = o.UserID and me.GroupID = o.GroupID "
                       "where o.UserID = d.UserID and o.RightID = d.RightID and o.KeyValue = '1' and o.RecFlag = 1 "
                       "and me.UserName = ? and me.RecFlag = 1) order by d.RightID"),
        {m_account, newGroup, m_operator});
    // The left join keeps a granted right that has no entry in g_cfgrightList, so such a right
    // blocks the change as well.
    QStringList names;
    for (lacking->First(); !lacking->Eof(); lacking->Next())
        names.append(QStringLiteral("“%1”").arg(lacking->FieldAsString(QStringLiteral("RightName"))));
    if (!names.isEmpty())
        throw ShellException(QStringLiteral("不能授予自己没有的权限：") + names.join(QStringLiteral("、")));
}

// An empty result means no active group row or an empty name. Callers refuse it for every group
// but 0, which may exist without a row.
QString TOperatorAdmin::GroupName(qint32 groupId) const
{
    auto group = OpenParamQuery(QStringLiteral("select GroupName from G_CfgRightGroup where UserID = ? and GroupID = ? and RecFlag = 1"),
                                {m_account, groupId});
    return group->IsEmpty() ? QString() : group->FieldAsString(QStringLiteral("GroupName"));
}

// Call this inside the transaction of the change it describes, so that both are kept or dropped
// together. An empty detail is stored as null. The time is this machine's local time as text, year
// first and in 24-hour form, so that it sorts and compares in time order.
void TOperatorAdmin::WriteAudit(const QString &target, const QString &action, const QString &detail) const
{
    ExecParamStatement(QStringLiteral("insert into G_OperatorAudit (UserID, Actor, Target, Action, Detail, AuditTime) "
                                      "values (?, ?, ?, ?, ?, ?)"),
                       {m_account, m_operator, target, action, detail.isEmpty() ? QVariant() : QVariant(detail),
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))});
}

void TOperatorAdmin::CreateOperator(const QString &name, qint32 groupId, const QString &password, bool mustChange)
{
    CheckPassword(password);
    if (IServerLoginIntf *server = LoginServer()) {
        // The flag is bound as 1 or 0 and compared with 1 in the SQL, which hands the function a
        // boolean. The name and group checks further down are not reached on this path.
        OpenParamQuery(QStringLiteral("select 1 as Done from varnholt_create_operator(?, ?, ?, ? = 1)"),
                       {name, groupId, Verifier(*server, password), mustChange ? 1 : 0});
        return;
    }
    RequireGroup0(OperatorAction::Created);
    // Outer spaces are refused rather than trimmed away, so the stored name is exactly the one
    // passed in. The category test catches control characters inside the name, such as a tab
    // between two letters, which trimming leaves alone.
    if (name.trimmed().isEmpty() || name != name.trimmed() || name.size() > kMaxNameLength
        || std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.category() == QChar::Other_Control; })) {
        throw ShellException(QStringLiteral("操作员名称须为 1 到 %1 个字符，前后不带空格").arg(kMaxNameLength));
    }
    const QString groupName = GroupName(groupId);
    if (groupId != 0 && groupName.isEmpty())
        throw ShellException(QStringLiteral("没有权限组 %1").arg(groupId));
    // Names differing in case only would be told apart by the login alone.
    auto taken = OpenParamQuery(QStringLiteral("select UserName from G_SysUser where UserID = ?"), {m_account});
    // The query has no RecFlag condition, so the name of a disabled operator stays taken. With
    // "Ann" on record, "ann" is refused.
    for (taken->First(); !taken->Eof(); taken->Next()) {
        if (taken->FieldAsString(QStringLiteral("UserName")).compare(name, Qt::CaseInsensitive) == 0)
            throw ShellException(QStringLiteral("操作员“%1”已存在").arg(name));
    }
    // Hashed before the transaction opens, which then spans just the insert and its audit row.
    const QString hash = HashPassword(password);
    InServerTransaction([&] {
        ExecParamStatement(QStringLiteral("insert into G_SysUser (UserID, UserName, GroupID, PwdHash, MustChangePwd, RecFlag) "
                                          "values (?, ?, ?, ?, ?, 1)"),
                           {m_account, name, groupId, hash, mustChange ? 1 : 0});
        WriteAudit(name, OperatorAction::Created,
                   QStringLiteral("权限组 %1%2").arg(groupName.isEmpty() ? QString::number(groupId) : groupName,
                                                   mustChange ? QStringLiteral("，首次登录须改密码") : QString()));
    });
}

void TOperatorAdmin::ResetPassword(const QString &name, const QString &password)
{
    CheckPassword(password);
    if (IServerLoginIntf *server = LoginServer()) {
        OpenParamQuery(QStringLiteral("select 1 as Done from varnholt_reset_operator_password(?, ?)"), {name, Verifier(*server, password)});
        return;
    }
    RequireGroup0(OperatorAction::PasswordReset);
    // Called for its refusals alone: an unknown name or the own operator throws. The returned
    // group is not needed, since the caller has already proved to be in group 0.
    OtherOperatorGroup(name, OperatorAction::PasswordReset);
    const QString hash = HashPassword(password);
    InServerTransaction([&] {
        ExecParamStatement(QStringLiteral("update G_SysUser set PwdHash = ?, MustChangePwd = 1 where UserID = ? and UserName = ?"),
                           {hash, m_account, name});
        WriteAudit(name, OperatorAction::PasswordReset, QStringLiteral("下次登录须改密码"));
    });
}

void TOperatorAdmin::SetGroup(const QString &name, qint32 groupId)
{
    const QString update = QStringLiteral("update G_SysUser set GroupID = ? where UserID = ? and UserName = ?");
    if (OnServerWithLogins()) {   // the server's triggers check and audit
        ExecParamStatement(update, {groupId, m_account, name});
        return;
    }
    const qint32 oldGroup = OtherOperatorGroup(name, OperatorAction::GroupSet);
    RequireOperatorsRight(QStringLiteral("修改操作员的权限组或启用状态"));
    // Choosing the present group ends here, after the right was checked, with no write and no
    // audit row.
    if (oldGroup == groupId)
        return;
    const QString newName = GroupName(groupId);
    if (groupId != 0 && newName.isEmpty())
        throw ShellException(QStringLiteral("没有权限组 %1").arg(groupId));
    // Needs the old group as well as the new one, because taking an operator out of group 0 is
    // restricted just like putting one in.
    CheckGroupChange(oldGroup, groupId);
    const QString oldName = GroupName(oldGroup);
    InServerTransaction([&] {
        ExecParamStatement(update, {groupId, m_account, name});
        // A group without a name is written by its number: a move from unnamed group 3 to group 5
        // called Sales gives "3 → Sales".
        WriteAudit(name, OperatorAction::GroupSet,
                   QStringLiteral("%1 → %2").arg(oldName.isEmpty() ? QString::number(oldGroup) : oldName,
                                                 newName.isEmpty() ? QString::number(groupId) : newName));
    });
}

void TOperatorAdmin::SetEnabled(const QString &name, bool enabled)
{
    // The last condition leaves out a row that already has the wanted state. Enabling an enabled
    // operator thus updates 0 rows, and the embedded path below writes no audit row for it.
    const QString update = QStringLiteral("update G_SysUser set RecFlag = ? where UserID = ? and UserName = ? and RecFlag <> ?");
    // The state appears twice because the statement has two places for it: the value to set and
    // the value to differ from.
    const QVariantList params{enabled ? 1 : 0, m_account, name, enabled ? 1 : 0};
    if (OnServerWithLogins()) {   // the server ends a disabled role's logins and sessions, and audits
        ExecParamStatement(update, params);
        return;
    }
    const QString what = enabled ? OperatorAction::Enabled : OperatorAction::Disabled;
    const qint32 group = OtherOperatorGroup(name, what);
    RequireOperatorsRight(QStringLiteral("修改操作员的权限组或启用状态"));
    // The operators right can be held outside group 0, so this second check keeps its holders from
    // enabling or disabling a group 0 operator.
    if (group == 0)
        RequireGroup0(QStringLiteral("修改权限组 0 的操作员"));
    InServerTransaction([&] {
        if (ExecParamStatement(update, params) > 0)
            WriteAudit(name, what, {});
    });
}

void TOperatorAdmin::RequirePasswordChange(const QString &name)
{
    // An operator already marked for a password change is not matched, so repeating the request
    // adds no audit row on the embedded path.
    const QString update = QStringLiteral("update G_SysUser set MustChangePwd = 1 where UserID = ? and UserName = ? and MustChangePwd <> 1");
    if (OnServerWithLogins()) {
        ExecParamStatement(update, {m_account, name});
        return;
    }
    const qint32 group = OtherOperatorGroup(name, OperatorAction::PasswordChangeRequired);
    RequireOperatorsRight(QStringLiteral("要求操作员修改密码"));
    if (group == 0)
        RequireGroup0(QStringLiteral("修改权限组 0 的操作员"));
    InServerTransaction([&] {
        if (ExecParamStatement(update, {m_account, name}) > 0)
            WriteAudit(name, OperatorAction::PasswordChangeRequired, {});
    });
}

// The list is the complete wanted state, not an addition. The embedded path writes only the
// difference from the active grants: with 1, 2, 3 held and 2, 3, 4 wanted, it retires 1, grants 4
// and leaves the rows of 2 and 3 alone.
void TOperatorAdmin::SetGroupRights(qint32 groupId, const QString &groupName, const QList<qint32> &rightIds)
{
    if (OnServerWithLogins()) {
        QStringList ids;
        for (const qint32 id : rightIds)
            ids.append(QString::number(id));
        // The ids travel as one PostgreSQL array literal: 3 and 7 become {3,7}, and an empty list
        // becomes {}, a valid empty array.
        OpenParamQuery(QStringLiteral("select 1 as Done from varnholt_set_group_rights(?, ?, cast(? as integer[]))"),
                       {groupId, groupName, u'{' + ids.join(u',') + u'}'});
        return;
    }
    RequireGroup0(OperatorAction::GroupRightsEdited);
    if (groupId < 1)
        throw ShellException(QStringLiteral("权限组 0 拥有全部权限，不能修改；其他权限组的编号须大于 0"));
    if (groupName.trimmed().isEmpty() || groupName.size() > kMaxNameLength)
        throw ShellException(QStringLiteral("权限组名称须为 1 到 %1 个字符").arg(kMaxNameLength));

    // Used twice: to refuse ids that are not in the rights list, and to put names into the audit
    // detail.
    QHash<qint32, QString> rightNames;
    auto all = OpenParamQuery(QStringLiteral("select RightID, RightName from g_cfgrightList"), {});
    for (all->First(); !all->Eof(); all->Next())
        rightNames.insert(qint32(all->FieldAsInteger(QStringLiteral("RightID"))), all->FieldAsString(QStringLiteral("RightName")));
    QStringList unknown;
    for (const qint32 id : rightIds) {
        if (!rightNames.contains(id))
            unknown.append(QString::number(id));
    }
    if (!unknown.isEmpty())
        throw ShellException(QStringLiteral("没有这些权限：") + unknown.join(QStringLiteral("、")));

    // Only active grants count as held. A retired row is therefore treated as missing here and
    // brought back by the update in the grant loop.
    QSet<qint32> held;
    auto grants = OpenParamQuery(QStringLiteral("select RightID from G_CfgRightDetail "
                                                "where UserID = ? and GroupID = ? and KeyValue = '1' and RecFlag = 1"),
                                 {m_account, groupId});
    for (grants->First(); !grants->Eof(); grants->Next())
        held.insert(qint32(grants->FieldAsInteger(QStringLiteral("RightID"))));
    // The set drops duplicates, so an id listed twice is granted and audited once.
    const QSet<qint32> wanted(rightIds.cbegin(), rightIds.cend());
    // QSet has no fixed order, so the ids are sorted to keep the audit text predictable. A held
    // right that has left the rights list has no name and is shown by its number.
    const auto namesOf = [&rightNames](QSet<qint32> ids) {
        QList<qint32> sorted(ids.cbegin(), ids.cend());
        std::sort(sorted.begin(), sorted.end());
        QStringList names;
        for (const qint32 id : sorted)
            names.append(QStringLiteral("“%1”").arg(rightNames.value(id, QString::number(id))));
        return names.join(QStringLiteral("、"));
    };
    // Retired rows are read too, so a retired group counts as existing rather than new; the
    // descending order puts an active row ahead of a retired one.
    auto existing = OpenParamQuery(QStringLiteral("select GroupName from G_CfgRightGroup where UserID = ? and GroupID = ? "
                                                  "order by RecFlag desc"),
                                   {m_account, groupId});
    const QString oldName = existing->IsEmpty() ? QString() : existing->FieldAsString(QStringLiteral("GroupName"));
    QStringList detail{QStringLiteral("权限组 %1").arg(groupId)};
    if (existing->IsEmpty())
        detail.append(QStringLiteral("新建"));
    else if (oldName != groupName)
        detail.append(QStringLiteral("原名 ") + oldName);
    if (const QString added = namesOf(wanted - held); !added.isEmpty())
        detail.append(QStringLiteral("增加 ") + added);
    if (const QString removed = namesOf(held - wanted); !removed.isEmpty())
        detail.append(QStringLiteral("取消 ") + removed);

    InServerTransaction([&] {
        // Updating first and inserting only when 0 rows matched covers three cases: an active
        // group is renamed, a retired one is revived by RecFlag = 1, and an unknown one is
        // created.
        if (ExecParamStatement(QStringLiteral("update G_CfgRightGroup set GroupName = ?, RecFlag = 1 where UserID = ? and GroupID = ?"),
                               {groupName, m_account, groupId}) == 0) {
            ExecParamStatement(QStringLiteral("insert into G_CfgRightGroup (UserID, GroupID, GroupName, RecFlag) values (?, ?, ?, 1)"),
                               {m_account, groupId, groupName});
        }
        // A withdrawn grant keeps its row with RecFlag = 0. The queries that check rights all ask
        // for RecFlag = 1, so it no longer counts.
        for (const qint32 id : held - wanted) {
            ExecParamStatement(QStringLiteral("update G_CfgRightDetail set RecFlag = 0 where UserID = ? and GroupID = ? and RightID = ?"),
                               {m_account, groupId, id});
        }
        for (const qint32 id : wanted - held) {
            // Tries the existing row first, since a right withdrawn earlier still has one; a plain
            // insert would put a second row beside it.
            if (ExecParamStatement(QStringLiteral("update G_CfgRightDetail set KeyValue = '1', RecFlag = 1 "
                                                  "where UserID = ? and GroupID = ? and RightID = ?"),
                                   {m_account, groupId, id}) == 0) {
                ExecParamStatement(QStringLiteral("insert into G_CfgRightDetail (UserID, GroupID, RightID, KeyValue, RecFlag) "
                                                  "values (?, ?, ?, '1', 1)"),
                                   {m_account, groupId, id});
            }
        }
        // The audit's target is the group's new name; the number stands at the start of the
        // detail, so the group can still be identified after a rename.
        WriteAudit(groupName, OperatorAction::GroupRightsEdited, detail.join(QStringLiteral("；")));
    });
}
