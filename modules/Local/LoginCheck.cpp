#include "LoginCheck.h"

#include "ModuleEnv.h"
#include "PasswordHash.h"

namespace {

// A valid hash of no one's password, made like new hashes: checked when the name is unknown, so
// that an unknown name takes as long to refuse as a wrong password.
const QString kUnknownUserHash = QStringLiteral(
    "$argon2id$v=19$m=19456,t=2,p=1$VBi97orj4T0sbnRn9ebwEw$XVixNoM3C4yFQlI++nm/zjSdxFCPwijX0KGTj7GxkJU");

// Names longer than the columns can never match; refuse them before any server work.
constexpr int kMaxNameLength = 50;

TLoginOutcome Refused(qint32 userID = 0)
{
    TLoginOutcome outcome;
    outcome.result = TLoginOutcome::Result::Refused;
    outcome.message = WrongLoginMessage();
    outcome.userID = userID;
    return outcome;
}

TLoginOutcome ServerError(const std::exception_ptr &error)
{
    TLoginOutcome outcome;
    outcome.result = TLoginOutcome::Result::ServerError;
    const QString reason = ExceptionMessage(error);
    outcome.message = QStringLiteral("无法连接服务器，请检查网络或服务器设置。") + (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason);
    return outcome;
}

/// A lookup of names that are not on the server: checked against the stand-in hash.
TLoginLookup Unknown(qint32 userID, const QString &userName)
{
    TLoginLookup lookup;
    lookup.userID = userID;
    lookup.userName = userName;
    lookup.storedHash = kUnknownUserHash;
    return lookup;
}

TLoginLookup Decided(TLoginOutcome outcome, const QString &userName)
{
    TLoginLookup lookup;
    lookup.userID = outcome.userID;
    lookup.userName = userName;
    lookup.decided = std::move(outcome);
    return lookup;
}

TLoginLookup LookupOperator(qint32 userID, const QString &userName)
{
    auto user = OpenParamQuery(QStringLiteral("select UserName, GroupID, PwdHash, MustChangePwd from G_SysUser "
                                              "where UserID = ? and UserName = ? and RecFlag = 1"),
                               {userID, userName});
    if (user->IsEmpty())
        return Unknown(userID, userName);
    TLoginLookup lookup;
    lookup.found = true;
    lookup.userID = userID;
    lookup.userName = user->FieldAsString(QStringLiteral("UserName"));
    lookup.groupID = user->FieldAsInteger(QStringLiteral("GroupID"));
    lookup.mustChangePwd = user->FieldAsInteger(QStringLiteral("MustChangePwd")) == 1;
    lookup.storedHash = user->FieldAsString(QStringLiteral("PwdHash"));
    return lookup;
}

template <typename Fn>
TLoginOutcome GuardServer(Fn &&fn)
{
    try {
        return fn();
    } catch (...) {
        return ServerError(std::current_exception());
    }
}

template <typename Fn>
TLoginLookup GuardLookup(const QString &userName, Fn &&fn)
{
    try {
        return fn();
    } catch (...) {
        return Decided(ServerError(std::current_exception()), userName);
    }
}

bool PlausibleName(const QString &name)
{
    return !name.isEmpty() && name.size() <= kMaxNameLength;
}

} // namespace

QString WrongLoginMessage()
{
    return QStringLiteral("账号、操作员或密码不正确");
}

TLoginLookup LookupByAccount(const QString &accountName, const QString &userName)
{
    if (!PlausibleName(accountName) || !PlausibleName(userName))
        return Decided(Refused(), userName);
    return GuardLookup(userName, [&] {
        auto account = OpenParamQuery(QStringLiteral("select UserID from G_Account where AccountName = ? and RecFlag = 1"),
                                      {accountName});
        if (account->IsEmpty())
            return Unknown(0, userName);
        return LookupOperator(account->FieldAsInteger(QStringLiteral("UserID")), userName);
    });
}

TLoginLookup LookupInAccount(qint32 userID, const QString &userName)
{
    if (!PlausibleName(userName))
        return Decided(Refused(userID), userName);
    return GuardLookup(userName, [&] { return LookupOperator(userID, userName); });
}

TLoginOutcome CompleteLogin(const TLoginLookup &lookup, const TPasswordCheck &check)
{
    if (lookup.decided)
        return *lookup.decided;
    if (!lookup.found || !check.matches)
        return Refused(lookup.userID);
    return GuardServer([&] {
        TLoginOutcome outcome;
        outcome.result = TLoginOutcome::Result::Accepted;
        outcome.userID = lookup.userID;
        outcome.userName = lookup.userName;
        outcome.groupID = lookup.groupID;
        outcome.mustChangePwd = lookup.mustChangePwd;
        outcome.rights = GroupRights(lookup.userID, lookup.groupID);
        return outcome;
    });
}

void StoreRehashedPassword(const TLoginLookup &lookup, const QString &newHash)
{
    ExecParamStatement(QStringLiteral("update G_SysUser set PwdHash = ? where UserID = ? and UserName = ? "
                                      "and PwdHash = ? and RecFlag = 1"),
                       {newHash, lookup.userID, lookup.userName, lookup.storedHash});
}

QStringList GroupRights(qint32 userID, qint32 groupID)
{
    auto rows = groupID == 0
                    ? OpenParamQuery(QStringLiteral("select RightID from g_cfgrightList order by RightID"), {})
                    : OpenParamQuery(QStringLiteral("select RightID from G_CfgRightDetail where UserID = ? and GroupID = ? "
                                                    "and RecFlag = 1 and KeyValue = '1' order by RightID"),
                                     {userID, groupID});
    QStringList rights;
    rights.reserve(rows->RecordCount());
    for (rows->First(); !rows->Eof(); rows->Next())
        rights.append(QString::number(rows->FieldAsInteger(QStringLiteral("RightID"))));
    rights.removeDuplicates();
    return rights;
}

int LoginRetryDelayMs(int failures)
{
    if (failures < 2)
        return 0;
    return qMin(30000, 1000 << qMin(failures - 2, 5));
}
