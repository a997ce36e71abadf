// The new-order alert tick over a fake clock, an in-process data module that records what it
// is asked and sees the timer's state, and a recording sound player.
#include "Session.h"
#include "SessionTestEnvironment.h"

#include <QTimer>
#include <limits>

namespace {

// Only OpenRequest answers here; the other request methods throw, so an alert that used another
// route to the database would fail its test instead of passing unseen. The timer is held by
// reference because its state has to be sampled at the moment of the query, not before or after
// OnTimer.
class FakeDataModule final : public IDataModuleIntf
{
public:
    explicit FakeDataModule(const QTimer &timer) : m_timer(timer) {}
    QString ServerName() const override { return QStringLiteral("fake"); }
    void OpenParamRequest(TOpenSQLRequest *, const QVariantList &) override { throw ShellException(QStringLiteral("unused")); }
    qint64 ExecParamSQL(const QString &, const QVariantList &) override { throw ShellException(QStringLiteral("unused")); }
    void ExecRequest(TBaseExecRequest *) override { throw ShellException(QStringLiteral("unused")); }
    void OpenRequest(TBaseOpenRequest *request) override
    {
        // The text is recorded before the failure branch, so a query that throws still counts: one
        // failed and one good tick leave two entries.
        sql.append(request->GetRequestText());
        timerActiveDuringQuery = m_timer.isActive();
        if (fail)
            throw ShellException(QStringLiteral("server gone"));
        // As PostgreSQL names them: in lower case, the newest TradeID null without rows.
        request->FDataSet = std::make_unique<TDataSet>(
            QStringList{QStringLiteral("num"), QStringLiteral("lastid")},
            QVector<TDataSet::Row>{{QVariant(qlonglong(count)), count > 0 ? QVariant(lastId) : QVariant()}});
    }

    QStringList sql;
    qint64 count = 0;
    qlonglong lastId = 0;
    bool fail = false;
    // Starts as true so that a test requiring false passes only if a query really ran, and ran
    // with the timer stopped.
    bool timerActiveDuringQuery = true;

private:
    const QTimer &m_timer;
};

class RecordingPlayer final : public ISoundPlayer
{
public:
    explicit RecordingPlayer(const QTimer &timer) : m_timer(timer) {}
    // Returns at once, where a real player would block until the end of the sound; the timer state
    // is sampled here to show what would hold during that wait.
    void PlayToEnd(const QString &wavPath) override
    {
        played.append(wavPath);
        timerActiveDuringSound = m_timer.isActive();
    }
    QStringList played;
    bool timerActiveDuringSound = true;

private:
    const QTimer &m_timer;
};

// The lambdas capture this and the alert is handed the timer, state and player, so the object has
// to stay where it was built. Tests change the public members between ticks and call OnTimer
// themselves instead of waiting for the timer.
struct AlertUnderTest
{
    explicit AlertUnderTest(TGlobalMan &environment) : alert{environment, timer, state, player,
                        [this] {
                            // Each reading is a second later: the query runs after the tick began.
                            return now.addSecs(clockReads++);
                        },
                        [this] { return &dataModule; },
                        {[this](qint64 count) {
                             notified.append(count);
                             // Shown before the sound, which may take a while.
                             notifiedBeforeSound = player.played.isEmpty();
                         },
                         [this] { return muted; }}}
    {
        // One second is a marker: no tested setting gives it, so an interval still at 1000 after a
        // tick shows that the tick left it alone.
        timer.setInterval(1000);
        timer.start();
    }
    QTimer timer;
    // -99 plays the same part for the minutes. It has to be a value that no row configures, since
    // even a negative setting such as -5 is stored as it stands.
    TSessionState state = [] {
        TSessionState s;
        s.FNewTradeMinutes = -99;
        return s;
    }();
    // Readings start here and move on by one second each: 10:00:00, then 10:00:01. The offset in
    // clockReads keeps growing over later ticks and is not reset when a test replaces now.
    QDateTime now{QDate(2026, 12, 16), QTime(10, 0, 0)};
    int clockReads = 0;
    FakeDataModule dataModule{timer};
    RecordingPlayer player{timer};
    QList<qint64> notified;
    bool muted = false;
    bool notifiedBeforeSound = false;
    // Declared last, so it is built after the timer, state and player it works with and destroyed
    // before them.
    NewTradeAlert alert;
};

// Values are passed as raw text so that empty and malformed settings can be tried. It may be
// called after the alert is built, because a tick reads the settings afresh.
void Configure(SessionTestEnvironment &env, const QString &sound, const QString &interval)
{
    env.Config().SetLocalCfg(QStringLiteral("bNewTradeWarnSound"), sound);
    env.Config().SetLocalCfg(QStringLiteral("NewTradeInterval"), interval);
}

} // namespace

