// PostgreSQL only: the server refuses a change when the operator's group lacks the right behind
// it, whoever sends the statement (psql as much as the client), and lets the owner through.
#include "ServerTestSupport.h"

#include "DataSet.h"
#include "ShellException.h"

#include <QTest>

#include <libpq-fe.h>

namespace {

// Account 1005 with a group that holds the rights of the cases (3) and one that holds others (4).
const QString kAccount = QStringLiteral("rights");
// Used twice over: initTestCase pipes it, with a newline added, into add-operator, and the cases
// log in with it unchanged. Changing the value here keeps both ends in step.
const QByteArray kPermittedPassword = "Zhuguan-Pass-1";
const QByteArray kRestrictedPassword = "Kefu-Pass-1";

// The account's rows as every case starts from them; the owner writes them past the checks.
const QString kFixture = QStringLiteral(
    "delete from G_TradeList where UserID = 1005; delete from G_Goods where UserID = 1005; "
    "delete from G_CfgShopList where UserID = 1005; "
    "insert into G_TradeList (UserID, ShopID, Tid, Status, Payment, PostTime) "
    "values (1005, 0, 'R-T1', '待审核', 10, '2026-01-01 10:00:00'); "
    "insert into G_Goods (UserID, GoodsCode, GoodsName, Price, Stock) values (1005, 'R-G1', '测试商品', 5, 10); "
    "insert into G_CfgShopList (UserID, ShopName, ShopPlatform) values (1005, 'R-S1', '淘宝'); "
    "update G_SysUser set GroupID = case UserName when 'zhuguan' then 3 else 4 end, RecFlag = 1, MustChangePwd = 0 "
    "where UserID = 1005; "
    // The demo data grants 50010 to no one: every such row is the permitted group's.
    "update G_CfgRightDetail set UserID = 1005, GroupID = 3, KeyValue = '1', RecFlag = 1 where RightID = 50010");

/// The outcome of one statement: SQLSTATE and primary message on failure; else the first value of
/// the first row, or the number of rows a change touched.
struct TOutcome
{
    // Empty means success, and the callers test exactly that. It holds a SQLSTATE such as 42501
    // when the statement failed, or the word "connection" when there was no session to run it in.
    QString state;
    QString message;
    // Text in both cases: a select gives its first cell, an update of one row gives "1". It stays
    // empty on failure.
    QString value;
};

/// Runs sql on the server of uri as role (or as the URI's own user, the owner, when role is empty).
TOutcome Run(const QString &uri, const QString &sql, const QString &role = {}, const QByteArray &password = {})
{
    // Named variables rather than temporaries, because values keeps raw pointers into these
    // buffers until the connection is made.
    const QByteArray dbname = uri.toUtf8(), user = role.toUtf8();
    // libpq stops at the first null keyword. Without a role the list therefore ends after dbname,
    // and neither the empty user nor the empty password is passed on.
    const char *keywords[] = {"dbname", role.isEmpty() ? nullptr : "user", "password", nullptr};
    const char *values[] = {dbname.constData(), user.constData(), password.constData(), nullptr};
    // The last argument lets libpq expand dbname as a connection URI. User and password come later
    // in the list, so they override what the URI says about them.
    PGconn *conn = PQconnectdbParams(keywords, values, 1);
    TOutcome outcome;
    // A failed login still yields a connection object, which holds the error text and has to be
    // released with PQfinish like a good one.
    if (PQstatus(conn) != CONNECTION_OK) {
        outcome.state = QStringLiteral("connection");
        outcome.message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        PQfinish(conn);
        return outcome;
    }
    // sql may hold several statements separated by semicolons, as kFixture does. PQexec runs them
    // as one implicit transaction, so a failure undoes the earlier ones too, and the result
    // returned is that of the last statement run.
    PGresult *result = PQexec(conn, sql.toUtf8().constData());
    if (PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK) {
        // A change has no result rows, so its count comes from PQcmdTuples. "update ... where"
        // that matches nothing succeeds with "0", which is why the cases compare the value with
        // "1" and don't stop at an empty state.
        outcome.value = QString::fromUtf8(PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : PQcmdTuples(result));
    } else {
        // Copied out before PQclear, which frees the strings these calls point to.
        outcome.state = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        outcome.message = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
    }
    PQclear(result);
    PQfinish(conn);
    return outcome;
}

// Failure text for the QVERIFY2 checks: it shows the three fields together, so a wrong refusal can
// be told from a failed connection or a zero row count.
QString Describe(const TOutcome &outcome)
{
    return QStringLiteral("state '%1', message '%2', value '%3'").arg(outcome.state, outcome.message, outcome.value);
}

} // namespace

