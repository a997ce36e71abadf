// The session services inside the real main window: the status panels after showing, a
// refused re-login that ends the application without the close question, the end of the
// desktop session, the contents hidden while locked, logging off to another login, and the post-login steps and the new-order alert reached through the
// window's timers.
#include "Main.h"
#include "WindowPart.h"
#include "Session.h"
#include "SessionTestEnvironment.h"
#include "TabSession.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

namespace {

class FixedIdleSource final : public IIdleTimeSource
{
public:
    explicit FixedIdleSource(quint32 idleMs) : m_idleMs(idleMs) {}
    quint32 TickCount() override { return 7'000'000; }
    quint32 LastInputTick() override { return 7'000'000 - m_idleMs; }

private:
    quint32 m_idleMs;
};

class RecordingPlayer final : public ISoundPlayer
{
public:
    explicit RecordingPlayer(QStringList &played) : m_played(played) {}
    void PlayToEnd(const QString &wavPath) override { m_played.append(wavPath); }

private:
    QStringList &m_played;
};

class CloseCounter final : public QObject
{
public:
    int closes = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            ++closes;
        return QObject::eventFilter(watched, event);
    }
};

// Everything the main window's create and show handlers read, for user kefu of account 1001.
class MainWindowEnvironment : public SessionTestEnvironment
{
public:
    MainWindowEnvironment() : SessionTestEnvironment(DataModule | LoginModule | CacheMan)
    {
        // A re-login through the test login module keeps the operator unless a test says otherwise.
        qputenv("VARNHOLT_TEST_USER_ID", "1001");
        qputenv("VARNHOLT_TEST_USER_NAME", "kefu");
        qputenv("VARNHOLT_TEST_GROUP_ID", "2");
        LoadServerSchema();
        Fixture().ExecSQL(QStringLiteral("insert into G_CfgRightGroup (UserID, GroupID, GroupName, RecFlag) values "
                                         "(1001, 2, '客服', 1), (1001, 0, '管理员', 1)"));
        Fixture().ExecSQL(QStringLiteral("insert into G_CfgSys (UserID, CfgKey, CfgValue, RecFlag) values "
                                         "(0, 'ServiceHotline', '服务热线电话：400-800-1234、021-5555-0100', 1)"));
    }

    std::unique_ptr<TfrmMain> ShownWindow()
    {
        std::unique_ptr<TfrmMain> window(TfrmBase::Create<TfrmMain>(Environment()));
        window->show();
        return window;
    }
};

} // namespace

class TestMainWindowSession : public QObject
{
    Q_OBJECT
private slots:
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
    void reLoginAsAnotherOperator_data();
    void reLoginAsAnotherOperator();
    void lockHidesContentsUntilUnlocked();
    void logOffShowsLogin_data();
    void logOffShowsLogin();
};

void TestMainWindowSession::statusPanels()
{
    MainWindowEnvironment env;
    const QString before = GreetingForTime(QTime::currentTime());
    const auto window = env.ShownWindow();
    const QString after = GreetingForTime(QTime::currentTime());

    QCOMPARE(Part<QLabel>(window.get(), QStringLiteral("StatusPanel0"))->text(), QStringLiteral("kefu(客服)"));
    QCOMPARE(Part<QLabel>(window.get(), QStringLiteral("StatusPanel1"))->text(), QString());
    QVERIFY2(Part<QLabel>(window.get(), QStringLiteral("StatusPanel2"))->text() == before || Part<QLabel>(window.get(), QStringLiteral("StatusPanel2"))->text() == after,
             qPrintable(Part<QLabel>(window.get(), QStringLiteral("StatusPanel2"))->text()));
    QCOMPARE(Part<QLabel>(window.get(), QStringLiteral("StatusPanel3"))->text(), QStringLiteral("服务热线电话：400-800-1234、021-5555-0100"));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(Part<QLabel>(window.get(), QStringLiteral("StatusPanel%1").arg(i))->width(), kStatusPanelWidths[i]);

    // A double click on a panel hands over to the login module's shop list.
    env.Folder().ClearLog(QStringLiteral("login-calls.txt"));
    QTest::mouseDClick(Part<QLabel>(window.get(), QStringLiteral("StatusPanel2")), Qt::LeftButton);
    QCOMPARE(env.LoginCalls(), QStringList{QStringLiteral("ShopListAction\t0")});
}