// Each test builds its own environment with the argument 0, which brings no data module; the alert
// gets the fake one through its callback instead.
class TestNewTradeAlert : public QObject
{
    Q_OBJECT
private slots:
    void settings_data();
    void settings();
    void soundOnlyForNewOrders_data();
    void soundOnlyForNewOrders();
    void missingSoundFileIsSilent();
    void notificationAndMute_data();
    void notificationAndMute();
    void noAlertOnTheExcludedDay();
    void eachOrderAnnouncedOnce_data();
    void eachOrderAnnouncedOnce();
    void alertOnAndChime_data();
    void alertOnAndChime();
    void failingQueryRestartsTimer();
    void missingDataModule();
};

// In the long row 100000 minutes are 6,000,000,000 ms, above the int limit of 2,147,483,647, so
// the timer interval is capped. The window is not: 69 days, 10 hours and 40 minutes before
// 10:00:00 on 16 December is 23:20:00 on 7 October.
void TestNewTradeAlert::settings_data()
{
    QTest::addColumn<QString>("sound");
    QTest::addColumn<QString>("interval");
    QTest::addColumn<qint32>("minutes");     // -99: not written
    QTest::addColumn<int>("timerInterval");
    QTest::addColumn<QString>("sql");       // empty: no query
    // The lower bound comes from the first clock reading, 10:00:00 less five minutes, and the
    // upper bound from the second, 10:00:01. The lower end is exclusive and the upper inclusive,
    // so windows that meet at a bound do not both count an order posted on it.
    const QString fiveMinutes = QStringLiteral(
        "select count(1) as Num, max(TradeID) as LastID from G_TradeList where UserID = 1001 and RecFlag = 1"
        " and PostTime > '2026-12-16 09:55:00' and PostTime <= '2026-12-16 10:00:01'");
    QTest::newRow("5 minutes") << "1" << "5" << 5 << 300'000 << fiveMinutes;
    // Longer than QTimer can count: the longest interval it takes, the full look-back window.
    QTest::newRow("100000 minutes") << "1" << "100000" << 100000 << std::numeric_limits<int>::max()
                                    << QStringLiteral("select count(1) as Num, max(TradeID) as LastID from G_TradeList where UserID = 1001"
                                                      " and RecFlag = 1 and PostTime > '2026-10-07 23:20:00'"
                                                      " and PostTime <= '2026-12-16 10:00:01'");
    // In the four rows from here the minutes are stored, with empty or unreadable text counting as
    // 0, but a value that is not positive leaves the timer interval alone and sends no query.
    QTest::newRow("interval 0") << "1" << "0" << 0 << 1000 << QString();
    QTest::newRow("interval empty") << "1" << "" << 0 << 1000 << QString();
    QTest::newRow("interval negative") << "1" << "-5" << -5 << 1000 << QString();
    QTest::newRow("interval abc") << "1" << "abc" << 0 << 1000 << QString();
    // With the sound setting at anything tried other than "1", the tick stops before it stores the
    // minutes, so the marker -99 survives although the interval is a valid 5.
    QTest::newRow("sound 0") << "0" << "5" << -99 << 1000 << QString();
    QTest::newRow("sound true") << "true" << "5" << -99 << 1000 << QString();
    QTest::newRow("sound empty") << "" << "5" << -99 << 1000 << QString();
}