// Skips without the test cluster; else puts the account's rows back as every case starts from them.
#define REQUIRE_SERVER()                                                                                          \
    if (m_uri.isEmpty())                                                                                          \
        QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");                                                      \
    if (const QString resetError = ResetFixture(); !resetError.isEmpty())                                        \
        QFAIL(qPrintable(resetError))

// Qt Test runs initTestCase first, then the slots in declaration order, calling a test once per
// row of its _data partner. The rows share one database, so the tests start with REQUIRE_SERVER to
// undo what an earlier row or test left in the fixture's rows.
class TestServerRights : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void guardedWrites_data();
    void guardedWrites();
    void ownOperatorRow_data();
    void ownOperatorRow();
    void grantRows_data();
    void grantRows();
    void refusalThroughDataModule_data();
    void refusalThroughDataModule();
    void journalCannotBeForged_data();
    void journalCannotBeForged();

private:
    QString ResetFixture() const;
    QString Value(const QString &sql) const;

    // A member, so that it outlives the data modules refusalThroughDataModule creates from it as
    // locals.
    TDataModuleLibrary m_library;
    std::unique_ptr<TScratchServers> m_servers;
    // Connects as the owner. It stays empty when no cluster is configured, and REQUIRE_SERVER
    // takes that as the sign to skip.
    QString m_uri;
    QString m_permittedRole;   // the operators' login roles in the test's database
    QString m_restrictedRole;
};

// Builds the scratch database in dependency order: the account, its three operators, then the
// rights of groups 3 and 4. A failure here makes Qt Test leave out the test functions.
void TestServerRights::initTestCase()
{
    // Checked before the URI, so a library that does not load fails the run even where the
    // PostgreSQL cases would be skipped.
    QVERIFY2(m_library.IsLoaded(), qPrintable(m_library.Error()));
    // Returning without a failure leaves m_uri empty, so the later tests report a skip.
    if (PgTestUri().isEmpty())
        return;
    m_servers = std::make_unique<TScratchServers>(QStringLiteral("varnholt_rights"));
    QVERIFY2(m_servers->SetUpError().isEmpty(), qPrintable(m_servers->SetUpError()));
    m_uri = m_servers->Uri(kPostgreSql);
    // The role names are needed by the _data functions as well, which copy them into their rows.
    // That works because Qt Test calls those after initTestCase.
    m_permittedRole = OperatorRoleOf(m_uri, kAccount, QStringLiteral("zhuguan"));
    m_restrictedRole = OperatorRoleOf(m_uri, kAccount, QStringLiteral("kefu"));
    // The other group reads orders and stock and ships orders: near the cases, never one of their rights.
    const QList<std::pair<QString, QByteArray>> steps = {
        {QStringLiteral("add-account 1005 ") + kAccount, {}},
        {QStringLiteral("add-operator 1005 zhuguan --group 3"), kPermittedPassword + '\n'},
        {QStringLiteral("add-operator 1005 kefu --group 4"), kRestrictedPassword + '\n'},
        {QStringLiteral("add-operator 1005 target --group 4"), "Target-Pass-1\n"},
        {QStringLiteral("grant 1005 3 40020 40030 50010 10010 50050 90010 90030 --group-name 主管"), {}},
        {QStringLiteral("grant 1005 4 40010 40040 50020 60010 --group-name 客服"), {}},
    };
    // The arguments are split at single spaces, so no argument may contain one: "add-account 1005
    // rights" becomes three arguments after --uri and its value. Passwords go in through the
    // second parameter of RunAdmin, not on the command line.
    for (const auto &[args, input] : steps) {
        const TAdminRun run = RunAdmin(QStringList{QStringLiteral("--uri"), m_uri} + args.split(u' '), input);
        QVERIFY2(run.exitCode == 0, qPrintable(args + QStringLiteral(": ") + QString::fromUtf8(run.err)));
    }
}

