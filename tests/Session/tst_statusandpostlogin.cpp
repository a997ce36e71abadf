// Status texts (greeting windows, right group, hotline) and the post-login steps against the
// fixture data module and the test login module.
#include "Session.h"
#include "SessionTestEnvironment.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>

namespace {

// Expected on the exact edges between the greeting windows and in stretches that have no text of
// their own, so it appears in the rows between the other greetings.
const QString kRecommendation = QStringLiteral("如果Varnholt帮到了您，请推荐给您的朋友，您的帮助很宝贵。");

// Both methods append to one list, so a test can compare the order across them: opening the menu
// and then switching the tab gives "open 4002", "tab 0". The menu number is part of the text, so a
// wrong menu fails as well.
class RecordingPostLoginHost final : public IPostLoginHost
{
public:
    void OpenMenuById(qint32 menuId) override { calls.append(QStringLiteral("open %1").arg(menuId)); }
    void ActivateNavigationTab() override { calls.append(QStringLiteral("tab 0")); }
    QStringList calls;
};

// Creates the table without rows. The shop query names UserID and RecFlag, so both columns must
// exist before the steps run; a test that wants a shop inserts it afterwards.
void CreateShopList(TLocalConnection &db)
{
    db.ExecSQL(QStringLiteral("create table G_CfgShopList (ShopID integer, UserID integer, ShopName text, RecFlag integer)"));
}

} // namespace

// Tests that need a session build their own SessionTestEnvironment, so the recorded SQL and login
// calls start empty and can be compared as whole lists.
class TestStatusAndPostLogin : public QObject
{
    Q_OBJECT
private slots:
    void greeting_data();
    void greeting();
    void hotline();
    void statusTexts_data();
    void statusTexts();
    void postLoginOrderAndShopCheck_data();
    void postLoginOrderAndShopCheck();
    void postLoginWithoutLoginModule();
    void failingShopQueryStopsTheSteps();
    void autoOpenDownTrade_data();
    void autoOpenDownTrade();
    void statusBarDoubleClick();
};

// The rows probe the window edges. An edge belongs to neither neighbour: 12:29:59.999 still has
// the lunch text, 12:30:00 falls back to kRecommendation, and 12:30:00.001 already has the next
// text.
void TestStatusAndPostLogin::greeting_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("00:00:00") << QTime(0, 0) << kRecommendation;
    QTest::newRow("00:30") << QTime(0, 30) << QStringLiteral(" 注意身体，该休息了哦！");
    QTest::newRow("01:00:00") << QTime(1, 0) << kRecommendation;
    QTest::newRow("02:59:59") << QTime(2, 59, 59) << QStringLiteral(" 这么晚了，喝杯牛奶吧！");
    QTest::newRow("04:00") << QTime(4, 0) << kRecommendation;
    // One millisecond past the hour is enough to be inside the window, so the comparison must not
    // round to whole seconds.
    QTest::newRow("05:00:00.001") << QTime(5, 0, 0, 1) << QStringLiteral(" 早上好，又是崭新的一天...");
    QTest::newRow("10:00") << QTime(10, 0) << kRecommendation;
    QTest::newRow("12:29:59.999") << QTime(12, 29, 59, 999) << QStringLiteral(" 亲，该吃午饭了哦...");
    QTest::newRow("12:30:00") << QTime(12, 30) << kRecommendation;
    QTest::newRow("12:30:00.001") << QTime(12, 30, 0, 1) << QStringLiteral(" 歇会儿，放松放松...");
    QTest::newRow("15:00") << QTime(15, 0) << kRecommendation;
    QTest::newRow("20:00") << QTime(20, 0) << QStringLiteral(" 好好想想，今天还有什么没做完呢？");
    QTest::newRow("22:30:00") << QTime(22, 30) << kRecommendation;
    QTest::newRow("23:00") << QTime(23, 0) << QStringLiteral(" 今日事，今日毕；努力啊！");
    // The 23:00 text does not reach midnight: half a minute before it the fallback already
    // applies.
    QTest::newRow("23:59:30") << QTime(23, 59, 30) << kRecommendation;
}

void TestStatusAndPostLogin::greeting()
{
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QCOMPARE(GreetingForTime(time), text);
}

void TestStatusAndPostLogin::hotline()
{
    // An empty text selects the built-in line, while a configured one comes back unchanged, with
    // no prefix added.
    QCOMPARE(HotlineText(QString()), QStringLiteral("服务热线电话：400-800-1234、021-5555-0100"));
    QCOMPARE(HotlineText(QStringLiteral("服务热线电话：123")), QStringLiteral("服务热线电话：123"));
    SessionTestEnvironment env(0);   // no cache manager: the built-in line
    QCOMPARE(HotlineText(env.Config()), HotlineText(QString()));
}

