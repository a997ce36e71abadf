/*
 * Runs the shell's main window through Qt Test, with modules loaded from libraries in a temporary
 * setup built by MainWindowFixture. Except for the message box test, a test prepares files and
 * database rows first, then starts the form, because the settings, caption, images and menu are
 * read while the form is created or shown. It then triggers menu entries by caption and checks
 * three views of the result against each other: the list of child forms, the tab strip and the
 * call logs. Prompts are answered and recorded by the fixture, so no test waits for a person.
 */
#include "ErrorMsg.h"
#include "WindowPart.h"
#include "Main.h"
#include "MainWindowFixture.h"
#include "MenuItem.h"
#include "ModuleMan.h"
#include "ShellApplication.h"

#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>

namespace {

// Logs read back from the fixture's folder. An entry is an operation, a tab and its arguments,
// such as QueryMenuForm, tab, 1001. The tests count these entries to see what happened inside the
// libraries, which the form itself does not reveal.
const QString kModuleLog = QStringLiteral("module-calls.txt");
const QString kLoginLog = QStringLiteral("login-calls.txt");
const QString kDataLog = QStringLiteral("datamodule-calls.txt");

// Gives the texts as the bar stores them, with ampersands doubled. They must be compared with
// escaped captions, never with plain window titles.
QStringList TabTexts(TfrmMain *form)
{
    QStringList texts;
    for (int i = 0; i < Tabs(form)->count(); ++i)
        texts.append(Tabs(form)->tabText(i));
    return texts;
}

// Tabs and open windows in step: same count, tab i shows the caption of window i.
void VerifyInStep(TfrmMain *form)
{
    // A single ampersand in a tab text marks a shortcut letter, so the window titled R&D is
    // expected on its tab as R&&D.
    QStringList escaped;
    for (const QString &caption : ChildCaptions(form))
        escaped.append(EscapeMnemonics(caption));
    // By default a failed QCOMPARE returns from this helper alone: the failure is recorded, but
    // the calling test runs on.
    QCOMPARE(TabTexts(form), escaped);
}

// The style decides on which side a tab carries its close button, so both sides are tried. The
// result is null for a tab without one, which the navigation tests rely on.
QWidget *CloseButton(QTabBar *bar, int index)
{
    QWidget *button = bar->tabButton(index, QTabBar::RightSide);
    return button ? button : bar->tabButton(index, QTabBar::LeftSide);
}

// Goes by the active window of the MDI area and not by the tab bar, so comparing it with the
// current tab is a real check that the two agree. Null when no window is active.
QWidget *FrontForm(TfrmMain *form)
{
    QMdiSubWindow *sub = Part<QMdiArea>(form, QStringLiteral("MDIClient"))->activeSubWindow();
    return sub ? sub->widget() : nullptr;
}

// Answers the next modal widget of type W with the given step, once it shows.
template <typename W>
void AnswerModal(QObject *context, std::function<void(W *)> step)
{
    // A modal call blocks its caller, so this has to be armed before the call that opens the
    // dialog. The dialog's own event loop then keeps the timer ticking. The context owns the
    // timer, so it goes away even if the widget never shows.
    auto *poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [poll, step] {
        // The cast gives null when nothing modal is open or when the modal widget has another
        // type, and polling simply continues.
        if (auto *widget = qobject_cast<W *>(QApplication::activeModalWidget())) {
            // Stopped before the step runs, because the step may process events and a further tick
            // would answer twice. Deletion is deferred since this code runs inside the timer's own
            // signal.
            poll->stop();
            poll->deleteLater();
            step(widget);
        }
    });
    poll->start(10);
}

} // namespace

// Qt Test calls the private slots in the order of declaration. A slot with a partner ending in
// _data runs once for each row of that table, and builds a fresh fixture each time, so no windows
// or prompts carry over between rows.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void showBuildsMenuAndNavigation();
    void menuVisibility_data();
    void menuVisibility();
    void settings_data();
    void settings();
    void caption_data();
    void caption();
    void imageListAndTranslations();
    void reshowClearsChildWindows();

    void openActivatesExistingWindow();
    void modalEntries();
    void tabChangeDrawsFrontOnce();
    void closeMiddleOfThreeTabs();
    void closeButtonOfUnselectedTab();
    void navigationNeverCloses_data();
    void navigationNeverCloses();
    void refusingCloseQuery();
    void moduleClosesItsOwnWindow();
    void doubleClickClosesSelectedTab();
    void stripHiddenWithoutTabs();
    void openMenuById();
    void tabListAndColours();

    void closeQuestion_data();
    void closeQuestion();
    void minimiseAndTray();
    void bringToFront_data();
    void bringToFront();
    void sessionEndWithDialogOpen_data();
    void sessionEndWithDialogOpen();
    void escapedErrors_data();
    void escapedErrors();
    void menuLoadErrors_data();
    void menuLoadErrors();
    void moduleLoadFailureNamed_data();
    void moduleLoadFailureNamed();
    void appMessageBox();
};

