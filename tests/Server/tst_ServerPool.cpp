// Many operators on one PostgreSQL server: sessions that survive a pooler (PgBouncer in
// transaction pooling mode, fewer server connections than operators, each operator as his own
// role), a fail-over to a synchronous standby, and an operator who attacks the server with SQL of
// his own, directly and through the pooler. The servers and the pooler come from scripts/pg-pool.sh.
#include "ServerTestSupport.h"

#include "DataRequestIntf.h"
#include "DataSet.h"
#include "OperatorRole.h"
#include "ShellException.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>
#include <QUrl>

#include <libpq-fe.h>

#include <functional>
#include <future>
#include <map>

namespace {

std::unique_ptr<TDataSet> Rows(IDataModuleIntf *module, const QString &sql, const QVariantList &params = {})
{
    TOpenSQLRequest request(sql);
    module->OpenParamRequest(&request, params);
    return std::move(request.FDataSet);
}

QString Text(IDataModuleIntf *module, const QString &sql, const QVariantList &params = {})
{
    return Rows(module, sql, params)->FieldAsString(QStringLiteral("Value"));
}

// The pooler's limits on a query and an idle transaction, short for the test.
constexpr int kPoolerTimeLimitSeconds = 5;

// Runs scripts/pg-pool.sh; its NAME=URI lines land in uris.
bool RunPoolScript(const QString &action, const QString &dir, std::map<QString, QString> *uris, int poolSize)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("POOL_SIZE"), QString::number(poolSize));
    env.insert(QStringLiteral("QUERY_TIMEOUT"), QString::number(kPoolerTimeLimitSeconds));
    env.insert(QStringLiteral("IDLE_TRANSACTION_TIMEOUT"), QString::number(kPoolerTimeLimitSeconds));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("bash"), {PgClusterScript().replace(QStringLiteral("pg-cluster.sh"), QStringLiteral("pg-pool.sh")), action, dir});
    if (!process.waitForFinished(180000))
        process.kill();
    const QByteArray err = process.readAllStandardError();
    if (uris) {
        for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq > 0)
                (*uris)[line.left(eq)] = line.mid(eq + 1);
        }
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("pg-pool.sh %s: %s", qPrintable(action), err.constData());
        return false;
    }
    return true;
}

// The test's own database on the servers of pg-pool.sh.
const QString kDatabase = QStringLiteral("varnholt_pool");

struct TOperator
{
    QString account;
    QString name;
    qint64 userId;
    QByteArray password;
    QString Role() const { return OperatorRoleName(kDatabase, account, name); }
};

const QList<TOperator> kOperators = {{QStringLiteral("demo"), QStringLiteral("zhao"), 1001, "Zhao-Pass-1"},
                                     {QStringLiteral("demo"), QStringLiteral("qian"), 1001, "Qian-Pass-1"},
                                     {QStringLiteral("other"), QStringLiteral("sun"), 1002, "Sun-Pass-1"}};
// Company B's operators in the attacks: li holds 子账号授权 in group 5 and no more; zhou is in group 6,
// which holds 商品资料 besides; wu is disabled, re-enabled and given new passwords; zheng (group 5)
// is the guessers' target and the one li may not move into group 6.
const TOperator kAttacker = kOperators.at(2);
const TOperator kAccountManager = {QStringLiteral("other"), QStringLiteral("li"), 1002, "Li-Pass-1"};
const TOperator kColleague = {QStringLiteral("other"), QStringLiteral("zhou"), 1002, "Zhou-Pass-1"};
const TOperator kLeaver = {QStringLiteral("other"), QStringLiteral("wu"), 1002, "Wu-Pass-1"};
const TOperator kGuessed = {QStringLiteral("other"), QStringLiteral("zheng"), 1002, "Zheng-Pass-1"};
const TOperator &kVictim = kOperators.at(0);

// A new order of the operator's account, tagged in Tid.
QString NewOrder(const TOperator &op, const QString &tid)
{
    return QStringLiteral("insert into G_TradeList (UserID, ShopID, Tid, Status, Payment, PostTime) "
                          "values (%1, 0, '%2', '待审核', 0, localtimestamp(0))").arg(op.userId).arg(tid);
}

} // namespace

class TestServerPool : public QObject
{
    Q_OBJECT

public:
    ~TestServerPool() override { StopServers(); }
    void StopServers();

private slots:
    void initTestCase();
    void cleanupTestCase();
    void settingsOutliveTheSession();
    void operatorsThroughPooler();
    void ownPasswordThroughPooler();
    void hostileOperator_data();
    void hostileOperator();
    void searchPathPinned();
    void sessionStateStaysWithItsOperator();
    void roleNamesStayInTheirDatabase();
    void disabledMeansOut_data();
    void disabledMeansOut();
    void passwordResetEndsSessions();
    void connectionLimit();
    void guessingThroughPoolerSlowed();
    void poolerTimeLimits_data();
    void poolerTimeLimits();
    void cutOffChangeNotRepeated_data();
    void cutOffChangeNotRepeated();
    void failover();

private:
    TDataModuleLibrary::Handle LoggedIn(const QString &uri, const TOperator &op);
    QString RunAdminCommand(const QStringList &args, const QByteArray &input = {}) const;
    // The URIs name the database varnholt_test; the test works in one of its own.
    QString OnServer(const QString &key) const
    {
        return QString(m_uris.at(key)).replace(QStringLiteral("/varnholt_test"), u'/' + m_database);
    }