// Each tuple follows the column order UserID, GroupID, GroupName, RecFlag. In the live row only
// the first tuple fits user 1001 and group 2; the second differs in GroupID and the third in
// UserID.
void TestStatusAndPostLogin::statusTexts_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("userPanel");
    QTest::newRow("live row") << QStringLiteral("(1001, 2, '客服', 1), (1001, 3, '其他', 1), (1002, 2, '别家', 1)")
                              << QStringLiteral("kefu(客服)");
    // A row with RecFlag 0 counts as no row: the user name stays and the brackets are empty.
    QTest::newRow("row with RecFlag 0") << QStringLiteral("(1001, 2, '客服', 0)") << QStringLiteral("kefu()");
    QTest::newRow("no row") << QString() << QStringLiteral("kefu()");
}

void TestStatusAndPostLogin::statusTexts()
{
    QFETCH(QString, rows);
    QFETCH(QString, userPanel);
    SessionTestEnvironment env(SessionTestEnvironment::DataModule);
    env.Fixture().ExecSQL(
        QStringLiteral("create table G_CfgRightGroup (UserID integer, GroupID integer, GroupName text, RecFlag integer)"));
    // With no tuples the insert would end after "values", which is not valid SQL, so the table is
    // left empty instead.
    if (!rows.isEmpty())
        env.Fixture().ExecSQL(QStringLiteral("insert into G_CfgRightGroup values ") + rows);
    // The time is passed in, which makes the message text independent of when the test runs.
    const StatusTexts texts = ComposeStatusTexts(env.Environment(), QTime(20, 0));
    QCOMPARE(texts.UserPanel, userPanel);
    QCOMPARE(texts.MessagePanel, QStringLiteral(" 好好想想，今天还有什么没做完呢？"));
    QCOMPARE(texts.HotlinePanel, HotlineText(QString()));
    // Comparing the whole list also proves that composing the three texts opens one query and no
    // more.
    QCOMPARE(env.OpenedSql(),
             QStringList{QStringLiteral("select * from G_CfgRightGroup where UserID = 1001 and GroupID = 2 and RecFlag=1")});
}

// The query counts only live shops of user 1001. When it finds none, ShopListAction with argument
// 0 must come between the two login steps; a closed shop or another user's shop does not prevent
// that.
void TestStatusAndPostLogin::postLoginOrderAndShopCheck_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QStringList>("loginCalls");
    const QString first = QStringLiteral("PostLoginFirst");
    const QString second = QStringLiteral("PostLoginSecond");
    QTest::newRow("live shop") << QStringLiteral("(1, 1001, 'a', 1)") << QStringList{first, second};
    QTest::newRow("only a closed shop") << QStringLiteral("(1, 1001, 'a', 0)")
                                        << QStringList{first, QStringLiteral("ShopListAction\t0"), second};
    QTest::newRow("shop of another account") << QStringLiteral("(1, 1002, 'a', 1)")
                                             << QStringList{first, QStringLiteral("ShopListAction\t0"), second};
}

void TestStatusAndPostLogin::postLoginOrderAndShopCheck()
{
    QFETCH(QString, rows);
    QFETCH(QStringList, loginCalls);
    SessionTestEnvironment env;
    CreateShopList(env.Fixture());
    env.Fixture().ExecSQL(QStringLiteral("insert into G_CfgShopList values ") + rows);
    RecordingPostLoginHost host;
    PostLoginSteps steps(env.Environment(), host);
    QTimer timer;
    timer.start(500);
    // The handler is called directly, so the test does not wait for the 500 ms interval. It must
    // stop the timer it is given, since a repeating timer would otherwise run the steps again.
    steps.OnTimer(timer);
    QVERIFY(!timer.isActive());
    QCOMPARE(env.LoginCalls(), loginCalls);
    QCOMPARE(env.OpenedSql(), QStringList{QStringLiteral("select * from G_CfgShopList where UserID = 1001 and RecFlag = 1")});
    // bAutoDownTrade is not set in this test, so no menu may be opened.
    QVERIFY(host.calls.isEmpty());
}

// Without a login module its calls drop out, but the shop query still runs once and the automatic
// opening still follows. The shop table is empty here, so even the case that would call
// ShopListAction has to get by without the module.
void TestStatusAndPostLogin::postLoginWithoutLoginModule()
{
    SessionTestEnvironment env(SessionTestEnvironment::DataModule);
    CreateShopList(env.Fixture());
    env.Config().SetLocalCfg(QStringLiteral("bAutoDownTrade"), QStringLiteral("1"));
    env.Session().UserRights = QStringList{QStringLiteral("40020")};
    RecordingPostLoginHost host;
    PostLoginSteps(env.Environment(), host).Run();
    QCOMPARE(env.OpenedSql().size(), 1);
    QCOMPARE(host.calls, (QStringList{QStringLiteral("open 4002"), QStringLiteral("tab 0")}));
}