// Also runs when no servers were made; resetting an empty unique_ptr does nothing.
void TestServerRights::cleanupTestCase()
{
    m_servers.reset();
}

// Runs kFixture as the owner and returns an empty string on success, else the described error.
// After it zhuguan is in group 3 and the account's other operators, target among them, are in
// group 4, enabled and without a password prompt.
QString TestServerRights::ResetFixture() const
{
    const TOutcome reset = Run(m_uri, kFixture);
    return reset.state.isEmpty() ? QString() : Describe(reset);
}

// Reads one value as the owner, so what a probe sees does not depend on the rights under test. An
// SQL error comes back as "error: ..." text, which then shows up in the failing QCOMPARE.
QString TestServerRights::Value(const QString &sql) const
{
    const TOutcome outcome = Run(m_uri, sql);
    return outcome.state.isEmpty() ? outcome.value : QStringLiteral("error: ") + outcome.message;
}

void TestServerRights::guardedWrites_data()
{
    // One write each, what shows whether it took place, that value before and after, and what
    // the restricted operator is told.
    QTest::addColumn<QString>("sql");
    // A select run by the owner before and after the attempts. It reads the stored data itself, so
    // a write that reports a refusal but still took place would be noticed.
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // Compared in full with the server's primary message, so rewording a message on the server
    // means changing it here too.
    QTest::addColumn<QString>("refusal");
    const QString status = QStringLiteral("select Status from G_TradeList where UserID = 1005 and Tid = 'R-T1'");
    // Name, price and stock in one string, so a case also shows that the other two stayed as they
    // were. The fixture's price 5 reads back as 5.00, giving 测试商品/5.00/10.
    const QString goods = QStringLiteral(
        "select GoodsName || '/' || Price || '/' || Stock from G_Goods where UserID = 1005 and GoodsCode = 'R-G1'");
    const QString goodsCount = QStringLiteral("select count(*) from G_Goods where UserID = 1005");
    // The order by fixes the sequence of the joined rows; without it the two shops of "shop added"
    // could come back in either order.
    const QString shops = QStringLiteral(
        "select string_agg(ShopName || '/' || RecFlag, ',' order by ShopID) from G_CfgShopList where UserID = 1005");
    // Group, enabled flag and password prompt of target, which starts as 4/1/0. The three operator
    // cases below change one part each.
    const QString target = QStringLiteral(
        "select GroupID || '/' || RecFlag || '/' || MustChangePwd from G_SysUser where UserID = 1005 and UserName = 'target'");

    // The condition on the old status makes the statement work once per fixture: after a
    // successful review it matches no row. The second reset in guardedWrites is needed for this.
    QTest::newRow("order reviewed")
        << QStringLiteral("update G_TradeList set Status = '已审核' where UserID = 1005 and Tid = 'R-T1' and Status = '待审核'")
        << status << "待审核" << "已审核" << "订单状态改为“已审核”需要“订单审核”权限";
    // The fixture leaves the address unset, and coalesce turns that null into "-" so that the
    // value before has a visible form.
    QTest::newRow("order edited")
        << QStringLiteral("update G_TradeList set ReceiverAddress = '新地址' where UserID = 1005 and Tid = 'R-T1'")
        << QStringLiteral("select coalesce(ReceiverAddress, '-') from G_TradeList where UserID = 1005 and Tid = 'R-T1'")
        << "-" << "新地址" << "修改订单资料需要“订单下载”权限";
    QTest::newRow("order added")
        << QStringLiteral("insert into G_TradeList (UserID, ShopID, Tid, Status, Payment, PostTime) "
                          "values (1005, 0, 'R-T2', '待审核', 0, localtimestamp(0))")
        << QStringLiteral("select count(*) from G_TradeList where UserID = 1005") << "1" << "2" << "新增订单需要“订单下载”权限";
    QTest::newRow("goods renamed")
        << QStringLiteral("update G_Goods set GoodsName = '新名称' where UserID = 1005 and GoodsCode = 'R-G1'")
        << goods << "测试商品/5.00/10" << "新名称/5.00/10" << "修改商品资料需要“商品资料”权限";
    QTest::newRow("goods price")
        << QStringLiteral("update G_Goods set Price = 99 where UserID = 1005 and GoodsCode = 'R-G1'")
        << goods << "测试商品/5.00/10" << "测试商品/99.00/10" << "修改商品资料需要“商品资料”权限";
    QTest::newRow("goods added")
        << QStringLiteral("insert into G_Goods (UserID, GoodsCode, GoodsName, Price) values (1005, 'R-G2', '新商品', 1)")
        << goodsCount << "1" << "2" << "新增商品需要“商品资料”权限";
    // The fixture does not set GoodsID, so the statement looks it up by code. It writes just the
    // journal row, yet the probe expects the stock to follow: 10 + 5 = 15.
    QTest::newRow("stock received")
        << QStringLiteral("insert into G_StockMove (UserID, GoodsID, Qty, MoveKind) "
                          "select 1005, GoodsID, 5, '采购入库' from G_Goods where UserID = 1005 and GoodsCode = 'R-G1'")
        << goods << "测试商品/5.00/10" << "测试商品/5.00/15" << "库存变动“采购入库”需要“采购入库”权限";
    // Same table as the receipt but another right, since the kind of move decides which one is
    // asked for. The quantity is signed: 10 - 3 = 7.
    QTest::newRow("stock written off")
        << QStringLiteral("insert into G_StockMove (UserID, GoodsID, Qty, MoveKind) "
                          "select 1005, GoodsID, -3, '报损' from G_Goods where UserID = 1005 and GoodsCode = 'R-G1'")
        << goods << "测试商品/5.00/10" << "测试商品/5.00/7" << "库存变动“报损”需要“报损”权限";
    QTest::newRow("shop renamed")
        << QStringLiteral("update G_CfgShopList set ShopName = '改名店' where UserID = 1005 and ShopName = 'R-S1'")
        << shops << "R-S1/1" << "改名店/1" << "修改店铺需要“店铺管理”权限";
    QTest::newRow("shop closed")
        << QStringLiteral("update G_CfgShopList set RecFlag = 0 where UserID = 1005 and ShopName = 'R-S1'")
        << shops << "R-S1/1" << "R-S1/0" << "修改店铺需要“店铺管理”权限";
    QTest::newRow("shop added")
        << QStringLiteral("insert into G_CfgShopList (UserID, ShopName, ShopPlatform, RecFlag) values (1005, 'R-S2', '京东', 1)")
        << shops << "R-S1/1" << "R-S1/1,R-S2/1" << "新增店铺需要“店铺管理”权限";
    // Aims at target, a row that belongs to neither of the two operators who log in. Changing the
    // own row is refused for another reason, which ownOperatorRow covers.
    QTest::newRow("operator's group")
        << QStringLiteral("update G_SysUser set GroupID = 3 where UserID = 1005 and UserName = 'target'")
        << target << "4/1/0" << "3/1/0" << "修改操作员的权限组或启用状态需要“子账号授权”权限";
    QTest::newRow("operator disabled")
        << QStringLiteral("update G_SysUser set RecFlag = 0 where UserID = 1005 and UserName = 'target'")
        << target << "4/1/0" << "4/0/0" << "修改操作员的权限组或启用状态需要“子账号授权”权限";
    // Has its own refusal text, although the right it asks for is the same as for the group and
    // the enabled flag.
    QTest::newRow("operator must change password")
        << QStringLiteral("update G_SysUser set MustChangePwd = 1 where UserID = 1005 and UserName = 'target'")
        << target << "4/1/0" << "4/1/1" << "要求操作员修改密码需要“子账号授权”权限";
}

