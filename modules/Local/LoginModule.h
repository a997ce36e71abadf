#pragma once
/// \brief The login module's interface: login and unlock, navigation window, post-login steps,
/// shop list.
#include "LoginThrottle.h"
#include "ModuleIntf.h"

#include <QString>

class TLoginModule : public ILoginModuleIntf
{
public:
    TLoginModule() = default;
    ~TLoginModule() override = default;

    bool Login(const QString &userName, bool startup, const QString &text) override;
    QWidget *CreateNavigateForm() override;
    void PostLoginFirst() override;
    void PostLoginSecond() override;
    void ShopListAction(qint32 action) override;

    /// The notice the server shows after login ("" when there is none).
    static QString LoginNotice(qint32 userID);

private:
    static void WriteLoginLog(qint32 userID, const QString &userName, const QString &detail);

    TLoginThrottle m_throttle;  ///< wrong attempts in a row, across the start-up and unlock dialogs and runs
    QString m_accountName;      ///< the account of the session, for the unlock dialog
};