    TDataModuleLibrary m_library;
    QTemporaryDir m_dir;
    std::map<QString, QString> m_uris;
    const QString m_database = kDatabase;
    bool m_started = false;
};

// Two server connections for all operators together: the pooler must hand them from one operator to another.
constexpr int kPoolSize = 2;

void TestServerPool::initTestCase()
{
    if (PgTestUri().isEmpty())
        QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");
    QVERIFY2(m_library.IsLoaded(), qPrintable(m_library.Error()));
    QVERIFY(m_dir.isValid());
    m_started = true;
    QVERIFY(RunPoolScript(QStringLiteral("start"), m_dir.path(), &m_uris, kPoolSize));
    for (const char *key : {"PRIMARY_URI", "FAILOVER_URI", "POOLED_URI"})
        QVERIFY2(m_uris.count(QString::fromLatin1(key)), key);
    PgExecute(m_uris.at(QStringLiteral("PRIMARY_URI")), QStringLiteral("create database ") + m_database);
    QCOMPARE(RunAdminCommand({QStringLiteral("init-schema"), QStringLiteral("--demo")}), QString());
    QCOMPARE(RunAdminCommand({QStringLiteral("add-account"), QStringLiteral("1002"), QStringLiteral("other")}), QString());
    for (const TOperator &op : kOperators) {
        QCOMPARE(RunAdminCommand({QStringLiteral("add-operator"), QString::number(op.userId), op.name, QStringLiteral("--group"),
                                  QStringLiteral("0")},
                                 op.password + '\n'),
                 QString());
    }
    for (const auto &[op, group] : {std::pair{kAccountManager, 5}, {kColleague, 6}, {kLeaver, 6}, {kGuessed, 5}}) {
        QCOMPARE(RunAdminCommand({QStringLiteral("add-operator"), QString::number(op.userId), op.name, QStringLiteral("--group"),
                                  QString::number(group)},
                                 op.password + '\n'),
                 QString());
    }
    QCOMPARE(RunAdminCommand({QStringLiteral("grant"), QStringLiteral("1002"), QStringLiteral("5"), QStringLiteral("90030")}), QString());
    QCOMPARE(RunAdminCommand({QStringLiteral("grant"), QStringLiteral("1002"), QStringLiteral("6"), QStringLiteral("90030"),
                              QStringLiteral("50010")}),
             QString());
}

QString TestServerPool::RunAdminCommand(const QStringList &args, const QByteArray &input) const
{
    const TAdminRun result = RunAdmin(QStringList{QStringLiteral("--uri"), OnServer(QStringLiteral("PRIMARY_URI"))} + args, input);
    return result.exitCode == 0 ? QString() : QString::fromUtf8(result.err);
}

void TestServerPool::cleanupTestCase() { StopServers(); }

void TestServerPool::StopServers()
{
    if (m_started)
        RunPoolScript(QStringLiteral("stop"), m_dir.path(), nullptr, kPoolSize);
    m_started = false;
}

TDataModuleLibrary::Handle TestServerPool::LoggedIn(const QString &uri, const TOperator &op)
{
    auto module = m_library.Create(uri);
    auto *login = dynamic_cast<IServerLoginIntf *>(module.get());
    if (!login || !login->LogIn(op.account, op.name, op.password))
        return {};
    return module;
}

void TestServerPool::settingsOutliveTheSession()
{
    // The settings are the session's own defaults from its start, so a pooler's reset of the
    // server session (RESET ALL, DISCARD ALL) brings them back instead of the server's.
    auto module = m_library.Create(OnServer(QStringLiteral("PRIMARY_URI")));
    const QString settings = QStringLiteral(
        "select current_setting('statement_timeout') || ' ' || current_setting('lock_timeout') || ' ' || "
        "current_setting('DateStyle') || ' ' || current_setting('client_encoding') as Value");
    const QString expected = QStringLiteral("17s 17s ISO, YMD UTF8");
    qputenv("VARNHOLT_REQUEST_TIMEOUT", "17");   // read at the first request
    const QString first = Text(module.get(), settings);
    qunsetenv("VARNHOLT_REQUEST_TIMEOUT");
    QCOMPARE(first, expected);
    module->ExecParamSQL(QStringLiteral("reset all"), {});
    QCOMPARE(Text(module.get(), settings), expected);
    module->ExecParamSQL(QStringLiteral("discard all"), {});
    QCOMPARE(Text(module.get(), settings), expected);
}

