#include "MainForm.h"

#include "AboutDialog.h"
#include "AppMessageBox.h"
#include "ConfigStore.h"
#include "HandlerGuard.h"
#include "LocalSettingsDialog.h"
#include "ModuleMan.h"
#include "PageControl.h"
#include "QuickOpen.h"
#include "Session.h"
#include "ShellApplication.h"
#include "TabCommands.h"
#include "TabSession.h"
#include "ToolBarCfg.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kMainCaption = QStringLiteral("VarnholtOL(进销存)");
constexpr int kLoadFailureNoteMs = 15000;   ///< how long a module's load failure stays in the status bar
const QString kSubAccountSessionKeySql = QStringLiteral(" select CfgValue from g_cfgsys where UserID = 0 ")
    + QStringLiteral("\t\t\t") + QStringLiteral("and CfgKey = 'UseSubAccountSessionKey' and RecFlag = 1");

bool IsExactly(const TConfigStore &config, const QString &key, const char *value)
{
    return config.GetLocalCfg(key) == QLatin1String(value);
}

qint32 IntegerSetting(const TConfigStore &config, const QString &key, qint32 fallback)
{
    bool ok = false;
    const qint32 value = config.GetLocalCfg(key).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

TfrmMain::TfrmMain(TGlobalMan &environment, QWidget *parent) : TfrmBase(parent), m_environment(environment)
{
    BuildComponents();
    // Attached before the create handler, so that modules initialised from it already find us.
    m_environment.GetModuleMan()->SetShell(this);
    if (ShellApplication *app = ShellApplication::Instance())
        app->SetExceptionHandler([this](std::exception_ptr error) { ApplicationEvents1Exception(this, error); });
}

TfrmMain::~TfrmMain()
{
    if (ShellApplication *app = ShellApplication::Instance())
        app->SetExceptionHandler({});
    if (m_environment.GetModuleMan()->Shell() == this)
        m_environment.GetModuleMan()->SetShell(nullptr);
    delete m_newOrderNotice;   // it refers to the session services
    m_newOrderNotice = nullptr;
    // The child windows go before the MDI area, so no activation reaches a half-destroyed list;
    // the tab commands, which refer to them, go first.
    delete m_tabCommands;
    m_tabCommands = nullptr;
    m_childWindows.reset();
}

void TfrmMain::BuildComponents()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kMainCaption);
    resize(872, 701);
    setWindowState(Qt::WindowMaximized);

    MainMenu = menuBar();
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    MainMenu->setNativeMenuBar(false);

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    auto *layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    CoolBar1 = new TCoolBar(client);
    ToolBar1 = CoolBar1->ToolBar();
    CoolBar1->hide();   // until a build finds entries in the layout file
    layout->addWidget(CoolBar1);

    cxpgcMain = new TPageControl(client);
    cxpgcMain->setObjectName(QStringLiteral("cxpgcMain"));
    cxpgcMain->hide();
    layout->addWidget(cxpgcMain);

    MDIClient = new QMdiArea(client);
    MDIClient->setObjectName(QStringLiteral("MDIClient"));
    MDIClient->setViewMode(QMdiArea::SubWindowView);
    MDIClient->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MDIClient->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(MDIClient, 1);
    setCentralWidget(client);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    for (int i = 0; i < 4; ++i) {
        StatusPanels[i] = new QLabel(StatusBar);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // Their widths when there is room; a narrow window shrinks them in proportion rather than
        // growing itself.
        StatusPanels[i]->setMaximumWidth(kStatusPanelWidths[size_t(i)]);
        StatusPanels[i]->setMinimumWidth(1);
        StatusPanels[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        StatusBar->addWidget(StatusPanels[i], kStatusPanelWidths[size_t(i)]);
    }
    setStatusBar(StatusBar);

    ImageList3.LoadStrip(ProgramFolder() + QStringLiteral("/Images/ToolBar.png"));
    // The add button and a double-click on the bar open the dialog once their event is done.
    m_toolBarBuilder = std::make_unique<TToolBarBuilder>(
        *MainMenu, *CoolBar1, ImageList3, ToolBarCfgFilePathIn(m_environment.ProgramFolder(), m_environment.DataFolder()),
        [this] { RunHandler([this] { ShowToolBarCfg(); }); });

    tmrLock = new QTimer(this);
    tmrLock->setObjectName(QStringLiteral("tmrLock"));
    connect(tmrLock, &QTimer::timeout, this, [this] { RunHandler([this] { tmrLockTimer(); }); });
    tmrChangePassword = new QTimer(this);
    tmrChangePassword->setObjectName(QStringLiteral("tmrChangePassword"));
    tmrChangePassword->setInterval(500);
    connect(tmrChangePassword, &QTimer::timeout, this, [this] { RunHandler([this] { tmrChangePasswordTimer(); }); });
    tmNewTradeWarn = new QTimer(this);
    tmNewTradeWarn->setObjectName(QStringLiteral("tmNewTradeWarn"));
    tmNewTradeWarn->setInterval(1000);
    connect(tmNewTradeWarn, &QTimer::timeout, this, [this] { RunHandler([this] { tmNewTradeWarnTimer(); }); });

    pmTray = new QMenu(this);
    pmTray->setObjectName(QStringLiteral("pmTray"));
    N1 = pmTray->addAction(QStringLiteral("显示主界面"));
    N1->setObjectName(QStringLiteral("N1"));
    N3 = pmTray->addSeparator();
    N3->setObjectName(QStringLiteral("N3"));
    actLogOff = new QAction(QStringLiteral("注销"), this);
    actLogOff->setObjectName(QStringLiteral("actLogOff"));
    pmTray->addAction(actLogOff);
    N2 = pmTray->addAction(QStringLiteral("退出系统"));
    N2->setObjectName(QStringLiteral("N2"));
    connect(N1, &QAction::triggered, this, [this] { RunHandler([this] { N1Click(); }); });
    connect(N2, &QAction::triggered, this, [this] { RunHandler([this] { N2Click(); }); });
    // Queued: the login shown meanwhile must not run inside the menu's own trigger.
    connect(actLogOff, &QAction::triggered, this, [this] { RunHandler([this] { LogOff(); }); }, Qt::QueuedConnection);
    actExit = new QAction(QStringLiteral("退出"), this);
    actExit->setObjectName(QStringLiteral("actExit"));
    connect(actExit, &QAction::triggered, this, [this] { RunHandler([this] { N2Click(); }); });
    // The server's menu is rebuilt at every login; the shell's own entries sit in the bar's corner.
    auto *systemButton = new QToolButton(MainMenu);
    systemButton->setObjectName(QStringLiteral("btnSystemMenu"));
    systemButton->setText(QStringLiteral("系统"));
    systemButton->setPopupMode(QToolButton::InstantPopup);
    systemButton->setAutoRaise(true);
    auto *systemMenu = new QMenu(systemButton);
    systemMenu->setObjectName(QStringLiteral("pmSystem"));
    actLocalSettings = new QAction(QStringLiteral("本机设置"), this);
    actLocalSettings->setObjectName(QStringLiteral("actLocalSettings"));
    connect(actLocalSettings, &QAction::triggered, this, [this] { RunHandler([this] { ShowLocalSettings(); }); });
    systemMenu->addAction(actLocalSettings);
    systemMenu->addAction(actLogOff);
    systemMenu->addAction(actExit);
    systemButton->setMenu(systemMenu);
    MainMenu->setCornerWidget(systemButton, Qt::TopRightCorner);
    AddHelpMenu(*MainMenu, [this] { return ReadAboutFacts(m_environment.GetDataModule(), m_environment.Session()); }, this);
    TrayIcon1 = new QSystemTrayIcon(this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setIcon(ShellApplication::ProgramIcon());
    TrayIcon1->setToolTip(kMainCaption);
    TrayIcon1->setContextMenu(pmTray);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            RunHandler([this] { TrayIcon1Click(); });
    });

    m_menuBuilder = std::make_unique<TMainMenuBuilder>(
        MainMenu, [this](QAction *item) { RunHandler([this, item] { MenuItemClick(item); }); });
    m_childWindows = std::make_unique<TChildWindows>(MDIClient, cxpgcMain);
    m_tabCommands = new TTabCommands(this, *m_childWindows, cxpgcMain->TabBar(),
                                     [this](const TOpenTab &tab) { return m_tabSession->Reopen(tab); });
    m_tabSession = std::make_unique<TTabSession>(
        *this, *m_childWindows, m_environment.Config(), [this]() -> const TMenuEntries & { return FMenuInfos; },
        [this](const TMyMenuInfo &entry) {
            if (!ActivateOpenForm(entry.MenuCaption))
                OpenMenuEntry(entry);
        });
    actQuickOpen = new QAction(QStringLiteral("快速打开"), this);
    actQuickOpen->setObjectName(QStringLiteral("actQuickOpen"));
    actQuickOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    addAction(actQuickOpen);
    connect(actQuickOpen, &QAction::triggered, this, [this] { QuickOpen()->Popup(); });

    m_session = std::make_unique<SessionServices>(m_environment, *this, *this, *tmNewTradeWarn,
        SessionWindowActions{[this] { Logout(); },
                             [this] {
                                 if (!ChildForms().isEmpty())
                                     m_childWindows->SelectTab(0);
                             },
                             [this](qint32 oldUserId, const QString &oldUserName) {
                                 OperatorChanged(oldUserId, oldUserName);
                             },
                             [this](bool concealed) { ConcealContents(concealed); }});
    new DoubleClickWatcher(StatusBar, [this] { RunHandler([this] { StatusBarDblClick(); }); });
    m_newOrderNotice = new TNewOrderNotice(*StatusBar, *TrayIcon1, *m_session, *layout,
                                           [this] { RunHandler([this] { OpenWaitingOrders(); }); });
}

