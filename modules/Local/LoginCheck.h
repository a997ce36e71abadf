#pragma once
/// \brief Checks an operator's name and password against the server and reads what the session
/// needs. Every value reaches the server as a bound parameter.
#include <QString>
#include <QStringList>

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

/// The one text for a wrong account, operator or password: it never says which was wrong.
QString WrongLoginMessage();

/// Logs in by account name (start-up).
TLoginOutcome CheckLoginByAccount(const QString &accountName, const QString &userName, const QString &password);
/// Logs in within a known account (unlocking a session).
TLoginOutcome CheckLoginInAccount(qint32 userID, const QString &userName, const QString &password);

/// The right codes a group of the account is granted; group 0 holds every right there is.
QStringList GroupRights(qint32 userID, qint32 groupID);

/// Wait before the next attempt after this many failures in a row: none after the first, then
/// doubling from one second up to thirty.
int LoginRetryDelayMs(int failures);