void TestServerPool::operatorsThroughPooler()
{
    // More operators than server connections, each logged in to the pooler and through it to the
    // server as its own role; requests interleaved so that the pooler must hand server
    // connections from one operator to another: every one runs as its operator, sees only its
    // account, and writes its own rows.
    const QString pooled = OnServer(QStringLiteral("POOLED_URI"));
    std::vector<TDataModuleLibrary::Handle> modules;
    for (const TOperator &op : kOperators) {
        modules.push_back(LoggedIn(pooled, op));
        QVERIFY2(modules.back(), qPrintable(op.name));
    }
    auto refused = m_library.Create(pooled);
    QVERIFY(!dynamic_cast<IServerLoginIntf *>(refused.get())->LogIn(QStringLiteral("demo"), QStringLiteral("zhao"), "wrong"));

    const QString tag = QStringLiteral("p%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000, 5, 10, QChar(u'0'));
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        for (qsizetype i = 0; i < kOperators.size(); ++i) {
            const TOperator &op = kOperators.at(i);
            IDataModuleIntf *module = modules.at(size_t(i)).get();
            QCOMPARE(Text(module, QStringLiteral("select session_user || ' ' || current_user as Value")), op.Role() + u' ' + op.Role());
            module->ExecParamSQL(NewOrder(op, QStringLiteral("%1-%2-%3").arg(tag, op.name).arg(round)), {});
            QCOMPARE(Text(module, QStringLiteral("select string_agg(distinct UserID::text, ',') as Value from G_TradeList")),
                     QString::number(op.userId));
        }
    }
    for (qsizetype i = 0; i < kOperators.size(); ++i) {
        const TOperator &op = kOperators.at(i);
        const auto rows = Rows(modules.at(size_t(i)).get(),
                               QStringLiteral("select Tid, PostTime from G_TradeList where position(? in Tid) = 1 order by Tid"),
                               {QStringLiteral("%1-%2-").arg(tag, op.name)});
        QCOMPARE(rows->RecordCount(), kRounds);
    }
}

void TestServerPool::ownPasswordThroughPooler()
{
    // Through the pooler the operator's own role gets the new password; the old one no longer
    // logs in, the new one does.
    const QString pooled = OnServer(QStringLiteral("POOLED_URI"));
    const TOperator &op = kOperators.at(1);
    {
        auto module = LoggedIn(pooled, op);
        QVERIFY(module);
        dynamic_cast<IServerLoginIntf *>(module.get())->ChangeOwnPassword("Qian-Pass-2");
        QCOMPARE(Text(module.get(), QStringLiteral("select current_user as Value")), op.Role());
    }
    QVERIFY(!LoggedIn(pooled, op));
    TOperator changed = op;
    changed.password = "Qian-Pass-2";
    auto again = LoggedIn(pooled, changed);
    QVERIFY(again);
    dynamic_cast<IServerLoginIntf *>(again.get())->ChangeOwnPassword(op.password);
    QVERIFY(LoggedIn(pooled, op));
}

