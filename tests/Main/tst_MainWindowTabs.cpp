// Keyboard and mouse on the main window's tabs: every way of closing goes the close button's
// path, Ctrl+Tab steps through the most recently used order with a list while Ctrl is held,
// Ctrl+digit selects by position, Ctrl+Shift+T reopens; many tabs never widen the window.
#include "Main.h"
#include "WindowPart.h"
#include "MainWindowFixture.h"
#include "MenuItem.h"
#include "ConfigStore.h"
#include "TabSession.h"
#include "TabSwitcher.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>

namespace {

// The tab texts from left to right. The bar holds them with ampersands escaped, so they go through
// UnescapeMnemonics before a test compares them with plain captions.
QStringList TabTexts(TfrmMain *form)
{
    QStringList texts;
    for (int i = 0; i < Tabs(form)->count(); ++i)
        texts.append(UnescapeMnemonics(Tabs(form)->tabText(i)));
    return texts;
}

// The caption in front, but only when the tab bar and the MDI area agree on it. If they differ,
// the result is a sentence such as "tab 窗口一 but window 窗口二", which equals no expected caption, so
// one QCOMPARE checks both sides and its failure message shows both.
QString CurrentCaption(TfrmMain *form)
{
    QMdiSubWindow *sub = Part<QMdiArea>(form, QStringLiteral("MDIClient"))->activeSubWindow();
    const QString front = sub && sub->widget() ? sub->widget()->windowTitle() : QString();
    // value() rather than at(): with no current tab the index is -1, and this gives an empty
    // string instead of an assertion.
    const QString tab = TabTexts(form).value(Tabs(form)->currentIndex());
    return front == tab ? tab : QStringLiteral("tab %1 but window %2").arg(tab, front);
}

// Captions from the most recently used to the least. The order comes from TabCommands, not from
// the tab bar, so it shows whether a switch has been settled.
QStringList RecentCaptions(TfrmMain *form)
{
    QStringList captions;
    for (QWidget *child : form->TabCommands()->RecentOrder())
        captions.append(child->windowTitle());
    return captions;
}

// The style decides on which side of a tab the close button sits, so both sides are tried. The
// result is null for a tab without a button, which callers must allow for.
QWidget *CloseButton(QTabBar *bar, int index)
{
    QWidget *button = bar->tabButton(index, QTabBar::RightSide);
    return button ? button : bar->tabButton(index, QTabBar::LeftSide);
}

// Opens the tab's context menu as a right click does and picks the named action.
void PickFromContextMenu(TfrmMain *form, int index, const QString &actionName)
{
    TPageTabBar *bar = Tabs(form);
    const QPoint pos = bar->tabRect(index).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, bar->mapToGlobal(pos));
    // sendEvent returns once the bar has handled the event, and the menu is looked up after that.
    // The menu therefore has to be popped up without blocking; one run with exec() would hold the
    // test here.
    QCoreApplication::sendEvent(bar, &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    // A failed check in a helper leaves only the helper. The calling test goes on, already marked
    // as failed, and so do the checks below.
    QVERIFY2(menu, "no context menu came up");
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->text());
    QCOMPARE(texts, (QStringList{"关闭", "关闭其他", "关闭右侧", "全部关闭"}));
    // Found by object name, which works only while the actions are children of the menu. The texts
    // above are checked apart from that, so a renamed caption and a renamed action fail
    // differently.
    QAction *action = menu->findChild<QAction *>(actionName);
    QVERIFY2(action, qPrintable(actionName));
    // A disabled entry is left alone, as a user's click would have no effect. The rows for the
    // navigation tab thus only demand that nothing closes, however the menu brings that about.
    if (action->isEnabled())
        action->trigger();
    // Closed by hand because trigger() does not close a menu. Left open, it would still be the
    // active popup for whatever the test does next.
    menu->close();
}

// Closes tab index of form the way named.
void CloseBy(TfrmMain *form, const QString &way, int index)
{
    // The button and the two keys first make the tab current, since the keys name no tab and act
    // on the one in front. The middle click and the context menu carry a position instead, so they
    // also cover closing a tab that is not in front.
    TPageTabBar *bar = Tabs(form);
    if (way == QLatin1String("button")) {
        bar->setCurrentIndex(index);
        QWidget *button = CloseButton(bar, index);
        // A tab without a close button gets no click. For the navigation tab the test then simply
        // finds it still open.
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
    } else if (way == QLatin1String("Ctrl+W")) {
        bar->setCurrentIndex(index);
        QTest::keyClick(form, Qt::Key_W, Qt::ControlModifier);
    } else if (way == QLatin1String("Ctrl+F4")) {
        bar->setCurrentIndex(index);
        QTest::keyClick(form, Qt::Key_F4, Qt::ControlModifier);
    } else if (way == QLatin1String("middle click")) {
        QTest::mouseClick(bar, Qt::MiddleButton, {}, bar->tabRect(index).center());
    } else if (way == QLatin1String("context menu")) {
        PickFromContextMenu(form, index, QStringLiteral("actCloseTab"));
    } else {
        QFAIL(qPrintable(way));
    }
}

} // namespace