void TestMainWindowSession::refusedReLoginEndsWithoutCloseQuestion()
{
    MainWindowEnvironment env;
    auto window = env.ShownWindow();
    CloseCounter closes;
    window->installEventFilter(&closes);
    window->FLockSeconds = 300;
    window->Services().UseIdleSource(std::make_unique<FixedIdleSource>(300'000));
    env.Folder().ClearLog(QStringLiteral("login-calls.txt"));
    QVERIFY(env.Folder().WriteFile(QStringLiteral("Log/2001-01-01.log"), "old"));
    qputenv("VARNHOLT_TEST_LOGIN_RESULT", "0");

    QObject timers;
    QTimer::singleShot(0, &timers, [&] {
        // The lock timer's tick, through the window's own handler.
        QVERIFY(QMetaObject::invokeMethod(Part<QTimer>(window.get(), QStringLiteral("tmrLock")), "timeout", Qt::DirectConnection));
        QTimer::singleShot(0, &timers, [] { QCoreApplication::exit(7); });
    });
    QTimer::singleShot(5000, &timers, [] { QCoreApplication::exit(8); });
    QCOMPARE(QCoreApplication::exec(), 0);

    QCOMPARE(env.LoginCalls(), QStringList{QStringLiteral("Login\tkefu\t0\t")});
    const QStringList logout{QStringLiteral("Func(SysLoginLog_Edit,1001,kefu,退出)")};
    QCOMPARE(env.ExecutedRequests(), logout);
    QVERIFY(!QFile::exists(env.Folder().FilePath(QStringLiteral("Log/2001-01-01.log"))));   // the logout cleans the log folder
    QCOMPARE(closes.closes, 0);
    QVERIFY(window->isVisible());
    window.reset();   // as the start-up does when the loop has ended
    QCOMPARE(env.ExecutedRequests(), logout);
}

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
    window->EndSession();   // what the end of the program does in any case
    SetAppMessageBoxPrompt({});

    QCOMPARE(questions, before.isEmpty() ? QStringList() : QStringList{QStringLiteral("确定退出系统吗？")});
    QVERIFY(!window->isVisible());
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
    window->FHiddenInTray = true;
    Tick(Part<QTimer>(window.get(), QStringLiteral("tmrLock")));
    Tick(Part<QTimer>(window.get(), QStringLiteral("tmrLock")));
    QVERIFY(env.LoginCalls().isEmpty());
    QVERIFY(window->FLockPending);
    window->FHiddenInTray = false;
    // Restored from minimised, twice.
    for (int i = 0; i < 2; ++i) {
        QWindowStateChangeEvent restored(Qt::WindowMinimized);
        QCoreApplication::sendEvent(window.get(), &restored);
    }
    QCOMPARE(env.LoginCalls(), QStringList{QStringLiteral("Login\tkefu\t0\t")});
    QVERIFY(!window->FLocking);
    QVERIFY(!window->FLockPending);
}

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
    qputenv("VARNHOLT_TEST_USER_ID", userId);
    qputenv("VARNHOLT_TEST_USER_NAME", userName);
    Tick(Part<QTimer>(window.get(), QStringLiteral("tmrLock")));
    QVERIFY(!window->FLocking);
    // The operator before keeps the tabs; the window starts again (navigation window anew) for
    // the one after.
    QCOMPARE(env.Config().GetLocalCfg(QStringLiteral("TabState|1001|kefu")).isEmpty(), !changed);
    QCOMPARE(env.LoginCalls().count(QStringLiteral("CreateNavigateForm")), changed ? 1 : 0);
    QCOMPARE(Part<QLabel>(window.get(), QStringLiteral("StatusPanel0"))->text().startsWith(QString::fromUtf8(userName)), true);
}

