// The session services inside the real main window: the status panels after showing, a
// refused re-login that ends the application without the close question, the end of the
// desktop session, the contents hidden while locked, logging off to another login, and the post-login steps and the new-order alert reached through the
// window's timers: each order announced once, the bar in the window without a notification area and
// its 查看, the sound toggle, and 本机设置 applied to the running window.
#include "Main.h"
#include "WindowPart.h"
#include "Session.h"
#include "SessionTestEnvironment.h"
#include "TabSession.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>

namespace {

// Gives the window a constant idle time. The tick count stays at 7,000,000 and the last input lies
// idleMs before it, so 300'000 puts the last input at 6,700,000 and the difference is the same
// however late the lock timer asks. idleMs must not exceed 7,000,000, or the unsigned subtraction
// wraps round.
class FixedIdleSource final : public IIdleTimeSource
{
public:
    explicit FixedIdleSource(quint32 idleMs) : m_idleMs(idleMs) {}
    quint32 TickCount() override { return 7'000'000; }
    quint32 LastInputTick() override { return 7'000'000 - m_idleMs; }

private:
    quint32 m_idleMs;
};

// Notes the path of a sound in place of playing it. The list is held by reference because the
// player is moved into the window's services, and the test goes on counting through its own
// variable. That list has to exist for as long as a sound can be played.
class RecordingPlayer final : public ISoundPlayer
{
public:
    explicit RecordingPlayer(QStringList &played) : m_played(played) {}
    void PlayToEnd(const QString &wavPath) override { m_played.append(wavPath); }

private:
    QStringList &m_played;
};

// Counts the close events that reach a window, whether or not the window then accepts them. It has
// to be installed with installEventFilter on the window itself.
class CloseCounter final : public QObject
{
public:
    int closes = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            ++closes;
        // The base filter returns false, so the window still gets the event and its own close
        // handling runs as usual.
        return QObject::eventFilter(watched, event);
    }
};

// Everything the main window's create and show handlers read, for user kefu of account 1001.
class MainWindowEnvironment : public SessionTestEnvironment
{
public:
    // The base constructor has already copied the three modules and opened fixture.db when this
    // body runs. The server tables must be created before the inserts below, and a test that wants
    // another login answer must set its variables after constructing this environment, since the
    // defaults here overwrite them.
    MainWindowEnvironment() : SessionTestEnvironment(DataModule | LoginModule | CacheMan)
    {
        // A re-login through the test login module keeps the operator unless a test says otherwise.
        qputenv("VARNHOLT_TEST_USER_ID", "1001");
        qputenv("VARNHOLT_TEST_USER_NAME", "kefu");
        qputenv("VARNHOLT_TEST_GROUP_ID", "2");
        LoadServerSchema();
        // Group 2 is the GroupID the base class puts into the session, so 客服 is the name expected
        // in the first status panel. The second row gives the account another group that must not
        // be picked.
        Fixture().ExecSQL(QStringLiteral("insert into G_CfgRightGroup (UserID, GroupID, GroupName, RecFlag) values "
                                         "(1001, 2, '客服', 1), (1001, 0, '管理员', 1)"));
        // The row belongs to UserID 0, not to account 1001, and its value is still expected in the
        // last status panel.
        Fixture().ExecSQL(QStringLiteral("insert into G_CfgSys (UserID, CfgKey, CfgValue, RecFlag) values "
                                         "(0, 'ServiceHotline', '服务热线电话：400-800-1234、021-5555-0100', 1)"));
    }

    // The caller owns the window. Keep it declared after the environment so that it is destroyed
    // first, as it was created on that environment's TGlobalMan. It can be called again on the
    // same environment to stand for a later login.
    std::unique_ptr<TfrmMain> ShownWindow()
    {
        std::unique_ptr<TfrmMain> window(TfrmBase::Create<TfrmMain>(Environment()));
        window->show();
        return window;
    }

    /// A live order of account 1001 waiting for review.
    void AddOrder(const QString &postTime)
    {
        // The time goes in as text in the form 2026-12-16 09:58:00. To be announced it has to fall
        // into the alert's window before kAlertNow.
        Fixture().ExecSQL(QStringLiteral("insert into G_TradeList (UserID, PostTime, RecFlag, ShopID, Tid, Status) "
                                         "values (1001, '%1', 1, 1, 't', '待审核')").arg(postTime));
    }

    /// The alert on every 5 minutes with the chime file there.
    void AlertOn()
    {
        // Call it before ShownWindow, so that the window finds the alert switched on when it is
        // created. The four bytes of the sound file need not be a playable sound, because the
        // tests put a RecordingPlayer in place first.
        Config().SetLocalCfg(QStringLiteral("bNewTradeWarnSound"), QStringLiteral("1"));
        Config().SetLocalCfg(QStringLiteral("NewTradeInterval"), QStringLiteral("5"));
        QVERIFY(Folder().WriteFile(QStringLiteral("Voice/NewTrade.wav"), "RIFF"));
    }
};

// With an interval of 5 minutes the alert looks at orders after 09:55:00 and up to 10:00:00, so
// the times from 09:58:00 to 09:59:30 used in the tests are all inside.
const QDateTime kAlertNow(QDate(2026, 12, 16), QTime(10, 0, 0));

