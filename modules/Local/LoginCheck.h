#pragma once
/// \brief Checks an operator's name and password against the server and reads what the session
/// needs. Every value reaches the server as a bound parameter.
///
/// An attempt runs in three steps: the lookup (data module, so on the thread that owns it), the
/// proof (slow, works on copies, any thread), and CompleteLogin, which reads what the session
/// needs (data module again). On the embedded server the lookup reads the stored hash and the
/// proof compares the password with it. A server that checks logins itself (PostgreSQL) is not
/// asked anything before: the proof logs in as the operator's own role, and CompleteLogin puts
/// that connection to use.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "PasswordHash.h"

class IServerLoginIntf;
class IServerSession;

struct TLoginOutcome
{
    enum class Result { Accepted, Refused, ServerError };

    Result result = Result::Refused;
    QString message;        ///< what the dialog shows when not accepted
    qint32 userID = 0;      ///< the account; on a refusal too when the account exists (for the login log)
    QString userName;
    qint32 groupID = 0;
    QStringList rights;     ///< right codes of the operator's group, ascending
    bool mustChangePwd = false;
};

/// What the slow step of an attempt found.
struct TLoginProof
{
    TPasswordCheck password;                   ///< embedded server: the comparison with the stored hash
    std::shared_ptr<IServerSession> session;   ///< server login: the operator's own connection, null when refused
};

/// What the server holds for the names of an attempt, read before the password is checked.
struct TLoginLookup
{
    /// Set when the attempt ends without a password check (a name that cannot exist, a server error).
    std::optional<TLoginOutcome> decided;
    bool found = false;
    qint32 userID = 0;      ///< the account, when it exists
    QString userName;       ///< the operator's name as asked for (as stored, when found)
    qint32 groupID = 0;
    bool mustChangePwd = false;
    /// The operator's hash; when the names are unknown a stand-in that matches no password, so
    /// that refusing them takes as long as a wrong password.
    QString storedHash;
    /// Set when the server checks the login: the data module that does it.
    IServerLoginIntf *server = nullptr;
    QString accountName;    ///< server login: the account as typed
    /// The slow step for a password (null when decided). Works on copies only, so it may run on a
    /// worker thread; throws ShellException when the server cannot be reached.
    std::function<TLoginProof(const QString &password)> prove;
};

/// The one text for a wrong account, operator or password: it never says which was wrong.
QString WrongLoginMessage();

/// Looks the operator up by account name (start-up).
TLoginLookup LookupByAccount(const QString &accountName, const QString &userName);
/// Looks the operator up within a known account (unlocking a session).
TLoginLookup LookupInAccount(qint32 userID, const QString &accountName, const QString &userName);

/// Refuses unless the operator was found and the password matched (or the server accepted the
/// login, whose connection the data module then uses); else reads the rights of the operator's
/// group and calls accepted, whose exception (its message shown as it is) fails the login.
/// Server errors become a ServerError outcome; a login that does not end accepted leaves the
/// data module on the connection it had.
TLoginOutcome CompleteLogin(const TLoginLookup &lookup, const TLoginProof &proof,
                            const std::function<void(const TLoginOutcome &)> &accepted = {});
/// Replaces the operator's outdated hash with newHash, unless the stored hash changed since the
/// lookup (a password set meanwhile wins); throws ShellException when the server refuses.
void StoreRehashedPassword(const TLoginLookup &lookup, const QString &newHash);

/// The right codes a group of the account is granted; group 0 holds every right there is.
QStringList GroupRights(qint32 userID, qint32 groupID);

/// Wait before the next attempt after this many failures in a row: none after the first, then
/// doubling from one second up to thirty.
int LoginRetryDelayMs(int failures);