// A slot with a _data partner runs once for each row. Apart from tabStateText, each test builds
// its own MainWindowFixture in its body, so open tabs, the recent order and the list of closed
// tabs do not carry over from one test or row to the next.
class TestMainWindowTabs : public QObject
{
    Q_OBJECT
private slots:
    void closeWays_data();
    void closeWays();
    void contextMenu_data();
    void contextMenu();
    void ctrlTabRecentOrder_data();
    void ctrlTabRecentOrder();
    void ctrlTabAsTyped();
    void ctrlDigitSelects_data();
    void ctrlDigitSelects();
    void keysOfOtherWindowsLeftAlone();
    void ctrlTabShowsWhereItLands();
    void reopenClosedTabs();
    void reopenRespectsRights();
    void manyTabsKeepTheWindowWidth();

    void tabStateText_data();
    void tabStateText();
    void tabsRestoredAtNextLogin_data();
    void tabsRestoredAtNextLogin();
    void restoreTurnedOff();
};

void TestMainWindowTabs::closeWays_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("closes");
    // Five ways times three targets gives 15 rows. Each way has to respect the same two refusals:
    // that of the module and that of the navigation tab.
    for (const char *way : {"button", "Ctrl+W", "Ctrl+F4", "middle click", "context menu"}) {
        QTest::addRow("%s closes a window", way) << way << "窗口一" << true;
        QTest::addRow("%s asks the module, which refuses", way) << way << "拒绝关闭" << false;
        QTest::addRow("%s leaves the navigation tab", way) << way << QString(kNavigateCaption) << false;
    }
}

void TestMainWindowTabs::closeWays()
{
    QFETCH(QString, way);
    QFETCH(QString, target);
    QFETCH(bool, closes);
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    f.Item(QStringLiteral("窗口一"))->trigger();
    f.Item(QStringLiteral("拒绝关闭"))->trigger();
    // One index serves the captions, the child forms and the tabs, so the three must keep the same
    // order. Here the navigation tab is 0, 窗口一 is 1 and 拒绝关闭 is 2.
    const int index = int(ChildCaptions(form).indexOf(target));
    // The QPointer becomes null when the form is destroyed, so the test tells a form that was
    // really deleted from one that was only hidden.
    QPointer<QWidget> targetForm = form->ChildForms().at(index);
    CloseBy(form, way, index);
    if (closes) {
        // Retried because the deletion may come only with a later turn of the event loop.
        QTRY_VERIFY(targetForm.isNull());
    } else {
        // A close that was merely put off would run within this wait, so a form still alive
        // afterwards was really kept.
        QTest::qWait(30);
        QVERIFY(targetForm);
    }
    QStringList expected{kNavigateCaption, "窗口一", "拒绝关闭"};
    if (closes)
        expected.removeAll(target);
    QCOMPARE(ChildCaptions(form), expected);
    QCOMPARE(TabTexts(form), expected);
}

void TestMainWindowTabs::contextMenu_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("remaining");
    // Tabs: 功能导航, 窗口一, 拒绝关闭 (its module refuses), 窗口二, 窗口三.
    QTest::newRow("关闭 on 窗口二") << 3 << "actCloseTab" << QStringList{kNavigateCaption, "窗口一", "拒绝关闭", "窗口三"};
    // Started from index 3, this closes 窗口一 and 窗口三. The refusal of 拒绝关闭, which lies between them,
    // must not stop the ones after it.
    QTest::newRow("关闭其他 from 窗口二") << 3 << "actCloseOtherTabs" << QStringList{kNavigateCaption, "拒绝关闭", "窗口二"};
    // To the right of index 1 lie 2, 3 and 4. Number 2 refuses and stays, while 3 and 4 go.
    QTest::newRow("关闭右侧 of 窗口一") << 1 << "actCloseTabsToRight" << QStringList{kNavigateCaption, "窗口一", "拒绝关闭"};
    QTest::newRow("关闭右侧 of the last tab") << 4 << "actCloseTabsToRight"
                                              << QStringList{kNavigateCaption, "窗口一", "拒绝关闭", "窗口二", "窗口三"};
    QTest::newRow("全部关闭") << 4 << "actCloseAllTabs" << QStringList{kNavigateCaption, "拒绝关闭"};
    QTest::newRow("关闭其他 from the navigation tab") << 0 << "actCloseOtherTabs" << QStringList{kNavigateCaption, "拒绝关闭"};
    QTest::newRow("关闭 on the navigation tab") << 0 << "actCloseTab"
                                                << QStringList{kNavigateCaption, "窗口一", "拒绝关闭", "窗口二", "窗口三"};
}

void TestMainWindowTabs::contextMenu()
{
    QFETCH(int, index);
    QFETCH(QString, action);
    QFETCH(QStringList, remaining);
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    for (const char *caption : {"窗口一", "拒绝关闭", "窗口二", "窗口三"})
        f.Item(QString::fromUtf8(caption))->trigger();
    PickFromContextMenu(form, index, action);
    QTRY_COMPARE(ChildCaptions(form), remaining);
    QTest::qWait(30);   // nothing more goes later
    // Compared a second time after the wait, because the retried check above passes at the first
    // moment the list matches and would miss a tab that closes too late.
    QCOMPARE(ChildCaptions(form), remaining);
    QCOMPARE(TabTexts(form), remaining);
}