TQuickOpen *TfrmMain::QuickOpen()
{
    // Made at the first Ctrl+K: the first frame does not need it.
    if (!m_quickOpen)
        m_quickOpen = new TQuickOpen(
            *MainMenu, [this](QAction *item) { RunHandler([this, item] { MenuItemClick(item); }); }, this);
    return m_quickOpen;
}

QString TfrmMain::ProgramFolder() const
{
    return m_environment.ProgramFolder();
}

// ---- Lifecycle --------------------------------------------------------------------------

void TfrmMain::FormCreate()
{
    RunHandler([this] {
        LoadSettings();
        const QString sysTitle = m_environment.Config().GetSysCfg(QStringLiteral("sysTitle"));
        if (!sysTitle.isEmpty())
            setWindowTitle(sysTitle);
        setWindowTitle(windowTitle() + u'(' + GetTitleSuffix() + u')');
        LoadImageList();
        cxLocalizer.Activate(ProgramFolder() + QStringLiteral("/Local.ini"), 2052, QStringLiteral("中文(简体，中国)"));
    });
}

void TfrmMain::LoadSettings()
{
    ApplyLocalSettings();
    TGlobalConst &session = m_environment.Session();
    session.UseSubAccountSessionKey = false;
    // A setting read: without a data module the default (off) stands, silently.
    if (IDataModuleIntf *dataModule = m_environment.GetDataModule()) {
        const auto request = std::make_unique<TOpenSQLRequest>(kSubAccountSessionKeySql);
        dataModule->OpenRequest(request.get());
        if (request->FDataSet && !request->FDataSet->IsEmpty())
            session.UseSubAccountSessionKey =
                request->FDataSet->FieldAsString(QStringLiteral("CfgValue")) == QLatin1String("1");
    }
    tmNewTradeWarn->start();
}

