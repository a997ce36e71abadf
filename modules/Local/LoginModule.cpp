#include "LoginModule.h"

#include "LastLogin.h"
#include "LoginDialog.h"
#include "ModuleCommon.h"
#include "NavigateForm.h"
#include "PageLoader.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

bool TLoginModule::Login(const QString &userName, bool startup, const QString &text)
{
    TGlobalConst *session = ModuleEnv().GlobalConst;
    if (!session)
        return false;

    TfrmLogin::Steps steps;
    if (startup) {
        steps.lookup = &LookupByAccount;
    } else {
        // Unlocking: the same operator in the same account, whatever the fields say.
        const qint32 userID = session->UserID;
        const QString fixedAccount = m_accountName;
        const QString fixedName = userName;
        steps.lookup = [userID, fixedAccount, fixedName](const QString &, const QString &) {
            return LookupInAccount(userID, fixedAccount, fixedName);
        };
    }
    // Every attempt leaves a row in the server's login log. A login whose row cannot be written
    // fails with the reason: a server that saves nothing must not look as if it worked.
    const QString detail = startup ? QStringLiteral("登录") : QStringLiteral("解锁");
    // A server that checks logins keeps its own record of refused ones; before a login there is
    // no connection of ours to write with.
    steps.complete = [detail, startup](const TLoginLookup &lookup, const TLoginProof &proof) {
        const auto writeLog = [&detail](const TLoginOutcome &accepted) {
            try {
                WriteLoginLog(accepted.userID, accepted.userName, detail);
            } catch (...) {
                throw ShellException(QStringLiteral("登录日志无法写入服务器，登录未完成。\n")
                                     + ExceptionMessage(std::current_exception()));
            }
        };
        const TLoginOutcome outcome = CompleteLogin(lookup, proof, writeLog);
        // A server that checks logins keeps its own record of refused ones; before a login there
        // is no connection of ours to write with.
        const bool connected = !startup || !lookup.server;
        if (outcome.result == TLoginOutcome::Result::Refused && connected) {
            try {
                WriteLoginLog(outcome.userID, lookup.userName, detail + QStringLiteral("失败"));
            } catch (...) {
                // The refusal stands; the operator is told about the password, not the log.
            }
        }
        // A hash made with older parameters is replaced now that the password is known good.
        if (outcome.result == TLoginOutcome::Result::Accepted && !proof.password.newHash.isEmpty()) {
            try {
                StoreRehashedPassword(lookup, proof.password.newHash);
            } catch (...) {
                // The old hash keeps working; the next login tries again.
            }
        }
        return outcome;
    };
    m_throttle.SetDatabase(session->ConfigDB);
    TfrmLogin dialog(std::move(steps), m_throttle);
    if (startup) {
        const TLastLogin last = ReadLastLogin(session->ConfigDB);
        const QString given = UserNameFromStartupText(text);
        dialog.SetNames(last.accountName, given.isEmpty() ? last.userName : given);
    } else {
        dialog.SetNames(m_accountName, userName);
        dialog.FixNames();
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;

    const TLoginOutcome &outcome = dialog.Outcome();
    session->UserID = outcome.userID;
    session->UserName = outcome.userName;
    session->GroupID = outcome.groupID;
    session->UserRights = outcome.rights;
    if (startup) {
        m_accountName = dialog.AccountName();
        WriteLastLogin(session->ConfigDB, {m_accountName, outcome.userName});
    }
    // The session's connections for lists log in while the main window is being built.
    if (IDataModuleIntf *dataModule = ModuleEnv().DataModule)
        PrepareListConnections(*dataModule);
    return true;
}

void TLoginModule::WriteLoginLog(qint32 userID, const QString &userName, const QString &detail)
{
    IDataModuleIntf *dataModule = ModuleEnv().DataModule;
    if (!dataModule)
        return;
    TReqSysLoginLog_Edit request;
    request.UserID = userID;
    request.Operator = userName;
    request.LogDetail = detail;
    dataModule->ExecRequest(&request);
}

QWidget *TLoginModule::CreateNavigateForm()
{
    return new TfrmNavigate;
}

void TLoginModule::PostLoginFirst()
{
    const TGlobalConst *session = ModuleEnv().GlobalConst;
    if (!session || session->UserName.isEmpty())
        return;
    bool mustChange = false;
    try {
        auto rows = OpenParamQuery(QStringLiteral("select MustChangePwd from G_SysUser where UserID = ? and UserName = ? and RecFlag = 1"),
                                   {session->UserID, session->UserName});
        mustChange = !rows->IsEmpty() && rows->FieldAsInteger(QStringLiteral("MustChangePwd")) == 1;
    } catch (...) {
        return;   // asked again at the next login
    }
    if (!mustChange)
        return;
    TChangePasswordDialog dialog(session->UserID, session->UserName, true);
    dialog.exec();
}

QString TLoginModule::LoginNotice(qint32 userID)
{
    // An account's own notice wins over the company-wide one (UserID 0).
    auto rows = OpenParamQuery(QStringLiteral("select CfgValue from G_CfgSys where CfgKey = ? and RecFlag = 1 "
                                              "and (UserID = 0 or UserID = ?) order by UserID desc"),
                               {QStringLiteral("LoginNotice"), userID});
    return rows->IsEmpty() ? QString() : rows->FieldAsString(QStringLiteral("CfgValue")).trimmed();
}

void TLoginModule::PostLoginSecond()
{
    QString notice;
    try {
        notice = LoginNotice(SessionUserID());
    } catch (...) {
        return;   // no notice is better than an error box right after login
    }
    if (notice.isEmpty())
        return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("系统公告"), notice, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("dlgLoginNotice"));
    box.exec();
}

void TLoginModule::ShopListAction(qint32)
{
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("dlgShopList"));
    dialog.setWindowTitle(QStringLiteral("店铺管理"));
    dialog.resize(560, 360);
    auto *list = new TShopListWidget(&dialog);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("没有启用的店铺时订单无法下载，请新增店铺或启用一个店铺。"), &dialog));
    layout->addWidget(list, 1);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    list->Reload();
    dialog.exec();
}
