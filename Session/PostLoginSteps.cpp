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

void CallShopListAction(qint32 action)
{
    if (ILoginModuleIntf *login = LoginModule())
        login->ShopListAction(action);
}

PostLoginSteps::PostLoginSteps(IPostLoginHost &host)
    : m_host(host)
{
}

void PostLoginSteps::OnTimer(QTimer &timer)
{
    timer.stop();
    Run();
}

void PostLoginSteps::Run()
{
    if (ILoginModuleIntf *login = LoginModule())
        login->PostLoginFirst();
    CheckShopList();
    if (ILoginModuleIntf *login = LoginModule())
        login->PostLoginSecond();
    AutoOpenDownTrade();
}

void PostLoginSteps::CheckShopList()
{
    const auto request = OpenSQL(RequireDataModule(), ShopListSql(SessionRecord().UserID));
    if (!HasRows(*request))
        CallShopListAction(0);
}

void PostLoginSteps::AutoOpenDownTrade()
{
    if (GetLocalCfg(QStringLiteral("bAutoDownTrade")) != QLatin1String("1"))
        return;
    if (!HasDownTradeRight(SessionRecord().UserRights))
        return;
    m_host.OpenMenuById(kDownTradeMenuId);
    m_host.ActivateNavigationTab();
}