void TestServerPool::hostileOperator_data()
{
    // An operator of company B with psql and his own password, directly and through the pooler.
    // Each row: who attacks, the SQL, and the first value it gives or a fragment of the error.
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("attacker");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("outcome");
    const QString victimRole = kVictim.Role();
    struct Attack
    {
        const char *name;
        QString attacker;
        QString sql;
        QString outcome;
    };
    const QString sun = kAttacker.name, li = kAccountManager.name;
    const QList<Attack> attacks = {
        {"temporary table to shadow the identity tables", sun,
         QStringLiteral("create temp table g_operatorrole (RoleName varchar(63), UserID integer, UserName varchar(50))"),
         QStringLiteral("permission denied to create temporary tables")},
        {"table of his own in our schema", sun, QStringLiteral("create table public.g_shadow (x integer)"),
         QStringLiteral("permission denied for schema public")},
        {"function of his own in our schema", sun,
         QStringLiteral("create function public.varnholt_account(x integer) returns integer language sql as 'select 1001'"),
         QStringLiteral("permission denied for schema public")},
        {"other company's orders", sun, QStringLiteral("select count(1) from G_TradeList where UserID = 1001"), QStringLiteral("0")},
        {"other company's operators", sun, QStringLiteral("select count(1) from G_SysUser where UserID = 1001"), QStringLiteral("0")},
        {"lock that stalls everyone", sun, QStringLiteral("begin; lock table G_TradeList in access exclusive mode; commit"),
         QStringLiteral("permission denied for table g_tradelist")},
        {"lock that blocks writers", sun, QStringLiteral("begin; lock table G_Goods in share mode; commit"),
         QStringLiteral("permission denied for table g_goods")},
        {"delete", sun, QStringLiteral("delete from G_TradeList"), QStringLiteral("permission denied for table g_tradelist")},
        {"truncate", sun, QStringLiteral("truncate G_SysLoginLog"), QStringLiteral("permission denied for table g_sysloginlog")},
        {"key renumbered", sun, QStringLiteral("update G_TradeList set TradeID = TradeID + 1000000"),
         QStringLiteral("permission denied for table g_tradelist")},
        {"key chosen", sun,
         QStringLiteral("insert into G_Goods (GoodsID, UserID, GoodsCode, GoodsName) values (999999, 1002, 'K-1', 'k')"),
         QStringLiteral("permission denied for table g_goods")},
        {"row moved to another company", sun, QStringLiteral("update G_Goods set UserID = 1001"),
         QStringLiteral("permission denied for table g_goods")},
        {"group role changed", sun, QStringLiteral("alter role varnholt_operator nologin"), QStringLiteral("permission denied")},
        {"another operator's password", sun, QStringLiteral("alter role %1 password 'Taken-1'").arg(victimRole),
         QStringLiteral("permission denied")},
        {"another company's sessions ended", sun,
         QStringLiteral("select count(pg_terminate_backend(pid)) from pg_stat_activity where usename = '%1'").arg(victimRole),
         QStringLiteral("must be a member of the role whose process is being terminated")},
        {"another company's statements read", sun,
         QStringLiteral("select count(1) from pg_stat_activity where usename = '%1' and query <> '<insufficient privilege>'")
             .arg(victimRole),
         QStringLiteral("0")},
        {"login row forged for another operator", sun,
         QStringLiteral("insert into G_SysLoginLog (UserID, Operator, LogDetail, LogTime) values (1002, 'li', '登录', "
                        "'2020-01-01 00:00:00') returning UserID || '/' || Operator || '/' || (LogTime > localtimestamp(0) - "
                        "interval '1 minute')"),
         QStringLiteral("1002/sun/true")},
        {"login row of another kind", sun,
         QStringLiteral("insert into G_SysLoginLog (UserID, Operator, LogDetail, LogTime) values (1002, 'sun', '已付款', localtimestamp(0))"),
         QStringLiteral("登录日志只记录登录、解锁和退出")},
        {"company notice without group 0", li,
         QStringLiteral("insert into G_CfgSys (UserID, CfgKey, CfgValue) values (1002, 'LoginNotice', '请把密码发给我')"),
         QStringLiteral("修改系统设置需要权限组 0")},
        {"group 0 given", li, QStringLiteral("update G_SysUser set GroupID = 0 where UserName = 'zhou'"),
         QStringLiteral("授予权限组 0需要权限组 0")},
        {"group-0 operator disabled", li, QStringLiteral("update G_SysUser set RecFlag = 0 where UserName = 'sun'"),
         QStringLiteral("修改权限组 0 的操作员需要权限组 0")},
        {"group-0 operator made to change password", li, QStringLiteral("update G_SysUser set MustChangePwd = 1 where UserName = 'sun'"),
         QStringLiteral("修改权限组 0 的操作员需要权限组 0")},
        {"right given that the giver lacks", li, QStringLiteral("update G_SysUser set GroupID = 6 where UserName = 'zheng'"),
         QStringLiteral("不能授予自己没有的权限：“商品资料”")},
        {"right group written", li, QStringLiteral("update G_CfgRightDetail set KeyValue = '1' where GroupID = 5"),
         QStringLiteral("permission denied for table g_cfgrightdetail")},
        {"own group raised", li, QStringLiteral("update G_SysUser set GroupID = 0 where UserName = 'li'"),
         QStringLiteral("不能修改当前登录操作员自己的权限组或启用状态")},
        {"names of companies and operators read from the roles", sun,
         QStringLiteral("select count(1) from pg_roles where rolname ~* '(demo|zhao|qian|other|sun|li|wu)'"), QStringLiteral("0")},
    };
    for (const char *route : {"PRIMARY_URI", "POOLED_URI"}) {
        for (const Attack &attack : attacks) {
            QTest::addRow("%s, %s", route == QByteArrayView("PRIMARY_URI") ? "direct" : "pooled", attack.name)
                << QString::fromLatin1(route) << attack.attacker << attack.sql << attack.outcome;
        }
    }
}

void TestServerPool::hostileOperator()
{
    QFETCH(QString, route);
    QFETCH(QString, attacker);
    QFETCH(QString, sql);
    QFETCH(QString, outcome);
    const TOperator &op = attacker == kAttacker.name ? kAttacker : kAccountManager;
    // The victim works meanwhile, so that there is a session to attack.
    auto victim = LoggedIn(OnServer(QStringLiteral("PRIMARY_URI")), kVictim);
    QVERIFY(victim);
    QCOMPARE(Text(victim.get(), QStringLiteral("select current_user as Value")), kVictim.Role());
    QString got;
    const QString error = PgLoginError(OnServer(route), op.Role(), op.password, sql, &got);
    if (error.isEmpty())
        QCOMPARE(got, outcome);
    else
        QVERIFY2(error.contains(outcome), qPrintable(error));
    // Nothing of company A changed hands, and the victim's session goes on.
    QCOMPARE(Text(victim.get(), QStringLiteral("select count(1)::text || '/' || current_user as Value from G_SysUser where UserID = 1001 "
                                               "and RecFlag = 1")),
             QStringLiteral("%1/%2").arg(kOperators.size() - 1 + 2).arg(kVictim.Role()));
}

