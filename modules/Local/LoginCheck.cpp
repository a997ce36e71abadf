/*
 * Turns the names and password of an attempt into an outcome. A lookup yields either a decided
 * outcome or a prove closure holding its own copies of the texts it needs; the caller runs prove
 * and hands the proof, with the same lookup, to CompleteLogin. Two paths share these types:
 * comparison with a stored hash, and a connection made as the operator, which lookup.server marks.
 * Exceptions in the lookups and in CompleteLogin become ServerError outcomes, while those of prove
 * and StoreRehashedPassword reach the caller.
 */
#include "LoginCheck.h"

#include "ModuleEnv.h"

namespace {

// A valid hash of no one's password, made like new hashes: checked when the name is unknown, so
// that an unknown name takes as long to refuse as a wrong password.
const QString kUnknownUserHash = QStringLiteral(
    "$argon2id$v=19$m=19456,t=2,p=1$VBi97orj4T0sbnRn9ebwEw$XVixNoM3C4yFQlI++nm/zjSdxFCPwijX0KGTj7GxkJU");

// Names longer than the columns can never match; refuse them before any server work.
constexpr int kMaxNameLength = 50;

// Every refusal is built here, so its text cannot vary with the cause. A userID of 0 means that no
// account is known.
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
    // An exception without text leaves only the general sentence, with no line break after it.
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
    // found stays false, so CompleteLogin refuses whatever this comparison returns; it is run for
    // the time it takes. The closure has its own copy of the hash and stays valid after the lookup
    // is moved or destroyed.
    lookup.prove = [hash = lookup.storedHash](const QString &password) { return TLoginProof{CheckPassword(password, hash), {}}; };
    return lookup;
}

TLoginLookup Decided(TLoginOutcome outcome, const QString &userName)
{
    TLoginLookup lookup;
    lookup.userID = outcome.userID;
    lookup.userName = userName;
    // Moved last, after userID was read from it. prove stays empty, so a caller must test decided
    // before calling it.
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
    // Taken from the row and not from the argument, so the session, the login log and a later hash
    // update use the stored spelling.
    lookup.userName = user->FieldAsString(QStringLiteral("UserName"));
    lookup.groupID = user->FieldAsInteger(QStringLiteral("GroupID"));
    lookup.mustChangePwd = user->FieldAsInteger(QStringLiteral("MustChangePwd")) == 1;
    lookup.storedHash = user->FieldAsString(QStringLiteral("PwdHash"));
    lookup.prove = [hash = lookup.storedHash](const QString &password) { return TLoginProof{CheckPassword(password, hash), {}}; };
    return lookup;
}

/// The data module when the server checks logins itself, else null.
IServerLoginIntf *ServerLogin()
{
    // A null data module, one without this interface and one whose ServerChecksLogin is false all
    // give null, which selects the stored hash path.
    auto *server = dynamic_cast<IServerLoginIntf *>(ModuleEnv().DataModule);
    return server && server->ServerChecksLogin() ? server : nullptr;
}

/// A login the server checks: nothing is asked before; the proof connects as the operator.
TLoginLookup ServerLookup(IServerLoginIntf *server, qint32 userID, const QString &accountName, const QString &userName)
{
    TLoginLookup lookup;
    // found stays false and storedHash empty on this path, so CompleteLogin has to test server
    // before it looks at either.
    lookup.server = server;
    lookup.userID = userID;
    lookup.accountName = accountName;
    lookup.userName = userName;
    lookup.prove = [server, accountName, userName](const QString &password) {
        // Both ways out overwrite this buffer before releasing it, hence the catch that only wipes
        // and rethrows.
        QByteArray utf8 = password.toUtf8();
        TLoginProof proof;
        try {
            proof.session = server->Connect(accountName, userName, utf8);
        } catch (...) {
            utf8.fill('\0');
            throw;
        }
        utf8.fill('\0');
        return proof;
    };
    return lookup;
}

/// The operator a server login is for, read as that operator (who sees only the own account).
TLoginOutcome ReadServerOperator(const TLoginLookup &lookup)
{
    // Runs over the connection in use, so the operator's session must have been put to use before.
    // Exceptions are left to CompleteServerLogin, which then also restores the former connection.
    auto account = OpenParamQuery(QStringLiteral("select UserID from G_Account where AccountName = ? and RecFlag = 1"),
                                  {lookup.accountName});
    if (account->IsEmpty())
        return Refused(lookup.userID);
    const qint32 userID = account->FieldAsInteger(QStringLiteral("UserID"));
    auto user = OpenParamQuery(QStringLiteral("select UserName, GroupID, MustChangePwd from G_SysUser "
                                              "where UserID = ? and UserName = ? and RecFlag = 1"),
                               {userID, lookup.userName});
    // A lookup.userID of 0 (start-up) accepts whichever account the name leads to. When unlocking
    // it must be the same one: with 7 expected and 9 read, the login is refused and 7 is reported.
    if (user->IsEmpty() || (lookup.userID != 0 && lookup.userID != userID))
        return Refused(lookup.userID);
    TLoginOutcome outcome;
    outcome.result = TLoginOutcome::Result::Accepted;
    outcome.userID = userID;
    outcome.userName = user->FieldAsString(QStringLiteral("UserName"));
    outcome.groupID = user->FieldAsInteger(QStringLiteral("GroupID"));
    outcome.mustChangePwd = user->FieldAsInteger(QStringLiteral("MustChangePwd")) == 1;
    outcome.rights = GroupRights(userID, outcome.groupID);
    return outcome;
}