// Separates construction from showing: the login module must not be asked for the navigation
// window until show() runs, and then exactly once.
void TestMainWindow::showBuildsMenuAndNavigation()
{
    MainWindowFixture f;
    f.StartEnvironment();
    // Set by hand so that finding it false after the showing proves that the showing cleared it.
    f.environment->GetGlobalConst()->ResetOnShow = true;
    TfrmMain *form = f.CreateForm();
    QVERIFY(f.folder.ReadLog(kLoginLog).count(QStringLiteral("CreateNavigateForm")) == 0);
    form->show();
    QCoreApplication::processEvents();

    QCOMPARE(ChildCaptions(form), QStringList{kNavigateCaption});
    QVERIFY(Part<TPageControl>(form, QStringLiteral("cxpgcMain"))->isVisible());
    VerifyInStep(form);
    QCOMPARE(f.LogCount(kLoginLog, QStringLiteral("CreateNavigateForm")), 1);
    QVERIFY(!f.environment->GetGlobalConst()->ResetOnShow);
    QCOMPARE(f.environment->GetMainImageList(), form->MainImageList());

    // The statements are compared character for character, including the leading blank and the
    // tabs in the last one. Changing the white space of a query in the program breaks these
    // checks.
    const QStringList data = f.folder.ReadLog(kDataLog);
    QVERIFY2(data.contains(QStringLiteral("Open\tselect * from G_CfgMenuList where MenuCaption not in("
                                          "'邮件发送列表','电子邮件','评价目录') order by MenuSite")),
             qPrintable(data.join(u'\n')));
    QVERIFY(data.contains(QStringLiteral(
        "Open\tselect * from G_CfgRightDetail where UserID = 1 and GroupID = 1 and KeyValue = '1' and RecFlag=1")));
    QVERIFY(data.contains(QStringLiteral("Open\t select CfgValue from g_cfgsys where UserID = 0 \t\t\tand CfgKey = "
                                         "'UseSubAccountSessionKey' and RecFlag = 1")));

    QCOMPARE(Part<QMenuBar>(form, QStringLiteral("MainMenu"))->actions().size(), 2);
    QCOMPARE(Part<QMenuBar>(form, QStringLiteral("MainMenu"))->actions().at(1)->text(), QStringLiteral("系统"));
    QCOMPARE(Part<QMenuBar>(form, QStringLiteral("MainMenu"))->actions().at(1)->menu()->actions().size(), 1);   // only R&D is granted
    QCOMPARE(f.Item(QStringLiteral("窗口一"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    // Menu items refer to these records by a tag that counts from one, so tag 1 means record 0. A
    // tag of 0 or less has no record.
    QCOMPARE(form->MenuInfos().size(), 11);

    QVERIFY(Part<QTimer>(form, QStringLiteral("tmNewTradeWarn"))->isActive());
    QVERIFY(Part<QTimer>(form, QStringLiteral("tmrChangePassword"))->isActive());
    QTRY_VERIFY(!Part<QTimer>(form, QStringLiteral("tmrChangePassword"))->isActive());   // once, half a second after showing
}

// The two lists are samples and not whole menus: a caption in neither list goes unchecked. The
// mail entry stays hidden in all three rows, group 0 included, because the menu query itself
// leaves it out, whatever the rights say.
void TestMainWindow::menuVisibility_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    QTest::newRow("group 0: all but the excluded captions")
        << 0 << QStringList{"拒绝关闭", "系统", "R&D"} << QStringList{"子账号授权", "邮件发送列表"};
    QTest::newRow("granted group sees the sub-account entry")
        << 2 << QStringList{"窗口一", "子账号授权", "R&D"} << QStringList{"拒绝关闭", "邮件发送列表"};
    QTest::newRow("without the right it is pruned")
        << 1 << QStringList{"拒绝关闭", "R&D"} << QStringList{"子账号授权", "邮件发送列表"};
}

void TestMainWindow::menuVisibility()
{
    QFETCH(int, group);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    MainWindowFixture f;
    f.Start(group);
    const QStringList captions = f.MenuCaptions();
    for (const QString &caption : shown)
        QVERIFY2(captions.contains(caption), qPrintable(caption));
    for (const QString &caption : hidden)
        QVERIFY2(!captions.contains(caption), qPrintable(caption));
    // The item is looked up by its plain caption but displays the escaped text, so the menu shows
    // an ampersand instead of underlining the D.
    QCOMPARE(f.Item(QStringLiteral("R&D"))->text(), QStringLiteral("R&&D"));
}

// A null subAccount means that no database row is written, which differs from a row holding some
// other text. Lock minutes become seconds, so 5 is expected as 300. Without any keys, print
// preview is the one switch that starts out true.
void TestMainWindow::settings_data()
{
    QTest::addColumn<QStringList>("localCfg");
    QTest::addColumn<QString>("subAccount");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<bool>("defaultPrinter");
    QTest::addColumn<bool>("printPreview");
    QTest::addColumn<int>("lockSeconds");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("subAccountKey");

    QTest::newRow("no keys") << QStringList{} << QString() << 30 << false << true << 0 << false << false;
    QTest::newRow("all set")
        << QStringList{"LocalPageSize=50", "DefaultPrinter=1", "PrintPreview=0", "bAutoLock=1", "AutoLockTimer=5",
                       "bTrayIcon=1"}
        << "1" << 50 << true << false << 300 << true << true;
    QTest::newRow("lock with 0 minutes") << QStringList{"bAutoLock=1", "AutoLockTimer=0"} << "0" << 30 << false << true
                                         << 0 << false << false;
    // The negative value is kept as -3 * 60 = -180 and not clamped. The lock timer stays off all
    // the same, since it runs only for values above zero.
    QTest::newRow("lock with negative minutes")
        << QStringList{"bAutoLock=1", "AutoLockTimer=-3"} << QString() << 30 << false << true << -180 << false << false;
    QTest::newRow("lock with no number") << QStringList{"bAutoLock=1", "AutoLockTimer=abc"} << QString() << 30 << false
                                         << true << 0 << false << false;
    QTest::newRow("lock off keeps the minutes unread")
        << QStringList{"bAutoLock=0", "AutoLockTimer=5"} << QString() << 30 << false << true << 0 << false << false;
    // Unusable text leaves the default in place: a page size of x gives 30, and an empty
    // PrintPreview stays true because it is not 0. The words yes and true do not count as 1.
    QTest::newRow("only exact 1 and 0 count")
        << QStringList{"LocalPageSize=x", "DefaultPrinter=yes", "PrintPreview=", "bTrayIcon=true"} << "yes" << 30
        << false << true << 0 << false << false;
}

void TestMainWindow::settings()
{
    QFETCH(QStringList, localCfg);
    QFETCH(QString, subAccount);
    QFETCH(int, pageSize);
    QFETCH(bool, defaultPrinter);
    QFETCH(bool, printPreview);
    QFETCH(int, lockSeconds);
    QFETCH(bool, tray);
    QFETCH(bool, subAccountKey);

    MainWindowFixture f;
    if (!subAccount.isNull())
        f.Fixture(QStringLiteral("insert into g_cfgsys (UserID, CfgKey, CfgValue, RecFlag) values "
                                 "(0, 'UseSubAccountSessionKey', '%1', 1)").arg(subAccount));
    f.StartEnvironment(1, localCfg);
    // Starts as true so that the rows expecting false prove that creating the form writes the
    // value, even when the database has no row for it.
    f.environment->GetGlobalConst()->UseSubAccountSessionKey = true;
    TfrmMain *form = f.CreateForm();
    const TGlobalConst *session = f.environment->GetGlobalConst();
    QCOMPARE(session->LocalPageSize, pageSize);
    QCOMPARE(session->DefaultPrinter, defaultPrinter);
    QCOMPARE(session->PrintPreview, printPreview);
    QCOMPARE(session->UseSubAccountSessionKey, subAccountKey);
    QCOMPARE(form->FLockSeconds, lockSeconds);
    QCOMPARE(Part<QTimer>(form, QStringLiteral("tmrLock"))->isActive(), lockSeconds > 0);
    // The interval is a fixed 10 seconds and does not follow the setting: with 300 lock seconds
    // the timer still ticks every 10000 ms.
    if (lockSeconds > 0)
        QCOMPARE(Part<QTimer>(form, QStringLiteral("tmrLock"))->interval(), 10000);
    QCOMPARE(form->FTrayEnabled, tray);
    // The icon needs both the setting and a desktop with a notification area. Asking Qt for the
    // second keeps the check valid on a machine without one.
    QCOMPARE(Part<QSystemTrayIcon>(form, QStringLiteral("TrayIcon1"))->isVisible(), tray && QSystemTrayIcon::isSystemTrayAvailable());
    QVERIFY(Part<QTimer>(form, QStringLiteral("tmNewTradeWarn"))->isActive());
    QCOMPARE(Part<QTimer>(form, QStringLiteral("tmNewTradeWarn"))->interval(), 1000);
}

// A null title means no sysTitle row at all, an empty one means a row with empty text. Both must
// fall back to the built-in title. The last brackets hold the service name and stay, empty, when
// there is no service.
void TestMainWindow::caption_data()
{
    QTest::addColumn<QString>("sysTitle");
    QTest::addColumn<bool>("service");
    QTest::addColumn<QString>("caption");
    QTest::newRow("no title, no service") << QString() << false << "VarnholtOL(进销存)()";
    QTest::newRow("empty title, service") << "" << true << "VarnholtOL(进销存)(TestService)";
    QTest::newRow("title, no service") << "某某商贸" << false << "某某商贸()";
    QTest::newRow("title and service") << "某某商贸" << true << "某某商贸(TestService)";
}

void TestMainWindow::caption()
{
    QFETCH(QString, sysTitle);
    QFETCH(bool, service);
    QFETCH(QString, caption);
    MainWindowFixture f;
    QVERIFY(f.folder.Copy(QStringLiteral("CacheMan.dll")));
    // The service is the ordinary test module under the file name Service.dll. The presence of
    // that file alone makes the difference between the empty brackets and TestService.
    if (service)
        QVERIFY(f.folder.Copy(QStringLiteral("TestModule.dll"), QStringLiteral("Service.dll")));
    if (!sysTitle.isNull())
        f.Fixture(QStringLiteral("insert into g_cfgsys (UserID, CfgKey, CfgValue, RecFlag) values (0, 'sysTitle', '%1', 1)")
                      .arg(sysTitle));
    TfrmMain *form = f.Start();
    QCOMPARE(form->windowTitle(), caption);
    f.Item(QStringLiteral("窗口一"))->trigger();   // a maximised child must not rewrite it
    QCOMPARE(form->windowTitle(), caption);
}

void TestMainWindow::imageListAndTranslations()
{
    MainWindowFixture f;
    // The strip is divided into squares as wide as it is high, so 48 by 16 pixels give the 3
    // images expected below. The format is named when saving because the .dat ending does not tell
    // Qt which one to write.
    QImage strip(48, 16, QImage::Format_ARGB32);
    strip.fill(Qt::red);
    QVERIFY(strip.save(f.folder.FilePath(QStringLiteral("ImgRes.dat")), "PNG"));
    QFile ini(f.folder.FilePath(QStringLiteral("Local.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Overrides one text and leaves the other alone: Cancel must come from this file while OK
    // keeps its built-in translation. The file has to be closed before the environment starts, so
    // that the content is on disk when it is read.
    ini.write("[2052]\nCancel=不了\n");
    ini.close();
    f.StartEnvironment();
    TfrmMain *form = f.CreateForm();
    QCOMPARE(form->MainImageList()->Count(), 3);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("不了"));
    delete form;
    // The translations leave with the window; a folder without the image file gives an empty list.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    QFile::remove(f.folder.FilePath(QStringLiteral("ImgRes.dat")));
    QCOMPARE(f.CreateForm()->MainImageList()->Count(), 0);
}

// A plain hide and show counts as a new showing: open windows are dropped and the navigation
// window is made afresh, hence the second CreateNavigateForm. Coming back from the tray must not
// do this, which the tray tests check.
void TestMainWindow::reshowClearsChildWindows()
{
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    f.Item(QStringLiteral("窗口一"))->trigger();
    // Index 0 is the navigation window, so the first opened one is at 1. value() gives null
    // instead of asserting when it is missing, and the QPointer turns null on deletion, which may
    // happen later than the show() call.
    QPointer<QWidget> opened = form->ChildForms().value(1);
    QVERIFY(opened);
    form->hide();
    form->show();
    QTRY_VERIFY(opened.isNull());
    QCOMPARE(ChildCaptions(form), QStringList{kNavigateCaption});
    VerifyInStep(form);
    QCOMPARE(f.LogCount(kLoginLog, QStringLiteral("CreateNavigateForm")), 2);
}

// Windows are matched by caption and not by module or id, so an entry of another library with the
// same caption brings the existing window forward.
void TestMainWindow::openActivatesExistingWindow()
{
    MainWindowFixture f;
    QVERIFY(f.folder.Copy(QStringLiteral("TestModule.dll"), QStringLiteral("Other.dll")));
    TfrmMain *form = f.Start();
    f.Item(QStringLiteral("窗口一"))->trigger();
    f.Item(QStringLiteral("窗口二"))->trigger();
    QCOMPARE(ChildCaptions(form), (QStringList{kNavigateCaption, "窗口一", "窗口二"}));
    QCOMPARE(Tabs(form)->currentIndex(), 2);
    QCOMPARE(FrontForm(form), form->ChildForms().at(2));

    // Again, and through another module's entry of the same caption: brought forward, not asked again.
    f.Item(QStringLiteral("窗口一"))->trigger();
    QCOMPARE(Tabs(form)->currentIndex(), 1);
    QCOMPARE(FrontForm(form), form->ChildForms().at(1));
    QVERIFY(Part<QMdiArea>(form, QStringLiteral("MDIClient"))->activeSubWindow()->isMaximized());
    Tabs(form)->setCurrentIndex(2);
    // Two entries share this caption, so looking it up by text cannot single out the second. It is
    // found through its record instead, using the tag minus one as index.
    for (QAction *item : form->MenuItems()) {   // Other.dll's 窗口一
        if (MenuItemTag(item) > 0 && form->MenuInfos().at(MenuItemTag(item) - 1).DLLName == QLatin1String("Other.dll"))
            item->trigger();
    }
    QCOMPARE(Tabs(form)->currentIndex(), 1);
    f.Item(QStringLiteral("功能导航"))->trigger();
    QCOMPARE(Tabs(form)->currentIndex(), 0);
    QCOMPARE(FrontForm(form), form->ChildForms().at(0));
    // The entries 窗口一 and 窗口二 both ask with id 1001, so opening each once gives 2. The later
    // activations add nothing, and the other library is never asked for its form.
    QCOMPARE(f.LogCount(kModuleLog, QStringLiteral("QueryMenuForm\t1001")), 2);
    QCOMPARE(f.LogCount(kModuleLog, QStringLiteral("InitModuleDLL")), 2);
    QCOMPARE(f.LogCount(kModuleLog, QStringLiteral("QueryMenuForm\t2000")), 0);

    // An entry whose module yields no form does nothing.
    f.Item(QStringLiteral("未知"))->trigger();
    QCOMPARE(f.LogCount(kModuleLog, QStringLiteral("QueryMenuForm\t1099")), 1);
    QCOMPARE(form->ChildForms().size(), 3);
    VerifyInStep(form);
}

// Nothing here answers a dialog, so the triggers return only because the test module's modal forms
// end by themselves. Each use must create and destroy its own form, and none may leave a tab
// behind.
void TestMainWindow::modalEntries()
{
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    f.Item(QStringLiteral("对话框"))->trigger();
    f.Item(QStringLiteral("对话框"))->trigger();
    f.Item(QStringLiteral("模态窗口"))->trigger();
    QCOMPARE(f.LogCount(kModuleLog, QStringLiteral("FormShown\t1003")), 2);
    QCOMPARE(f.LogCount(kModuleLog, QStringLiteral("FormDestroyed\t1003")), 2);
    QCOMPARE(f.LogCount(kModuleLog, QStringLiteral("FormShown\t1005")), 1);
    QCOMPARE(f.LogCount(kModuleLog, QStringLiteral("FormDestroyed\t1005")), 1);
    QCOMPARE(ChildCaptions(form), QStringList{kNavigateCaption});
    VerifyInStep(form);
}

// The window brought to the front draws once, already maximised, and nothing behind it draws.
void TestMainWindow::tabChangeDrawsFrontOnce()
{
    // Notes the widget's size at the moment of each paint, so a window drawn small first and
    // maximised afterwards shows up as two entries. Returning false lets the painting go on as
    // usual.
    struct PaintLog final : QObject
    {
        QList<QSize> sizes;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                sizes.append(static_cast<QWidget *>(watched)->size());
            return false;
        }
    };

    MainWindowFixture f;
    TfrmMain *form = f.Start();
    f.Item(QStringLiteral("窗口一"))->trigger();
    f.Item(QStringLiteral("窗口二"))->trigger();
    // Drains the paints still pending from opening the windows. Without it they would be counted
    // as part of the tab change.
    QCoreApplication::processEvents();
    QWidget *coming = form->ChildForms().at(1);
    QWidget *going = form->ChildForms().at(2);
    // Declared after the fixture, so they are destroyed before it, and Qt drops a destroyed object
    // from the filter lists.
    PaintLog comingPaints, goingPaints;
    coming->installEventFilter(&comingPaints);
    going->installEventFilter(&goingPaints);

    Tabs(form)->setCurrentIndex(1);
    QCoreApplication::processEvents();
    QCOMPARE(FrontForm(form), coming);
    // Compares the whole list, which checks two things at once: exactly one paint, and already at
    // the full inner size of its frame.
    QCOMPARE(comingPaints.sizes, QList<QSize>{coming->parentWidget()->contentsRect().size()});
    QCOMPARE(coming->parentWidget()->size(), Part<QMdiArea>(form, QStringLiteral("MDIClient"))->viewport()->size());
    QVERIFY(goingPaints.sizes.isEmpty());
}

// Guards the pairing of tab and window by index. Once 窗口二 leaves, 窗口三 has to move from index 3 to
// 2 in both lists. If only one of them shifted, selecting a tab would bring up the wrong window.
void TestMainWindow::closeMiddleOfThreeTabs()
{
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    for (const char *caption : {"窗口一", "窗口二", "窗口三"})
        f.Item(QString::fromUtf8(caption))->trigger();
    QPointer<QWidget> first = form->ChildForms().at(1);
    QPointer<QWidget> middle = form->ChildForms().at(2);
    QPointer<QWidget> last = form->ChildForms().at(3);
    // Selected first because the close button of an unselected tab is hidden until the pointer is
    // over it.
    Tabs(form)->setCurrentIndex(2);
    QTest::mouseClick(CloseButton(Tabs(form), 2), Qt::LeftButton);
    QTRY_VERIFY(middle.isNull());
    QCOMPARE(ChildCaptions(form), (QStringList{kNavigateCaption, "窗口一", "窗口三"}));
    QVERIFY(first && last);
    QCOMPARE(form->ChildForms().at(2), last.data());
    VerifyInStep(form);
    // The tab now at the old place shows its own window.
    Tabs(form)->setCurrentIndex(2);
    QCOMPARE(FrontForm(form), last.data());
    QCOMPARE(f.LogCount(kModuleLog, QStringLiteral("FormDestroyed\t1001")), 1);
}

void TestMainWindow::closeButtonOfUnselectedTab()
{
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    f.Item(QStringLiteral("窗口一"))->trigger();
    f.Item(QStringLiteral("窗口二"))->trigger();
    QPointer<QWidget> unselected = form->ChildForms().at(1);
    QWidget *front = form->ChildForms().at(2);
    TPageTabBar *bar = Tabs(form);
    QWidget *button = CloseButton(bar, 1);
    QVERIFY(!button->isVisible());   // shown only while the pointer is over its tab
    QTest::mouseMove(bar, bar->tabRect(1).center());
    QTRY_VERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(unselected.isNull());
    QCOMPARE(ChildCaptions(form), (QStringList{kNavigateCaption, "窗口二"}));
    QCOMPARE(FrontForm(form), front);
    // The front window has not changed, but its index falls from 2 to 1 because a tab before it is
    // gone.
    QCOMPARE(bar->currentIndex(), 1);
    VerifyInStep(form);
}

void TestMainWindow::navigationNeverCloses_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("tab close button (there is none)") << "button";
    QTest::newRow("double-click with the tab selected") << "double-click";
    QTest::newRow("its own close") << "own";
}

// The navigation window has to survive each way of closing, not merely lack a button: the
// double-click reaches the strip's handler, and close() reaches the window itself, which must
// refuse by returning false.
void TestMainWindow::navigationNeverCloses()
{
    QFETCH(QString, way);
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    f.Item(QStringLiteral("窗口一"))->trigger();
    QPointer<QWidget> navigation = form->ChildForms().at(0);
    TPageTabBar *bar = Tabs(form);
    bar->setCurrentIndex(0);
    if (way == QLatin1String("button")) {
        QVERIFY(!CloseButton(bar, 0));
        QTest::mouseMove(bar, bar->tabRect(0).center());   // not even under the pointer
        QVERIFY(!CloseButton(bar, 0));
        // The ordinary tab next to it does have a button, so the null results above are not just a
        // failed lookup.
        QVERIFY(CloseButton(bar, 1));
    }
    else if (way == QLatin1String("double-click"))
        QTest::mouseDClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    else
        QVERIFY(!navigation->close());
    // That something does not happen cannot be polled for, so the test waits briefly to let a
    // deferred close or deletion take effect before it looks.
    QTest::qWait(20);
    QVERIFY(navigation);
    QCOMPARE(ChildCaptions(form), (QStringList{kNavigateCaption, "窗口一"}));
    VerifyInStep(form);
}

// The same button is clicked twice and only the form's own answer changes in between. A refusal
// must leave window and tab untouched, and must not prevent a later close from succeeding.
void TestMainWindow::refusingCloseQuery()
{
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    f.Item(QStringLiteral("拒绝关闭"))->trigger();
    QPointer<QWidget> refusing = form->ChildForms().at(1);
    QTest::mouseClick(CloseButton(Tabs(form), 1), Qt::LeftButton);
    QTest::qWait(20);
    QVERIFY(refusing);
    QCOMPARE(ChildCaptions(form), (QStringList{kNavigateCaption, "拒绝关闭"}));
    refusing->setProperty("refuseClose", false);
    QTest::mouseClick(CloseButton(Tabs(form), 1), Qt::LeftButton);
    QTRY_VERIFY(refusing.isNull());
    QCOMPARE(ChildCaptions(form), QStringList{kNavigateCaption});
    VerifyInStep(form);
}

// The close starts inside the module and not at the tab strip, so the shell has to notice the
// vanished form and remove its tab. The window lies between two others and is not in front, which
// would expose a mix-up of indexes.
void TestMainWindow::moduleClosesItsOwnWindow()
{
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    f.Item(QStringLiteral("窗口一"))->trigger();
    f.Item(QStringLiteral("自行关闭"))->trigger();
    f.Item(QStringLiteral("窗口二"))->trigger();
    QPointer<QWidget> closing = form->ChildForms().at(2);
    QTest::mouseClick(closing->findChild<QPushButton *>(QStringLiteral("btnCloseSelf")), Qt::LeftButton);
    QTRY_VERIFY(closing.isNull());
    QCOMPARE(ChildCaptions(form), (QStringList{kNavigateCaption, "窗口一", "窗口二"}));
    QVERIFY(Part<TPageControl>(form, QStringLiteral("cxpgcMain"))->isVisible());
    VerifyInStep(form);
    QCOMPARE(f.LogCount(kModuleLog, QStringLiteral("FormDestroyed\t1004")), 1);
}

void TestMainWindow::doubleClickClosesSelectedTab()
{
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    f.Item(QStringLiteral("窗口一"))->trigger();
    f.Item(QStringLiteral("窗口二"))->trigger();
    QPointer<QWidget> selected = form->ChildForms().at(2);
    TPageTabBar *bar = Tabs(form);
    QTest::mouseDClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());   // the strip, not the tab, decides
    // Navigation and two opened windows make 3 before the double-click, so 2 means that exactly
    // one was closed. Polling is needed because the window may leave the list only after further
    // events.
    QTRY_VERIFY(form->ChildForms().size() == 2);
    VerifyInStep(form);
    QCOMPARE(form->ChildForms().size(), 2);
}

// The page control follows the number of tabs: hidden at zero, shown with the first window and
// hidden again after the last. With no navigation window, the first opened form sits at index 0.
void TestMainWindow::stripHiddenWithoutTabs()
{
    MainWindowFixture f({"DataModule.dll", "TestModule.dll"});   // no login module: no navigation window
    TfrmMain *form = f.Start();
    QVERIFY(form->ChildForms().isEmpty());
    QVERIFY(!Part<TPageControl>(form, QStringLiteral("cxpgcMain"))->isVisible());
    f.Item(QStringLiteral("窗口一"))->trigger();
    QVERIFY(Part<TPageControl>(form, QStringLiteral("cxpgcMain"))->isVisible());
    form->ChildForms().first()->close();
    QTRY_VERIFY(!Part<TPageControl>(form, QStringLiteral("cxpgcMain"))->isVisible());
    QVERIFY(form->ChildForms().isEmpty());
    QCOMPARE(Tabs(form)->count(), 0);
}

void TestMainWindow::openMenuById()
{
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    f.Item(QStringLiteral("窗口一"))->trigger();
    QWidget *navigation = form->ChildForms().at(0);

    // Id 0 stands for the navigation window and not for a menu entry. Without the page file it is
    // brought forward but not sent anywhere.
    f.environment->GetModuleMan()->OpenMenuById(0);   // no page file yet
    QCOMPARE(Tabs(form)->currentIndex(), 0);
    QVERIFY(navigation->property("navigatedUrls").toStringList().isEmpty());

    QDir(f.folder.Path()).mkpath(QStringLiteral("Navi"));
    QFile page(f.folder.FilePath(QStringLiteral("Navi/xiaoshou.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.close();
    // Leaves the navigation tab first, so that index 0 afterwards shows a real activation. The
    // page is an empty file, since its existence is enough.
    Tabs(form)->setCurrentIndex(1);
    f.environment->GetModuleMan()->OpenMenuById(0);
    QCOMPARE(Tabs(form)->currentIndex(), 0);
    QCOMPARE(navigation->property("navigatedUrls").toStringList(),
             QStringList{QUrl::fromLocalFile(page.fileName()).toString()});

    // An id that is not open yet adds a window at the end, while an unknown one such as 4242
    // changes nothing. That leaves three: navigation, 窗口一 and 拒绝关闭.
    f.environment->GetModuleMan()->OpenMenuById(1002);
    QCOMPARE(ChildCaptions(form).last(), QStringLiteral("拒绝关闭"));
    f.environment->GetModuleMan()->OpenMenuById(1001);   // the first entry with the id, already open
    QCOMPARE(Tabs(form)->currentIndex(), 1);
    f.environment->GetModuleMan()->OpenMenuById(4242);
    QCOMPARE(form->ChildForms().size(), 3);
    VerifyInStep(form);
}

void TestMainWindow::tabListAndColours()
{
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    form->resize(900, 600);
    f.Item(QStringLiteral("R&D"))->trigger();
    f.Item(QStringLiteral("窗口一"))->trigger();
    QMenu *list = Part<TPageControl>(form, QStringLiteral("cxpgcMain"))->TabListButton()->menu();
    // The signal is emitted by hand in place of opening the menu, which would block the test. The
    // list has to match the strip as it is at this moment.
    emit list->aboutToShow();
    QStringList listed;
    for (QAction *a : list->actions())
        listed.append(a->text());
    QCOMPARE(listed, TabTexts(form));
    QCOMPARE(listed.at(1), QStringLiteral("R&&D"));
    list->actions().at(1)->trigger();
    QCOMPARE(Tabs(form)->currentIndex(), 1);
    QCOMPARE(MenuItemCaption(f.Item(QStringLiteral("R&D"))), form->ChildForms().at(1)->windowTitle());

    const QImage image = Tabs(form)->grab().toImage();
    const QRect selected = Tabs(form)->tabRect(1);
    const QRect other = Tabs(form)->tabRect(2);
    // Sampled 3 pixels in from the left edge at mid height, to compare the tab's background and
    // not its caption. The two colours tell the selected tab from the others.
    QCOMPARE(QColor(image.pixel(selected.left() + 3, selected.center().y())), QColor(206, 219, 239));
    QCOMPARE(QColor(image.pixel(other.left() + 3, other.center().y())), QColor(244, 245, 240));
}

void TestMainWindow::closeQuestion_data()
{
    QTest::addColumn<bool>("fromTrayMenu");
    QTest::newRow("window close") << false;
    QTest::newRow("tray menu 退出系统") << true;
}

// Both ways out must ask the same question and obey the answer. Cancel leaves the window visible,
// and the next attempt asks again, hence two prompts in the end.
void TestMainWindow::closeQuestion()
{
    QFETCH(bool, fromTrayMenu);
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    // The cast to void drops the result of close(), because both branches of the conditional need
    // the same type.
    const auto closeIt = [&] { fromTrayMenu ? Part<QAction>(form, QStringLiteral("N2"))->trigger() : void(form->close()); };
    f.answer = IDCANCEL;
    closeIt();
    QVERIFY(form->isVisible());
    QCOMPARE(f.prompts.size(), 1);
    QCOMPARE(f.prompts.at(0).caption, QStringLiteral("请确认"));
    QCOMPARE(f.prompts.at(0).message, QStringLiteral("确定退出系统吗？"));
    QCOMPARE(f.prompts.at(0).buttons, int(MB_OKCANCEL));
    f.answer = IDOK;
    closeIt();
    QVERIFY(!form->isVisible());
    QCOMPARE(f.prompts.size(), 2);
}

void TestMainWindow::minimiseAndTray()
{
    MainWindowFixture f;
    TfrmMain *form = f.Start(1, {"bTrayIcon=1"});
    f.Item(QStringLiteral("窗口一"))->trigger();
    QVERIFY(form->FTrayEnabled);

    // Without a notification area, minimising stays a plain minimise.
    form->showMinimized();
    QTest::qWait(20);
    QCOMPARE(form->isVisible(), true);
    QCOMPARE(form->FHiddenInTray, QSystemTrayIcon::isSystemTrayAvailable());
    form->showNormal();
    QTest::qWait(20);

    // A click on the icon hides, the next brings back; no new showing of the form.
    QSystemTrayIcon *tray = Part<QSystemTrayIcon>(form, QStringLiteral("TrayIcon1"));
    // Emitting the icon's signal directly makes the test work on a desktop without a notification
    // area.
    emit tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!form->isVisible());
    QVERIFY(form->FHiddenInTray);
    emit tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(form->isVisible());
    QVERIFY(!form->FHiddenInTray);
    emit tray->activated(QSystemTrayIcon::Trigger);
    Part<QAction>(form, QStringLiteral("N1"))->trigger();
    QVERIFY(form->isVisible());
    QVERIFY(!form->FHiddenInTray);
    // The count staying at 1 shows that returning from the tray is not treated as a new showing,
    // which would have closed 窗口一 and built the navigation window again.
    QCOMPARE(f.LogCount(kLoginLog, QStringLiteral("CreateNavigateForm")), 1);
    QCOMPARE(ChildCaptions(form), (QStringList{kNavigateCaption, "窗口一"}));
}

void TestMainWindow::bringToFront_data()
{
    QTest::addColumn<bool>("inTray");
    QTest::newRow("minimised") << false;
    QTest::newRow("hidden in the notification area") << true;
}

void TestMainWindow::bringToFront()
{
    // A later start of the program asks the running one to come forward.
    QFETCH(bool, inTray);
    MainWindowFixture f;
    TfrmMain *form = f.Start(1, {"bTrayIcon=1"});
    f.Item(QStringLiteral("窗口一"))->trigger();
    if (inTray)
        emit Part<QSystemTrayIcon>(form, QStringLiteral("TrayIcon1"))->activated(QSystemTrayIcon::Trigger);
    else
        form->showMinimized();
    QTest::qWait(20);
    // Qt still counts a minimised window as visible, while the one in the tray is really hidden.
    // BringToFront has to undo either state.
    QCOMPARE(form->isVisible(), !inTray);

    form->BringToFront();
    QTest::qWait(20);
    QVERIFY(form->isVisible());
    QVERIFY(!form->isMinimized());
    QVERIFY(!form->FHiddenInTray);
    // Not a new showing: the open window stays.
    QCOMPARE(ChildCaptions(form), (QStringList{kNavigateCaption, "窗口一"}));
}

void TestMainWindow::sessionEndWithDialogOpen_data()
{
    QTest::addColumn<bool>("plainForm");
    QTest::newRow("dialog") << false;
    QTest::newRow("modal form in a loop of its own") << true;
}

void TestMainWindow::sessionEndWithDialogOpen()
{
    // The desktop session ends while a module's dialog waits for an answer: the program still
    // ends the close command's way, asking nothing.
    QFETCH(bool, plainForm);
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    // Context of the timers below. It dies when the test function returns, which cancels the
    // five-second timer if the test is finished sooner.
    QObject timers;
    bool dialogWasOpen = false;
    bool dialogReturned = false;
    // Runs once the main loop starts. The inner timer must be armed before the dialog opens,
    // because that call blocks here. It then fires inside the dialog's loop, ends the session and
    // tells all running loops to stop, so control returns past the dialog and sets dialogReturned.
    QTimer::singleShot(0, &timers, [&] {
        QTimer::singleShot(100, &timers, [&] {
            dialogWasOpen = QApplication::activeModalWidget() != nullptr;
            form->EndSession();
            QCoreApplication::exit(0);   // as the end of the program does
        });
        if (plainForm) {
            form->ChildWindows()->ShowModalForm(new QWidget, form);
        } else {
            QDialog dialog(form);
            dialog.exec();
        }
        dialogReturned = true;
    });
    // Keeps a session end that hangs from blocking the test run. Exit code 8 differs from the
    // expected 0, so the comparison fails.
    QTimer::singleShot(5000, &timers, [] { QCoreApplication::exit(8); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(dialogWasOpen);
    QVERIFY(dialogReturned);
    QVERIFY(!form->isVisible());
    QVERIFY(f.prompts.isEmpty());
    QCOMPARE(f.LogCount(kDataLog, QStringLiteral("Exec\tFunc(SysLoginLog_Edit,1,tester,退出)")), 1);
}

// Only the exact reconnection message opens the special dialog. One more blank or full stop is
// enough to send the error to the plain prompt, as is an empty message.
void TestMainWindow::escapedErrors_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("dialog");
    QTest::newRow("reconnection") << kReconnectFailedMessage << true;
    QTest::newRow("reconnection and a blank") << kReconnectFailedMessage + u' ' << false;
    QTest::newRow("reconnection and a full stop") << kReconnectFailedMessage + QStringLiteral("。") << false;
    QTest::newRow("x") << "x" << false;
    QTest::newRow("empty") << "" << false;
}

void TestMainWindow::escapedErrors()
{
    QFETCH(QString, message);
    QFETCH(bool, dialog);
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    QString dialogTitle, dialogText;
    bool autoClose = false;
    if (dialog) {
        // Armed before the error is raised. The values are copied out within the step because the
        // click ends the dialog.
        AnswerModal<TForm_ErrorMsg>(form, [&](TForm_ErrorMsg *shown) {
            dialogTitle = shown->windowTitle();
            dialogText = shown->Memo1->toPlainText();
            autoClose = shown->bAutoClose;
            shown->Button1->click();
        });
    }
    // Raised by a timer tick: it reaches the handler through the application object.
    QTimer::singleShot(0, form, [message] { throw ShellException(message); });
    // The zero timer fires only while events are processed, which the polling checks below do.
    // Throwing straight from the test would unwind into Qt Test and never reach the application's
    // handler.
    if (dialog) {
        QTRY_COMPARE(dialogText, message);
        // The box is polled every 10 ms, so the title is read while the countdown still shows its
        // starting value of 10.
        QCOMPARE(dialogTitle, QStringLiteral("提示 自动关闭倒计时(10)秒"));
        QVERIFY(autoClose);
        QVERIFY(f.prompts.isEmpty());
    } else {
        QTRY_COMPARE(f.prompts.size(), 1);
        QCOMPARE(f.prompts.at(0).caption, kAppTitle);
        QCOMPARE(f.prompts.at(0).message, QStringLiteral("提示：") + message);
        QCOMPARE(f.prompts.at(0).buttons, int(MB_OK));
    }
    // The program goes on.
    f.Item(QStringLiteral("窗口一"))->trigger();
    QCOMPARE(form->ChildForms().size(), 2);
}

// The bytes have three meanings: empty leaves the library out, the text TestModule.dll asks for a
// copy of the real module, and other content is written to the file as it is. The reasons are the
// Linux loader's own words and would differ on another platform.
void TestMainWindow::moduleLoadFailureNamed_data()
{
    QTest::addColumn<QByteArray>("libraryBytes");   // empty: no file
    QTest::addColumn<QString>("reason");            // the loader's words, empty: no note
    QTest::newRow("missing") << QByteArray() << "No such file or directory";
    QTest::newRow("broken") << QByteArray("not a library") << "file too short";
    QTest::newRow("loads, gives no form") << QByteArray("TestModule.dll") << "";
}

// A menu entry whose library cannot be loaded names it and the loader's reason in the status bar,
// without a dialog; a library that loads and offers no form stays silent.
void TestMainWindow::moduleLoadFailureNamed()
{
    QFETCH(QByteArray, libraryBytes);
    QFETCH(QString, reason);
    MainWindowFixture f;
    if (libraryBytes == "TestModule.dll")
        QVERIFY(f.folder.Copy(QStringLiteral("TestModule.dll"), QStringLiteral("Other.dll")));
    else if (!libraryBytes.isEmpty())
        QVERIFY(f.folder.WriteFile(QStringLiteral("DLL/Other.dll"), libraryBytes));
    TfrmMain *form = f.Start();
    // Searched by library name because the caption 窗口一 belongs to an entry of TestModule.dll as
    // well.
    for (QAction *item : form->MenuItems()) {
        if (MenuItemTag(item) > 0 && form->MenuInfos().at(MenuItemTag(item) - 1).DLLName == QLatin1String("Other.dll"))
            item->trigger();
    }
    const QString note = form->statusBar()->currentMessage();
    if (reason.isEmpty()) {
        QVERIFY2(note.isEmpty(), qPrintable(note));
    } else {
        QVERIFY2(note.contains(QStringLiteral("Other.dll")) && note.contains(reason) && note.contains(QStringLiteral("窗口一")),
                 qPrintable(note));
    }
    // Just the navigation window, so neither a failed load nor a missing form leaves an empty
    // child window behind.
    QCOMPARE(form->ChildForms().size(), 1);
    QVERIFY(f.prompts.isEmpty());
}

// An itemsKept of -1 means that the menu could not be read at all and the old one must remain.
// Otherwise it is the number of leading captions that survive: with 15, the new menu equals the
// first 15 of the old one.
void TestMainWindow::menuLoadErrors_data()
{
    QTest::addColumn<QString>("breakSql");
    QTest::addColumn<QString>("messagePrefix");
    QTest::addColumn<int>("itemsKept");
    QTest::newRow("data module fails") << "create table FailOpen (Message text); insert into FailOpen values ('断开')"
                                       << "提示：断开" << -1;
    QTest::newRow("level skipped") << "insert into G_CfgMenuList values (1001,'TestModule.dll',0,0,'跳级',0,'BCDE',0,'')"
                                   << "提示：菜单表有误：菜单项“跳级”（位置 BCDE）没有上一级菜单" << 15;
}

void TestMainWindow::menuLoadErrors()
{
    QFETCH(QString, breakSql);
    QFETCH(QString, messagePrefix);
    QFETCH(int, itemsKept);
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    const QStringList before = f.MenuCaptions();
    // Statements run one at a time, split at the semicolon, so no value in the table above may
    // contain one. They run after a healthy start, which supplies the menu to compare with.
    for (const QString &sql : breakSql.split(u';'))
        f.Fixture(sql);
    form->hide();
    form->show();   // a new showing reloads the menu
    QTRY_COMPARE(f.prompts.size(), 1);
    QVERIFY2(f.prompts.at(0).message.startsWith(messagePrefix), qPrintable(f.prompts.at(0).message));
    const QStringList after = f.MenuCaptions();
    if (itemsKept < 0)
        QCOMPARE(after, before);   // the menu keeps what it had
    else
        QCOMPARE(after, before.mid(0, itemsKept));
    // Counts both showings. If reading the menu fails, the rights are not queried again and the
    // count stays at 1. With a misplaced entry they are, which makes 2.
    QCOMPARE(f.LogCount(kDataLog, QStringLiteral("Open\tselect * from G_CfgRightDetail where UserID = 1 and "
                                                 "GroupID = 1 and KeyValue = '1' and RecFlag=1")),
             itemsKept < 0 ? 1 : 2);
}

void TestMainWindow::appMessageBox()
{
    // The real box: default caption, the text, and the answer codes.
    SetAppMessageBoxPrompt({});
    // Owns the polling timers. Each is armed before the AppMessageBox call it answers, since that
    // call returns only after the box is closed.
    QObject context;
    QString caption, text;
    int buttonCount = 0;
    AnswerModal<QMessageBox>(&context, [&](QMessageBox *box) {
        caption = box->windowTitle();
        text = box->text();
        buttonCount = int(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    QCOMPARE(AppMessageBox(QString(), QStringLiteral("提示：x"), MB_OK), int(IDOK));
    QCOMPARE(caption, kAppTitle);
    QCOMPARE(text, QStringLiteral("提示：x"));
    QCOMPARE(buttonCount, 1);

    // With two buttons, Escape acts as Cancel, so the result must be IDCANCEL although no button
    // was clicked.
    AnswerModal<QMessageBox>(&context, [&](QMessageBox *box) {
        caption = box->windowTitle();
        buttonCount = int(box->buttons().size());
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QCOMPARE(AppMessageBox(QStringLiteral("请确认"), QStringLiteral("确定退出系统吗？"), MB_OKCANCEL), int(IDCANCEL));
    QCOMPARE(caption, QStringLiteral("请确认"));
    QCOMPARE(buttonCount, 2);

    // The same two buttons as before, now answered with OK: the returned code follows the answer
    // and not the set of buttons.
    AnswerModal<QMessageBox>(&context, [](QMessageBox *box) { box->button(QMessageBox::Ok)->click(); });
    QCOMPARE(AppMessageBox(QStringLiteral("请确认"), QStringLiteral("?"), MB_OKCANCEL), int(IDOK));
}

// Written out instead of using Qt Test's own macro, because the tests need ShellApplication,
// through which errors thrown in event handlers reach the shell. It must exist before any widget
// does. The result is the number of failed checks, so zero means success.
int main(int argc, char **argv)
{
    ShellApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MainWindow.moc"