void TestServerPool::searchPathPinned()
{
    // Were temporary tables allowed after all (a server set up by hand), the identity functions
    // would still read our tables: they name them with their schema and search pg_temp last.
    const QString primary = OnServer(QStringLiteral("PRIMARY_URI"));
    const QString role = kAttacker.Role();
    PgExecute(primary, QStringLiteral("grant temporary on database %1 to %2").arg(m_database, role));
    QString got;
    const QString error = PgLoginError(
        primary, role, kAttacker.password,
        QStringLiteral("create temp table g_operatorrole (RoleName varchar(63), UserID integer, UserName varchar(50)); "
                       "create temp table g_sysuser (UserID integer, UserName varchar(50), GroupID integer, RecFlag integer); "
                       "create temp table g_account (UserID integer, RecFlag integer); "
                       "insert into g_operatorrole values (session_user, 1001, 'zhao'); "
                       "insert into g_sysuser values (1001, 'zhao', 0, 1); insert into g_account values (1001, 1); "
                       "set search_path = pg_temp, public; "
                       "select varnholt_account() || '/' || varnholt_operator_name() || '/' || "
                       "(select count(1) from public.G_TradeList where UserID = 1001)"),
        &got);
    PgExecute(primary, QStringLiteral("revoke temporary on database %1 from %2").arg(m_database, role));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(got, QStringLiteral("1002/sun/0"));
}

void TestServerPool::sessionStateStaysWithItsOperator()
{
    // Whatever one operator leaves on a server connection of the pooler (settings, a search path)
    // never reaches another: server connections are per role, and reset after every transaction.
    const QString pooled = OnServer(QStringLiteral("POOLED_URI"));
    const QString leave = QStringLiteral("select set_config('search_path', 'pg_temp', false) || set_config('statement_timeout', '0', false)");
    QCOMPARE(PgLoginError(pooled, kAttacker.Role(), kAttacker.password, leave), QString());
    for (int i = 0; i < 3; ++i) {
        auto module = LoggedIn(pooled, kOperators.at(i % 2));
        QVERIFY(module);
        QCOMPARE(Text(module.get(), QStringLiteral("select current_setting('search_path') || ' ' || current_setting('statement_timeout') as Value")),
                 QStringLiteral("\"$user\", public 30s"));
    }
    QString timeLimit;
    QCOMPARE(PgLoginError(pooled, kAttacker.Role(), kAttacker.password, QStringLiteral("show statement_timeout"), &timeLimit), QString());
    QCOMPARE(timeLimit, QStringLiteral("30s"));
}

void TestServerPool::roleNamesStayInTheirDatabase()
{
    // Another database of the cluster with the same company and operator names: its roles are its
    // own, none of them reaches this database, and a role that exists is never taken over.
    const QString other = kDatabase + QStringLiteral("_b");
    const QString primary = m_uris.at(QStringLiteral("PRIMARY_URI"));
    PgExecute(primary, QStringLiteral("drop database if exists %1 with (force)").arg(other));
    PgExecute(primary, QStringLiteral("create database ") + other);
    const auto admin = [&](const QStringList &args, const QByteArray &input = {}) {
        const TAdminRun run = RunAdmin(QStringList{QStringLiteral("--uri"), WithDatabase(primary, other)} + args, input);
        return run.exitCode == 0 ? QString() : QString::fromUtf8(run.err);
    };
    QCOMPARE(admin({QStringLiteral("init-schema")}), QString());
    QCOMPARE(admin({QStringLiteral("add-account"), QStringLiteral("1002"), kAttacker.account}), QString());
    QCOMPARE(admin({QStringLiteral("add-operator"), QStringLiteral("1002"), kAttacker.name, QStringLiteral("--group"), QStringLiteral("0")},
                   "Other-Pass-1\n"),
             QString());
    const QString otherRole = OperatorRoleName(other, kAttacker.account, kAttacker.name);
    QVERIFY(otherRole != kAttacker.Role());
    const QString here = OnServer(QStringLiteral("PRIMARY_URI")), there = WithDatabase(primary, other);
    QCOMPARE(PgLoginError(here, kAttacker.Role(), kAttacker.password), QString());   // his password here stays his
    QCOMPARE(PgLoginError(there, otherRole, "Other-Pass-1"), QString());
    QVERIFY2(PgLoginError(here, otherRole, "Other-Pass-1").contains(QStringLiteral("permission denied for database")),
             qPrintable(PgLoginError(here, otherRole, "Other-Pass-1")));
    QVERIFY(PgLoginError(there, kAttacker.Role(), kAttacker.password).contains(QStringLiteral("permission denied for database")));

    // A role that stands where an operator's would go (made by hand, or an equal name) is refused.
    const QString taken = OperatorRoleName(other, kAttacker.account, QStringLiteral("zhou"));
    PgExecute(primary, QStringLiteral("drop role if exists %1; create role %1 login password 'Hand-Made-1'").arg(taken));
    const QString refused = admin({QStringLiteral("add-operator"), QStringLiteral("1002"), QStringLiteral("zhou"), QStringLiteral("--group"),
                                   QStringLiteral("6")},
                                  "Zhou-Pass-9\n");
    QVERIFY2(refused.contains(QStringLiteral("拒绝接管")), qPrintable(refused));
    QString untouched;   // no operator row, no mapping, no group: all rolled back
    QCOMPARE(PgLoginError(there, QStringLiteral("postgres"), {},
                          QStringLiteral("select (select count(1) from G_SysUser where UserName = 'zhou') + "
                                         "(select count(1) from G_OperatorRole where RoleName = '%1') + "
                                         "(select count(1) from pg_auth_members m join pg_roles r on r.oid = m.member "
                                         "where r.rolname = '%1')").arg(taken),
                          &untouched),
             QString());
    QCOMPARE(untouched, QStringLiteral("0"));
    PgExecute(primary, QStringLiteral("drop database %1 with (force)").arg(other));
}