void TestNewTradeAlert::settings()
{
    QFETCH(QString, sound);
    QFETCH(QString, interval);
    QFETCH(qint32, minutes);
    QFETCH(int, timerInterval);
    QFETCH(QString, sql);
    SessionTestEnvironment env(0);
    Configure(env, sound, interval);
    AlertUnderTest t(env.Environment());
    t.alert.OnTimer();
    QCOMPARE(t.state.FNewTradeMinutes, minutes);
    QCOMPARE(t.timer.interval(), timerInterval);
    QVERIFY(t.timer.isActive());
    QCOMPARE(t.dataModule.sql, sql.isEmpty() ? QStringList{} : QStringList{sql});
    // Checked only where a query is expected, because the flag keeps its initial true when none
    // was sent.
    if (!sql.isEmpty())
        QVERIFY(!t.dataModule.timerActiveDuringQuery);

    // Read again at the next tick: switching the alert off stops the queries.
    Configure(env, QStringLiteral("0"), interval);
    // The total must stay at one query, the one from the first tick, which shows that the setting
    // is not cached in the alert.
    t.alert.OnTimer();
    QCOMPARE(t.dataModule.sql.size(), sql.isEmpty() ? 0 : 1);
}

void TestNewTradeAlert::soundOnlyForNewOrders_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<int>("plays");
    QTest::newRow("0 orders") << qint64(0) << 0;
    QTest::newRow("1 order") << qint64(1) << 1;
    // The sound belongs to the tick, not to the order: a thousand orders still give one play.
    QTest::newRow("1000 orders") << qint64(1000) << 1;
}

void TestNewTradeAlert::soundOnlyForNewOrders()
{
    QFETCH(qint64, count);
    QFETCH(int, plays);
    SessionTestEnvironment env(0);
    // The file only has to exist; the recording player never opens it, so four bytes will do.
    QVERIFY(env.Folder().WriteFile(QStringLiteral("Voice/NewTrade.wav"), "RIFF"));
    Configure(env, QStringLiteral("1"), QStringLiteral("2"));
    AlertUnderTest t(env.Environment());
    t.dataModule.count = count;
    t.alert.OnTimer();
    QCOMPARE(t.player.played.size(), plays);
    if (plays) {
        QCOMPARE(t.player.played.first(), env.Folder().FilePath(QStringLiteral("Voice/NewTrade.wav")));
        // A sound can last longer than the interval, so the timer has to stand still while it
        // plays or ticks could overlap; the checks below show it running again afterwards.
        QVERIFY(!t.player.timerActiveDuringSound);
    }
    QVERIFY(t.timer.isActive());
    QCOMPARE(t.timer.interval(), 120'000);
}

// Muting and a missing file each take away the sound alone; the notice depends on the count only.
void TestNewTradeAlert::notificationAndMute_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("soundFile");
    QTest::addColumn<int>("plays");
    QTest::newRow("no new orders: nothing") << qint64(0) << false << true << 0;
    QTest::newRow("3 orders: seen and heard") << qint64(3) << false << true << 1;
    QTest::newRow("3 orders, muted: seen only") << qint64(3) << true << true << 0;
    QTest::newRow("3 orders, no sound file: seen") << qint64(3) << false << false << 0;
    QTest::newRow("no new orders, muted: nothing") << qint64(0) << true << true << 0;
}

void TestNewTradeAlert::notificationAndMute()
{
    QFETCH(qint64, count);
    QFETCH(bool, muted);
    QFETCH(bool, soundFile);
    QFETCH(int, plays);
    SessionTestEnvironment env(0);
    if (soundFile)
        QVERIFY(env.Folder().WriteFile(QStringLiteral("Voice/NewTrade.wav"), "RIFF"));
    Configure(env, QStringLiteral("1"), QStringLiteral("2"));
    AlertUnderTest t(env.Environment());
    t.dataModule.count = count;
    t.muted = muted;
    t.alert.OnTimer();
    QCOMPARE(t.player.played.size(), plays);
    QCOMPARE(t.notified, count > 0 ? QList<qint64>{count} : QList<qint64>{});
    // Without new orders the callback never runs and the flag stays false, so the order of notice
    // and sound is checked only for a positive count.
    if (count > 0)
        QVERIFY(t.notifiedBeforeSound);
    QCOMPARE(NewTradeNoticeText(count), QStringLiteral("新订单：%1 笔").arg(count));
}

