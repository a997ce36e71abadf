#pragma once
/// \brief The login dialog: account, operator and password, checked by the given checker.
/// Wrong attempts in a row make the next one wait (the OK button stays disabled meanwhile).
#include <QDialog>
#include <functional>
#include <memory>

#include "LoginCheck.h"

namespace Ui {
class TfrmLogin;
}

class TfrmLogin : public QDialog
{
    Q_OBJECT
public:
    using Checker = std::function<TLoginOutcome(const QString &accountName, const QString &userName, const QString &password)>;

    /// failures: the count of wrong attempts in a row, kept by the caller across dialogs.
    TfrmLogin(Checker checker, int &failures, QWidget *parent = nullptr);
    ~TfrmLogin() override;

    void SetNames(const QString &accountName, const QString &userName);
    /// Unlocking: the names are fixed, only the password is asked.
    void FixNames();
    const TLoginOutcome &Outcome() const { return m_outcome; }
    QString AccountName() const;

    void accept() override;

private:
    void HoldOff(int delayMs);

    std::unique_ptr<Ui::TfrmLogin> ui;
    Checker m_checker;
    int &m_failures;
    TLoginOutcome m_outcome;
};