void TfrmMain::ApplyLocalSettings()
{
    const TConfigStore &config = m_environment.Config();
    TGlobalConst &session = m_environment.Session();
    session.LocalPageSize = IntegerSetting(config, QStringLiteral("LocalPageSize"), 30);
    session.DefaultPrinter = IsExactly(config, QStringLiteral("DefaultPrinter"), "1");
    session.PrintPreview = !IsExactly(config, QStringLiteral("PrintPreview"), "0");
    // Off, the lock timer may go on ticking: a tick without a limit does nothing.
    FLockSeconds = 0;
    if (IsExactly(config, QStringLiteral("bAutoLock"), "1")) {
        FLockSeconds = IntegerSetting(config, QStringLiteral("AutoLockTimer"), 0) * 60;
        if (FLockSeconds > 0) {
            tmrLock->setInterval(10000);
            tmrLock->start();
        }
    }
    FTrayEnabled = IsExactly(config, QStringLiteral("bTrayIcon"), "1");
    TrayIcon1->setVisible(FTrayEnabled && TrayUsable());
}

void TfrmMain::ShowLocalSettings()
{
    TfrmLocalSettings dialog(m_environment.Config(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    ApplyLocalSettings();
    // The alert reads its settings at each tick: the next one comes at once.
    tmNewTradeWarn->start(1000);
    m_session->ResetSoundMuted();
    m_newOrderNotice->Refresh();
}

void TfrmMain::OpenWaitingOrders()
{
    if (FHiddenInTray || isMinimized())
        BringToFront();
    // As a menu click: only an entry the operator's rights put into the menu opens.
    for (const qint32 menuId : kWaitingOrdersMenuIds) {
        for (const TMyMenuInfo &entry : std::as_const(FMenuInfos)) {
            if (entry.MenuID == menuId) {
                OpenMenuById(menuId);
                return;
            }
        }
    }
    StatusBar->showMessage(QStringLiteral("没有查看待审核订单的权限"), kLoadFailureNoteMs);
}

void TfrmMain::LoadImageList()
{
    const QString path = ProgramFolder() + QStringLiteral("/ImgRes.dat");
    if (QFile::exists(path))
        ilMain.LoadStrip(path);
}

QString TfrmMain::GetTitleSuffix()
{
    auto *service = m_environment.GetModuleMan()->GetModuleIntfAs<IServiceModuleIntf>(QStringLiteral("Service.dll"));
    return service ? service->GetTitleText() : QString();
}

QWidget *TfrmMain::GetNavigateForm()
{
    ILoginModuleIntf *login = m_environment.LoginModule();
    if (!login)
        return nullptr;
    QWidget *form = login->CreateNavigateForm();
    if (form)
        m_lastShownChild = m_childWindows->ShowChildForm(form, kNavigateCaption);
    return form;
}

void TfrmMain::showEvent(QShowEvent *event)
{
    TfrmBase::showEvent(event);
    // A restore from the tray or from minimised is not a new showing of the form.
    if (!event->spontaneous() && !m_restoringFromTray) {
        RunHandler([this] { FormShow(); });
        // Qt delivers a window's first size before its show event, when the menu the toolbar
        // binds to is not built yet; the toolbar is built here for that first size instead.
        RunHandler([this] { FormResize(); });
    }
}

void TfrmMain::FormShow()
{
    m_childWindows->CloseAll();
    cxpgcMain->hide();
    LoadMenu();
    if (GetNavigateForm())
        AddChildTab();
    RestoreTabsOnce();
    ShowStatusTexts();
    m_environment.Session().ResetOnShow = false;
    tmrChangePassword->start();
}

void TfrmMain::RestoreTabsOnce()
{
    // Once per login: showing the window again for the same operator starts with no tabs.
    const TGlobalConst &session = m_environment.Session();
    const QString key = TabStateKey(session.UserID, session.UserName);
    if (key == m_tabsRestoredFor)
        return;
    m_tabsRestoredFor = key;
    m_tabSession->Restore(session.UserID, session.UserName);
}

void TfrmMain::OperatorChanged(qint32 oldUserId, const QString &oldUserName)
{
    m_tabSession->Save(oldUserId, oldUserName);
    FormShow();
}

void TfrmMain::ConcealContents(bool concealed)
{
    centralWidget()->setVisible(!concealed);
}

void TfrmMain::LogOff()
{
    Logout();
    // Nothing of the operator before stays open behind the login, and no timer of the session
    // (the lock above all) fires while nobody is logged in.
    m_childWindows->CloseAll();
    cxpgcMain->hide();
    tmNewTradeWarn->stop();
    tmrChangePassword->stop();
    const bool wasLocking = FLocking;
    FLocking = true;
    hide();
    bool loggedIn = false;
    try {
        loggedIn = m_environment.DoLogin(QString(), true, QString());
    } catch (...) {
        // Nobody is logged in: the error is shown and the application ends as after a cancel.
        ShowError(ExceptionMessage(std::current_exception()));
    }
    FLocking = wasLocking;
    if (!loggedIn) {
        // As the close command, without its question; the logout is written already.
        EndSession();
        QCoreApplication::exit(0);
        return;
    }
    // A fresh session: the next showing rebuilds menu, tabs and status for who logged in.
    m_loggedOut = false;
    m_tabsRestoredFor.clear();
    FHiddenInTray = false;
    m_session->ResetSoundMuted();
    m_newOrderNotice->Refresh();
    tmNewTradeWarn->start();
    show();
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    bool canClose = true;
    RunHandler([&] { FormCloseQuery(canClose); });
    if (!canClose) {
        event->ignore();
        return;
    }
    RunHandler([this] { FormClose(); });
    event->accept();
}

void TfrmMain::FormCloseQuery(bool &canClose)
{
    if (m_endingSession)
        return;
    // The session may end while the question is open: then the answer no longer counts.
    if (AppMessageBox(QStringLiteral("请确认"), QStringLiteral("确定退出系统吗？"), MB_OKCANCEL) == IDCANCEL
        && !m_endingSession)
        canClose = false;
}

void TfrmMain::EndSession()
{
    m_endingSession = true;
    // While the close question is open, close() does nothing; that close goes on once the
    // question is gone, and the logout is done here meanwhile.
    close();
    RunHandler([this] { Logout(); });
}

void TfrmMain::FormClose()
{
    Logout();
}

void TfrmMain::resizeEvent(QResizeEvent *event)
{
    TfrmBase::resizeEvent(event);
    // A window not shown yet gets its toolbar from the show handler, for its size then; one
    // hidden in the notification area is restored without a new showing, so it builds now.
    if (isVisible() || FHiddenInTray)
        RunHandler([this] { FormResize(); });
}

void TfrmMain::FormResize()
{
    BuildToolBar();
}

// ---- Minimise to the notification area ---------------------------------------------------

bool TfrmMain::TrayUsable() const
{
    // Without a notification area a hidden window could not be brought back.
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TfrmMain::changeEvent(QEvent *event)
{
    TfrmBase::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto *change = static_cast<QWindowStateChangeEvent *>(event);
    const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
    if (isMinimized() && !wasMinimized) {
        // Hidden after the state change has been handled, not inside it.
        QTimer::singleShot(0, this, [this] { RunHandler([this] { ApplicationEvents1Minimize(); }); });
    } else if (!isMinimized() && wasMinimized) {
        RunHandler([this] { ApplicationEvents1Restore(); });
    }
}

void TfrmMain::ApplicationEvents1Minimize()
{
    if (FTrayEnabled && TrayUsable() && isMinimized())
        HideToTray();
}

void TfrmMain::HideToTray()
{
    hide();
    FHiddenInTray = true;
}

void TfrmMain::RestoreFromTray()
{
    m_restoringFromTray = true;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    show();
    raise();
    activateWindow();
    m_restoringFromTray = false;
    FHiddenInTray = false;
}

void TfrmMain::TrayIcon1Click()
{
    if (FHiddenInTray) {
        RestoreFromTray();
        ApplicationEvents1Restore();
    } else {
        HideToTray();
    }
}

void TfrmMain::BringToFront()
{
    RunHandler([this] {
        if (FHiddenInTray) {
            N1Click();
            return;
        }
        // Leaving the minimised state runs the restore handler (changeEvent).
        if (isMinimized())
            setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
        activateWindow();
    });
}

void TfrmMain::N1Click()
{
    RestoreFromTray();
    ApplicationEvents1Restore();
}

void TfrmMain::N2Click()
{
    if (FHiddenInTray)
        RestoreFromTray();   // the close question needs a window to stand over
    close();
}

void TfrmMain::ApplicationEvents1Restore()
{
    m_session->Lock().OnRestore();
}

// ---- Menu -------------------------------------------------------------------------------

void TfrmMain::LoadMenu()
{
    // Without a data module the menu stays as it is: a missing outside library makes its step
    // do nothing, and the operator already met the error at login.
    IDataModuleIntf *dataModule = m_environment.GetDataModule();
    if (!dataModule)
        return;
    const TGlobalConst &session = m_environment.Session();
    BuildMainMenu(LoadMenuEntries(*dataModule, session.UserID, session.GroupID));
}

void TfrmMain::BuildMainMenu(const TMenuEntries &entries)
{
    // Also when the build stops at a faulty entry.
    const auto placeLocalSettings = qScopeGuard([this] { AddLocalSettingsToServerMenu(); });
    m_menuBuilder->Build(entries, FMenuInfos);
}

void TfrmMain::AddLocalSettingsToServerMenu()
{
    // 本机设置 stays in the shell's 系统 menu for every operator, and joins the server's
    // 系统设置 where the operator has it.
    for (QAction *item : MainMenu->actions()) {
        if (item->menu() && MenuItemCaption(item) == QStringLiteral("系统设置")) {
            item->menu()->addSeparator();
            item->menu()->addAction(actLocalSettings);
            return;
        }
    }
}

// ---- Child windows and tabs ---------------------------------------------------------------

void TfrmMain::MenuItemClick(QAction *item)
{
    const int tag = MenuItemTag(item);
    if (tag < 1 || tag > FMenuInfos.size())
        return;
    if (ActivateOpenForm(MenuItemCaption(item)))
        return;
    OpenMenuEntry(FMenuInfos.at(tag - 1));
}

void TfrmMain::OpenMenuById(qint32 menuId)
{
    if (menuId == 0) {
        if (ChildForms().isEmpty())
            return;
        m_childWindows->SelectTab(0);
        NavigateLocalPage(ChildForms().first(), QStringLiteral("Navi/xiaoshou.html"));
        return;
    }
    for (const TMyMenuInfo &entry : std::as_const(FMenuInfos)) {
        if (entry.MenuID == menuId) {
            if (!ActivateOpenForm(entry.MenuCaption))
                OpenMenuEntry(entry);
            return;
        }
    }
}

void TfrmMain::OpenMenuEntry(const TMyMenuInfo &entry)
{
    // Copied: the entry may belong to FMenuInfos, which a module's own call-back can rebuild.
    const TMyMenuInfo info = entry;
    TModuleMan *modules = m_environment.GetModuleMan();
    QWidget *form = modules->MenuForm(info.DLLName, info.MenuID);
    if (!form) {
        // A library that cannot be loaded is named with the loader's reason; the operator keeps
        // working, so a note rather than a dialog.
        const QString why = modules->LastLoadError();
        if (!why.isEmpty())
            StatusBar->showMessage(QStringLiteral("无法打开“%1”：模块 %2 加载失败（%3）").arg(info.MenuCaption, info.DLLName, why),
                                   kLoadFailureNoteMs);
        return;
    }
    if (info.ShowType != 0) {
        m_childWindows->ShowModalForm(form, this);
        return;
    }
    SetFormMenuId(form, info.MenuID);
    m_lastShownChild = m_childWindows->ShowChildForm(form, info.MenuCaption);
    AddChildTab();
}

bool TfrmMain::ActivateOpenForm(const QString &caption)
{
    return m_childWindows->ActivateOpenForm(caption);
}

void TfrmMain::AddChildTab()
{
    m_childWindows->AddChildTab(m_lastShownChild);
}

void TfrmMain::NavigateLocalPage(QWidget *window, const QString &relativePath)
{
    if (!window)
        return;
    QString relative = relativePath;
    const QString fullPath = m_environment.Session().AppPath + relative.replace(u'\\', u'/');
    if (!QFile::exists(fullPath))
        return;
    if (auto *view = dynamic_cast<INavigateView *>(window))
        view->NavigateUrl(QUrl::fromLocalFile(fullPath));
}

// ---- Errors -------------------------------------------------------------------------------

void TfrmMain::ApplicationEvents1Exception(QObject *, std::exception_ptr error)
{
    ShowError(ExceptionMessage(error));
}

void TfrmMain::ShowError(const QString &message)
{
    ShowApplicationError(message);
}

// ---- Left to the toolbar, status bar and session work ----------------------------------------

void TfrmMain::ShowToolBarCfg()
{
    ::ShowToolBarCfg(m_environment, this, &ImageList3, [this] { BuildToolBar(); });
}

void TfrmMain::BuildToolBar()
{
    // The band spans the client area, as the tab strip under it does.
    if (m_toolBarBuilder)
        m_toolBarBuilder->BuildToolBar(centralWidget()->width());
}

// ---- Status bar and session (the work itself lives in Session/) ----------------------------

void TfrmMain::ShowStatusTexts()
{
    const StatusTexts texts = ComposeStatusTexts(m_environment);
    StatusPanels[0]->setText(texts.UserPanel);
    StatusPanels[2]->setText(texts.MessagePanel);
    StatusPanels[3]->setText(texts.HotlinePanel);
}

QString TfrmMain::GetRightGroupName()
{
    return ::GetRightGroupName(m_environment);
}

void TfrmMain::StatusBarDblClick()
{
    CallShopListAction(m_environment.LoginModule(), 0);
}

void TfrmMain::Logout()
{
    if (m_loggedOut)
        return;
    m_loggedOut = true;
    const TGlobalConst &session = m_environment.Session();
    m_tabSession->Save(session.UserID, session.UserName);
    WriteLogoutEntry(m_environment.GetDataModule());
    CloseListConnections(m_environment.GetDataModule());
    ClearLogFiles(QStringLiteral("Log"));
}

void TfrmMain::ClearLogFiles(const QString &relativeFolder)
{
    ::ClearLogFiles(m_environment.DataFolder(), relativeFolder);
}

void TfrmMain::tmrLockTimer()
{
    m_session->Lock().OnLockTimer();
}

void TfrmMain::tmrChangePasswordTimer()
{
    m_session->PostLogin().OnTimer(*tmrChangePassword);   // fires once after each showing
}

void TfrmMain::CheckShopList()
{
    m_session->PostLogin().CheckShopList();
}

void TfrmMain::AutoOpenDownTrade()
{
    m_session->PostLogin().AutoOpenDownTrade();
}

void TfrmMain::tmNewTradeWarnTimer()
{
    m_session->Alert().OnTimer();
}
