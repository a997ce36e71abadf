#pragma once
/// \brief The steps run once, half a second after the main window is shown: the login
/// module's post-login work, the shop check and the optional opening of the order download.
#include <QString>

class ILoginModuleIntf;
class QTimer;
class TGlobalMan;

/// What the steps need of the main window.
class IPostLoginHost
{
public:
    /// Opens a menu entry as a menu choice would (or brings its window forward).
    virtual void OpenMenuById(qint32 menuId) = 0;
    /// Makes the first tab (the navigation window) the active one.
    virtual void ActivateNavigationTab() = 0;

protected:
    ~IPostLoginHost() = default;
};

/// "select * from G_CfgShopList where UserID = <userId> and RecFlag = 1"
QString ShopListSql(qint32 userId);

/// True when rights holds "40020" as a whole entry.
bool HasDownTradeRight(const QStringList &rights);

/// Calls the login module's ShopListAction(action); nothing when the module is missing (null).
void CallShopListAction(ILoginModuleIntf *loginModule, qint32 action);

class PostLoginSteps
{
public:
    /// The session, settings, data module and login module are the environment's.
    PostLoginSteps(TGlobalMan &environment, IPostLoginHost &host);

    /// The timer's one tick: stops the timer for good, then runs the steps. An error of the
    /// data module escapes and ends the steps; they are not retried.
    void OnTimer(QTimer &timer);
    void Run();

    /// Hands over to the login module's shop list when the account has no live shop.
    void CheckShopList();
    /// Opens the order download when "bAutoDownTrade" is "1" and the user has the right.
    void AutoOpenDownTrade();

    static constexpr qint32 kDownTradeMenuId = 4002;

private:
    TGlobalMan &m_environment;
    IPostLoginHost &m_host;
};