void TestMainWindowSession::lockHidesContentsUntilUnlocked()
{
    MainWindowEnvironment env;
    const auto window = env.ShownWindow();
    window->FLockSeconds = 300;
    window->Services().UseIdleSource(std::make_unique<FixedIdleSource>(400'000));
    qApp->setProperty("testLoginSawMainContents", QVariant());
    QVERIFY(window->centralWidget()->isVisible());

    Tick(Part<QTimer>(window.get(), QStringLiteral("tmrLock")));

    // The window itself stays (no notification area needed), its contents not while the login waits.
    QCOMPARE(qApp->property("testLoginSawMainContents"), QVariant(false));
    QVERIFY(!window->FLocking);
    QVERIFY(window->isVisible());
    QVERIFY(window->centralWidget()->isVisible());
}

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
    SetAppMessageBoxPrompt([&](const QString &, const QString &message, int) {
        questions << message;
        return int(IDOK);
    });
    env.Folder().ClearLog(QStringLiteral("login-calls.txt"));
    qApp->setProperty("testLoginSawMainContents", QVariant());
    qputenv("VARNHOLT_TEST_LOGIN_RESULT", loginResult);
    qputenv("VARNHOLT_TEST_USER_NAME", userName);

    Part<QAction>(window.get(), QStringLiteral("actLogOff"))->trigger();
    QTRY_VERIFY(!env.LoginCalls().isEmpty());
    QCoreApplication::processEvents();
    SetAppMessageBoxPrompt({});

    // A login as at start-up (any operator), shown with nothing of the session before in sight,
    // after the logout row and the kept tabs of the operator before.
    QCOMPARE(env.LoginCalls().value(0), QStringLiteral("Login\t\t1\t"));
    QCOMPARE(qApp->property("testLoginSawMainContents"), QVariant(false));
    const QStringList logout{QStringLiteral("Func(SysLoginLog_Edit,1001,kefu,退出)")};
    QCOMPARE(env.ExecutedRequests(), logout);
    QVERIFY(!env.Config().GetLocalCfg(TabStateKey(1001, QStringLiteral("kefu"))).isEmpty());
    QVERIFY(questions.isEmpty());
    QCOMPARE(window->isVisible(), loggedIn);
    if (loggedIn) {
        // A fresh session for who logged in: navigation window, status, and a logout of its own.
        QCOMPARE(env.LoginCalls().count(QStringLiteral("CreateNavigateForm")), 1);
        QVERIFY(Part<QLabel>(window.get(), QStringLiteral("StatusPanel0"))->text().startsWith(QString::fromUtf8(userName)));
        QVERIFY(window->centralWidget()->isVisible());
        window->EndSession();
        QCOMPARE(env.ExecutedRequests().size(), 2);
    } else {
        QCOMPARE(closes.closes, 1);   // closed as the close command does, asking nothing
    }
    window.reset();
    QCOMPARE(env.ExecutedRequests().size(), loggedIn ? 2 : 1);
}

void TestMainWindowSession::postLoginTimerRunsOnce()
{
    MainWindowEnvironment env;
    const auto window = env.ShownWindow();
    QVERIFY(Part<QTimer>(window.get(), QStringLiteral("tmrChangePassword"))->isActive());
    QTRY_VERIFY(!Part<QTimer>(window.get(), QStringLiteral("tmrChangePassword"))->isActive());
    QTest::qWait(600);   // a second tick would come now
    const QStringList calls = env.LoginCalls();
    QCOMPARE(calls.count(QStringLiteral("PostLoginFirst")), 1);
    QCOMPARE(calls.count(QStringLiteral("ShopListAction\t0")), 1);   // the account has no shop
    QCOMPARE(calls.count(QStringLiteral("PostLoginSecond")), 1);
}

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
    QCOMPARE(played.size(), plays);
    QCOMPARE(notices, plays ? QStringList{QStringLiteral("新订单提醒|新订单：1 笔")} : QStringList{});
    QCOMPARE(window->FNewTradeMinutes, 5);
    QCOMPARE(Part<QTimer>(window.get(), QStringLiteral("tmNewTradeWarn"))->interval(), 300'000);
    QVERIFY(Part<QTimer>(window.get(), QStringLiteral("tmNewTradeWarn"))->isActive());

    // The status bar's toggle mutes the sound for the session; the notification still comes.
    QToolButton *mute = window->NewOrderNotice().MuteButton();
    QCOMPARE(mute->parentWidget(), Part<QStatusBar>(window.get(), QStringLiteral("StatusBar")));
    QCOMPARE(mute->text(), QStringLiteral("提示音：开"));
    QTest::mouseClick(mute, Qt::LeftButton);
    QVERIFY(window->Services().SoundMuted());
    QCOMPARE(mute->text(), QStringLiteral("提示音：关"));
    QVERIFY(QMetaObject::invokeMethod(Part<QTimer>(window.get(), QStringLiteral("tmNewTradeWarn")), "timeout", Qt::DirectConnection));
    QCOMPARE(played.size(), plays);
    QCOMPARE(notices.size(), 2 * plays);
    QTest::mouseClick(mute, Qt::LeftButton);
    QVERIFY(!window->Services().SoundMuted());
    QVERIFY(QMetaObject::invokeMethod(Part<QTimer>(window.get(), QStringLiteral("tmNewTradeWarn")), "timeout", Qt::DirectConnection));
    QCOMPARE(played.size(), 2 * plays);
}

QTEST_MAIN(TestMainWindowSession)
#include "tst_mainwindowsession.moc"