/// Runs accepted on an accepted outcome; its failure fails the login with its message.
TLoginOutcome Confirmed(TLoginOutcome outcome, const std::function<void(const TLoginOutcome &)> &accepted)
{
    if (outcome.result != TLoginOutcome::Result::Accepted || !accepted)
        return outcome;
    try {
        accepted(outcome);
    } catch (...) {
        // Starts from an empty outcome so that no rights or group of the accepted login remain in
        // the failed one.
        TLoginOutcome failed;
        failed.result = TLoginOutcome::Result::ServerError;
        failed.message = ExceptionMessage(std::current_exception());
        failed.userID = outcome.userID;
        return failed;
    }
    return outcome;
}

/// Puts the server login's connection to use and reads the operator; anything short of an
/// accepted login goes back to the connection there was.
TLoginOutcome CompleteServerLogin(const TLoginLookup &lookup, const TLoginProof &proof,
                                  const std::function<void(const TLoginOutcome &)> &accepted)
{
    if (!proof.session)
        return Refused(lookup.userID);
    std::shared_ptr<IServerSession> previous;
    TLoginOutcome outcome;
    try {
        // Must come before the reads and accepted, which work over the operator's connection. The
        // session it replaces is kept for going back.
        previous = lookup.server->UseSession(proof.session);
        outcome = Confirmed(ReadServerOperator(lookup), accepted);
    } catch (...) {
        outcome = ServerError(std::current_exception());
    }
    // Tests the outcome instead of restoring in the catch, because a refusal or a failure of
    // accepted arrives here without an exception.
    if (outcome.result != TLoginOutcome::Result::Accepted)
        lookup.server->UseSession(std::move(previous));   // the module's own session: never refused
    return outcome;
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

// A failed lookup comes back as a decided one, so the caller skips the password check and still
// gets its outcome from CompleteLogin.
template <typename Fn>
TLoginLookup GuardLookup(const QString &userName, Fn &&fn)
{
    try {
        return fn();
    } catch (...) {
        return Decided(ServerError(std::current_exception()), userName);
    }
}

// Counts UTF-16 units: a name of 50 passes, one of 51 does not.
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
        if (IServerLoginIntf *server = ServerLogin())
            return ServerLookup(server, 0, accountName, userName);
        auto account = OpenParamQuery(QStringLiteral("select UserID from G_Account where AccountName = ? and RecFlag = 1"),
                                      {accountName});
        // Not refused at once: Unknown sends the attempt through a hash comparison, so the time
        // taken does not tell that the account is missing.
        if (account->IsEmpty())
            return Unknown(0, userName);
        return LookupOperator(account->FieldAsInteger(QStringLiteral("UserID")), userName);
    });
}

TLoginLookup LookupInAccount(qint32 userID, const QString &accountName, const QString &userName)
{
    // The account is given by its number here, so only the operator's name is tested.
    if (!PlausibleName(userName))
        return Decided(Refused(userID), userName);
    return GuardLookup(userName, [&] {
        if (IServerLoginIntf *server = ServerLogin())
            return ServerLookup(server, userID, accountName, userName);
        return LookupOperator(userID, userName);
    });
}

TLoginOutcome CompleteLogin(const TLoginLookup &lookup, const TLoginProof &proof,
                            const std::function<void(const TLoginOutcome &)> &accepted)
{
    // The order matters: a decided lookup comes with an empty proof, and a server lookup has found
    // unset, so either would end as a plain refusal in the hash test below.
    if (lookup.decided)
        return *lookup.decided;
    if (lookup.server)
        return CompleteServerLogin(lookup, proof, accepted);
    if (!lookup.found || !proof.password.matches)
        return Refused(lookup.userID);
    // GuardServer covers only the reading of the rights. accepted runs outside it, so its message
    // is not put behind the connection error text.
    return Confirmed(GuardServer([&] {
                         TLoginOutcome outcome;
                         outcome.result = TLoginOutcome::Result::Accepted;
                         outcome.userID = lookup.userID;
                         outcome.userName = lookup.userName;
                         outcome.groupID = lookup.groupID;
                         outcome.mustChangePwd = lookup.mustChangePwd;
                         outcome.rights = GroupRights(lookup.userID, lookup.groupID);
                         return outcome;
                     }),
                     accepted);
}

void StoreRehashedPassword(const TLoginLookup &lookup, const QString &newHash)
{
    // The old hash in the condition makes this a compare and replace: once another hash is stored,
    // no row matches.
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
    // Keeps the first of equal entries, so the order of the query survives: 3, 5, 5, 8 becomes 3,
    // 5, 8.
    rights.removeDuplicates();
    return rights;
}

int LoginRetryDelayMs(int failures)
{
    if (failures < 2)
        return 0;
    // Two failures give 1000 ms, three 2000, six 16000; seven would give 32000 and are cut to
    // 30000. The inner qMin holds the shift at 5, so a large count cannot overflow.
    return qMin(30000, 1000 << qMin(failures - 2, 5));
}
