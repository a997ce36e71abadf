#pragma once
/// \brief The login dialog: account, operator and password, checked by the given checker.
/// Wrong attempts in a row for an account and operator make the next one for them wait (the OK
/// button stays disabled meanwhile, and an attempt made too soon is not checked).
#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

#include "LoginCheck.h"

class TLoginThrottle;

namespace Ui {
class TfrmLogin;
}

class TfrmLogin : public QDialog
{
    Q_OBJECT
public:
    using Checker = std::function<TLoginOutcome(const QString &accountName, const QString &userName, const QString &password)>;

    /// throttle: the wrong attempts in a row, kept by the caller across dialogs and runs.
    TfrmLogin(Checker checker, TLoginThrottle &throttle, QWidget *parent = nullptr);
    ~TfrmLogin() override;

    void SetNames(const QString &accountName, const QString &userName);
    /// Unlocking: the names are fixed, only the password is asked.
    void FixNames();
    const TLoginOutcome &Outcome() const { return m_outcome; }
    /// The names the attempt is for (the fixed ones when unlocking).
    QString AccountName() const;

    void accept() override;

private:
    QString UserName() const;
    void ShowMessage(const QString &message);
    /// Disables OK for delayMs (enables it for 0) and says how long under the message.
    void HoldOff(int delayMs);
    void FollowWait();

    std::unique_ptr<Ui::TfrmLogin> ui;
    Checker m_checker;
    TLoginThrottle &m_throttle;
    TLoginOutcome m_outcome;
    QString m_message;        ///< the message line without the wait
    QTimer m_holdTimer;
    bool m_namesFixed = false;
    QString m_fixedAccount;   ///< unlocking: the names whatever the fields say
    QString m_fixedUser;
};