void TestMainWindowTabs::ctrlTabRecentOrder_data()
{
    // T: Ctrl+Tab, B: Ctrl+Shift+Tab, '.': Ctrl released. Before: 窗口一 chosen last, after 窗口三,
    // 窗口二 and the navigation tab were opened in tab order.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("recent");
    const QString nav = kNavigateCaption;
    QTest::newRow("once: the tab used before") << "T." << "窗口三" << QStringList{"窗口三", "窗口一", "窗口二", nav};
    // Worked through: the order starts as 窗口一, 窗口三, 窗口二, navigation. Two steps with Ctrl held land
    // on 窗口二, and the release moves only that one to the front: 窗口二, 窗口一, 窗口三, navigation. 窗口三,
    // which was merely passed, gains nothing.
    QTest::newRow("twice with Ctrl held") << "TT." << "窗口二" << QStringList{"窗口二", "窗口一", "窗口三", nav};
    // The first release makes the order 窗口三, 窗口一, 窗口二, navigation, so the next single step leads
    // back to 窗口一.
    QTest::newRow("twice, Ctrl released between: back and forth") << "T.T." << "窗口一"
                                                                 << QStringList{"窗口一", "窗口三", "窗口二", nav};
    // Four steps among four tabs end where they began, and the order stays as it was.
    QTest::newRow("all the way round") << "TTTT." << "窗口一" << QStringList{"窗口一", "窗口三", "窗口二", nav};
    QTest::newRow("Shift goes to the least recent") << "B." << nav << QStringList{nav, "窗口一", "窗口三", "窗口二"};
    QTest::newRow("Shift steps back") << "TTB." << "窗口三" << QStringList{"窗口三", "窗口一", "窗口二", nav};
    // Without the release the tab has already changed to 窗口二, but the recent order is still the
    // one from before Ctrl went down.
    QTest::newRow("held: nothing settled yet") << "TT" << "窗口二" << QStringList{"窗口一", "窗口三", "窗口二", nav};
}