// Sends the same statement three times: as the restricted operator, who must be refused, as the
// permitted one, and as the owner. Refusal comes first because it must leave the row as it was, so
// the permitted run needs no reset in between.
void TestServerRights::guardedWrites()
{
    QFETCH(QString, sql);
    QFETCH(QString, probe);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, refusal);
    REQUIRE_SERVER();
    // Confirms the starting value first; otherwise "unchanged after the refusal" could hold for a
    // row that was wrong from the start.
    QCOMPARE(Value(probe), before);

    const TOutcome refused = Run(m_uri, sql, m_restrictedRole, kRestrictedPassword);
    // 42501 is PostgreSQL's code for insufficient privilege. Checking the text as well tells the
    // refusal for the expected right from a refusal for some other reason.
    QVERIFY2(refused.state == QLatin1String("42501") && refused.message == refusal, qPrintable(Describe(refused)));
    QCOMPARE(Value(probe), before);

    const TOutcome permitted = Run(m_uri, sql, m_permittedRole, kPermittedPassword);
    // One touched row is required, because an update that finds nothing would also end without an
    // error.
    QVERIFY2(permitted.state.isEmpty() && permitted.value == QLatin1String("1"), qPrintable(Describe(permitted)));
    QCOMPARE(Value(probe), after);

    // Takes back the permitted operator's write. Without it the owner's "order reviewed" would
    // touch 0 rows, and "goods added" would start from two articles where the expected count is 2
    // after the insert.
    REQUIRE_SERVER();
    const TOutcome owner = Run(m_uri, sql);
    QVERIFY2(owner.state.isEmpty() && owner.value == QLatin1String("1"), qPrintable(Describe(owner)));
    QCOMPARE(Value(probe), after);
}