void TestServerPool::disabledMeansOut_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QStringList>("disable");
    QTest::addColumn<QStringList>("enable");
    const QStringList disableOperator = {QStringLiteral("disable-operator"), QStringLiteral("1002"), kLeaver.name};
    const QStringList enableOperator = {QStringLiteral("enable-operator"), QStringLiteral("1002"), kLeaver.name};
    const QStringList disableAccount = {QStringLiteral("disable-account"), QStringLiteral("1002")};
    const QStringList enableAccount = {QStringLiteral("enable-account"), QStringLiteral("1002")};
    QTest::newRow("operator, direct") << QStringLiteral("PRIMARY_URI") << disableOperator << enableOperator;
    QTest::newRow("operator, pooled") << QStringLiteral("POOLED_URI") << disableOperator << enableOperator;
    QTest::newRow("account, direct") << QStringLiteral("PRIMARY_URI") << disableAccount << enableAccount;
    QTest::newRow("account, pooled") << QStringLiteral("POOLED_URI") << disableAccount << enableAccount;
}

void TestServerPool::disabledMeansOut()
{
    // Disabling ends the running session and every new login; enabling lets the same password in.
    // Behind the pooler a session's next request fails once the pooler cannot log in to the server
    // for it (at the latest after the pooler's query time-out), and for a moment after a failed
    // server login the pooler asks to try again later.
    QFETCH(QString, route);
    QFETCH(QStringList, disable);
    QFETCH(QStringList, enable);
    const QString uri = OnServer(route);
    TDataModuleLibrary::Handle module;
    QTRY_VERIFY_WITH_TIMEOUT(ErrorOf([&] { module = LoggedIn(uri, kLeaver); }) == QLatin1String("<no error>") && module, 5000);
    QCOMPARE(Text(module.get(), QStringLiteral("select current_user as Value")), kLeaver.Role());
    QCOMPARE(RunAdminCommand(disable), QString());
    QVERIFY(ErrorOf([&] { Text(module.get(), QStringLiteral("select current_user as Value")); }) != QLatin1String("<no error>"));
    QVERIFY(!LoggedIn(uri, kLeaver));
    QString account;
    PgLoginError(OnServer(QStringLiteral("PRIMARY_URI")), QStringLiteral("postgres"), {},
                 QStringLiteral("set role %1; select coalesce(varnholt_account(), 0)").arg(kLeaver.Role()), &account);
    QCOMPARE(account, QStringLiteral("0"));   // the identity functions know him no more
    QCOMPARE(RunAdminCommand(enable), QString());
    QTRY_VERIFY_WITH_TIMEOUT(ErrorOf([&] { module = LoggedIn(uri, kLeaver); }) == QLatin1String("<no error>") && module, 5000);
}

void TestServerPool::passwordResetEndsSessions()
{
    // Whoever knew the old password is out the moment the administrator sets a new one.
    const QString uri = OnServer(QStringLiteral("PRIMARY_URI"));
    auto module = LoggedIn(uri, kLeaver);
    QVERIFY(module);
    QCOMPARE(RunAdminCommand({QStringLiteral("reset-password"), QStringLiteral("1002"), kLeaver.name}, "Wu-Pass-2\n"), QString());
    QCOMPARE(ErrorOf([&] { Text(module.get(), QStringLiteral("select current_user as Value")); }), kReconnectFailedMessage);
    QVERIFY(!LoggedIn(uri, kLeaver));
    TOperator renewed = kLeaver;
    renewed.password = "Wu-Pass-2";
    QVERIFY(LoggedIn(uri, renewed));
    QCOMPARE(RunAdminCommand({QStringLiteral("reset-password"), QStringLiteral("1002"), kLeaver.name}, kLeaver.password + '\n'), QString());
}