// Runs the alert's handler at once, so a test can check the result on the next line without
// waiting out an interval of minutes.
void TickAlert(TfrmMain *window)
{
    Tick(Part<QTimer>(window, QStringLiteral("tmNewTradeWarn")));
}

// The window's alert with a fixed clock, its sounds recorded into played.
void FixAlert(TfrmMain *window, QStringList &played)
{
    // Both replacements must be in place before the first TickAlert. With the real clock the
    // orders of the fixed date would fall outside the alert's window.
    window->Services().UseSoundPlayer(std::make_unique<RecordingPlayer>(played));
    window->Services().UseClock([] { return kAlertNow; });
}

} // namespace

// The tests build an environment and a window of their own, so nothing in the databases or logs
// carries over between them. What does outlive a test is process-wide: the environment variables,
// the message box prompt and the properties on qApp, which have to be reset by hand.
class TestMainWindowSession : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and after each data row, also when one has
    // failed. Without it a login result of "0" would stay set and refuse the re-logins of the
    // tests that follow, because MainWindowEnvironment does not set that variable itself.
    void cleanup()
    {
        for (const char *name : {"VARNHOLT_TEST_LOGIN_RESULT", "VARNHOLT_TEST_USER_ID", "VARNHOLT_TEST_USER_NAME",
                                 "VARNHOLT_TEST_GROUP_ID"})
            qunsetenv(name);
    }
    void statusPanels();
    void refusedReLoginEndsWithoutCloseQuestion();
    void sessionEndAsksNothing_data();
    void sessionEndAsksNothing();
    void lockDeferredWhileHiddenInTray();
    void postLoginTimerRunsOnce();
    void newOrderAlertThroughWindowTimer_data();
    void newOrderAlertThroughWindowTimer();
    void orderAnnouncedOnceAcrossLogins();
    void barInWindowWithoutNotificationArea_data();
    void barInWindowWithoutNotificationArea();
    void soundToggleShowsTheRealState_data();
    void soundToggleShowsTheRealState();
    void localSettingsAppliedWithoutRestart();
    void reLoginAsAnotherOperator_data();
    void reLoginAsAnotherOperator();
    void lockHidesContentsUntilUnlocked();
    void logOffShowsLogin_data();
    void logOffShowsLogin();
};

void TestMainWindowSession::statusPanels()
{
    MainWindowEnvironment env;
    // The greeting depends on the time of day, so it is taken before and after the window is
    // shown. If the hour crosses a boundary in between, the panel may hold either text.
    const QString before = GreetingForTime(QTime::currentTime());
    const auto window = env.ShownWindow();
    const QString after = GreetingForTime(QTime::currentTime());

    // The operator's name comes from the session, and the group name in brackets from the
    // G_CfgRightGroup row for group 2.
    QCOMPARE(Part<QLabel>(window.get(), QStringLiteral("StatusPanel0"))->text(), QStringLiteral("kefu(客服)"));
    QCOMPARE(Part<QLabel>(window.get(), QStringLiteral("StatusPanel1"))->text(), QString());
    QVERIFY2(Part<QLabel>(window.get(), QStringLiteral("StatusPanel2"))->text() == before || Part<QLabel>(window.get(), QStringLiteral("StatusPanel2"))->text() == after,
             qPrintable(Part<QLabel>(window.get(), QStringLiteral("StatusPanel2"))->text()));
    QCOMPARE(Part<QLabel>(window.get(), QStringLiteral("StatusPanel3"))->text(), QStringLiteral("服务热线电话：400-800-1234、021-5555-0100"));
    // Their widths where there is room; a narrow window shrinks them instead of growing itself.
    window->showNormal();
    // A window system may apply a new size later than the call returns, so the width is awaited
    // before the panels are measured.
    window->resize(1600, 600);
    QTRY_COMPARE(window->width(), 1600);
    for (int i = 0; i < 4; ++i)
        QTRY_COMPARE(Part<QLabel>(window.get(), QStringLiteral("StatusPanel%1").arg(i))->width(), kStatusPanelWidths[i]);
    window->resize(800, 600);
    QTRY_COMPARE(window->width(), 800);
    // At 800 pixels the third panel has to give way, yet the loop below requires that no panel
    // disappears altogether.
    QTRY_VERIFY(Part<QLabel>(window.get(), QStringLiteral("StatusPanel2"))->width() < kStatusPanelWidths[2]);
    for (int i = 0; i < 4; ++i)
        QVERIFY(Part<QLabel>(window.get(), QStringLiteral("StatusPanel%1").arg(i))->width() > 0);

    // A double click on a panel hands over to the login module's shop list.
    env.Folder().ClearLog(QStringLiteral("login-calls.txt"));
    QTest::mouseDClick(Part<QLabel>(window.get(), QStringLiteral("StatusPanel2")), Qt::LeftButton);
    // The log was cleared just before the double click, so comparing the whole list also shows
    // that the login module received no other call.
    QCOMPARE(env.LoginCalls(), QStringList{QStringLiteral("ShopListAction\t0")});
}