void TestServerRights::ownOperatorRow_data()
{
    // Changes of the logged-in operator's own row: no one raises or disables itself, whatever its
    // rights; clearing the own password prompt (after a password change) needs no right.
    QTest::addColumn<QString>("role");
    // Travels with the role, since the rows log in as different operators.
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("refusal");   // empty: the change is made
    const QString selfRefused = QStringLiteral("不能修改当前登录操作员自己的权限组或启用状态");
    QTest::newRow("restricted takes group 0")
        << m_restrictedRole << kRestrictedPassword << QStringLiteral("update G_SysUser set GroupID = 0 where UserName = 'kefu'")
        << selfRefused;
    // zhuguan may change the group of others through 子账号授权, as guardedWrites shows, so this row
    // proves that the right does not reach the own row.
    QTest::newRow("granting operator takes group 0")
        << m_permittedRole << kPermittedPassword << QStringLiteral("update G_SysUser set GroupID = 0 where UserName = 'zhuguan'")
        << selfRefused;
    QTest::newRow("granting operator disables itself")
        << m_permittedRole << kPermittedPassword << QStringLiteral("update G_SysUser set RecFlag = 0 where UserName = 'zhuguan'")
        << selfRefused;
    QTest::newRow("restricted clears its own password prompt")
        << m_restrictedRole << kRestrictedPassword << QStringLiteral("update G_SysUser set MustChangePwd = 0 where UserName = 'kefu'")
        << QString();
}

