// The idle lock over a fake idle source and a recording host, the application-input idle
// source, and the logout entry written through the fixture data module.
#include "Session.h"
#include "SessionTestEnvironment.h"

#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <stdexcept>

namespace {

class FakeIdleSource final : public IIdleTimeSource
{
public:
    // Only this method counts queries, so a zero count means the current tick was never asked for.
    quint32 TickCount() override
    {
        ++queries;
        return now;
    }
    quint32 LastInputTick() override { return lastInput; }
    // Unsigned subtraction wraps on purpose: with now at 1000 and 300,000 ms idle, lastInput
    // becomes 4,294,668,296. The result depends on now, so set now first.
    void SetIdleMilliseconds(quint32 idle) { lastInput = now - idle; }

    // High enough that the longest idle time tried, 4,000,000 ms, does not wrap unless a test
    // lowers it.
    quint32 now = 5'000'000;
    quint32 lastInput = 5'000'000;
    int queries = 0;
};

class RecordingHost final : public ISessionLockHost
{
public:
    bool ReLogin(const QString &userName) override
    {
        // Recorded before the callback and the throw, so calls that fail are counted as well.
        reLogins.append(userName);
        // Runs while the call is still open, as events do while a modal login dialog is up. An
        // empty std::function would throw when called, hence the test.
        if (duringReLogin)
            duringReLogin();
        if (throwOnReLogin)
            throw std::runtime_error("login module failed");
        return answer;
    }
    // Logout and quit are only counted, so a test can go on ticking after the session has ended.
    void Logout() override { ++logouts; }
    void QuitApplication() override { ++quits; }

    bool answer = true;
    bool throwOnReLogin = false;
    std::function<void()> duringReLogin;
    QStringList reLogins;
    int logouts = 0;
    int quits = 0;
};

// The lock is declared last because it is built from the state, session, host and idle source
// above it.
struct LockUnderTest
{
    explicit LockUnderTest(qint32 seconds)
    {
        state.FLockSeconds = seconds;
        session.UserName = QStringLiteral("kefu");
    }
    TSessionState state;
    TGlobalConst session;
    FakeIdleSource idle;
    RecordingHost host;
    SessionLock lock{state, session, host, idle};
};

// A shell that offers nothing: the lock's services open no menu entry.
class NoShell final : public IShellServices
{
public:
    void OpenMenuById(qint32) override {}
    void ShowToolBarCfg() override {}
    TImageList *MainImageList() override { return nullptr; }
    void ShowError(const QString &) override {}
};

} // namespace

class TestSessionLock : public QObject
{
    Q_OBJECT
private slots:
    void idleLimit_data();
    void idleLimit();
    void lockOffAsksNothing();
    void lockWhileHiddenRunsOnceOnRestore();
    void restoreWhileLockingDoesNothing();
    void ticksDuringReLoginDoNotStartAnother();
    void failedReLoginEndsSessionOnce();
    void throwingLoginModuleKeepsLockAlive();
    void applicationInputResetsIdleTime();
    void factoryPicksTheDesktopSource();
    void reLoginThroughLoginModule_data();
    void reLoginThroughLoginModule();
    void logoutEntry();
    void logoutSwallowsDataModuleErrors();
    void logoutWithoutDataModule();
};

// The limit is inclusive: 299,999 ms is not yet 300 seconds, 300,000 ms is. A limit of zero or
// below means off, although any idle time would reach it in a plain comparison.
void TestSessionLock::idleLimit_data()
{
    QTest::addColumn<qint32>("lockSeconds");
    QTest::addColumn<quint32>("idleMs");
    QTest::addColumn<bool>("reLogin");
    QTest::newRow("299 s") << 300 << 299'999u << false;
    QTest::newRow("300 s") << 300 << 300'000u << true;
    QTest::newRow("310 s") << 300 << 310'000u << true;
    QTest::newRow("limit 0") << 0 << 4'000'000u << false;
    QTest::newRow("negative limit") << -60 << 4'000'000u << false;
}

void TestSessionLock::idleLimit()
{
    QFETCH(qint32, lockSeconds);
    QFETCH(quint32, idleMs);
    QFETCH(bool, reLogin);
    SessionTestEnvironment env(0);
    LockUnderTest t(lockSeconds);
    t.idle.SetIdleMilliseconds(idleMs);
    t.lock.OnLockTimer();
    QCOMPARE(t.host.reLogins, reLogin ? QStringList{QStringLiteral("kefu")} : QStringList{});
    QVERIFY(!t.state.FLocking);
    QCOMPARE(t.host.logouts, 0);

    // The same idle time across the wrap of the 32-bit tick counter.
    LockUnderTest wrapped(lockSeconds);
    // The clock has just wrapped while the last input lies before the wrap, so lastInput is the
    // larger number. The difference has to be taken in 32-bit unsigned arithmetic to give the same
    // idle time as above.
    wrapped.idle.now = 1000;
    wrapped.idle.SetIdleMilliseconds(idleMs);
    QVERIFY(wrapped.idle.lastInput > wrapped.idle.now);
    wrapped.lock.OnLockTimer();
    QCOMPARE(wrapped.host.reLogins.size(), reLogin ? 1 : 0);
}