void TestNewTradeAlert::missingSoundFileIsSilent()
{
    SessionTestEnvironment env(0);
    Configure(env, QStringLiteral("1"), QStringLiteral("5"));
    AlertUnderTest t(env.Environment());
    t.dataModule.count = 3;
    t.alert.OnTimer();
    // The query did run and reported three orders, so the silence comes from the missing file and
    // not from an alert that was off.
    QCOMPARE(t.dataModule.sql.size(), 1);
    QVERIFY(t.player.played.isEmpty());
}

// On 11 November 2017 the tick returns before it stores the minutes, changes the interval or sends
// a query, which is why both markers are still there after three ticks.
void TestNewTradeAlert::noAlertOnTheExcludedDay()
{
    SessionTestEnvironment env(0);
    Configure(env, QStringLiteral("1"), QStringLiteral("5"));
    AlertUnderTest t(env.Environment());
    for (const QTime &time : {QTime(0, 0), QTime(12, 0), QTime(23, 59)}) {
        t.now = QDateTime(QDate(2017, 11, 11), time);
        t.alert.OnTimer();
    }
    QVERIFY(t.dataModule.sql.isEmpty());
    QCOMPARE(t.state.FNewTradeMinutes, -99);
    QCOMPARE(t.timer.interval(), 1000);
    // Midnight is the first moment past the excluded day, so this pins the end of the exclusion to
    // the date itself.
    t.now = QDateTime(QDate(2017, 11, 12), QTime(0, 0));
    t.alert.OnTimer();
    QCOMPARE(t.dataModule.sql.size(), 1);
}

void TestNewTradeAlert::eachOrderAnnouncedOnce_data()
{
    QTest::addColumn<QString>("stored");      // the remembered TradeID as config.db holds it
    QTest::addColumn<QString>("condition");   // what the query adds for it
    QTest::newRow("nothing remembered") << QString() << QString();
    QTest::newRow("remembered 40") << QStringLiteral("40") << QStringLiteral(" and TradeID > 40");
    // 5000000000 is above 4,294,967,296, so an ID squeezed into 32 bits would come out as a
    // different number in the condition.
    QTest::newRow("beyond 32 bits") << QStringLiteral("5000000000") << QStringLiteral(" and TradeID > 5000000000");
    QTest::newRow("not a number") << QStringLiteral("x1") << QString();
}

void TestNewTradeAlert::eachOrderAnnouncedOnce()
{
    QFETCH(QString, stored);
    QFETCH(QString, condition);
    SessionTestEnvironment env(0);
    Configure(env, QStringLiteral("1"), QStringLiteral("5"));
    // The environment's session starts as user 1001 with the name kefu, so this is the key the
    // first two ticks read and write.
    const QString kefuKey = NewTradeSeenKey(1001, QStringLiteral("kefu"));
    QCOMPARE(kefuKey, QStringLiteral("NewTradeSeen|1001|kefu"));
    if (!stored.isEmpty())
        env.Config().SetLocalCfg(kefuKey, stored);
    AlertUnderTest t(env.Environment());
    t.dataModule.count = 3;
    t.dataModule.lastId = 5000000042;
    t.alert.OnTimer();
    QCOMPARE(t.dataModule.sql.size(), 1);
    // Matching the end of the text also covers the rows without a condition: anything appended
    // after the upper time bound would make them fail.
    QVERIFY2(t.dataModule.sql.last().endsWith(QStringLiteral("<= '2026-12-16 10:00:01'") + condition),
             qPrintable(t.dataModule.sql.last()));
    QCOMPARE(t.notified, QList<qint64>{3});
    QCOMPARE(env.Config().GetLocalCfg(kefuKey), QStringLiteral("5000000042"));

    // The next tick asks only for newer orders; none came, so nothing is said and nothing kept.
    t.dataModule.count = 0;
    // With a count of 0 the fake returns a null LastID. Storing that as 0 or as empty text would
    // lose the mark and announce old orders again, so the remembered 5000000042 has to survive
    // this tick.
    t.alert.OnTimer();
    QVERIFY(t.dataModule.sql.last().endsWith(QStringLiteral(" and TradeID > 5000000042")));
    QCOMPARE(t.notified.size(), 1);
    QCOMPARE(env.Config().GetLocalCfg(kefuKey), QStringLiteral("5000000042"));

    // Kept per operator of each account: another operator, or the same name elsewhere, hears them too.
    for (const auto &[userId, userName] : {std::pair{1001, QStringLiteral("zhang")}, std::pair{1002, QStringLiteral("kefu")}}) {
        // The session changes under a living alert, so the key must be built from the current user
        // at each tick. Neither of these two pairs has a stored ID, hence no TradeID condition.
        env.Session().UserID = userId;
        env.Session().UserName = userName;
        t.alert.OnTimer();
        QVERIFY2(!t.dataModule.sql.last().contains(QStringLiteral("TradeID >")), qPrintable(t.dataModule.sql.last()));
    }
}

