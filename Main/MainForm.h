#pragma once
/// \brief TfrmMain: the shell's one main window, an MDI frame with the server-built menu, the
/// toolbar band, the tab strip over the child windows, the status bar and the timers.
///
/// The window's named event handlers stay here; each concern lives in its own class: the menu model
/// (MenuModel.h), the menu bar (MainMenuBuilder.h), child windows and tabs (ChildWindows.h),
/// the message box and error display (AppMessageBox.h), the localisation (Localizer.h).
/// Create it with TfrmBase::Create<TfrmMain>(environment) so that FormCreate runs after construction.
#include "BaseForm.h"
#include "ChildWindows.h"
#include "GlobalMan.h"
#include "Localizer.h"
#include "MainMenuBuilder.h"
#include "MenuModel.h"
#include "SessionState.h"

#include <QPointer>
#include <exception>
#include <memory>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMenuBar;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;
class TCoolBar;
class SessionServices;
class TPageControl;
class TTabCommands;
class TQuickOpen;
class TTabSession;
class TNewOrderNotice;
class TToolBar;
class TToolBarBuilder;

class TfrmMain : public TfrmBase, public IShellServices, public TSessionState
{
    Q_OBJECT
public:
    /// The window serves the environment's session; the environment outlives it.
    explicit TfrmMain(TGlobalMan &environment, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The shell services: what modules, the environment and the session services reach.
    void OpenMenuById(qint32 menuId) override;
    void ShowToolBarCfg() override;
    TImageList *MainImageList() override { return &ilMain; }
    void ShowError(const QString &message) override;

    // Menu.
    void LoadMenu();
    void BuildMainMenu(const TMenuEntries &entries);
    const TMenuEntries &MenuInfos() const { return FMenuInfos; }
    /// Every item of the current main menu, in menu order.
    const QList<QAction *> &MenuItems() const { return m_menuBuilder->Items(); }

    // Child windows and tabs.
    void MenuItemClick(QAction *item);
    void OpenMenuEntry(const TMyMenuInfo &entry);
    bool ActivateOpenForm(const QString &caption);
    /// Gives the child window shown last a tab.
    void AddChildTab();
    void NavigateLocalPage(QWidget *window, const QString &relativePath);
    const QList<QWidget *> &ChildForms() const { return m_childWindows->ChildForms(); }
    TChildWindows *ChildWindows() const { return m_childWindows.get(); }
    /// Tab keys, most-recently-used order and the tabs' context menu.
    TTabCommands *TabCommands() const { return m_tabCommands; }
    /// Ctrl+K: find a menu entry by caption or pinyin and open it as MenuItemClick does. Made
    /// on first use.
    TQuickOpen *QuickOpen();
    /// The tabs and geometry kept per operator across logins.
    TTabSession &TabSession() const { return *m_tabSession; }

    /// Writes the logout entry, keeps the operator's tabs and closes the session's list connections.
    /// Once per window: a later call (the end of the program after a close) does nothing.
    void Logout();
    /// Logs the operator out as closing does and shows the login again: a login starts the
    /// window afresh for whoever logged in, a cancelled one ends the application.
    void LogOff();
    /// Closes the window as the close command does, but asks nothing: the desktop session ends
    /// or the program was told to stop. Also finishes a close whose question is still open.
    void EndSession();
    /// Shows the window in front, from the notification area or minimised too (a later start
    /// of the program asked for it).
    void BringToFront();
    /// A re-login brought another operator (or account): the old one's tabs are kept, the
    /// window starts afresh for the new one as after a login.
    void OperatorChanged(qint32 oldUserId, const QString &oldUserName);
    /// Idle lock, post-login steps and new-order alert (tests replace their clock, idle source
    /// and sound player here).
    SessionServices &Services() const { return *m_session; }
    /// The new-order notification and the status bar's sound toggle.
    TNewOrderNotice &NewOrderNotice() const { return *m_newOrderNotice; }

    // State (the session's own fields come from TSessionState).
    bool FTrayEnabled = false;     ///< minimising hides the window to the notification area

protected:
    void FormCreate() override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The named handlers of the window's events, timers and components (run through RunHandler).
    void LoadSettings();
    void LoadImageList();
    QString GetTitleSuffix();
    QWidget *GetNavigateForm();
    void FormShow();
    void FormCloseQuery(bool &canClose);
    void FormClose();
    void FormResize();
    void ApplicationEvents1Minimize();
    void ApplicationEvents1Restore();
    void TrayIcon1Click();
    void N1Click();
    void N2Click();
    void ApplicationEvents1Exception(QObject *sender, std::exception_ptr error);

    // Filled by the toolbar, status bar and session work.
    void BuildToolBar();
    void ShowStatusTexts();
    QString GetRightGroupName();
    void StatusBarDblClick();
    void ClearLogFiles(const QString &relativeFolder);
    void tmrLockTimer();
    void tmrChangePasswordTimer();
    void CheckShopList();
    void AutoOpenDownTrade();
    void tmNewTradeWarnTimer();

    // Components, by their names (tests find them by object name).
    QMenuBar *MainMenu = nullptr;
    TCoolBar *CoolBar1 = nullptr;
    TToolBar *ToolBar1 = nullptr;
    TPageControl *cxpgcMain = nullptr;
    QMdiArea *MDIClient = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *StatusPanels[4] = {};
    TImageList ilMain;
    TImageList ImageList3;
    QTimer *tmrLock = nullptr;
    QTimer *tmrChangePassword = nullptr;
    QTimer *tmNewTradeWarn = nullptr;
    QSystemTrayIcon *TrayIcon1 = nullptr;
    QMenu *pmTray = nullptr;
    QAction *N1 = nullptr;
    QAction *N3 = nullptr;
    QAction *N2 = nullptr;
    QAction *actQuickOpen = nullptr;
    QAction *actLogOff = nullptr;
    QAction *actLocalSettings = nullptr;   ///< 本机设置, in the 系统 menu (and the server's 系统设置)
    QAction *actExit = nullptr;
    TLocalizer cxLocalizer;

    void BuildComponents();
    void RestoreFromTray();
    void HideToTray();
    bool TrayUsable() const;
    QString ProgramFolder() const;
    void RestoreTabsOnce();
    void ConcealContents(bool concealed);
    /// The local settings the window applies without a restart: page size, printing, idle lock, tray.
    void ApplyLocalSettings();
    void ShowLocalSettings();
    void AddLocalSettingsToServerMenu();
    /// Opens the list of orders waiting for review as its menu entry would, when the operator has one.
    void OpenWaitingOrders();

    TGlobalMan &m_environment;
    TMenuEntries FMenuInfos;
    std::unique_ptr<TMainMenuBuilder> m_menuBuilder;
    std::unique_ptr<TChildWindows> m_childWindows;
    TTabCommands *m_tabCommands = nullptr;   ///< a child of the window
    TQuickOpen *m_quickOpen = nullptr;       ///< a child of the window
    std::unique_ptr<TTabSession> m_tabSession;
    QString m_tabsRestoredFor;               ///< the operator whose tabs this showing reopened
    std::unique_ptr<TToolBarBuilder> m_toolBarBuilder;
    std::unique_ptr<SessionServices> m_session;
    TNewOrderNotice *m_newOrderNotice = nullptr;   ///< a child of the status bar
    QPointer<QMdiSubWindow> m_lastShownChild;
    bool m_restoringFromTray = false;
    bool m_endingSession = false;   ///< the close asks no question
    bool m_loggedOut = false;
};