// Makes one change as the row's operator and checks that groups and enabled flags of the account's
// operators come out the same, whether the change was refused or made.
void TestServerRights::ownOperatorRow()
{
    QFETCH(QString, role);
    QFETCH(QByteArray, password);
    QFETCH(QString, sql);
    QFETCH(QString, refusal);
    REQUIRE_SERVER();
    // Leaves out MustChangePwd on purpose: the permitted case changes it, and the comparison at
    // the end has to hold there too.
    const QString operatorRows = QStringLiteral("select string_agg(UserName || '/' || GroupID || '/' || RecFlag, ',' "
                                                "order by UserName) from G_SysUser where UserID = 1005");
    const QString before = Value(operatorRows);
    const QString prompt = QStringLiteral("select MustChangePwd from G_SysUser where UserID = 1005 and UserName = 'kefu'");
    // The fixture sets the prompt to 0, so the owner raises it to 1 first. Otherwise clearing it
    // would leave 0 as before and prove nothing.
    QVERIFY(Run(m_uri, QStringLiteral("update G_SysUser set MustChangePwd = 1 where UserID = 1005 and UserName = 'kefu'")).state.isEmpty());
    const TOutcome outcome = Run(m_uri, sql, role, password);
    if (refusal.isEmpty()) {
        QVERIFY2(outcome.state.isEmpty() && outcome.value == QLatin1String("1"), qPrintable(Describe(outcome)));
        QCOMPARE(Value(prompt), QStringLiteral("0"));
    } else {
        QVERIFY2(outcome.state == QLatin1String("42501") && outcome.message == refusal, qPrintable(Describe(outcome)));
    }
    // Applies to both branches; clearing the prompt must not touch group or enabled flag either.
    QCOMPARE(Value(operatorRows), before);
}

void TestServerRights::grantRows_data()
{
    // Which grant rows give the operator 商品资料 (50010), changed by the owner before the edit.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("allowed");
    // %1 takes the assignment. The where clause goes by account and right, not by group, so it
    // finds the fixture's row of group 3.
    const QString grant = QStringLiteral("update G_CfgRightDetail set %1 where UserID = 1005 and RightID = 50010");
    QTest::newRow("granted") << QString() << true;
    QTest::newRow("grant switched off") << grant.arg(QStringLiteral("RecFlag = 0")) << false;
    QTest::newRow("grant value not 1") << grant.arg(QStringLiteral("KeyValue = '0'")) << false;
    // The row still exists and is switched on, but now names group 4 while zhuguan stays in group
    // 3.
    QTest::newRow("grant of another group") << grant.arg(QStringLiteral("GroupID = 4")) << false;
    // Moves the row to account 1001 and keeps group 3, so matching the group number alone would
    // wrongly allow the edit. kFixture finds the row again because its update selects by RightID
    // only.
    QTest::newRow("same group of another account") << grant.arg(QStringLiteral("UserID = 1001")) << false;
    QTest::newRow("operator disabled")
        << QStringLiteral("update G_SysUser set RecFlag = 0 where UserID = 1005 and UserName = 'zhuguan'") << false;
    // The second statement moves the grant to group 4, so success cannot come from a grant row
    // left for the operator; membership of group 0 has to be enough.
    QTest::newRow("group 0 without grant rows")
        << QStringLiteral("update G_SysUser set GroupID = 0 where UserID = 1005 and UserName = 'zhuguan'; ")
               + grant.arg(QStringLiteral("GroupID = 4"))
        << true;
}

// The owner alters the grant or the operator, then zhuguan tries one fixed edit, the price from 5
// to 7. Since the edit stays the same, the outcome depends on the altered row alone.
void TestServerRights::grantRows()
{
    QFETCH(QString, change);
    QFETCH(bool, allowed);
    REQUIRE_SERVER();
    // The "granted" row has no change and tests the fixture as it stands.
    if (!change.isEmpty()) {
        const TOutcome changed = Run(m_uri, change);
        QVERIFY2(changed.state.isEmpty(), qPrintable(Describe(changed)));
    }
    const TOutcome edit = Run(m_uri, QStringLiteral("update G_Goods set Price = 7 where UserID = 1005 and GoodsCode = 'R-G1'"),
                              m_permittedRole, kPermittedPassword);
    // A disabled operator's role may not even log in.
    if (allowed)
        QVERIFY2(edit.state.isEmpty() && edit.value == QLatin1String("1"), qPrintable(Describe(edit)));
    else
        QVERIFY2(edit.state == QLatin1String("42501") || edit.message.contains(QLatin1String("not permitted to log in")),
                 qPrintable(Describe(edit)));
    // Read back as the owner, so it also works for the operator who can no longer log in.
    QCOMPARE(Value(QStringLiteral("select Price from G_Goods where UserID = 1005 and GoodsCode = 'R-G1'")),
             allowed ? QStringLiteral("7.00") : QStringLiteral("5.00"));
}

