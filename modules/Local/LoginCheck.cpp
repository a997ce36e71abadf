#include "LoginCheck.h"

#include "ModuleEnv.h"
#include "PasswordHash.h"

namespace {

// A valid hash of no one's password: checked when the name is unknown, so that an unknown name
// takes as long to refuse as a wrong password.
const QString kUnknownUserHash = QStringLiteral(
    "$argon2id$v=19$m=65536,t=2,p=1$C2717ggXyGClxUfcoEkQjw$LHzqfjvXWJ4IXNIacCKIFGfYoDleygMHEZKLVl5s4Xo");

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

TLoginOutcome CheckOperator(qint32 userID, const QString &userName, const QString &password)
{
    auto user = OpenParamQuery(QStringLiteral("select UserName, GroupID, PwdHash, MustChangePwd from G_SysUser "
                                              "where UserID = ? and UserName = ? and RecFlag = 1"),
                               {userID, userName});
    if (user->IsEmpty()) {
        VerifyPassword(password, kUnknownUserHash);
        return Refused(userID);
    }
    if (!VerifyPassword(password, user->FieldAsString(QStringLiteral("PwdHash"))))
        return Refused(userID);
    TLoginOutcome outcome;
    outcome.result = TLoginOutcome::Result::Accepted;
    outcome.userID = userID;
    outcome.userName = user->FieldAsString(QStringLiteral("UserName"));
    outcome.groupID = user->FieldAsInteger(QStringLiteral("GroupID"));
    outcome.mustChangePwd = user->FieldAsInteger(QStringLiteral("MustChangePwd")) == 1;
    outcome.rights = GroupRights(userID, outcome.groupID);
    return outcome;
}

template <typename Fn>
TLoginOutcome GuardServer(Fn &&fn)
{
    try {
        return fn();
    } catch (...) {
        TLoginOutcome outcome;
        outcome.result = TLoginOutcome::Result::ServerError;
        const QString reason = ExceptionMessage(std::current_exception());
        outcome.message = QStringLiteral("无法连接服务器，请检查网络或服务器设置。") + (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason);
        return outcome;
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

TLoginOutcome CheckLoginByAccount(const QString &accountName, const QString &userName, const QString &password)
{
    if (!PlausibleName(accountName) || !PlausibleName(userName))
        return Refused();
    return GuardServer([&] {
        auto account = OpenParamQuery(QStringLiteral("select UserID from G_Account where AccountName = ? and RecFlag = 1"),
                                      {accountName});
        if (account->IsEmpty()) {
            VerifyPassword(password, kUnknownUserHash);
            return Refused();
        }
        return CheckOperator(account->FieldAsInteger(QStringLiteral("UserID")), userName, password);
    });
}

TLoginOutcome CheckLoginInAccount(qint32 userID, const QString &userName, const QString &password)
{
    if (!PlausibleName(userName))
        return Refused(userID);
    return GuardServer([&] { return CheckOperator(userID, userName, password); });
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