void TestSessionLock::lockOffAsksNothing()
{
    LockUnderTest t(0);
    t.lock.OnLockTimer();
    QCOMPARE(t.idle.queries, 0);
}

void TestSessionLock::lockWhileHiddenRunsOnceOnRestore()
{
    SessionTestEnvironment env(0);
    LockUnderTest t(300);
    t.state.FHiddenInTray = true;
    t.idle.SetIdleMilliseconds(400'000);
    // Hidden in the tray, the three ticks past the limit only set the pending flag; they do not
    // add up to three logins.
    for (int tick = 0; tick < 3; ++tick) {
        t.lock.OnLockTimer();
        t.idle.now += 10'000;
    }
    QVERIFY(t.host.reLogins.isEmpty());
    QVERIFY(t.state.FLockPending);

    t.state.FHiddenInTray = false;
    t.lock.OnRestore();
    // The first restore uses up the pending flag, so the second finds nothing to do.
    t.lock.OnRestore();
    QCOMPARE(t.host.reLogins.size(), 1);
    QVERIFY(!t.state.FLockPending);
    QVERIFY(!t.state.FLocking);
}

// A restore during a lock must not open a second login, and it must not drop the pending request
// either.
void TestSessionLock::restoreWhileLockingDoesNothing()
{
    SessionTestEnvironment env(0);
    LockUnderTest t(300);
    t.state.FLocking = true;
    t.state.FLockPending = true;
    t.lock.OnRestore();
    QVERIFY(t.host.reLogins.isEmpty());
    QVERIFY(t.state.FLockPending);
}

void TestSessionLock::ticksDuringReLoginDoNotStartAnother()
{
    SessionTestEnvironment env(0);
    LockUnderTest t(300);
    t.idle.SetIdleMilliseconds(400'000);
    // Timer ticks and a restore arrive while the login dialog is open.
    t.host.duringReLogin = [&] {
        QVERIFY(t.state.FLocking);
        t.lock.OnLockTimer();
        t.lock.OnRestore();
    };
    t.lock.OnLockTimer();
    QCOMPARE(t.host.reLogins.size(), 1);
    QVERIFY(!t.state.FLocking);
}

// After a refusal FLocking stays set for good. That is what keeps the later tick and restore from
// asking again or ending the session twice.
void TestSessionLock::failedReLoginEndsSessionOnce()
{
    SessionTestEnvironment env(0);
    LockUnderTest t(300);
    t.host.answer = false;
    t.idle.SetIdleMilliseconds(400'000);
    t.lock.OnLockTimer();
    t.lock.OnLockTimer();
    t.lock.OnRestore();
    QCOMPARE(t.host.reLogins.size(), 1);
    QCOMPARE(t.host.logouts, 1);
    QCOMPARE(t.host.quits, 1);
    QVERIFY(t.state.FLocking);
}

// An exception is not a refusal: it reaches the caller without a logout, and FLocking is cleared
// on the way out. If it stayed set, the idle lock would be dead from then on; here the next tick
// asks a second time.
void TestSessionLock::throwingLoginModuleKeepsLockAlive()
{
    SessionTestEnvironment env(0);
    LockUnderTest t(300);
    t.host.throwOnReLogin = true;
    t.idle.SetIdleMilliseconds(400'000);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, t.lock.OnLockTimer());
    QVERIFY(!t.state.FLocking);
    QCOMPARE(t.host.logouts, 0);
    t.host.throwOnReLogin = false;
    t.lock.OnLockTimer();
    QCOMPARE(t.host.reLogins.size(), 2);
}

void TestSessionLock::applicationInputResetsIdleTime()
{
    quint32 clock = 1'000;
    ApplicationInputIdleSource source([&] { return clock; });
    // Creation counts as input, so idle time starts from the tick at construction and not from
    // zero.
    QCOMPARE(source.LastInputTick(), 1'000u);
    QWidget widget;
    clock = 90'000;
    QEvent show(QEvent::Show);
    // A show event is not user input. The last input stays at 1,000, and 90,000 less 1,000 ms
    // gives the 89 seconds below.
    QCoreApplication::sendEvent(&widget, &show);
    QCOMPARE(source.LastInputTick(), 1'000u);
    QCOMPARE(IdleSeconds(source.TickCount(), source.LastInputTick()), 89u);
    // The source was never told about this widget, so it has to see key events for the application
    // as a whole.
    QTest::keyClick(&widget, Qt::Key_A);
    QCOMPARE(source.LastInputTick(), 90'000u);
    clock = 95'000;
    QTest::mouseMove(&widget, QPoint(5, 5));
    QTest::mouseClick(&widget, Qt::LeftButton);
    QCOMPARE(source.LastInputTick(), 95'000u);
}

void TestSessionLock::factoryPicksTheDesktopSource()
{
    const auto source = CreateIdleTimeSource();
    QVERIFY(source);
    const bool ownInput = dynamic_cast<ApplicationInputIdleSource *>(source.get()) != nullptr;
    // On X11 the screen-saver extension answers for the whole desktop; elsewhere only the
    // application's own input can count.
    QCOMPARE(ownInput, QGuiApplication::platformName() != QLatin1String("xcb"));
    // A loose bound, since a real desktop's idle time is outside the test's control. It still
    // catches two ticks taken from unrelated clocks.
    QVERIFY(IdleSeconds(source->TickCount(), source->LastInputTick()) < 3600u);
}

void TestSessionLock::reLoginThroughLoginModule_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("logouts");
    QTest::newRow("accepted") << QByteArray("1") << 0;
    QTest::newRow("refused") << QByteArray("0") << 1;
}

void TestSessionLock::reLoginThroughLoginModule()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, logouts);
    SessionTestEnvironment env;
    // Set before the tick, because the answer is looked for when the login is called.
    qputenv("VARNHOLT_TEST_LOGIN_RESULT", answer);
    TSessionState state;
    state.FLockSeconds = 300;
    QTimer alertTimer;
    int logoutCalls = 0;
    NoShell shell;
    SessionServices services(env.Environment(), shell, state, alertTimer, {[&] { ++logoutCalls; }, [] {}});
    auto idle = std::make_unique<FakeIdleSource>();
    // Exactly the 300-second limit set above, so the first tick locks.
    idle->SetIdleMilliseconds(300'000);
    services.UseIdleSource(std::move(idle));

    // The tick runs inside the application's loop; a refused login must leave it at once,
    // the guard ends the loop otherwise.
    QObject timers;   // takes pending single shots away with the test
    // An accepted login returns here and the queued shot exits with 7. A refused one quits the
    // application, so the loop ends with 0 before that shot runs; 8 would mean the loop hung for
    // five seconds.
    QTimer::singleShot(0, &timers, [&] {
        services.Lock().OnLockTimer();
        QTimer::singleShot(0, &timers, [] { QCoreApplication::exit(7); });
    });
    QTimer::singleShot(5000, &timers, [] { QCoreApplication::exit(8); });
    const int exitCode = QCoreApplication::exec();
    // Cleared before the comparisons, since a failing QCOMPARE returns at once and would leave the
    // value set for later tests.
    qunsetenv("VARNHOLT_TEST_LOGIN_RESULT");

    QCOMPARE(exitCode, logouts ? 0 : 7);
    QCOMPARE(env.LoginCalls(), QStringList{QStringLiteral("Login\tkefu\t0\t")});
    QCOMPARE(logoutCalls, logouts);
    QCOMPARE(state.FLocking, bool(logouts));
}

void TestSessionLock::logoutEntry()
{
    SessionTestEnvironment env;
    env.Session().UserID = 7;
    // Commas and parentheses delimit the arguments of the Func(...) text, so those in a user name
    // are replaced by tokens: the comma by [_DH_], the opening parenthesis by [_ZKH_] and the
    // closing one by [_YKH_].
    env.Session().UserName = QStringLiteral("Li,Ming(2)");
    WriteLogoutEntry(env.Environment().GetDataModule());
    QCOMPARE(env.ExecutedRequests(),
             QStringList{QStringLiteral("Func(SysLoginLog_Edit,7,Li[_DH_]Ming[_ZKH_]2[_YKH_],退出)")});
}

void TestSessionLock::logoutSwallowsDataModuleErrors()
{
    SessionTestEnvironment env;
    env.Fixture().ExecSQL(QStringLiteral("create table FailExec (x)"));
    // An exception escaping from here would fail the test. The single recorded request shows that
    // the write was attempted once and not repeated.
    WriteLogoutEntry(env.Environment().GetDataModule());
    QCOMPARE(env.ExecutedRequests().size(), 1);
}

void TestSessionLock::logoutWithoutDataModule()
{
    SessionTestEnvironment env(0);
    WriteLogoutEntry(env.Environment().GetDataModule());   // writes nothing, throws nothing
    QVERIFY(env.ExecutedRequests().isEmpty());
}

QTEST_MAIN(TestSessionLock)
#include "tst_sessionlock.moc"