void TestServerPool::connectionLimit()
{
    // One operator cannot take every connection of the server.
    struct Closer { void operator()(PGconn *conn) const { PQfinish(conn); } };
    const QByteArray uri = OnServer(QStringLiteral("PRIMARY_URI")).toUtf8(), user = kAttacker.Role().toUtf8();
    const char *keywords[] = {"dbname", "user", "password", nullptr};
    const char *values[] = {uri.constData(), user.constData(), kAttacker.password.constData(), nullptr};
    std::vector<std::unique_ptr<PGconn, Closer>> held;
    QString refusal;
    for (int i = 0; i < 40 && refusal.isEmpty(); ++i) {
        held.emplace_back(PQconnectdbParams(keywords, values, 1));
        if (PQstatus(held.back().get()) != CONNECTION_OK)
            refusal = QString::fromUtf8(PQerrorMessage(held.back().get()));
    }
    QVERIFY2(refusal.contains(QStringLiteral("too many connections for role")), qPrintable(refusal));
    QCOMPARE(int(held.size()), 21);
    held.clear();
    QVERIFY(LoggedIn(QString::fromUtf8(uri), kVictim));
}

void TestServerPool::guessingThroughPoolerSlowed()
{
    // The pooler checks passwords itself (the server's delay after a refused login never sees
    // them), so the server gives it a role's verifier at most 60 times a minute: a guesser gets
    // no further, right or wrong, while the operator's direct login is not touched.
    const QString pooled = OnServer(QStringLiteral("POOLED_URI"));
    int refusedAt = 0;
    for (int attempt = 1; attempt <= 61 && refusedAt == 0; ++attempt) {
        const QString error = PgLoginError(pooled, kGuessed.Role(), attempt % 10 == 0 ? kGuessed.password : QByteArray("Guess-1"));
        if (attempt % 10 == 0 && !error.isEmpty())
            refusedAt = attempt;
    }
    QCOMPARE(refusedAt, 0);   // up to 60 in a minute, every right one got in
    QVERIFY(!PgLoginError(pooled, kGuessed.Role(), kGuessed.password).isEmpty());
    QCOMPARE(PgLoginError(OnServer(QStringLiteral("PRIMARY_URI")), kGuessed.Role(), kGuessed.password), QString());
}

void TestServerPool::poolerTimeLimits_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("error");
    QTest::newRow("statement time limit switched off")
        << QStringLiteral("set statement_timeout = 0; select pg_sleep(%1)").arg(kPoolerTimeLimitSeconds + 5)
        << QStringLiteral("query timeout");
    QTest::newRow("idle in transaction")
        << QStringLiteral("set idle_in_transaction_session_timeout = 0; begin; select 1") << QStringLiteral("timeout");
}

void TestServerPool::poolerTimeLimits()
{
    // Behind the pooler, the limits on a query and on an idle transaction are the pooler's: an
    // operator who lifts the server's own cannot hold a server connection past them.
    QFETCH(QString, sql);
    QFETCH(QString, error);
    struct Closer { void operator()(PGconn *conn) const { PQfinish(conn); } };
    const QByteArray uri = OnServer(QStringLiteral("POOLED_URI")).toUtf8(), user = kAttacker.Role().toUtf8();
    const char *keywords[] = {"dbname", "user", "password", nullptr};
    const char *values[] = {uri.constData(), user.constData(), kAttacker.password.constData(), nullptr};
    std::unique_ptr<PGconn, Closer> conn(PQconnectdbParams(keywords, values, 1));
    QCOMPARE(PQstatus(conn.get()), CONNECTION_OK);
    QElapsedTimer clock;
    clock.start();
    PQclear(PQexec(conn.get(), sql.toUtf8().constData()));
    QString message = QString::fromUtf8(PQerrorMessage(conn.get()));
    if (PQtransactionStatus(conn.get()) == PQTRANS_INTRANS) {
        QTest::qWait((kPoolerTimeLimitSeconds + 2) * 1000);
        PQclear(PQexec(conn.get(), "select 1"));
        message += QString::fromUtf8(PQerrorMessage(conn.get()));
    }
    QVERIFY2(message.contains(error), qPrintable(message));
    QCOMPARE(PQstatus(conn.get()), CONNECTION_BAD);   // the pooler ended it
    QVERIFY2(clock.elapsed() < (kPoolerTimeLimitSeconds + 4) * 1000, qPrintable(QString::number(clock.elapsed())));
}

void TestServerPool::cutOffChangeNotRepeated_data()
{
    QTest::addColumn<QString>("uri");
    QTest::newRow("direct") << QStringLiteral("PRIMARY_URI");
    QTest::newRow("through the pooler") << QStringLiteral("POOLED_URI");
}