void TestMainWindowTabs::ctrlTabRecentOrder()
{
    QFETCH(QString, keys);
    QFETCH(QString, current);
    QFETCH(QStringList, recent);
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    for (const char *caption : {"窗口一", "窗口二", "窗口三"})
        f.Item(QString::fromUtf8(caption))->trigger();
    // Opening the three leaves 窗口三 as the most recent, then 窗口二, 窗口一 and the navigation tab. This
    // click moves 窗口一 to the front, which gives the starting order the rows are written for.
    QTest::mouseClick(Tabs(form), Qt::LeftButton, {}, Tabs(form)->tabRect(1).center());
    QCOMPARE(CurrentCaption(form), QStringLiteral("窗口一"));
    QCOMPARE(RecentCaptions(form), (QStringList{"窗口一", "窗口三", "窗口二", kNavigateCaption}));
    // Sent one by one: QTest's key clicks release Ctrl after each key.
    QWidget *focus = form->ChildForms().at(1);   // the keys go where the operator works
    // sendEvent hands the key straight to the widget and skips Qt's shortcut handling, which
    // ctrlTabAsTyped covers. The receiver stays the form of 窗口一 through all the steps, even after
    // another tab has come to the front.
    const auto send = [focus](QEvent::Type type, int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(type, key, modifiers);
        QApplication::sendEvent(focus, &event);
    };
    send(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    for (const QChar key : keys) {
        if (key == u'T') {
            send(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
            send(QEvent::KeyRelease, Qt::Key_Tab, Qt::ControlModifier);
        } else if (key == u'B') {
            // Qt reports Tab with Shift held as Key_Backtab, so stepping back has to be recognised
            // by that key and not by Key_Tab with a modifier.
            send(QEvent::KeyPress, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
            send(QEvent::KeyRelease, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            // The release of Ctrl ends the walk and settles the order. It carries no modifier, as
            // Ctrl is no longer down.
            send(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
        }
    }
    QCOMPARE(CurrentCaption(form), current);
    QCOMPARE(RecentCaptions(form), recent);
}

void TestMainWindowTabs::ctrlTabAsTyped()
{
    // Through Qt's shortcut handling first, as keys typed on the keyboard come: nothing there
    // (the MDI area's own window switching included) takes Ctrl+Tab away.
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    for (const char *caption : {"窗口一", "窗口二", "窗口三"})
        f.Item(QString::fromUtf8(caption))->trigger();
    QTest::mouseClick(Tabs(form), Qt::LeftButton, {}, Tabs(form)->tabRect(1).center());
    QWidget *focus = form->ChildForms().at(1);
    QTest::keyClick(focus, Qt::Key_Tab, Qt::ControlModifier);   // Ctrl pressed and released around it
    QCOMPARE(CurrentCaption(form), QStringLiteral("窗口三"));
    // The key goes to the form now in front, 窗口三 at index 3. Each keyClick is a complete walk with
    // its own release, so the second returns to 窗口一.
    QTest::keyClick(form->ChildForms().at(3), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(CurrentCaption(form), QStringLiteral("窗口一"));
    // The order is again 窗口一, 窗口三, 窗口二, navigation; one step back from the first wraps to the
    // last.
    QTest::keyClick(form->ChildForms().at(1), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(CurrentCaption(form), QString(kNavigateCaption));
}

void TestMainWindowTabs::ctrlDigitSelects_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("current");
    QTest::newRow("Ctrl+1") << int(Qt::Key_1) << QString(kNavigateCaption);
    QTest::newRow("Ctrl+3") << int(Qt::Key_3) << "窗口二";
    QTest::newRow("Ctrl+4, the last") << int(Qt::Key_4) << "窗口三";
    // Four tabs are open, so the digits 1 to 4 stand for the indexes 0 to 3. A digit beyond that
    // must not fall back to the last tab; only 9 does so.
    QTest::newRow("Ctrl+5, past the last: nothing") << int(Qt::Key_5) << "窗口一";
    QTest::newRow("Ctrl+8, past the last: nothing") << int(Qt::Key_8) << "窗口一";
    QTest::newRow("Ctrl+9, always the last") << int(Qt::Key_9) << "窗口三";
}

void TestMainWindowTabs::ctrlDigitSelects()
{
    QFETCH(int, key);
    QFETCH(QString, current);
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    for (const char *caption : {"窗口一", "窗口二", "窗口三"})
        f.Item(QString::fromUtf8(caption))->trigger();
    // The start is 窗口一, which none of the rows for an existing tab expects. A key that did nothing
    // would therefore fail those rows, while the two rows past the last tab expect exactly that.
    Tabs(form)->setCurrentIndex(1);
    QTest::keyClick(form->ChildForms().at(1), Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(CurrentCaption(form), current);
}

void TestMainWindowTabs::keysOfOtherWindowsLeftAlone()
{
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    f.Item(QStringLiteral("窗口一"))->trigger();
    f.Item(QStringLiteral("窗口二"))->trigger();
    // Without a parent this is a window of its own, outside the main window's widget tree. Keys
    // handled for the whole application would still see its key events, so they have to check
    // which window a key belongs to.
    QWidget other;   // another top-level window, e.g. a module's dialog
    other.show();
    QTest::keyClick(&other, Qt::Key_W, Qt::ControlModifier);
    QTest::keyClick(&other, Qt::Key_1, Qt::ControlModifier);
    QTest::qWait(30);
    QCOMPARE(ChildCaptions(form), (QStringList{kNavigateCaption, "窗口一", "窗口二"}));
    // 窗口二 was opened last and is still in front; a Ctrl+1 taken by mistake would have brought up
    // the navigation tab.
    QCOMPARE(CurrentCaption(form), QStringLiteral("窗口二"));
}

void TestMainWindowTabs::ctrlTabShowsWhereItLands()
{
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    for (const char *caption : {"窗口一", "窗口二", "窗口三"})
        f.Item(QString::fromUtf8(caption))->trigger();
    QTest::mouseClick(Tabs(form), Qt::LeftButton, {}, Tabs(form)->tabRect(1).center());
    TTabSwitcher *switcher = form->TabCommands()->Switcher();
    const auto shown = [switcher] {
        QStringList texts;
        for (int i = 0; i < switcher->List()->count(); ++i)
            texts.append(switcher->List()->item(i)->text());
        return texts;
    };
    const QStringList recent{"窗口一", "窗口三", "窗口二", kNavigateCaption};

    // A quick Ctrl+Tab switches without showing the list.
    QTest::keyClick(form->ChildForms().at(1), Qt::Key_Tab, Qt::ControlModifier);
    // Waits long enough for a list that is shown with a short delay to appear, so that one whose
    // timer was not stopped by the release of Ctrl would be caught.
    QTest::qWait(300);
    QVERIFY(!switcher->isVisible());
    QCOMPARE(CurrentCaption(form), QStringLiteral("窗口三"));
    // Besides checking the way back, this restores the order 窗口一, 窗口三, 窗口二, navigation, which the
    // comparison with recent below depends on.
    QTest::keyClick(form->ChildForms().at(3), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(CurrentCaption(form), QStringLiteral("窗口一"));

    // Ctrl held: the list comes up over the window, marked where the switch lands, and follows.
    QWidget *focus = form->ChildForms().at(1);
    // keyPress without a release keeps Ctrl down across the following keys; keyClick would let it
    // go after each one and end the walk.
    QTest::keyPress(focus, Qt::Key_Control);
    QTest::keyPress(focus, Qt::Key_Tab, Qt::ControlModifier);
    // Sent without the Ctrl modifier on purpose or not, this release must not end the walk: only
    // the release of the Ctrl key itself does. The next Tab goes on from row 1 to row 2 instead of
    // starting afresh.
    QTest::keyRelease(focus, Qt::Key_Tab);
    QTRY_VERIFY(switcher->isVisible());
    // The list keeps the order from the start of the walk while its marked row moves. Row 0 is the
    // tab being left, so the first step marks row 1, 窗口三.
    QCOMPARE(shown(), recent);
    QCOMPARE(switcher->List()->currentRow(), 1);
    QVERIFY2(form->rect().contains(switcher->geometry()), "the list lies outside the window");
    QTest::keyPress(focus, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyRelease(focus, Qt::Key_Tab);
    QCOMPARE(switcher->List()->currentRow(), 2);
    // The window follows at each step while Ctrl is still held; the release only hides the list
    // and settles the order.
    QCOMPARE(CurrentCaption(form), QStringLiteral("窗口二"));
    QTest::keyPress(focus, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyRelease(focus, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(switcher->List()->currentRow(), 1);
    QVERIFY(switcher->isVisible());
    QTest::keyRelease(focus, Qt::Key_Control);
    QVERIFY(!switcher->isVisible());
    QCOMPARE(CurrentCaption(form), QStringLiteral("窗口三"));

    // A click on a caption while Ctrl is held goes there at once.
    focus = form->ChildForms().at(3);
    QTest::keyPress(focus, Qt::Key_Control);
    QTest::keyPress(focus, Qt::Key_Tab, Qt::ControlModifier);
    QTRY_VERIFY(switcher->isVisible());
    // The walk before ended on 窗口三, which now heads the list. The first step of this walk has
    // landed on 窗口一.
    QCOMPARE(shown(), (QStringList{"窗口三", "窗口一", "窗口二", kNavigateCaption}));
    QListWidget *list = switcher->List();
    // visualItemRect gives viewport coordinates, so the click has to go to the viewport and not to
    // the list widget around it. Row 3 is the navigation tab.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(3)).center());
    QVERIFY(!switcher->isVisible());
    QCOMPARE(CurrentCaption(form), QString(kNavigateCaption));
    // The click has already ended the walk, so the late release of Ctrl must not move to another
    // tab or settle the order once more.
    QTest::keyRelease(focus, Qt::Key_Control);
    QCOMPARE(CurrentCaption(form), QString(kNavigateCaption));
    // Only the clicked tab moved to the front. 窗口一, on which the walk had landed before the click,
    // keeps its place behind 窗口三.
    QCOMPARE(RecentCaptions(form), (QStringList{kNavigateCaption, "窗口三", "窗口一", "窗口二"}));
}

void TestMainWindowTabs::reopenClosedTabs()
{
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    for (const char *caption : {"窗口一", "窗口二", "窗口三", "自行关闭"})
        f.Item(QString::fromUtf8(caption))->trigger();
    // The key goes to the form whose tab is current at the time of the call, since every reopening
    // changes which one that is.
    const auto reopen = [form] {
        QTest::keyClick(form->ChildForms().at(Tabs(form)->currentIndex()), Qt::Key_T,
                        Qt::ControlModifier | Qt::ShiftModifier);
    };
    // Closed by Ctrl+W, by a middle click, and by the window itself; the navigation tab never.
    CloseBy(form, QStringLiteral("Ctrl+W"), 2);
    QTRY_COMPARE(ChildCaptions(form), (QStringList{kNavigateCaption, "窗口一", "窗口三", "自行关闭"}));
    // The indexes shift after each close: with 窗口二 gone, 1 is 窗口一, and after this close 2 is 自行关闭.
    // The retried comparisons between the steps make sure each tab has really gone before the next
    // index is used.
    CloseBy(form, QStringLiteral("middle click"), 1);
    QTRY_COMPARE(ChildCaptions(form), (QStringList{kNavigateCaption, "窗口三", "自行关闭"}));
    form->ChildForms().at(2)->findChild<QAbstractButton *>(QStringLiteral("btnCloseSelf"))->click();
    QTRY_COMPARE(ChildCaptions(form), (QStringList{kNavigateCaption, "窗口三"}));
    // The navigation tab stays open and must not be recorded as closed either; an entry for it
    // would come up first below.
    CloseBy(form, QStringLiteral("Ctrl+W"), 0);

    // The last closed first, each as a menu choice opens it, in front.
    const QStringList reopened[] = {{kNavigateCaption, "窗口三", "自行关闭"},
                                    {kNavigateCaption, "窗口三", "自行关闭", "窗口一"},
                                    {kNavigateCaption, "窗口三", "自行关闭", "窗口一", "窗口二"}};
    // Closed in the order 窗口二, 窗口一, 自行关闭, the tabs come back in reverse. Each is added at the end
    // instead of at its former position.
    for (const QStringList &expected : reopened) {
        reopen();
        QCOMPARE(ChildCaptions(form), expected);
        QCOMPARE(TabTexts(form), expected);
        QCOMPARE(CurrentCaption(form), expected.last());
        // A reopened form must carry its menu id again, as one opened from the menu does.
        QVERIFY(FormMenuId(form->ChildForms().last()) != 0);
    }
    QVERIFY(form->TabCommands()->ClosedTabs().isEmpty());
    reopen();   // nothing left: nothing happens
    QCOMPARE(ChildCaptions(form), reopened[2]);

    // A tab closed again after its menu entry was opened meanwhile is reopened once, not twice.
    CloseBy(form, QStringLiteral("Ctrl+W"), 4);
    QTRY_COMPARE(ChildCaptions(form).size(), 4);
    f.Item(QStringLiteral("窗口二"))->trigger();
    // The first close recorded 窗口二, and opening it from the menu did not go through the closed
    // list. This second close must leave a single entry for it, or a later Ctrl+Shift+T would find
    // the same tab twice.
    CloseBy(form, QStringLiteral("Ctrl+W"), 4);
    QTRY_COMPARE(ChildCaptions(form).size(), 4);
    QCOMPARE(form->TabCommands()->ClosedTabs().size(), 1);
}

void TestMainWindowTabs::reopenRespectsRights()
{
    // 自行关闭 needs right 12, which group 2 lacks; 窗口二 needs right 10, which both groups hold.
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    f.Item(QStringLiteral("窗口二"))->trigger();
    f.Item(QStringLiteral("自行关闭"))->trigger();
    // 窗口二 is closed first and 自行关闭 after it, so the entry that loses its right is the one
    // Ctrl+Shift+T meets first.
    CloseBy(form, QStringLiteral("Ctrl+W"), 1);
    CloseBy(form, QStringLiteral("Ctrl+W"), 2);
    QTRY_COMPARE(ChildCaptions(form), QStringList{kNavigateCaption});
    f.environment->GetGlobalConst()->GroupID = 2;
    // The group changes while the window stays open, so the menu is loaded again to follow the new
    // rights before anything is reopened.
    form->LoadMenu();
    // One key press has to pass over 自行关闭 and still bring back 窗口二. The entry passed over is
    // dropped and not kept for later, which the empty list below shows.
    QTest::keyClick(form->ChildForms().at(0), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(ChildCaptions(form), (QStringList{kNavigateCaption, "窗口二"}));
    QVERIFY(form->TabCommands()->ClosedTabs().isEmpty());

    // A new showing of the window (a login) starts with nothing to reopen.
    CloseBy(form, QStringLiteral("Ctrl+W"), 1);
    QTRY_COMPARE(ChildCaptions(form), QStringList{kNavigateCaption});
    // Makes sure there is an entry to lose; otherwise the check after the new showing would pass
    // without proving anything.
    QCOMPARE(form->TabCommands()->ClosedTabs().size(), 1);
    form->hide();
    form->show();
    QCoreApplication::processEvents();
    QVERIFY(form->TabCommands()->ClosedTabs().isEmpty());
}

void TestMainWindowTabs::manyTabsKeepTheWindowWidth()
{
    // 40 entries with long captions, all under one heading.
    MainWindowFixture f;
    f.Fixture(QStringLiteral("insert into G_CfgMenuList values (0,'',0,0,'报表',0,'C',0,'')"));
    // One character for each of the 40 entries, so every code is different: the first is C0, the
    // eleventh CA and the last Cd. The heading has the bare C.
    const QString sites = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd");
    QStringList captions;
    for (int i = 0; i < 40; ++i) {
        captions.append(QStringLiteral("订单查询与统计报表第%1号").arg(i + 1));
        f.Fixture(QStringLiteral("insert into G_CfgMenuList values (1001,'TestModule.dll',0,10,'%1',0,'C%2',0,'')")
                      .arg(captions.last(), sites.at(i)));
    }
    TfrmMain *form = f.Start();
    // The window goes to its normal state before it is resized, because a maximised window does
    // not take a new size in the same way.
    form->showNormal();
    QCoreApplication::processEvents();
    form->resize(800, 600);
    QCoreApplication::processEvents();
    const int width = form->width();
    // Serves only the failure message: if the window cannot shrink to 800, the minimum width of
    // each part shows which one holds it open. A part that is not found reports -1.
    const auto widthOf = [form](const char *name) {
        auto *part = form->findChild<QWidget *>(QString::fromLatin1(name));
        return QStringLiteral(" %1:%2").arg(QString::fromLatin1(name)).arg(part ? part->minimumSizeHint().width() : -1);
    };
    QVERIFY2(width == 800, qPrintable(QStringLiteral("window %1, minimum %2").arg(width).arg(form->minimumSizeHint().width())
                                      + widthOf("MainMenu") + widthOf("ClientArea") + widthOf("StatusBar") + widthOf("cxpgcMain")
                                      + widthOf("MDIClient")));
    // Taken with just the navigation tab open. Tabs that counted towards the minimum would raise
    // it, and the layout would then push the window wider.
    const int minimumWidth = form->minimumSizeHint().width();
    for (const QString &caption : std::as_const(captions))
        f.Item(caption)->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(ChildCaptions(form).size(), 41);

    QCOMPARE(form->width(), width);
    QCOMPARE(form->minimumSizeHint().width(), minimumWidth);
    QVERIFY2(form->minimumSizeHint().width() <= width, qPrintable(QString::number(form->minimumSizeHint().width())));
    auto *pageControl = Part<TPageControl>(form, QStringLiteral("cxpgcMain"));
    TPageTabBar *bar = pageControl->TabBar();
    QToolButton *listButton = pageControl->TabListButton();
    const QRect windowRect = form->rect();
    // Positions are mapped into the form's coordinates first, since geometry() is relative to the
    // direct parent and cannot be compared with the form's rectangle.
    QVERIFY2(windowRect.contains(QRect(pageControl->mapTo(form, QPoint()), pageControl->size())),
             "the tab strip reaches past the window");
    QVERIFY(listButton->isVisible());
    QVERIFY2(windowRect.contains(QRect(listButton->mapTo(form, QPoint()), listButton->size())),
             "the tab list button lies outside the window");
    QVERIFY2(bar->geometry().right() < listButton->geometry().left(), "the tabs run under the tab list button");

    // Every tab is reached through the tab list; once chosen it is in view, whole, and its
    // tooltip holds the full caption. No tab is cut at the bottom.
    QMenu *list = listButton->menu();
    list->popup(listButton->mapToGlobal(QPoint(0, listButton->height())));
    // Read after popup(), which announces the menu with aboutToShow, so entries filled in at that
    // moment are included. The pointers are used through the whole loop, so choosing a tab must
    // not rebuild the menu.
    const QList<QAction *> choices = list->actions();
    QCOMPARE(choices.size(), 41);
    for (int i = 0; i < choices.size(); ++i) {
        QCOMPARE(UnescapeMnemonics(choices.at(i)->text()), ChildCaptions(form).at(i));
        choices.at(i)->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(bar->currentIndex(), i);
        QCOMPARE(CurrentCaption(form), ChildCaptions(form).at(i));
        const QRect tab = bar->tabRect(i);
        // tabRect takes the scrolling into account: a tab scrolled out on the left has a negative
        // left edge, and one cut off on the right ends beyond the bar's width.
        QVERIFY2(tab.left() >= 0 && tab.right() <= bar->width(),
                 qPrintable(QStringLiteral("tab %1 at %2..%3 of %4").arg(i).arg(tab.left()).arg(tab.right()).arg(bar->width())));
        // When tabs overflow, QTabBar shows its scroll arrows as child tool buttons on top of the
        // strip. A tab may lie inside the bar and still be covered by one, so visible arrows are
        // checked separately.
        for (const QToolButton *arrow : bar->findChildren<QToolButton *>()) {
            QVERIFY2(!arrow->isVisible() || !arrow->geometry().intersects(tab),
                     qPrintable(QStringLiteral("tab %1 lies under a scroll arrow").arg(i)));
        }
        // The second half catches a strip squeezed below its preferred height, where the tab would
        // still fit by its own measure.
        QVERIFY2(tab.height() <= bar->height() && bar->height() >= bar->sizeHint().height(),
                 qPrintable(QStringLiteral("tab %1 is %2 high in a strip of %3").arg(i).arg(tab.height()).arg(bar->height())));
        QCOMPARE(bar->tabToolTip(i), ChildCaptions(form).at(i));
    }
    list->close();
    QVERIFY(pageControl->height() >= bar->height());
    QCOMPARE(form->width(), width);
}

void TestMainWindowTabs::tabStateText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("front");
    QTest::newRow("empty") << QString() << 0 << -1;
    QTest::newRow("not JSON") << "1001,1002" << 0 << -1;
    QTest::newRow("tabs not a list") << R"({"tabs":"x","front":0})" << 0 << -1;
    // A front index out of range becomes -1, meaning no tab in front, and is not moved to the
    // nearest tab. The valid entry is kept all the same.
    QTest::newRow("front past the tabs") << R"({"tabs":[{"menuId":5,"caption":"a"}],"front":3})" << 1 << -1;
    // The range is checked after dropping: of two entries one remains, so the stored front 1 no
    // longer fits and becomes -1, although the entry it pointed to survived at index 0.
    QTest::newRow("entry without an id dropped") << R"({"tabs":[{"caption":"a"},{"menuId":5}],"front":1})" << 1 << -1;
    QTest::newRow("good") << R"({"tabs":[{"menuId":5,"caption":"a"},{"menuId":6,"caption":"b"}],"front":1})" << 2 << 1;
}

void TestMainWindowTabs::tabStateText()
{
    QFETCH(QString, text);
    QFETCH(int, tabs);
    QFETCH(int, front);
    const TTabState state = DecodeTabState(text);
    QCOMPARE(state.Tabs.size(), tabs);
    QCOMPARE(state.Front, front);
    // What is written reads back the same, quotes and all.
    TTabState written = state;
    written.Tabs.append({7, QStringLiteral("it's \"引号\"")});
    // The length is given explicitly, two control bytes and eight letters, to show that the
    // geometry survives as raw bytes and not just as readable text.
    written.Geometry = QByteArray("\x01\x02geometry", 10);
    const TTabState read = DecodeTabState(EncodeTabState(written));
    QCOMPARE(read.Tabs, written.Tabs);
    QCOMPARE(read.Front, written.Front);
    QCOMPARE(read.Geometry, written.Geometry);
}

void TestMainWindowTabs::tabsRestoredAtNextLogin_data()
{
    QTest::addColumn<int>("nextGroup");
    QTest::addColumn<QString>("nextOperator");
    QTest::addColumn<QStringList>("restored");
    QTest::addColumn<QString>("front");
    const QString nav = kNavigateCaption;
    // Stored: 窗口二, 拒绝关闭 (right 11), 窗口三 in front, 子账号授权 was never open, plus an
    // entry the menu no longer has at all (4242).
    QTest::newRow("same operator") << 1 << "tester" << QStringList{nav, "窗口二", "拒绝关闭", "窗口三"} << "窗口三";
    // The stored state is found although the group has changed, so the group plays no part in the
    // lookup. Rights are applied when the tabs are opened: 拒绝关闭 is left out and the others move
    // up.
    QTest::newRow("rights since taken away: left out") << 2 << "tester" << QStringList{nav, "窗口二", "窗口三"}
                                                     << "窗口三";
    QTest::newRow("another operator: nothing") << 1 << "other" << QStringList{nav} << nav;
}

void TestMainWindowTabs::tabsRestoredAtNextLogin()
{
    QFETCH(int, nextGroup);
    QFETCH(QString, nextOperator);
    QFETCH(QStringList, restored);
    QFETCH(QString, front);
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    // Four entries are chosen but only three tabs result: 对话框 opens no tab, and so has none to be
    // stored.
    for (const char *caption : {"窗口二", "拒绝关闭", "窗口三", "对话框"})
        f.Item(QString::fromUtf8(caption))->trigger();
    QCOMPARE(ChildCaptions(form), (QStringList{kNavigateCaption, "窗口二", "拒绝关闭", "窗口三"}));
    form->showNormal();
    form->setGeometry(40, 50, 700, 500);
    QCoreApplication::processEvents();
    // Read back after the events have been handled, since the window system may adjust the
    // requested position or size.
    const QRect geometry = form->geometry();
    f.answer = IDOK;
    QVERIFY(form->close());   // the close question, then the logout stores the tabs
    QTRY_VERIFY(!form->isVisible());
    const QString key = TabStateKey(1, QStringLiteral("tester"));
    TTabState stored = DecodeTabState(f.environment->Config().GetLocalCfg(key));
    QCOMPARE(stored.Tabs.size(), 3);
    // The navigation tab is not stored, so the indexes start at the first tab after it: 窗口三 is tab
    // 3 on the bar but 2 here.
    QCOMPARE(stored.Front, 2);
    // The unknown entry goes in before the front tab, which moves 窗口三 from 2 to 3. When it is left
    // out on restoring, the positions no longer match, so the right tab comes to the front only if
    // the front index is carried over to the entries that were opened.
    stored.Tabs.insert(1, {4242, QStringLiteral("已删除")});
    stored.Front = 3;
    QCOMPARE(f.environment->Config().SetLocalCfg(key, EncodeTabState(stored)), QString());
    delete form;

    TGlobalConst *session = f.environment->GetGlobalConst();
    // Group and operator are set before the new form exists, so that it starts as the next login
    // from the outset.
    session->GroupID = nextGroup;
    session->UserName = nextOperator;
    // Removes the question asked on closing. Whatever is recorded from here on was raised by the
    // restoring, which has to leave out entries without a message.
    f.prompts.clear();
    form = f.CreateForm();
    form->show();
    QCoreApplication::processEvents();
    QCOMPARE(ChildCaptions(form), restored);
    QCOMPARE(TabTexts(form), restored);
    QCOMPARE(CurrentCaption(form), front);
    QVERIFY2(f.prompts.isEmpty(), qPrintable(f.prompts.value(0).message));
    QVERIFY(!QApplication::activeModalWidget());
    // The geometry is stored together with the tabs, so another operator does not get it and no
    // size is expected for that row.
    if (nextOperator == QLatin1String("tester"))
        QCOMPARE(form->geometry(), geometry);
}

void TestMainWindowTabs::restoreTurnedOff()
{
    MainWindowFixture f;
    TfrmMain *form = f.Start(1, {QStringLiteral("bRestoreTabs=0")});
    // Opens a tab so that the logout would have something to store if the setting were ignored.
    f.Item(QStringLiteral("窗口二"))->trigger();
    const QString key = TabStateKey(1, QStringLiteral("tester"));
    form->Logout();
    QCOMPARE(f.environment->Config().GetLocalCfg(key), QString());   // nothing stored
    // Nor is anything stored earlier reopened.
    QCOMPARE(f.environment->Config().SetLocalCfg(key, EncodeTabState({{{1001, QStringLiteral("窗口二")}}, 0, {}})), QString());
    delete form;
    form = f.CreateForm();
    form->show();
    QCoreApplication::processEvents();
    QCOMPARE(ChildCaptions(form), QStringList{kNavigateCaption});
}

QTEST_MAIN(TestMainWindowTabs)
#include "tst_MainWindowTabs.moc"