void TestServerRights::refusalThroughDataModule_data()
{
    QTest::addColumn<QString>("statement");   // what the screen sends; ?1 is the row's id
    QTest::addColumn<QString>("idQuery");
    QTest::addColumn<QString>("valueQuery");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // The server's refusal with the data module's lead-in 没有执行此操作的权限： before it. Both parts must
    // match exactly.
    QTest::addColumn<QString>("message");

    // The placeholder takes the GoodsID found by idQuery. A write-off of 2 brings the stock from
    // 10 to 8.
    QTest::newRow("stock written off (报损)")
        << QStringLiteral("insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, Reason) values (1005, ?, -2, '报损', '破损')")
        << QStringLiteral("select GoodsID from G_Goods where UserID = 1005 and GoodsCode = 'R-G1'")
        << QStringLiteral("select Stock from G_Goods where UserID = 1005 and GoodsCode = 'R-G1'") << "10" << "8"
        << QStringLiteral("没有执行此操作的权限：库存变动“报损”需要“报损”权限");
    QTest::newRow("order reviewed (订单审核)")
        << QStringLiteral("update G_TradeList set Status = '已审核' where TradeID = ? and UserID = 1005 and Status = '待审核' and RecFlag = 1")
        << QStringLiteral("select TradeID from G_TradeList where UserID = 1005 and Tid = 'R-T1'")
        << QStringLiteral("select Status from G_TradeList where UserID = 1005 and Tid = 'R-T1'") << "待审核" << "已审核"
        << QStringLiteral("没有执行此操作的权限：订单状态改为“已审核”需要“订单审核”权限");
}

void TestServerRights::refusalThroughDataModule()
{
    // What the operator reads when a screen's write is refused: the data module logged in as the
    // operator's role, the same statement the screen sends.
    REQUIRE_SERVER();
    QFETCH(QString, statement);
    QFETCH(QString, idQuery);
    QFETCH(QString, valueQuery);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, message);
    QCOMPARE(ResetFixture(), QString());
    // Looked up after the reset, because the fixture deletes and inserts its rows anew and an id
    // from an earlier case may be gone.
    const QVariantList params{Value(idQuery).toLongLong()};

    const auto restricted = m_library.Create(m_uri);
    // Logging in is a separate interface of the module. The cast gives null if the module lacks
    // it, and the check below tests the pointer before using it.
    auto *login = dynamic_cast<IServerLoginIntf *>(restricted.get());
    QVERIFY(login && login->LogIn(kAccount, QStringLiteral("kefu"), kRestrictedPassword));
    QString error;
    try {
        restricted->ExecParamSQL(statement, params);
    } catch (const ShellException &e) {
        // If nothing is thrown, error stays empty and the comparison below fails, so a missing
        // refusal is caught as well as a wrong text.
        error = e.Message();
    }
    QCOMPARE(error, message);
    QCOMPARE(Value(valueQuery), before);

    // The same module after the refusal still works, and the operator with the right gets through.
    TOpenSQLRequest read(QStringLiteral("select count(1) as Num from G_Goods"));
    // In PostgreSQL a failed statement blocks an open transaction until it is rolled back. This
    // read would fail if the module had left its session in that state.
    restricted->OpenParamRequest(&read, {});
    QVERIFY(read.FDataSet->FieldAsInteger(QStringLiteral("Num")) > 0);
    // A second module, so that the two operators have separate logins and the first is still open
    // while the other writes.
    const auto permitted = m_library.Create(m_uri);
    auto *permittedLogin = dynamic_cast<IServerLoginIntf *>(permitted.get());
    QVERIFY(permittedLogin && permittedLogin->LogIn(kAccount, QStringLiteral("zhuguan"), kPermittedPassword));
    // The same statement and id as in the refused attempt; the result is the number of rows
    // touched.
    QCOMPARE(permitted->ExecParamSQL(statement, params), 1);
    QCOMPARE(Value(valueQuery), after);
}