void TestMainWindowSession::refusedReLoginEndsWithoutCloseQuestion()
{
    MainWindowEnvironment env;
    auto window = env.ShownWindow();
    CloseCounter closes;
    window->installEventFilter(&closes);
    window->FLockSeconds = 300;
    // 300'000 ms is exactly the 300 seconds of FLockSeconds, so this also checks that reaching the
    // limit is enough to lock.
    window->Services().UseIdleSource(std::make_unique<FixedIdleSource>(300'000));
    env.Folder().ClearLog(QStringLiteral("login-calls.txt"));
    QVERIFY(env.Folder().WriteFile(QStringLiteral("Log/2001-01-01.log"), "old"));
    qputenv("VARNHOLT_TEST_LOGIN_RESULT", "0");

    // Context object for the shots below. When the test returns it is destroyed and takes the
    // pending shots with it, so the 5 second one cannot end the event loop of a later test.
    QObject timers;
    // The tick has to run inside exec(), since ending the application has no effect before the
    // loop has started. The exit code tells the outcomes apart: 0 when the window ended the loop
    // itself, 7 when its handler returned and the loop kept running, 8 when nothing came back
    // within 5 seconds.
    QTimer::singleShot(0, &timers, [&] {
        // The lock timer's tick, through the window's own handler.
        QVERIFY(QMetaObject::invokeMethod(Part<QTimer>(window.get(), QStringLiteral("tmrLock")), "timeout", Qt::DirectConnection));
        QTimer::singleShot(0, &timers, [] { QCoreApplication::exit(7); });
    });
    QTimer::singleShot(5000, &timers, [] { QCoreApplication::exit(8); });
    QCOMPARE(QCoreApplication::exec(), 0);

    // A lock asks for the present operator by name and passes 0. Logging off, in logOffShowsLogin,
    // passes an empty name and 1 instead.
    QCOMPARE(env.LoginCalls(), QStringList{QStringLiteral("Login\tkefu\t0\t")});
    const QStringList logout{QStringLiteral("Func(SysLoginLog_Edit,1001,kefu,退出)")};
    QCOMPARE(env.ExecutedRequests(), logout);
    QVERIFY(!QFile::exists(env.Folder().FilePath(QStringLiteral("Log/2001-01-01.log"))));   // the logout cleans the log folder
    // The application ends through the loop and not by closing the window, so the close question
    // never gets a chance to appear. That is also why the window is still visible on the next
    // line.
    QCOMPARE(closes.closes, 0);
    QVERIFY(window->isVisible());
    window.reset();   // as the start-up does when the loop has ended
    // Destroying the window must not write a second logout row.
    QCOMPARE(env.ExecutedRequests(), logout);
}

// An empty value means that close() is not called at all. The other two call it and differ in what
// happens while the question is open.
void TestMainWindowSession::sessionEndAsksNothing_data()
{
    QTest::addColumn<QString>("before");   // what happened before the session ended
    QTest::newRow("window open") << QString();
    QTest::newRow("close question open, answered Cancel") << QStringLiteral("question");
    QTest::newRow("closed by the close command") << QStringLiteral("closed");
}

void TestMainWindowSession::sessionEndAsksNothing()
{
    QFETCH(QString, before);
    MainWindowEnvironment env;
    auto window = env.ShownWindow();
    QStringList questions;
    // Answers the message box from code. In the "question" row EndSession runs inside close(),
    // while the box is still waiting, and the Cancel returned afterwards must not undo the end of
    // the session. In the "closed" row OK lets close() finish normally.
    SetAppMessageBoxPrompt([&](const QString &, const QString &message, int) {
        questions << message;
        if (before == QLatin1String("question")) {
            window->EndSession();   // the desktop session ends while the box waits
            return int(IDCANCEL);
        }
        return int(IDOK);
    });
    if (!before.isEmpty())
        window->close();
    // For the "question" and "closed" rows the session has already ended here, so this call has to
    // do nothing more. For "window open" it is the call that does the work.
    window->EndSession();   // what the end of the program does in any case
    // The prompt captures local variables by reference, so it is taken out while they still exist.
    SetAppMessageBoxPrompt({});

    QCOMPARE(questions, before.isEmpty() ? QStringList() : QStringList{QStringLiteral("确定退出系统吗？")});
    QVERIFY(!window->isVisible());
    // One logout row in all three cases, although EndSession was called twice in the "question"
    // row and followed a completed close in the "closed" row.
    QCOMPARE(env.ExecutedRequests(), QStringList{QStringLiteral("Func(SysLoginLog_Edit,1001,kefu,退出)")});
    QVERIFY(!env.Environment().Config().GetLocalCfg(TabStateKey(1001, QStringLiteral("kefu"))).isEmpty());
    window.reset();
    QCOMPARE(env.ExecutedRequests().size(), 1);
}

void TestMainWindowSession::lockDeferredWhileHiddenInTray()
{
    MainWindowEnvironment env;
    const auto window = env.ShownWindow();
    window->FLockSeconds = 300;
    window->Services().UseIdleSource(std::make_unique<FixedIdleSource>(400'000));
    env.Folder().ClearLog(QStringLiteral("login-calls.txt"));
    // Set directly, so the test needs no notification area to hide the window in.
    window->FHiddenInTray = true;
    // Two ticks past the limit: neither may show the login while the window is hidden, and
    // together they leave one pending lock, not two.
    Tick(Part<QTimer>(window.get(), QStringLiteral("tmrLock")));
    Tick(Part<QTimer>(window.get(), QStringLiteral("tmrLock")));
    QVERIFY(env.LoginCalls().isEmpty());
    QVERIFY(window->FLockPending);
    window->FHiddenInTray = false;
    // Restored from minimised, twice.
    for (int i = 0; i < 2; ++i) {
        // The event carries the state before the change, and the window itself is not minimised,
        // which together read as a restore. sendEvent delivers it at once, so the login log can be
        // checked right after the loop.
        QWindowStateChangeEvent restored(Qt::WindowMinimized);
        QCoreApplication::sendEvent(window.get(), &restored);
    }
    // The first restore carries out the pending lock and clears it, so the second finds nothing to
    // do and one login is logged.
    QCOMPARE(env.LoginCalls(), QStringList{QStringLiteral("Login\tkefu\t0\t")});
    QVERIFY(!window->FLocking);
    QVERIFY(!window->FLockPending);
}

// An operator is identified by account and name together, so a change in either one counts as
// another operator.
void TestMainWindowSession::reLoginAsAnotherOperator_data()
{
    QTest::addColumn<QByteArray>("userId");
    QTest::addColumn<QByteArray>("userName");
    QTest::addColumn<bool>("changed");
    QTest::newRow("the same operator again") << QByteArray("1001") << QByteArray("kefu") << false;
    QTest::newRow("another operator") << QByteArray("1001") << QByteArray("zhang") << true;
    QTest::newRow("the same name in another account") << QByteArray("1002") << QByteArray("kefu") << true;
}

void TestMainWindowSession::reLoginAsAnotherOperator()
{
    QFETCH(QByteArray, userId);
    QFETCH(QByteArray, userName);
    QFETCH(bool, changed);
    MainWindowEnvironment env;
    const auto window = env.ShownWindow();
    window->FLockSeconds = 300;
    window->Services().UseIdleSource(std::make_unique<FixedIdleSource>(400'000));
    env.Folder().ClearLog(QStringLiteral("login-calls.txt"));
    // Set after the environment, whose constructor writes 1001 and kefu, and before the tick,
    // which runs the login.
    qputenv("VARNHOLT_TEST_USER_ID", userId);
    qputenv("VARNHOLT_TEST_USER_NAME", userName);
    Tick(Part<QTimer>(window.get(), QStringLiteral("tmrLock")));
    QVERIFY(!window->FLocking);
    // The operator before keeps the tabs; the window starts again (navigation window anew) for
    // the one after.
    QCOMPARE(env.Config().GetLocalCfg(QStringLiteral("TabState|1001|kefu")).isEmpty(), !changed);
    // The call made when the window was first shown was cleared from the log, so an entry here can
    // only come from the window starting again.
    QCOMPARE(env.LoginCalls().count(QStringLiteral("CreateNavigateForm")), changed ? 1 : 0);
    // Compares the beginning only, since the group name follows in brackets.
    QCOMPARE(Part<QLabel>(window.get(), QStringLiteral("StatusPanel0"))->text().startsWith(QString::fromUtf8(userName)), true);
}

void TestMainWindowSession::lockHidesContentsUntilUnlocked()
{
    MainWindowEnvironment env;
    const auto window = env.ShownWindow();
    window->FLockSeconds = 300;
    window->Services().UseIdleSource(std::make_unique<FixedIdleSource>(400'000));
    // An invalid QVariant removes the property. Otherwise a false left by an earlier test would
    // satisfy the check below even if the login never ran.
    qApp->setProperty("testLoginSawMainContents", QVariant());
    QVERIFY(window->centralWidget()->isVisible());

    Tick(Part<QTimer>(window.get(), QStringLiteral("tmrLock")));

    // The window itself stays (no notification area needed), its contents not while the login waits.
    QCOMPARE(qApp->property("testLoginSawMainContents"), QVariant(false));
    QVERIFY(!window->FLocking);
    QVERIFY(window->isVisible());
    // The contents must come back once the login has succeeded. They were visible before the tick
    // as well, so the false above really comes from the lock.
    QVERIFY(window->centralWidget()->isVisible());
}

// A login result of "0" stands for a cancelled login. The name is irrelevant then, because nobody
// gets logged in.
void TestMainWindowSession::logOffShowsLogin_data()
{
    QTest::addColumn<QByteArray>("loginResult");
    QTest::addColumn<QByteArray>("userName");   // who logs in after
    QTest::newRow("another operator logs in") << QByteArray("1") << QByteArray("zhang");
    QTest::newRow("the same operator again") << QByteArray("1") << QByteArray("kefu");
    QTest::newRow("login cancelled") << QByteArray("0") << QByteArray("kefu");
}

void TestMainWindowSession::logOffShowsLogin()
{
    QFETCH(QByteArray, loginResult);
    QFETCH(QByteArray, userName);
    const bool loggedIn = loginResult == "1";
    MainWindowEnvironment env;
    auto window = env.ShownWindow();
    CloseCounter closes;
    window->installEventFilter(&closes);
    QStringList questions;
    // OK would let any question pass unnoticed, so the texts are collected and the list must stay
    // empty: logging off asks nothing, even when the login is cancelled and the window closes.
    SetAppMessageBoxPrompt([&](const QString &, const QString &message, int) {
        questions << message;
        return int(IDOK);
    });
    env.Folder().ClearLog(QStringLiteral("login-calls.txt"));
    qApp->setProperty("testLoginSawMainContents", QVariant());
    qputenv("VARNHOLT_TEST_LOGIN_RESULT", loginResult);
    qputenv("VARNHOLT_TEST_USER_NAME", userName);

    Part<QAction>(window.get(), QStringLiteral("actLogOff"))->trigger();
    // The login need not have run by the time trigger() returns, so the event loop is turned until
    // its call shows up in the log. The extra round of events after it lets what was queued behind
    // the login finish.
    QTRY_VERIFY(!env.LoginCalls().isEmpty());
    QCoreApplication::processEvents();
    SetAppMessageBoxPrompt({});

    // A login as at start-up (any operator), shown with nothing of the session before in sight,
    // after the logout row and the kept tabs of the operator before.
    QCOMPARE(env.LoginCalls().value(0), QStringLiteral("Login\t\t1\t"));
    QCOMPARE(qApp->property("testLoginSawMainContents"), QVariant(false));
    const QStringList logout{QStringLiteral("Func(SysLoginLog_Edit,1001,kefu,退出)")};
    // Logging off writes the logout row for kefu, whoever logs in next and also when nobody does.
    QCOMPARE(env.ExecutedRequests(), logout);
    QVERIFY(!env.Config().GetLocalCfg(TabStateKey(1001, QStringLiteral("kefu"))).isEmpty());
    QVERIFY(questions.isEmpty());
    QCOMPARE(window->isVisible(), loggedIn);
    if (loggedIn) {
        // A fresh session for who logged in: navigation window, status, and a logout of its own.
        QCOMPARE(env.LoginCalls().count(QStringLiteral("CreateNavigateForm")), 1);
        QVERIFY(Part<QLabel>(window.get(), QStringLiteral("StatusPanel0"))->text().startsWith(QString::fromUtf8(userName)));
        QVERIFY(window->centralWidget()->isVisible());
        // Ends the new session explicitly. Its logout row comes on top of the one from logging
        // off, which makes 2.
        window->EndSession();
        QCOMPARE(env.ExecutedRequests().size(), 2);
    } else {
        QCOMPARE(closes.closes, 1);   // closed as the close command does, asking nothing
    }
    window.reset();
    // Destroying the window adds no row: 2 after a new login, 1 after a cancelled one, where
    // closing the window did not repeat the logout.
    QCOMPARE(env.ExecutedRequests().size(), loggedIn ? 2 : 1);
}

void TestMainWindowSession::postLoginTimerRunsOnce()
{
    MainWindowEnvironment env;
    const auto window = env.ShownWindow();
    // The steps after login do not run while the window is being shown. They wait for this timer,
    // which stops itself when it has fired.
    QVERIFY(Part<QTimer>(window.get(), QStringLiteral("tmrChangePassword"))->isActive());
    QTRY_VERIFY(!Part<QTimer>(window.get(), QStringLiteral("tmrChangePassword"))->isActive());
    QTest::qWait(600);   // a second tick would come now
    const QStringList calls = env.LoginCalls();
    QCOMPARE(calls.count(QStringLiteral("PostLoginFirst")), 1);
    QCOMPARE(calls.count(QStringLiteral("ShopListAction\t0")), 1);   // the account has no shop
    QCOMPARE(calls.count(QStringLiteral("PostLoginSecond")), 1);
}

// The time window is open at its start and closed at its end. An order at exactly 09:55:00
// therefore belongs to the window that ended at 09:55:00, and successive windows neither skip it
// nor count it twice.
void TestMainWindowSession::newOrderAlertThroughWindowTimer_data()
{
    QTest::addColumn<QString>("trade");   // UserID, PostTime, RecFlag
    QTest::addColumn<int>("plays");
    QTest::newRow("at the start of the window") << QStringLiteral("1001, '2026-12-16 09:55:00', 1") << 0;
    QTest::newRow("just after the start") << QStringLiteral("1001, '2026-12-16 09:55:01', 1") << 1;
    QTest::newRow("at the end of the window") << QStringLiteral("1001, '2026-12-16 10:00:00', 1") << 1;
    QTest::newRow("after the end") << QStringLiteral("1001, '2026-12-16 10:00:01', 1") << 0;
    QTest::newRow("another account") << QStringLiteral("1002, '2026-12-16 09:58:00', 1") << 0;
    QTest::newRow("not live") << QStringLiteral("1001, '2026-12-16 09:58:00', 0") << 0;
}

void TestMainWindowSession::newOrderAlertThroughWindowTimer()
{
    QFETCH(QString, trade);
    QFETCH(int, plays);
    MainWindowEnvironment env;
    // The row's text supplies the first three columns, the rest of the statement ShopID, Tid and
    // Status. The order exists before the window does, so only the tick decides whether it is
    // announced.
    env.Fixture().ExecSQL(QStringLiteral("insert into G_TradeList (UserID, PostTime, RecFlag, ShopID, Tid, Status) "
                                         "values (") + trade + QStringLiteral(", 1, 't1', '待审核')"));
    env.Config().SetLocalCfg(QStringLiteral("bNewTradeWarnSound"), QStringLiteral("1"));
    env.Config().SetLocalCfg(QStringLiteral("NewTradeInterval"), QStringLiteral("5"));
    QVERIFY(env.Folder().WriteFile(QStringLiteral("Voice/NewTrade.wav"), "RIFF"));
    const auto window = env.ShownWindow();
    QStringList played;
    window->Services().UseSoundPlayer(std::make_unique<RecordingPlayer>(played));
    window->Services().UseClock([] { return QDateTime(QDate(2026, 12, 16), QTime(10, 0, 0)); });
    QVERIFY(Part<QTimer>(window.get(), QStringLiteral("tmNewTradeWarn"))->isActive());

    QStringList notices;
    window->NewOrderNotice().UseMessageSink(
        [&notices](const QString &title, const QString &text) { notices.append(title + u'|' + text); });

    QVERIFY(QMetaObject::invokeMethod(Part<QTimer>(window.get(), QStringLiteral("tmNewTradeWarn")), "timeout", Qt::DirectConnection));
    // plays is 0 or 1 and serves as the expected count for both the sound and the notification, as
    // the sound is still on here.
    QCOMPARE(played.size(), plays);
    QCOMPARE(notices, plays ? QStringList{QStringLiteral("新订单提醒|新订单：1 笔")} : QStringList{});
    QCOMPARE(window->FNewTradeMinutes, 5);
    // 5 minutes are 300'000 ms. The timer has to stay active after a tick, also when no order was
    // found.
    QCOMPARE(Part<QTimer>(window.get(), QStringLiteral("tmNewTradeWarn"))->interval(), 300'000);
    QVERIFY(Part<QTimer>(window.get(), QStringLiteral("tmNewTradeWarn"))->isActive());

    // Announced once: the next tick finds nothing new.
    TickAlert(window.get());
    QCOMPARE(played.size(), plays);
    QCOMPARE(notices.size(), plays);

    // The status bar's toggle mutes the sound for the session; the notification still comes.
    QToolButton *mute = window->NewOrderNotice().MuteButton();
    QCOMPARE(mute->parentWidget(), Part<QStatusBar>(window.get(), QStringLiteral("StatusBar")));
    QCOMPARE(mute->text(), QStringLiteral("提示音：开"));
    QTest::mouseClick(mute, Qt::LeftButton);
    QVERIFY(window->Services().SoundMuted());
    QCOMPARE(mute->text(), QStringLiteral("提示音：关"));
    env.AddOrder(QStringLiteral("2026-12-16 09:59:00"));
    TickAlert(window.get());
    QCOMPARE(played.size(), plays);
    // With the sound off the order is still announced. In a row with plays 1 the notices go from 1
    // to 2 while the sounds stay at 1.
    QCOMPARE(notices.size(), plays + 1);
    QCOMPARE(notices.last(), QStringLiteral("新订单提醒|新订单：1 笔"));
    QTest::mouseClick(mute, Qt::LeftButton);
    QVERIFY(!window->Services().SoundMuted());
    env.AddOrder(QStringLiteral("2026-12-16 09:59:30"));
    TickAlert(window.get());
    // Only the order of 09:59:30 sounds. The one announced while muted is not made up for when the
    // sound comes back on.
    QCOMPARE(played.size(), plays + 1);
}

void TestMainWindowSession::orderAnnouncedOnceAcrossLogins()
{
    MainWindowEnvironment env;
    env.AlertOn();
    env.AddOrder(QStringLiteral("2026-12-16 09:58:00"));
    env.AddOrder(QStringLiteral("2026-12-16 09:58:30"));
    // Each call stands for one login: it shows a new window on the same environment, ticks once
    // and destroys the window on return. What has been announced must therefore be remembered
    // outside the window, and per operator. The clock stays at 10:00:00, so the orders never drop
    // out of the time window and a shorter list is due to that memory alone.
    const auto announced = [&env] {
        const auto window = env.ShownWindow();
        QStringList played;
        FixAlert(window.get(), played);
        QStringList notices;
        window->NewOrderNotice().UseMessageSink([&notices](const QString &, const QString &text) { notices << text; });
        TickAlert(window.get());
        return notices;
    };
    QCOMPARE(announced(), QStringList{QStringLiteral("新订单：2 笔")});
    // The next login of the same operator within the window hears nothing of them again ...
    QCOMPARE(announced(), QStringList{});
    // ... but of an order that came since.
    env.AddOrder(QStringLiteral("2026-12-16 09:59:00"));
    QCOMPARE(announced(), QStringList{QStringLiteral("新订单：1 笔")});
    // Another operator of the account has not been told yet.
    env.Session().UserName = QStringLiteral("zhang");
    // All three orders are new to zhang: 09:58:00, 09:58:30 and 09:59:00.
    QCOMPARE(announced(), QStringList{QStringLiteral("新订单：3 笔")});
}

void TestMainWindowSession::barInWindowWithoutNotificationArea_data()
{
    // 40030 leads to menu 4003 and 40020 to menu 4002. With both granted the first one wins, as
    // waiting orders are what 订单审核 is for.
    QTest::addColumn<QList<int>>("rights");   // granted to the operator's group
    QTest::addColumn<QString>("opened");      // the menu entry asked of the module; empty: none
    QTest::newRow("订单审核 and 订单下载: 订单审核") << QList<int>{40030, 40020} << QStringLiteral("4003");
    QTest::newRow("only 订单下载") << QList<int>{40020} << QStringLiteral("4002");
    QTest::newRow("neither") << QList<int>{} << QString();
}

void TestMainWindowSession::barInWindowWithoutNotificationArea()
{
    QFETCH(QList<int>, rights);
    QFETCH(QString, opened);
    // A precondition of the test: it needs a platform without a notification area, where the bar
    // in the window takes over.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    MainWindowEnvironment env;
    QVERIFY(env.Folder().Copy(QStringLiteral("TestModule.dll")));
    // Entry 4000 has no module and is the parent menu. The two below it name TestModule.dll, which
    // is why that file was copied into the program folder first.
    env.Fixture().ExecSQL(QStringLiteral(
        "insert into G_CfgMenuList (MenuID, DLLName, ShowType, RightID, MenuCaption, MenuSite) values "
        "(4000, null, 0, 0, '订单管理', '3'), (4002, 'TestModule.dll', 0, 40020, '订单下载', '31'), "
        "(4003, 'TestModule.dll', 0, 40030, '订单审核', '32')"));
    // The rights go to group 2, the operator's group, and are in place before the window is shown.
    for (const int right : rights)
        env.Fixture().ExecSQL(QStringLiteral("insert into G_CfgRightDetail (UserID, GroupID, RightID) values (1001, 2, %1)")
                                  .arg(right));
    env.AlertOn();
    env.AddOrder(QStringLiteral("2026-12-16 09:58:00"));
    const auto window = env.ShownWindow();
    QStringList played;
    FixAlert(window.get(), played);
    auto *bar = Part<QFrame>(window.get(), QStringLiteral("barNewTrade"));
    QVERIFY(!bar->isVisible());

    TickAlert(window.get());
    QVERIFY(bar->isVisible());
    QCOMPARE(Part<QLabel>(bar, QStringLiteral("lblNewTrade"))->text(), QStringLiteral("新订单：1 笔"));
    QCOMPARE(played.size(), 1);
    // It does not wait for the operator, and adds up what comes meanwhile.
    env.AddOrder(QStringLiteral("2026-12-16 09:59:00"));
    env.AddOrder(QStringLiteral("2026-12-16 09:59:10"));
    TickAlert(window.get());
    // One order from the first tick and two from the second: the open bar adds up instead of
    // showing just the latest batch.
    QCOMPARE(Part<QLabel>(bar, QStringLiteral("lblNewTrade"))->text(), QStringLiteral("新订单：3 笔"));

    // 查看 closes the bar and opens the waiting orders as their menu entry does.
    const auto asked = [&env] {
        // section from field 1 drops the call's name and keeps all that follows, so a line for
        // menu 4003 yields "4003".
        QStringList menus;
        for (const QString &line : env.Folder().ReadLog(QStringLiteral("module-calls.txt")))
            if (line.startsWith(QLatin1String("QueryMenuForm\t")))
                menus << line.section(u'\t', 1);
        return menus;
    };
    QTest::mouseClick(Part<QPushButton>(bar, QStringLiteral("btnNewTradeView")), Qt::LeftButton);
    QVERIFY(!bar->isVisible());
    QCOMPARE(asked(), opened.isEmpty() ? QStringList{} : QStringList{opened});
    // Without either right no module is asked, and the operator is told the reason in the status
    // bar.
    if (opened.isEmpty())
        QCOMPARE(Part<QStatusBar>(window.get(), QStringLiteral("StatusBar"))->currentMessage(),
                 QStringLiteral("没有查看待审核订单的权限"));

    // A click on the desktop notification does the same.
    emit Part<QSystemTrayIcon>(window.get(), QStringLiteral("TrayIcon1"))->messageClicked();
    // The module log is not cleared in between, so 2 is one request from the button and one from
    // the notification.
    QCOMPARE(asked().size(), opened.isEmpty() ? 0 : 2);

    // Closed, the bar counts afresh.
    env.AddOrder(QStringLiteral("2026-12-16 09:59:20"));
    TickAlert(window.get());
    QVERIFY(bar->isVisible());
    QTest::mouseClick(Part<QToolButton>(bar, QStringLiteral("btnNewTradeClose")), Qt::LeftButton);
    QVERIFY(!bar->isVisible());
    env.AddOrder(QStringLiteral("2026-12-16 09:59:30"));
    TickAlert(window.get());
    // The order of 09:59:20 was counted in the bar that was just closed, so the new bar starts at
    // 1 and not at 2.
    QCOMPARE(Part<QLabel>(bar, QStringLiteral("lblNewTrade"))->text(), QStringLiteral("新订单：1 笔"));
}

// Two texts tell two states apart: 提醒：关 means there is no alert at all, either switched off or
// with 0 minutes, and the toggle is disabled. 提示音：关 means the alert runs silently. The "alert on"
// row has no bNewTradeChime, which shows that a missing value counts as on.
void TestMainWindowSession::soundToggleShowsTheRealState_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("text");
    QTest::newRow("alert off") << QStringList{"bNewTradeWarnSound=0", "NewTradeInterval=5"} << false << "提醒：关";
    QTest::newRow("alert without minutes") << QStringList{"bNewTradeWarnSound=1", "NewTradeInterval=0"} << false << "提醒：关";
    QTest::newRow("alert on") << QStringList{"bNewTradeWarnSound=1", "NewTradeInterval=5"} << true << "提示音：开";
    QTest::newRow("alert on, chime off")
        << QStringList{"bNewTradeWarnSound=1", "NewTradeInterval=5", "bNewTradeChime=0"} << true << "提示音：关";
}

void TestMainWindowSession::soundToggleShowsTheRealState()
{
    QFETCH(QStringList, settings);
    QFETCH(bool, enabled);
    QFETCH(QString, text);
    MainWindowEnvironment env;
    // Splits at the first equals sign, so "NewTradeInterval=5" becomes the key NewTradeInterval
    // and the value 5. The settings must be written before the window is shown, which reads them
    // for the toggle's first state.
    for (const QString &pair : settings)
        env.Config().SetLocalCfg(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    const auto window = env.ShownWindow();
    QToolButton *toggle = window->NewOrderNotice().MuteButton();
    QCOMPARE(toggle->isEnabled(), enabled);
    QCOMPARE(toggle->text(), text);
    // Checked means muted. With the alert off the toggle is disabled but neither checked nor
    // muted.
    QCOMPARE(toggle->isChecked(), text == QStringLiteral("提示音：关"));
    QCOMPARE(window->Services().SoundMuted(), text == QStringLiteral("提示音：关"));
}

void TestMainWindowSession::localSettingsAppliedWithoutRestart()
{
    MainWindowEnvironment env;
    env.Fixture().ExecSQL(QStringLiteral(
        "insert into G_CfgMenuList (MenuID, DLLName, ShowType, RightID, MenuCaption, MenuSite) values "
        "(9000, null, 0, 0, '系统设置', '6'), (9004, 'System.dll', 1, 0, '修改密码', '61')"));
    const auto window = env.ShownWindow();
    QToolButton *toggle = window->NewOrderNotice().MuteButton();
    // No alert setting has been written in this environment, so the window starts with the alert
    // off.
    QVERIFY(!toggle->isEnabled());
    auto *newTradeTimer = Part<QTimer>(window.get(), QStringLiteral("tmNewTradeWarn"));
    // An hour is far longer than the test runs, so the timer cannot fire by itself, and a
    // different interval later on must come from applying the settings.
    newTradeTimer->start(3'600'000);

    // In the shell's 系统 menu for everyone, and in the server's 系统设置 where the operator has it.
    auto *action = Part<QAction>(window.get(), QStringLiteral("actLocalSettings"));
    QCOMPARE(action->text(), QStringLiteral("本机设置"));
    QVERIFY(Part<QMenu>(window.get(), QStringLiteral("pmSystem"))->actions().contains(action));
    const QList<QAction *> items = window->MenuItems();
    const auto systemSettings = std::find_if(items.begin(), items.end(), [](QAction *item) { return item->text() == QStringLiteral("系统设置"); });
    QVERIFY(systemSettings != items.end() && (*systemSettings)->menu());
    // Both menus hold the same QAction, so a single trigger covers both ways in.
    QVERIFY((*systemSettings)->menu()->actions().contains(action));

    QObject timers;
    bool answered = false;
    // trigger() blocks while the modal dialog is open, so the dialog is filled in by a shot queued
    // beforehand, which runs in the dialog's own event loop. A failing QVERIFY in here leaves only
    // the lambda. answered then stays false, and the check after trigger() stops the test.
    QTimer::singleShot(0, &timers, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("frmLocalSettings"));
        Part<QCheckBox>(dialog, QStringLiteral("chkAutoLock"))->setChecked(true);
        Part<QSpinBox>(dialog, QStringLiteral("spnAutoLockMinutes"))->setValue(7);
        Part<QCheckBox>(dialog, QStringLiteral("chkNewTradeAlert"))->setChecked(true);
        Part<QSpinBox>(dialog, QStringLiteral("spnNewTradeMinutes"))->setValue(3);
        Part<QCheckBox>(dialog, QStringLiteral("chkNewTradeChime"))->setChecked(false);
        Part<QSpinBox>(dialog, QStringLiteral("spnPageSize"))->setValue(60);
        Part<QCheckBox>(dialog, QStringLiteral("chkPrintPreview"))->setChecked(false);
        Part<QCheckBox>(dialog, QStringLiteral("chkDefaultPrinter"))->setChecked(true);
        // OK closes the dialog and lets trigger() return, so this has to be the last step in it.
        Part<QDialogButtonBox>(dialog, QStringLiteral("buttons"))->button(QDialogButtonBox::Ok)->click();
        answered = true;
    });
    action->trigger();
    QVERIFY(answered);

    const TGlobalConst &session = env.Session();
    QCOMPARE(session.LocalPageSize, 60);
    QVERIFY(!session.PrintPreview);
    QVERIFY(session.DefaultPrinter);
    // 7 minutes from the dialog are 420 seconds in the running window.
    QCOMPARE(window->FLockSeconds, 7 * 60);
    QVERIFY(Part<QTimer>(window.get(), QStringLiteral("tmrLock"))->isActive());
    // The alert's next tick comes at once and reads the new settings; the toggle says so already.
    QVERIFY(newTradeTimer->isActive());
    // The 3 minutes entered would be 180'000 ms. The single second shows that the next tick is
    // brought forward.
    QCOMPARE(newTradeTimer->interval(), 1000);
    QVERIFY(toggle->isEnabled());
    QCOMPARE(toggle->text(), QStringLiteral("提示音：关"));
    // The chime was unticked in the dialog, so the sound is muted at once although the alert
    // itself has just been switched on.
    QVERIFY(window->Services().SoundMuted());
}

// QTEST_MAIN creates a QApplication, which the widgets and the modal dialog need. The guiless
// variant would not do here.
QTEST_MAIN(TestMainWindowSession)
#include "tst_mainwindowsession.moc"