// The two switches default in opposite ways: the alert needs "1" and a positive interval, while
// the chime is on unless its setting is "0". The chime is judged by itself and may be on while the
// alert is off.
void TestNewTradeAlert::alertOnAndChime_data()
{
    QTest::addColumn<QString>("sound");
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("chime");
    QTest::addColumn<bool>("alertOn");
    QTest::addColumn<bool>("chimeOn");
    QTest::newRow("on, chime not set") << "1" << "5" << "" << true << true;
    QTest::newRow("on, chime off") << "1" << "5" << "0" << true << false;
    QTest::newRow("on, chime anything else") << "1" << "5" << "no" << true << true;
    QTest::newRow("no interval") << "1" << "0" << "1" << false << true;
    QTest::newRow("interval not a number") << "1" << "abc" << "1" << false << true;
    QTest::newRow("switched off") << "0" << "5" << "1" << false << true;
    QTest::newRow("nothing set") << "" << "" << "" << false << true;
}

void TestNewTradeAlert::alertOnAndChime()
{
    QFETCH(QString, sound);
    QFETCH(QString, interval);
    QFETCH(QString, chime);
    QFETCH(bool, alertOn);
    QFETCH(bool, chimeOn);
    SessionTestEnvironment env(0);
    Configure(env, sound, interval);
    env.Config().SetLocalCfg(QStringLiteral("bNewTradeChime"), chime);
    QCOMPARE(NewTradeAlertOn(env.Config()), alertOn);
    QCOMPARE(NewTradeChimeOn(env.Config()), chimeOn);
    // What the tick does agrees: a query exactly when the alert is on.
    AlertUnderTest t(env.Environment());
    t.alert.OnTimer();
    QCOMPARE(t.dataModule.sql.size(), alertOn ? 1 : 0);
}

void TestNewTradeAlert::failingQueryRestartsTimer()
{
    SessionTestEnvironment env(0);
    Configure(env, QStringLiteral("1"), QStringLiteral("5"));
    AlertUnderTest t(env.Environment());
    // The error is passed on to the caller, but the timer has to be restarted on the way out;
    // otherwise one lost connection would end the alert for the rest of the session.
    t.dataModule.fail = true;
    try {
        t.alert.OnTimer();
        QFAIL("the data module's error should escape");
    } catch (const ShellException &e) {
        QCOMPARE(e.Message(), QStringLiteral("server gone"));
    }
    QVERIFY(!t.dataModule.timerActiveDuringQuery);
    QVERIFY(t.timer.isActive());
    // The configured five minutes are in force despite the failure, so the next attempt comes
    // after the normal interval.
    QCOMPARE(t.timer.interval(), 300'000);
    t.dataModule.fail = false;
    t.alert.OnTimer();
    QCOMPARE(t.dataModule.sql.size(), 2);
}

void TestNewTradeAlert::missingDataModule()
{
    SessionTestEnvironment env(0);
    Configure(env, QStringLiteral("1"), QStringLiteral("5"));
    QTimer timer;
    timer.start(1000);
    TSessionState state;
    RecordingPlayer player(timer);
    // Built without the harness, so the clock, data module and notices are the alert's own
    // defaults. The missing module is reported as a ShellException, and the timer still has to be
    // running afterwards.
    NewTradeAlert alert(env.Environment(), timer, state, player);   // the environment's data module: none here
    QVERIFY_THROWS_EXCEPTION(ShellException, alert.OnTimer());
    QVERIFY(timer.isActive());
}

QTEST_MAIN(TestNewTradeAlert)
#include "tst_newtradealert.moc"