// Supplies main with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestServerRights)
#include "tst_ServerRights.moc"

void TestServerRights::journalCannotBeForged_data()
{
    // Even the operator who holds every right of the screens cannot move stock past the journal,
    // write the journal or the order log by hand, or book onto another account's article.
    QTest::addColumn<QString>("sql");
    // 42501 covers missing table privileges and the server's own refusals of a move; P0001 is the
    // default code of a PL/pgSQL RAISE EXCEPTION, used here for data that does not fit.
    QTest::addColumn<QString>("state");
    // A part of the message is enough, as in "payment without lines", where just the middle of the
    // sentence is given.
    QTest::addColumn<QString>("message");
    // "permission denied for table" is PostgreSQL's own wording. The price of the same table may
    // be changed by this operator, as "goods price" shows, so the refusal concerns the stock
    // column.
    QTest::newRow("stock set directly") << "update G_Goods set Stock = 100 where UserID = 1005" << "42501" << "permission denied for table g_goods";
    QTest::newRow("shipping move without an order")
        << "insert into G_StockMove (UserID, GoodsID, Qty, MoveKind) select 1005, GoodsID, -1, '发货' from G_Goods where GoodsCode = 'R-G1'"
        << "42501" << "发货的库存变动随订单发货产生";
    QTest::newRow("opening stock") << "insert into G_StockMove (UserID, GoodsID, Qty, MoveKind) select 1005, GoodsID, 50, '期初' from G_Goods where GoodsCode = 'R-G1'"
                                   << "42501" << "期初库存只由管理员录入";
    QTest::newRow("journal changed") << "update G_StockMove set Qty = 100" << "42501" << "permission denied for table g_stockmove";
    QTest::newRow("journal deleted") << "delete from G_StockMove" << "42501" << "permission denied for table g_stockmove";
    QTest::newRow("order log written") << "insert into G_TradeLog (UserID, TradeID, ToStatus, LogTime) values (1005, 1, '已发货', localtimestamp)"
                                       << "42501" << "permission denied for table g_tradelog";
    // The row names account 1001 although the operator belongs to 1005, and it uses 采购入库, a kind
    // this operator may book for its own account.
    QTest::newRow("another account's article") << "insert into G_StockMove (UserID, GoodsID, Qty, MoveKind) values (1001, 1, 5, '采购入库')"
                                               << "P0001" << "商品不存在或不属于本账号";
    QTest::newRow("payment without lines") << "update G_TradeList set Payment = 999 where Tid = 'R-T1'" << "P0001" << "与明细合计";
    QTest::newRow("returned quantity set") << "update G_TradeItem set ReturnedQty = 1" << "42501" << "permission denied for table g_tradeitem";
}

// Runs each statement as the operator with the wider rights and compares totals before and after,
// so a refusal here cannot be put down to a right missing from group 4.
void TestServerRights::journalCannotBeForged()
{
    QFETCH(QString, sql);
    QFETCH(QString, state);
    QFETCH(QString, message);
    REQUIRE_SERVER();
    // The totals run over whole tables, not just account 1005, so a booking onto another account
    // would show too. The fixture leaves at least one article and one order, so neither sum is
    // null, which would blank the whole string.
    const QString probe = QStringLiteral("select (select sum(Stock) from G_Goods) || '/' || (select count(*) from G_StockMove) || '/' || "
                                         "(select count(*) from G_TradeLog) || '/' || (select sum(Payment) from G_TradeList)");
    const QString before = Value(probe);
    const TOutcome refused = Run(m_uri, sql, m_permittedRole, kPermittedPassword);
    QVERIFY2(refused.state == state && refused.message.contains(message), qPrintable(Describe(refused)));
    QCOMPARE(Value(probe), before);
}