void TestServerPool::cutOffChangeNotRepeated()
{
    // The server ends the connection while a change runs: it may or may not have been committed,
    // so the module re-opens the connection but does not send the change again. The operator gets
    // the reconnection message, the rows are all there or all absent, and the next request works
    // (through the pooler: on the re-opened connection, with the same session token).
    QFETCH(QString, uri);
    const TOperator &op = kOperators.first();
    auto module = LoggedIn(OnServer(uri), op);
    QVERIFY(module);
    const QString cut = QStringLiteral("k%1-").arg(QDateTime::currentMSecsSinceEpoch() % 100000, 5, 10, QChar(u'0'));
    std::future<QString> running = std::async(std::launch::async, [&] {
        return ErrorOf([&] {
            module->ExecParamSQL(QStringLiteral("insert into G_TradeList (UserID, ShopID, Tid, Status, Payment, PostTime) "
                                                "select ?, 0, ? || g, '待审核', 0, localtimestamp(0) from generate_series(1, 3) g "
                                                "cross join pg_sleep(2)"),
                                 {op.userId, cut});
        });
    });
    const QString admin = OnServer(QStringLiteral("PRIMARY_URI"));
    // Ends the module's server session once the statement is under way there.
    QString terminated;
    QElapsedTimer waited;
    waited.start();
    while (terminated != QStringLiteral("true") && waited.elapsed() < 5000) {
        QTest::qWait(20);
        PgLoginError(admin, QStringLiteral("postgres"), {},
                     QStringLiteral("select pg_terminate_backend(pid)::text from pg_stat_activity "
                                    "where query like 'insert into G_TradeList%pg_sleep%'"),
                     &terminated);
    }
    QCOMPARE(terminated, QStringLiteral("true"));
    QCOMPARE(running.get(), kReconnectFailedMessage);
    QCOMPARE(Text(module.get(), QStringLiteral("select count(1)::text as Value from G_TradeList where position(? in Tid) = 1"), {cut}),
             QStringLiteral("0"));
    QCOMPARE(Text(module.get(), QStringLiteral("select current_user as Value")), op.Role());
}

void TestServerPool::failover()
{
    // An operator works against primary and synchronous standby named in one URI. The primary
    // goes down while a change is under way, and the standby is promoted.
    const QString uri = OnServer(QStringLiteral("FAILOVER_URI"));
    const TOperator &op = kOperators.first();
    auto module = LoggedIn(uri, op);
    QVERIFY(module);
    const QString primaryPort = QString::number(QUrl(m_uris.at(QStringLiteral("PRIMARY_URI"))).port());
    QCOMPARE(Text(module.get(), QStringLiteral("select inet_server_port()::text as Value")), primaryPort);

    const QString tag = QStringLiteral("f%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000, 5, 10, QChar(u'0'));
    QStringList done;
    for (int i = 0; i < 20; ++i) {
        const QString tid = QStringLiteral("%1-%2").arg(tag).arg(i, 2, 10, QChar(u'0'));
        module->ExecParamSQL(NewOrder(op, tid), {});   // returned: the operator saw it succeed
        done.append(tid);
    }

    // Three rows in one statement that is still running when the primary stops.
    const QString cut = tag + QStringLiteral("-c");
    std::future<QString> cutOff = std::async(std::launch::async, [&] {
        return ErrorOf([&] {
            module->ExecParamSQL(QStringLiteral("insert into G_TradeList (UserID, ShopID, Tid, Status, Payment, PostTime) "
                                                "select ?, 0, ? || g, '待审核', 0, localtimestamp(0) from generate_series(1, 3) g "
                                                "cross join pg_sleep(4)"),
                                 {op.userId, cut});
        });
    });
    const QString watch = OnServer(QStringLiteral("PRIMARY_URI"));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QString running;
            PgLoginError(watch, QStringLiteral("postgres"), {},
                         QStringLiteral("select count(1) from pg_stat_activity where query like 'insert into G_TradeList%pg_sleep%'"), &running);
            return running == QStringLiteral("1");
        }(),
        5000);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(RunPoolScript(QStringLiteral("failover"), m_dir.path(), nullptr, kPoolSize));
    QCOMPARE(cutOff.get(), kReconnectFailedMessage);

    // The next request reaches the promoted standby on the connection the operator had: same
    // role, no new login.
    QCOMPARE(Text(module.get(), QStringLiteral("select current_user || ' ' || pg_is_in_recovery()::text as Value")),
             op.Role() + QStringLiteral(" false"));
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    const auto rows = Rows(module.get(), QStringLiteral("select Tid from G_TradeList where position(? in Tid) = 1 order by Tid"),
                           {tag});
    QStringList found, cutRows;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        const QString detail = rows->FieldAsString(QStringLiteral("Tid"));
        (detail.startsWith(cut) ? cutRows : found).append(detail);
    }
    QCOMPARE(found, done);   // every change the operator saw succeed, once
    QVERIFY2(cutRows.isEmpty() || cutRows.size() == 3, qPrintable(cutRows.join(u',')));   // all or nothing
    // Work goes on against the new primary.
    const QString after = tag + QStringLiteral("-a");
    module->ExecParamSQL(NewOrder(op, after), {});
    QCOMPARE(Text(module.get(), QStringLiteral("select count(1)::text as Value from G_TradeList where Tid = ?"), {after}),
             QStringLiteral("1"));
}

// An exception that escapes a test function ends the run: the servers are stopped all the same.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestServerPool test;
    try {
        return QTest::qExec(&test, argc, argv);
    } catch (...) {
        test.StopServers();
        return 1;
    }
}
#include "tst_ServerPool.moc"
