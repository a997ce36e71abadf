/*
 * Runs the work due after login in a fixed order: the login module's first call, the shop check,
 * its second call, then the optional order download. The steps share no state of their own, and an
 * exception in one skips those after it.
 */
#include "PostLoginSteps.h"

#include "ConfigStore.h"
#include "SessionData.h"

#include <QTimer>

QString ShopListSql(qint32 userId)
{
    return QStringLiteral("select * from G_CfgShopList where UserID = ") + QString::number(userId)
        + QStringLiteral(" and RecFlag = 1");
}

bool HasDownTradeRight(const QStringList &rights)
{
    return rights.contains(QStringLiteral("40020"));
}

void CallShopListAction(ILoginModuleIntf *loginModule, qint32 action)
{
    if (loginModule)
        loginModule->ShopListAction(action);
}

PostLoginSteps::PostLoginSteps(TGlobalMan &environment, IPostLoginHost &host)
    : m_environment(environment), m_host(host)
{
}

void PostLoginSteps::OnTimer(QTimer &timer)
{
    // Stopped before the steps run, so neither an exception nor a slow step lets the timer fire
    // again.
    timer.stop();
    Run();
}

void PostLoginSteps::Run()
{
    if (ILoginModuleIntf *login = m_environment.LoginModule())
        login->PostLoginFirst();
    CheckShopList();
    if (ILoginModuleIntf *login = m_environment.LoginModule())
        login->PostLoginSecond();
    AutoOpenDownTrade();
}

void PostLoginSteps::CheckShopList()
{
    const auto request = OpenSQL(m_environment.RequireDataModule(), ShopListSql(m_environment.Session().UserID));
    if (!HasRows(*request))
        CallShopListAction(m_environment.LoginModule(), 0);
}

void PostLoginSteps::AutoOpenDownTrade()
{
    if (m_environment.Config().GetLocalCfg(QStringLiteral("bAutoDownTrade")) != QLatin1String("1"))
        return;
    if (!HasDownTradeRight(m_environment.Session().UserRights))
        return;
    // The navigation tab is activated last, so it ends up in front of the window just opened.
    m_host.OpenMenuById(kDownTradeMenuId);
    m_host.ActivateNavigationTab();
}
