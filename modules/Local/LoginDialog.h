#pragma once
/// \brief The login dialog: account, operator and password, checked through the given steps.
/// Wrong attempts in a row for an account and operator make the next one for them wait (the OK
/// button stays disabled meanwhile, and an attempt made too soon is not checked).
///
/// The slow step of an attempt (comparing the password, or logging in to a server that checks
/// logins) runs on a worker thread while the dialog keeps painting (wait cursor, OK disabled,
/// fields read-only); the server work before and after stays on the dialog's thread, which owns
/// the data module. Closing the dialog during a check drops the attempt without waiting for it.
#include <QDialog>
#include <QFutureWatcher>
#include <QTimer>
#include <functional>
#include <memory>

#include "LoginCheck.h"

class QLabel;
class QLineEdit;
class TLoginThrottle;

namespace Ui {
class TfrmLogin;
}

class TfrmLogin : public QDialog
{
    Q_OBJECT
public:
    /// An attempt's server work: the lookup before the password check, the completion after it.
    struct Steps
    {
        std::function<TLoginLookup(const QString &accountName, const QString &userName)> lookup;
        std::function<TLoginOutcome(const TLoginLookup &lookup, const TLoginProof &proof)> complete;
    };

    /// throttle: the wrong attempts in a row, kept by the caller across dialogs and runs.
    TfrmLogin(Steps steps, TLoginThrottle &throttle, QWidget *parent = nullptr);
    ~TfrmLogin() override;

    void SetNames(const QString &accountName, const QString &userName);
    /// Unlocking: the names are fixed, only the password is asked.
    void FixNames();
    const TLoginOutcome &Outcome() const { return m_outcome; }
    /// The names the attempt is for (the fixed ones when unlocking).
    QString AccountName() const;
    /// True while a password is being checked.
    bool Checking() const { return m_pending != nullptr; }

    void accept() override;
    void reject() override;

private:
    struct PendingCheck;

    QString UserName() const;
    /// Puts a label with the field's text where the field was; the field stays, hidden.
    void ShowAsText(QLabel *caption, QLineEdit *field, const QString &objectName);
    void StartCheck(const QString &account, const QString &user, const QString &password, TLoginLookup lookup);
    void CheckFinished();
    /// While a check runs the fields stay as they were sent.
    void LockInput(bool locked);
    /// Acts on m_outcome of an attempt for these names.
    void Conclude(const QString &account, const QString &user);
    void ShowMessage(const QString &message);
    /// Disables OK for delayMs (enables it for 0 unless a check runs) and says how long under the message.
    void HoldOff(int delayMs);
    void FollowWait();

    std::unique_ptr<Ui::TfrmLogin> ui;
    Steps m_steps;
    TLoginThrottle &m_throttle;
    TLoginOutcome m_outcome;
    QString m_message;        ///< the message line without the wait
    QTimer m_holdTimer;
    bool m_namesFixed = false;
    QString m_fixedAccount;   ///< unlocking: the names whatever the fields say
    QString m_fixedUser;
    std::unique_ptr<PendingCheck> m_pending;   ///< the attempt whose password is being checked
    QFutureWatcher<TLoginProof> m_checkWatcher;
};