void TestStatusAndPostLogin::failingShopQueryStopsTheSteps()
{
    SessionTestEnvironment env;
    // A row in FailOpen makes the fixture's query fail, and its Message comes back as the text of
    // the exception checked below.
    env.Fixture().ExecSQL(QStringLiteral("create table FailOpen (Message text)"));
    env.Fixture().ExecSQL(QStringLiteral("insert into FailOpen values ('server gone')"));
    // Setting and right would both allow the automatic opening, so an empty host.calls at the end
    // shows that the error stopped the steps, not that nothing was due.
    env.Config().SetLocalCfg(QStringLiteral("bAutoDownTrade"), QStringLiteral("1"));
    env.Session().UserRights = QStringList{QStringLiteral("40020")};
    RecordingPostLoginHost host;
    PostLoginSteps steps(env.Environment(), host);
    QTimer timer;
    timer.start(500);
    try {
        steps.OnTimer(timer);
        QFAIL("the data module's error should escape");
    } catch (const ShellException &e) {
        QCOMPARE(e.Message(), QStringLiteral("server gone"));
    }
    // The timer must be stopped even though the error left OnTimer early, or the failing query
    // would be repeated every 500 ms.
    QVERIFY(!timer.isActive());
    // The first login step precedes the shop query; neither ShopListAction nor PostLoginSecond may
    // follow the failure.
    QCOMPARE(env.LoginCalls(), QStringList{QStringLiteral("PostLoginFirst")});
    QVERIFY(host.calls.isEmpty());
}

// The menu opens only if the setting is exactly "1" and one entry of the rights equals "40020" as
// a whole, at any position. "400201" merely contains it and " 40020" has a blank, so neither
// counts.
void TestStatusAndPostLogin::autoOpenDownTrade_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("rights");
    QTest::addColumn<bool>("opens");
    QTest::newRow("first entry") << QStringLiteral("1") << QStringList{"40020", "40010"} << true;
    QTest::newRow("last entry") << QStringLiteral("1") << QStringList{"10010", "40020"} << true;
    QTest::newRow("only contained") << QStringLiteral("1") << QStringList{"400201", "140020"} << false;
    QTest::newRow("with a blank") << QStringLiteral("1") << QStringList{" 40020", "40020 "} << false;
    QTest::newRow("no rights") << QStringLiteral("1") << QStringList{} << false;
    QTest::newRow("setting absent") << QString() << QStringList{"40020"} << false;
    QTest::newRow("setting true") << QStringLiteral("true") << QStringList{"40020"} << false;
}

void TestStatusAndPostLogin::autoOpenDownTrade()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, rights);
    QFETCH(bool, opens);
    SessionTestEnvironment env(0);
    // A null setting is not written at all, which tests an absent key rather than an empty value.
    if (!setting.isNull())
        env.Config().SetLocalCfg(QStringLiteral("bAutoDownTrade"), setting);
    env.Session().UserRights = rights;
    RecordingPostLoginHost host;
    PostLoginSteps(env.Environment(), host).AutoOpenDownTrade();
    const QStringList expected = opens ? QStringList{QStringLiteral("open 4002"), QStringLiteral("tab 0")} : QStringList{};
    QCOMPARE(host.calls, expected);
}

void TestStatusAndPostLogin::statusBarDoubleClick()
{
    SessionTestEnvironment env;
    QStatusBar bar;
    // The clicks go to this label, not to the bar, so the watcher must also notice double clicks
    // on the bar's children. The bar takes ownership of the label when it is added.
    auto *panel = new QLabel(QStringLiteral("kefu(客服)"));
    bar.addWidget(panel);
    new DoubleClickWatcher(&bar, [&env] { CallShopListAction(env.Environment().LoginModule(), 0); });
    bar.show();
    // A single click must do nothing; only the double click below may call the login module, and
    // only once.
    QTest::mouseClick(panel, Qt::LeftButton);
    QVERIFY(env.LoginCalls().isEmpty());
    QTest::mouseDClick(panel, Qt::LeftButton);
    QCOMPARE(env.LoginCalls(), QStringList{QStringLiteral("ShopListAction\t0")});
}

QTEST_MAIN(TestStatusAndPostLogin)
#include "tst_statusandpostlogin.moc"
