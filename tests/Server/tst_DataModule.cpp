// DataModule.dll loaded by path, run against the embedded file and PostgreSQL with the same cases.
#include "ReadOnlyPath.h"
#include "ServerTestSupport.h"

#include "PageLoader.h"
#include "ServerLocation.h"
#include "ShellException.h"
#include "SqlLike.h"
#include "SqlText.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThreadPool>
#include <QUrl>
#include <QtEndian>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace {

std::unique_ptr<TOpenSQLRequest> Open(IDataModuleIntf *module, const QString &sql, const QVariantList &params = {})
{
    auto request = std::make_unique<TOpenSQLRequest>(sql);
    if (params.isEmpty())
        module->OpenRequest(request.get());
    else
        module->OpenParamRequest(request.get(), params);
    return request;
}

QStringList Column(TDataSet &rows, const QString &name)
{
    QStringList values;
    for (rows.First(); !rows.Eof(); rows.Next())
        values.append(rows.FieldAsString(name));
    return values;
}

qint64 Scalar(IDataModuleIntf *module, const QString &sql, const QVariantList &params = {})
{
    auto request = Open(module, sql, params);
    return request->FDataSet->FieldValue(QStringLiteral("Num")).toLongLong();
}

// A function-call request with a text of the test's choosing.
class TRawExecRequest : public TBaseExecRequest
{
public:
    explicit TRawExecRequest(QString text) : m_text(std::move(text)) {}
    QString GetRequestText() const override { return m_text; }

private:
    QString m_text;
};

// Adds operator name to account 1001 (group 0) with password; VarnholtAdmin's complaint, or
// empty when it worked.
QByteArray AddOperator(const QString &uri, const QString &name, const QByteArray &password)
{
    const TAdminRun added = RunAdmin({QStringLiteral("--uri"), uri, QStringLiteral("add-operator"), QStringLiteral("1001"), name,
                                      QStringLiteral("--group"), QStringLiteral("0")},
                                     password + '\n');
    return added.exitCode == 0 ? QByteArray() : "add-operator failed: " + added.err;
}

QProcess::ExitStatus RunClusterScript(const QString &action, const QString &dir, QString *out)
{
    QProcess process;
    process.start(QStringLiteral("bash"), {PgClusterScript(), action, dir});
    process.waitForFinished(180000);
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    if (process.exitCode() != 0)
        qWarning("pg-cluster.sh %s: %s", qPrintable(action), process.readAllStandardError().constData());
    return process.exitCode() == 0 ? QProcess::NormalExit : QProcess::CrashExit;
}

const QStringList kMenuIds = {
    "1000", "1001", "1002", "1003", "2000", "2001", "2002", "4000", "4001", "4002", "4003", "4090", "4004", "4005", "5000",
    "5001", "5002", "5003", "5004", "5005", "6000", "6001", "6002", "9000", "9001", "9002", "9003", "9004", "9005", "9006"};

QStringList Without(QStringList list, const QStringList &drop)
{
    for (const QString &item : drop)
        list.removeAll(item);
    return list;
}

// Sets an environment variable for the lifetime of the object.
class TScopedEnv
{
public:
    TScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_saved(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~TScopedEnv()
    {
        if (m_saved.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, m_saved);
    }

private:
    const char *m_name;
    QByteArray m_saved;
};

// A second session that takes a lock the data module then has to wait for. Empty error when it
// holds the lock.
class TLockHolder
{
public:
    TLockHolder(const QString &backend, const QString &uri)
    {
        if (backend == kSqlite) {
            if (sqlite3_open(QFile::encodeName(uri.mid(7)).constData(), &m_sqlite) != SQLITE_OK
                || sqlite3_exec(m_sqlite, "begin exclusive", nullptr, nullptr, nullptr) != SQLITE_OK)
                m_error = QString::fromUtf8(sqlite3_errmsg(m_sqlite));
            return;
        }
        m_pg = PQconnectdb(uri.toUtf8().constData());
        // The server ends this session after a while, so that a request that waits without a
        // limit comes back (and fails the test) instead of hanging it.
        for (const char *sql : {"set idle_in_transaction_session_timeout = '8s'", "begin",
                                "lock table G_Goods in access exclusive mode"}) {
            PGresult *result = PQexec(m_pg, sql);
            if (PQresultStatus(result) != PGRES_COMMAND_OK && m_error.isEmpty())
                m_error = QString::fromUtf8(PQerrorMessage(m_pg));
            PQclear(result);
        }
    }
    ~TLockHolder()
    {
        if (m_sqlite) {
            sqlite3_exec(m_sqlite, "rollback", nullptr, nullptr, nullptr);
            sqlite3_close(m_sqlite);
        }
        if (m_pg)
            PQfinish(m_pg);
    }
    TLockHolder(const TLockHolder &) = delete;
    TLockHolder &operator=(const TLockHolder &) = delete;

    QString Error() const { return m_error; }

private:
    sqlite3 *m_sqlite = nullptr;
    PGconn *m_pg = nullptr;
    QString m_error;
};

} // namespace

#define FETCH_MODULE(var)                                                                                         \
    QFETCH(QString, backend);                                                                                     \
    IDataModuleIntf *var = ModuleFor(backend);                                                                    \
    if (!var)                                                                                                     \
        QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");

class TestDataModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void shellQueries_data();
    void shellQueries();
    void valuesAndFieldNames_data() { BackendAxis(); }
    void valuesAndFieldNames();
    void serverLogin_data() { BackendAxis(); }
    void serverLogin();
    void forkRunsAsTheSameOperator_data() { BackendAxis(); }
    void forkRunsAsTheSameOperator();
    void forksShareTheSessionsConnections();
    void listConnectionsOpenAtLogin();
    void emptyResult_data() { BackendAxis(); }
    void emptyResult();
    void loginLogFunction_data();
    void loginLogFunction();
    void functionErrors_data();
    void functionErrors();
    void hostileParameters_data();
    void hostileParameters();
    void placeholders_data();
    void placeholders();
    void numberPlaceholders_data();
    void numberPlaceholders();
    void splitStatements_data();
    void splitStatements();
    void statementWithNul_data() { BackendAxis(); }
    void statementWithNul();
    void likeSearchIsLiteral_data() { BackendAxis(); }
    void likeSearchIsLiteral();
    void serverErrors_data();
    void serverErrors();
    void refusedTextKeepsNothing();
    void serverName_data() { BackendAxis(); }
    void serverName();
    void requestTimeLimit_data();
    void requestTimeLimit();
    void readOnlyServerFile_data();
    void readOnlyServerFile();
    void newerServerFileRefused();

    void locations_data();
    void locations();
    void configuredUri();
    void configuredRequestTimeout_data();
    void configuredRequestTimeout();
    void configuredModule();
    void unreachableServer();
    void stalledLoginIsNoRefusal();
    void reconnect();

private:
    static void BackendAxis();
    IDataModuleIntf *ModuleFor(const QString &backend) const;

    TDataModuleLibrary m_library;
    std::unique_ptr<TScratchServers> m_servers;
    std::map<QString, TDataModuleLibrary::Handle> m_modules;
};

void TestDataModule::BackendAxis()
{
    QTest::addColumn<QString>("backend");
    for (const QString &backend : Backends())
        QTest::newRow(qPrintable(backend)) << backend;
}

IDataModuleIntf *TestDataModule::ModuleFor(const QString &backend) const
{
    const auto found = m_modules.find(backend);
    return found == m_modules.end() ? nullptr : found->second.get();
}

void TestDataModule::initTestCase()
{
    QVERIFY2(m_library.IsLoaded(), qPrintable(m_library.Error()));
    m_servers = std::make_unique<TScratchServers>(QStringLiteral("varnholt_dm"));
    QVERIFY2(m_servers->SetUpError().isEmpty(), qPrintable(m_servers->SetUpError()));
    for (const QString &backend : Backends()) {
        const QString uri = m_servers->Uri(backend);
        if (uri.isEmpty())
            continue;
        auto module = m_library.Create(uri);
        // A known set of orders in the window of the new-order count: two inside (the upper bound
        // included), one on the excluded lower bound, one of another account, one deleted.
        module->ExecParamSQL(QStringLiteral("delete from G_TradeList where PostTime >= ? and PostTime < ?"),
                             {QStringLiteral("2026-12-16 00:00:00"), QStringLiteral("2026-12-17 00:00:00")});
        const QString insert = QStringLiteral(
            "insert into G_TradeList (UserID, ShopID, Tid, Status, Payment, PostTime, RecFlag) values (?, 1, ?, '待审核', 10, ?, ?)");
        const QList<QVariantList> orders = {{1001, "W1", "2026-12-16 10:00:00", 1}, {1001, "W2", "2026-12-16 10:03:00", 1},
                                            {1001, "W3", "2026-12-16 10:05:00", 1}, {1002, "W4", "2026-12-16 10:03:00", 1},
                                            {1001, "W5", "2026-12-16 10:04:00", 0}};
        for (const QVariantList &order : orders)
            QCOMPARE(module->ExecParamSQL(insert, order), 1);
        m_modules[backend] = std::move(module);
    }
}

void TestDataModule::serverLogin()
{
    FETCH_MODULE(shared);
    auto *login = dynamic_cast<IServerLoginIntf *>(shared);
    QVERIFY(login);
    QCOMPARE(login->ServerChecksLogin(), backend == kPostgreSql);
    if (backend != kPostgreSql)
        return;

    // A module of its own: logging in changes whom all its later requests run as.
    const QString uri = m_servers->Uri(backend);
    const QByteArray added = AddOperator(uri, QStringLiteral("zhao"), "Zhao-Pass-1");
    QVERIFY2(added.isEmpty(), added.constData());
    const auto module = m_library.Create(uri);
    auto *operatorLogin = dynamic_cast<IServerLoginIntf *>(module.get());
    QVERIFY(operatorLogin);
    const auto whoAmI = [&] { return Open(module.get(), QStringLiteral("select current_user as Name"))->FDataSet->FieldAsString(QStringLiteral("Name")); };
    const QString before = whoAmI();

    // The server makes every refused login wait (auth_delay, set up by pg-server-setup.sh). Its
    // sleep ends early when the backend is signalled (other sessions' DDL, as parallel tests make),
    // so one of a few refusals must have waited the whole delay.
    const qint64 delayMs = Open(shared, QStringLiteral("select setting as Ms from pg_settings where name = 'auth_delay.milliseconds'"))
                               ->FDataSet->FieldAsString(QStringLiteral("Ms")).toLongLong();
    QVERIFY(delayMs > 0);
    qint64 longestRefusal = 0;
    for (int attempt = 0; attempt < 3 && longestRefusal < delayMs; ++attempt) {
        QElapsedTimer refusal;
        refusal.start();
        QVERIFY(!operatorLogin->LogIn(QStringLiteral("demo"), QStringLiteral("zhao"), "wrong"));
        longestRefusal = std::max(longestRefusal, refusal.elapsed());
    }
    QVERIFY2(longestRefusal >= delayMs, qPrintable(QString::number(longestRefusal)));
    QVERIFY(!operatorLogin->LogIn(QStringLiteral("demo"), QStringLiteral("nobody"), "Zhao-Pass-1"));
    QCOMPARE(whoAmI(), before);   // a refused login keeps the connection it had

    QVERIFY(operatorLogin->LogIn(QStringLiteral("demo"), QStringLiteral("zhao"), "Zhao-Pass-1"));
    QCOMPARE(whoAmI(), OperatorRoleOf(uri, QStringLiteral("demo"), QStringLiteral("zhao")));
    // The server now keeps the operator to the own account: the order of 1002 is not there.
    QVERIFY(Scalar(module.get(), QStringLiteral("select count(1) as Num from G_TradeList where UserID = 1001")) > 0);
    QCOMPARE(Scalar(module.get(), QStringLiteral("select count(1) as Num from G_TradeList where UserID = 1002")), 0);

    operatorLogin->ChangeOwnPassword("Zhao-Pass-2");
    QCOMPARE(PgLoginError(uri, OperatorRoleOf(uri, QStringLiteral("demo"), QStringLiteral("zhao")), "Zhao-Pass-2"), QString());
    QVERIFY(!PgLoginError(uri, OperatorRoleOf(uri, QStringLiteral("demo"), QStringLiteral("zhao")), "Zhao-Pass-1").isEmpty());
    QVERIFY(operatorLogin->LogIn(QStringLiteral("demo"), QStringLiteral("zhao"), "Zhao-Pass-2"));
}

void TestDataModule::forkRunsAsTheSameOperator()
{
    FETCH_MODULE(shared);
    const QString uri = m_servers->Uri(backend);
    const auto module = m_library.Create(uri);
    if (backend == kPostgreSql) {
        const QByteArray added = AddOperator(uri, QStringLiteral("qian"), "Qian-Pass-1");
        QVERIFY2(added.isEmpty(), added.constData());
        QVERIFY(dynamic_cast<IServerLoginIntf *>(module.get())->LogIn(QStringLiteral("demo"), QStringLiteral("qian"), "Qian-Pass-1"));
    }
    auto *forker = dynamic_cast<IDataModuleForkIntf *>(module.get());
    QVERIFY(forker);
    const QString orders = QStringLiteral("select count(1) as Num from G_TradeList where UserID = ?");
    const qint64 own = Scalar(module.get(), orders, {1001});
    const std::unique_ptr<IForkedDataModule> fork = forker->Fork();
    // The fork reads what the module reads, as the same login, on a connection of its own.
    QCOMPARE(Scalar(&fork->Module(), orders, {1001}), own);
    if (backend == kPostgreSql) {
        const QString who = QStringLiteral("select current_user as Name, pg_backend_pid() as Pid");
        const auto mine = Open(module.get(), who);
        const auto forked = Open(&fork->Module(), who);
        QCOMPARE(forked->FDataSet->FieldAsString(QStringLiteral("Name")), OperatorRoleOf(uri, QStringLiteral("demo"), QStringLiteral("qian")));
        QVERIFY(forked->FDataSet->FieldAsInteger(QStringLiteral("Pid")) != mine->FDataSet->FieldAsInteger(QStringLiteral("Pid")));
        QCOMPARE(Scalar(&fork->Module(), orders, {1002}), 0);   // row-level security holds there too
    }

    // A read that would run for minutes stops soon after it is cancelled from another thread.
    const QString endless = backend == kPostgreSql
        ? QStringLiteral("select pg_sleep(120) is null as Num")
        : QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c where x < 4000000000) select count(*) as Num from c");
    std::atomic<bool> done = false;
    QString failure;
    QElapsedTimer clock;
    clock.start();
    std::thread reader([&] {
        try {
            Scalar(&fork->Module(), endless, {});
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        done = true;
    });
    QTest::qWait(200);
    fork->CancelRequest();
    while (!done && clock.elapsed() < 20000)
        QTest::qWait(20);
    reader.join();
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(!failure.isEmpty(), "the cancelled read did not fail");
    // The module it was forked from goes on undisturbed.
    QCOMPARE(Scalar(module.get(), orders, {1001}), own);
}

void TestDataModule::forksShareTheSessionsConnections()
{
    IDataModuleIntf *admin = ModuleFor(kPostgreSql);
    if (!admin)
        QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");
    const QString uri = m_servers->Uri(kPostgreSql);
    const QByteArray added = AddOperator(uri, QStringLiteral("sun"), "Sun-Pass-1");
    QVERIFY2(added.isEmpty(), added.constData());
    const auto module = m_library.Create(uri);
    auto *login = dynamic_cast<IServerLoginIntf *>(module.get());
    QVERIFY(login->LogIn(QStringLiteral("demo"), QStringLiteral("sun"), "Sun-Pass-1"));
    auto *forker = dynamic_cast<IDataModuleForkIntf *>(module.get());
    const QString pidOf = QStringLiteral("select pg_backend_pid() as Num");
    const auto pid = [&](const std::unique_ptr<IForkedDataModule> &fork) { return Scalar(&fork->Module(), pidOf); };
    // The server sessions of these backends still there, as the server sees them.
    const auto alive = [&](const QList<qint64> &pids) {
        QStringList list;
        for (qint64 p : pids)
            list.append(QString::number(p));
        return Scalar(admin, QStringLiteral("select count(1) as Num from pg_stat_activity where pid in (%1)").arg(list.join(u',')));
    };

    // A fork gone leaves its connection, logged in, to the next one.
    qint64 first = 0;
    {
        const auto fork = forker->Fork();
        first = pid(fork);
        QCOMPARE(Scalar(&fork->Module(), QStringLiteral("select count(1) as Num from G_TradeList where UserID = 1002")), 0);
    }
    QCOMPARE(pid(forker->Fork()), first);

    // Forks alive together each have one; all come back, also when they go on other threads.
    QList<qint64> kept;
    {
        std::vector<std::unique_ptr<IForkedDataModule>> forks;
        for (int i = 0; i < 3; ++i)
            forks.push_back(forker->Fork());
        std::vector<std::thread> workers;
        std::atomic<int> done = 0;
        QMutex mutex;
        for (auto &fork : forks) {
            workers.emplace_back([&, owned = std::move(fork)]() mutable {
                const qint64 own = Scalar(&owned->Module(), pidOf);
                {
                    const QMutexLocker lock(&mutex);
                    kept.append(own);
                }
                owned.reset();
                ++done;
            });
        }
        for (std::thread &worker : workers)
            worker.join();
        QCOMPARE(int(done), 3);
    }
    QCOMPARE(QSet<qint64>(kept.begin(), kept.end()).size(), 3);
    QVERIFY(kept.contains(first));
    {
        std::vector<std::unique_ptr<IForkedDataModule>> again;
        QList<qint64> pids;
        for (int i = 0; i < 3; ++i) {
            again.push_back(forker->Fork());
            pids.append(pid(again.back()));
        }
        std::sort(pids.begin(), pids.end());
        std::sort(kept.begin(), kept.end());
        QCOMPARE(pids, kept);   // no new login
    }

    // A statement stopped by a cancel leaves its connection fit for the next fork.
    qint64 cancelled = 0;
    {
        const auto fork = forker->Fork();
        cancelled = pid(fork);
        QString failure;
        std::thread reader([&] { failure = ErrorOf([&] { Scalar(&fork->Module(), QStringLiteral("select pg_sleep(60) is null as Num")); }); });
        QTest::qWait(300);
        fork->CancelRequest();
        reader.join();
        QVERIFY2(failure != QStringLiteral("<no error>"), "the cancelled read did not fail");
    }
    {
        const auto fork = forker->Fork();
        QCOMPARE(pid(fork), cancelled);
        QCOMPARE(Scalar(&fork->Module(), QStringLiteral("select 7 as Num")), 7);
    }

    // A connection the server ended is not lent again; the next fork works on a new one.
    qint64 ended = 0;
    {
        const auto fork = forker->Fork();
        ended = pid(fork);
        PgExecute(uri, QStringLiteral("select pg_terminate_backend(%1)").arg(ended));
        QTRY_COMPARE(alive({ended}), 0);
    }
    {
        const auto fork = forker->Fork();
        QVERIFY(pid(fork) != ended);
        kept = {pid(fork)};
    }
    QCOMPARE(alive(kept), 1);

    // Left for now (logout, lock) and when the session ends, the kept connections close.
    forker->CloseForks();
    QTRY_COMPARE(alive(kept), 0);
    kept = {pid(forker->Fork())};
    QVERIFY(login->LogIn(QStringLiteral("demo"), QStringLiteral("sun"), "Sun-Pass-1"));
    QTRY_COMPARE(alive(kept), 0);
    // A fork alive when its session ends keeps working, and closes its connection when it goes.
    auto outliving = forker->Fork();
    kept = {pid(outliving)};
    login->UseSession(nullptr);
    QCOMPARE(Scalar(&outliving->Module(), QStringLiteral("select 8 as Num")), 8);
    outliving.reset();
    QTRY_COMPARE(alive(kept), 0);
}

void TestDataModule::listConnectionsOpenAtLogin()
{
    IDataModuleIntf *admin = ModuleFor(kPostgreSql);
    if (!admin)
        QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");
    const QString uri = m_servers->Uri(kPostgreSql);
    const QByteArray added = AddOperator(uri, QStringLiteral("zhou"), "Zhou-Pass-1");
    QVERIFY2(added.isEmpty(), added.constData());
    const QString role = OperatorRoleOf(uri, QStringLiteral("demo"), QStringLiteral("zhou"));
    const auto sessions = [&] { return Scalar(admin, QStringLiteral("select count(1) as Num from pg_stat_activity where usename = ?"), {role}); };
    const auto module = m_library.Create(uri);
    QVERIFY(dynamic_cast<IServerLoginIntf *>(module.get())->LogIn(QStringLiteral("demo"), QStringLiteral("zhou"), "Zhou-Pass-1"));
    QCOMPARE(sessions(), 1);

    // What the login module does after a login: two connections log in in the background.
    PrepareListConnections(*module);
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(sessions(), 3);
    // A list's page read and its totals then find them: no login, no new server session.
    auto *forker = dynamic_cast<IDataModuleForkIntf *>(module.get());
    const auto reader = forker->Fork();
    const auto totals = forker->Fork();
    QCOMPARE(Scalar(&reader->Module(), QStringLiteral("select count(1) as Num from G_TradeList where UserID = 1002")), 0);
    QVERIFY(Scalar(&totals->Module(), QStringLiteral("select count(1) as Num from G_TradeList where UserID = 1001")) > 0);
    QCOMPARE(sessions(), 3);
}

void TestDataModule::cleanupTestCase()
{
    m_modules.clear();   // connections close before the scratch database is dropped
    m_servers.reset();
}

void TestDataModule::shellQueries_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("ordered");

    const QStringList toolbarAll = {"采购入库", "采购退货", "库存预警", "销售统计", "店铺销售排行", "订单查询", "订单下载",
                                    "订单审核", "发货管理", "退货处理", "商品资料", "库存查询", "盘点", "报损",
                                    "日销售报表", "商品销售报表", "店铺管理", "工具栏", "子账号授权", "邮件发送列表", "登录日志"};
    for (const QString &backend : Backends()) {
        auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s: %s", qPrintable(backend), name) << backend; };
        row("menu") << QStringLiteral("select * from G_CfgMenuList where MenuCaption not in('子账号授权','邮件发送列表','电子邮件','评价目录') order by MenuSite")
                    << "MenuID" << Without(kMenuIds, {"9003", "9005"}) << true;
        row("menu with sub-accounts") << QStringLiteral("select * from G_CfgMenuList where MenuCaption not in('邮件发送列表','电子邮件','评价目录') order by MenuSite")
                                      << "MenuID" << Without(kMenuIds, {"9005"}) << true;
        row("group rights") << QStringLiteral("select * from G_CfgRightDetail where UserID = 1001 and GroupID = 2 and KeyValue = '1' and RecFlag=1")
                            << "RightID" << QStringList{"40010", "40020", "40030", "40040", "60010", "90010", "90020"} << false;
        row("session key setting") << QStringLiteral(" select CfgValue from g_cfgsys where UserID = 0 \t\t\tand CfgKey = 'UseSubAccountSessionKey' and RecFlag = 1")
                                   << "CfgValue" << QStringList{"0"} << true;
        row("group name") << QStringLiteral("select * from G_CfgRightGroup where UserID = 1001 and GroupID = 2 and RecFlag=1")
                          << "GroupName" << QStringList{"客服"} << true;
        row("live shops") << QStringLiteral("select * from G_CfgShopList where UserID = 1001 and RecFlag = 1")
                          << "ShopID" << QStringList{"1", "2"} << false;
        row("new orders") << QStringLiteral("select count(1) as Num from G_TradeList where UserID = 1001 and RecFlag = 1 and PostTime > '2026-12-16 10:00:00' and PostTime <= '2026-12-16 10:05:00'")
                          << "Num" << QStringList{"2"} << true;
        row("toolbar, all rights") << QStringLiteral("select a.MenuCaption, a.MenuID, a.ImageIndex from G_CfgMenuList a, g_cfgrightList b where  a.RightID = b.RightID order by MenuSite ")
                                   << "MenuCaption" << toolbarAll << true;
        row("toolbar, group rights") << QStringLiteral("select a.MenuCaption, a.MenuID, a.ImageIndex from G_CfgMenuList a, g_cfgrightdetail b where b.UserID = 1001 and b.GroupID = 2 and b.KeyValue = '1' and a.RightID = b.RightID order by MenuSite ")
                                     << "MenuCaption" << QStringList{"订单查询", "订单下载", "订单审核", "发货管理", "日销售报表", "店铺管理", "工具栏"} << true;
    }
}

void TestDataModule::shellQueries()
{
    FETCH_MODULE(module);
    QFETCH(QString, sql);
    QFETCH(QString, column);
    QFETCH(QStringList, expected);
    QFETCH(bool, ordered);

    auto request = Open(module, sql);
    QVERIFY(request->FDataSet);
    QStringList values = Column(*request->FDataSet, column);
    if (!ordered) {
        values.sort();
        expected.sort();
    }
    QCOMPARE(values, expected);
}

void TestDataModule::valuesAndFieldNames()
{
    FETCH_MODULE(module);

    auto menu = Open(module, QStringLiteral("select * from G_CfgMenuList where MenuID = 1000"));
    TDataSet &folder = *menu->FDataSet;
    QVERIFY(folder.FieldNames().contains(QStringLiteral("MenuCaption")));   // the schema's spelling on both
    QCOMPARE(folder.FieldValue(QStringLiteral("MenuID")).typeId(), int(QMetaType::LongLong));
    QCOMPARE(folder.FieldAsInteger(QStringLiteral("menuid")), 1000);
    QCOMPARE(folder.FieldValue(QStringLiteral("MENUCAPTION")).typeId(), int(QMetaType::QString));
    QCOMPARE(folder.FieldAsString(QStringLiteral("menucaption")), QStringLiteral("采购管理"));
    QVERIFY(folder.FieldIsNull(QStringLiteral("DllName")));
    QCOMPARE(folder.FieldAsString(QStringLiteral("MenuSite")), QStringLiteral("1"));

    auto trade = Open(module, QStringLiteral("select Payment, PostTime from G_TradeList where Tid = ?"), {QStringLiteral("W2")});
    QCOMPARE(trade->FDataSet->FieldValue(QStringLiteral("Payment")).typeId(), int(QMetaType::Double));
    QCOMPARE(trade->FDataSet->FieldValue(QStringLiteral("Payment")).toDouble(), 10.0);
    QCOMPARE(trade->FDataSet->FieldAsString(QStringLiteral("posttime")), QStringLiteral("2026-12-16 10:03:00"));

    // Repeated texts are shared, mostly distinct ones not: every cell still reads its own value.
    // The demo's orders are dated from the day its file was made: count them rather than assume.
    const int orderCount = Open(module, QStringLiteral("select count(1) as Num from G_TradeList"))->FDataSet->FieldAsInteger(QStringLiteral("num"));
    QVERIFY2(orderCount > 100, qPrintable(QString::number(orderCount)));
    auto orders = Open(module, QStringLiteral("select Tid, Status from G_TradeList order by TradeID"));
    const QStringList tids = Column(*orders->FDataSet, QStringLiteral("Tid"));
    QCOMPARE(tids.size(), orderCount);
    QCOMPARE(QSet<QString>(tids.begin(), tids.end()).size(), orderCount);
    QCOMPARE(tids.last(), QStringLiteral("W5"));
    const QStringList statuses = Column(*orders->FDataSet, QStringLiteral("Status"));
    QCOMPARE(QSet<QString>(statuses.begin(), statuses.end()),
             (QSet<QString>{QStringLiteral("待审核"), QStringLiteral("已审核"), QStringLiteral("已发货"), QStringLiteral("已退货")}));

    auto count = Open(module, QStringLiteral("select count(1) as Num from G_Goods"));
    QCOMPARE(count->FDataSet->FieldValue(QStringLiteral("NUM")).typeId(), int(QMetaType::LongLong));
    QCOMPARE(count->FDataSet->FieldAsInteger(QStringLiteral("num")), 40);
}

void TestDataModule::emptyResult()
{
    FETCH_MODULE(module);
    auto request = Open(module, QStringLiteral("select * from G_CfgShopList where UserID = -1 order by ShopID"));
    QVERIFY(request->FDataSet);
    QVERIFY(request->FDataSet->IsEmpty());
    QVERIFY(request->FDataSet->Eof());
    QVERIFY(request->FDataSet->HasField(QStringLiteral("shopname")));
}

void TestDataModule::loginLogFunction_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("userId");
    QTest::addColumn<QString>("oper");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("storedOper");
    QTest::addColumn<QString>("storedDetail");
    for (const QString &backend : Backends()) {
        auto row = [&](const char *name, int userId) -> QTestData & {
            return QTest::addRow("%s: %s", qPrintable(backend), name) << backend << userId;
        };
        row("plain", 7001) << "admin" << "退出" << "admin" << "退出";
        row("commas and brackets", 7002) << "Li,Ming(2)" << "a,b(c)" << "Li,Ming(2)" << "a,b(c)";
        row("Chinese", 7003) << "张三（客服）" << "退出系统，再见" << "张三（客服）" << "退出系统，再见";
        row("ten commas", 7004) << "kefu" << ",,,,,,,,,," << "kefu" << ",,,,,,,,,,";
        row("quote", 7005) << "O'Brien" << "' or 1=1 --" << "O'Brien" << "' or 1=1 -";   // detail cut to 10
        row("empty texts", 7006) << "" << "" << "" << "";
        // Escapes already in the text are decoded too: the escaping is not reversible there.
        row("text holding an escape", 7007) << "x[_DH_]y" << "[_ZKH_]1" << "x,y" << "(1";
    }
}

void TestDataModule::loginLogFunction()
{
    FETCH_MODULE(module);
    QFETCH(int, userId);
    QFETCH(QString, oper);
    QFETCH(QString, detail);
    QFETCH(QString, storedOper);
    QFETCH(QString, storedDetail);

    TReqSysLoginLog_Edit request;
    request.UserID = userId;
    request.Operator = oper;
    request.LogDetail = detail;
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    module->ExecRequest(&request);
    const QDateTime after = QDateTime::currentDateTime().addSecs(2);

    auto rows = Open(module, QStringLiteral("select * from G_SysLoginLog where UserID = ? order by LogID desc"), {userId});
    TDataSet &log = *rows->FDataSet;
    QVERIFY(!log.IsEmpty());
    QCOMPARE(log.FieldAsString(QStringLiteral("Operator")), storedOper);
    QCOMPARE(log.FieldAsString(QStringLiteral("LogDetail")), storedDetail);
    // The server's clock, in this machine's wall time, as zero-padded text.
    const QString stamp = log.FieldAsString(QStringLiteral("LogTime"));
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)")).match(stamp).hasMatch(), qPrintable(stamp));
    const QDateTime logged = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(logged >= before.addMSecs(-before.time().msec()) && logged <= after, qPrintable(stamp));
}

void TestDataModule::functionErrors_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    for (const QString &backend : Backends()) {
        auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s: %s", qPrintable(backend), name) << backend; };
        row("unknown function") << "Func(NoSuchFunction,1)" << "未知的服务器函数：NoSuchFunction";
        row("too few arguments") << "Func(SysLoginLog_Edit,1,a)" << "服务器函数 SysLoginLog_Edit 需要 3 个参数，实际 2 个";
        row("user id not a number") << "Func(SysLoginLog_Edit,1 or 1=1,a,b)" << "服务器函数 SysLoginLog_Edit 的第 1 个参数应为整数：1 or 1=1";
        row("not a function call") << "SysLoginLog_Edit(1,a,b)" << "不是服务器函数调用：SysLoginLog_Edit(1,a,b)";
    }
}

void TestDataModule::functionErrors()
{
    FETCH_MODULE(module);
    QFETCH(QString, text);
    QFETCH(QString, message);
    const qint64 before = Scalar(module, QStringLiteral("select count(1) as Num from G_SysLoginLog"));
    TRawExecRequest request(text);
    QCOMPARE(ErrorOf([&] { module->ExecRequest(&request); }), message);
    QCOMPARE(Scalar(module, QStringLiteral("select count(1) as Num from G_SysLoginLog")), before);
}

void TestDataModule::hostileParameters_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("value");
    for (const QString &backend : Backends()) {
        for (const char *value : {"O'Brien", "x'; delete from G_Goods; --", "' or 1=1 --", "a?b ? $1", "\\'; drop table G_Goods"})
            QTest::addRow("%s: %s", qPrintable(backend), value) << backend << QString::fromUtf8(value);
    }
}

void TestDataModule::hostileParameters()
{
    FETCH_MODULE(module);
    QFETCH(QString, value);
    const QString goodsState = QStringLiteral("select count(1) as Num from G_Goods where Stock > 0 or Stock = 0");
    const qint64 goods = Scalar(module, goodsState);
    const qint64 stock = Scalar(module, QStringLiteral("select sum(Stock) as Num from G_Goods"));

    QVERIFY(Open(module, QStringLiteral("select * from G_Goods where GoodsName = ?"), {value})->FDataSet->IsEmpty());
    QCOMPARE(Open(module, QStringLiteral("select * from G_Goods where GoodsCode = ? or GoodsName = ?"),
                  {QStringLiteral("SP0001"), value})->FDataSet->RecordCount(), 1);
    QCOMPARE(module->ExecParamSQL(QStringLiteral("update G_Goods set Stock = 0 where GoodsName = ?"), {value}), 0);

    // Stored and read back exactly as given.
    QCOMPARE(module->ExecParamSQL(QStringLiteral("insert into G_SysLoginLog (UserID, Operator, LogDetail, LogTime) values (?, ?, ?, ?)"),
                                  {8001, value, value, QStringLiteral("2026-12-16 12:00:00")}), 1);
    auto stored = Open(module, QStringLiteral("select LogDetail from G_SysLoginLog where UserID = ? and Operator = ?"), {8001, value});
    QCOMPARE(stored->FDataSet->FieldAsString(QStringLiteral("LogDetail")), value);

    QCOMPARE(Scalar(module, goodsState), goods);
    QCOMPARE(Scalar(module, QStringLiteral("select sum(Stock) as Num from G_Goods")), stock);
}

void TestDataModule::placeholders_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<qint64>("expected");
    for (const QString &backend : Backends()) {
        auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s: %s", qPrintable(backend), name) << backend; };
        row("'?' in a literal") << QStringLiteral("select count(1) as Num from G_Goods where GoodsName <> '?' and GoodsCode = ?")
                                << QVariantList{"SP0002"} << qint64(1);
        row("'?' in a comment") << QStringLiteral("select count(1) as Num from G_Goods /* why? */ where GoodsCode = ? and Stock >= ?")
                                << QVariantList{"SP0002", 0} << qint64(1);
        row("doubled quote before '?'") << QStringLiteral("select count(1) as Num from G_Goods where GoodsName <> 'it''s?' and UserID = ?")
                                        << QVariantList{1001} << qint64(40);
        row("null parameter") << QStringLiteral("select count(1) as Num from G_CfgMenuList where DLLName = ?")
                              << QVariantList{QVariant()} << qint64(0);
        row("'/*/' opens a comment only") << QStringLiteral("select count(1) as Num from G_Goods /*/ why? */ where GoodsCode = ?")
                                          << QVariantList{"SP0002"} << qint64(1);
    }
    // What only PostgreSQL reads this way.
    const auto pg = [](const char *name) -> QTestData & { return QTest::addRow("%s: %s", qPrintable(kPostgreSql), name) << kPostgreSql; };
    pg("nested comment") << QStringLiteral("select count(1) as Num from G_Goods /* a /* b */ ? */ where GoodsCode = ?")
                         << QVariantList{"SP0002"} << qint64(1);
    pg("E'' literal with an escaped quote") << QStringLiteral("select count(1) as Num from G_Goods where GoodsName <> E'it\\'s?' and GoodsCode = ?")
                                            << QVariantList{"SP0002"} << qint64(1);
    pg("dollar quote") << QStringLiteral("select count(1) as Num from G_Goods where GoodsName <> $$it's ?$$ and GoodsCode = ?")
                       << QVariantList{"SP0002"} << qint64(1);
    pg("tagged dollar quote") << QStringLiteral("select count(1) as Num from G_Goods where GoodsName <> $t$ $$ ? $t$ and GoodsCode = ?")
                              << QVariantList{"SP0002"} << qint64(1);
    // Comments and blanks after the one statement are no second statement.
    auto sqlite = [&](const char *name) -> QTestData & { return QTest::addRow("%s: %s", qPrintable(kSqlite), name) << kSqlite; };
    sqlite("trailing line comment") << QStringLiteral("select count(1) as Num from G_Goods; -- all goods")
                                    << QVariantList{} << qint64(40);
    sqlite("trailing block comment") << QStringLiteral("select count(1) as Num from G_Goods where GoodsCode = ? /* one */;")
                                     << QVariantList{"SP0002"} << qint64(1);
    sqlite("semicolons and a comment") << QStringLiteral("select count(1) as Num from G_Goods;; ; /* end */")
                                       << QVariantList{} << qint64(40);
}

void TestDataModule::placeholders()
{
    FETCH_MODULE(module);
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(qint64, expected);
    QCOMPARE(Scalar(module, sql, params), expected);
}

void TestDataModule::numberPlaceholders_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("numbered");
    QTest::addColumn<int>("count");
    QTest::newRow("plain") << "select ? , ?" << "select $1 , $2" << 2;
    QTest::newRow("'/*/' does not close the comment") << "select ? /*/ ? */ , ?" << "select $1 /*/ ? */ , $2" << 2;
    QTest::newRow("'/*/' with the real '?' after it") << "select /*/ x */ ?" << "select /*/ x */ $1" << 1;
    QTest::newRow("nested comment") << "select /* a /* b */ ? */ ?" << "select /* a /* b */ ? */ $1" << 1;
    QTest::newRow("unterminated comment") << "select ? /* ?" << "select $1 /* ?" << 1;
    QTest::newRow("line comment ends at CR") << "select 1 -- ?\r, ?" << "select 1 -- ?\r, $1" << 1;
    QTest::newRow("E'' escaped quote") << "select E'it\\'s ?', ?" << "select E'it\\'s ?', $1" << 1;
    QTest::newRow("e'' escaped backslash") << "select e'\\\\', ?" << "select e'\\\\', $1" << 1;
    QTest::newRow("E'' doubled quote") << "select E'a''b?', ?" << "select E'a''b?', $1" << 1;
    QTest::newRow("backslash ends nothing in ''") << "select 'a\\', ?" << "select 'a\\', $1" << 1;
    QTest::newRow("name ending in E is no E''") << "select namE'?', ?" << "select namE'?', $1" << 1;
    QTest::newRow("dollar quote") << "select $$ it's ? $$, ?" << "select $$ it's ? $$, $1" << 1;
    QTest::newRow("tagged dollar quote") << "select $fn$ $$ ? $x$ $fn$, ?" << "select $fn$ $$ ? $x$ $fn$, $1" << 1;
    QTest::newRow("positional and name dollars") << "select $1, a$b, ?" << "select $1, a$b, $1" << 1;
    QTest::newRow("quoted name") << "select \"a?\"\"b\", ?" << "select \"a?\"\"b\", $1" << 1;
}

void TestDataModule::numberPlaceholders()
{
    QFETCH(QString, sql);
    QFETCH(QString, numbered);
    QFETCH(int, count);
    int numberedCount = -1;
    QCOMPARE(NumberPlaceholders(sql, &numberedCount), numbered);
    QCOMPARE(numberedCount, count);
}

void TestDataModule::splitStatements_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("statements");
    QTest::newRow("two, blank and empty ones dropped") << "select 1;\n\n ; select 2 ;\n" << QStringList{"select 1", "select 2"};
    QTest::newRow("last one without ';'") << "select 1; select 2" << QStringList{"select 1", "select 2"};
    QTest::newRow("';' in a literal and a quoted name") << "select ';', \"a;b\" from t;" << QStringList{"select ';', \"a;b\" from t"};
    QTest::newRow("';' in a function body")
        << "create function f() returns int language plpgsql as $$ begin return 1; end $$;\nselect f();"
        << QStringList{"create function f() returns int language plpgsql as $$ begin return 1; end $$", "select f()"};
    QTest::newRow("tagged body holding $$") << "select $q$ a; $$ ; $q$; select 2" << QStringList{"select $q$ a; $$ ; $q$", "select 2"};
    QTest::newRow("comments left out, ';' in them too")
        << "-- heading; not a statement\nselect 1 /* a; b */ + 1; -- tail;\n/* only; a comment */"
        << QStringList{"select 1   + 1"};
    QTest::newRow("comment inside a body kept") << "do $$ begin -- x;\n null; end $$;" << QStringList{"do $$ begin -- x;\n null; end $$"};
}

void TestDataModule::splitStatements()
{
    // The splitter of the server's own scripts: a ';' ends a statement only outside quotes,
    // names, comments and function bodies.
    QFETCH(QString, script);
    QFETCH(QStringList, statements);
    QCOMPARE(SplitStatements(script), statements);
}

void TestDataModule::statementWithNul()
{
    FETCH_MODULE(module);
    const QString hidden = QStringLiteral("select count(1) as Num from G_Goods") + QChar(u'\0') + QStringLiteral("; delete from G_Goods");
    const QString refused = QStringLiteral("SQL 语句中含有空字符（NUL），已拒绝执行");
    QCOMPARE(ErrorOf([&] { Open(module, hidden); }), refused);
    QCOMPARE(ErrorOf([&] { Open(module, hidden + QStringLiteral(" where GoodsCode = ?"), {"SP0001"}); }), refused);
    QCOMPARE(ErrorOf([&] { module->ExecParamSQL(hidden, {}); }), refused);
    TRawExecRequest exec(hidden);
    exec.FIsFuncCall = false;
    QCOMPARE(ErrorOf([&] { module->ExecRequest(&exec); }), refused);
    QCOMPARE(Scalar(module, QStringLiteral("select count(1) as Num from G_Goods")), 40);
}

void TestDataModule::likeSearchIsLiteral()
{
    FETCH_MODULE(module);
    const QString insert = QStringLiteral("insert into G_Goods (UserID, GoodsCode, GoodsName) values (8003, ?, ?)");
    const QList<QStringList> goods = {{"L1", "50%"}, {"L2", "500"}, {"L3", "a_b"}, {"L4", "axb"}, {"L5", "1!2"}, {"L6", "1\\2"}};
    module->ExecParamSQL(QStringLiteral("delete from G_Goods where UserID = 8003"), {});
    for (const QStringList &row : goods)
        QCOMPARE(module->ExecParamSQL(insert, {row.at(0), row.at(1)}), 1);
    const QString sql = QStringLiteral("select GoodsCode from G_Goods where UserID = 8003 and GoodsName like ?%1 order by GoodsCode")
                            .arg(QLatin1String(kLikeEscape));
    const QList<std::pair<QString, QStringList>> cases = {
        {"50%", {"L1"}}, {"%", {"L1"}}, {"_", {"L3"}}, {"a_b", {"L3"}}, {"!", {"L5"}}, {"\\", {"L6"}}, {"0", {"L1", "L2"}}};
    for (const auto &[search, codes] : cases) {
        auto request = Open(module, sql, {LikeContains(search)});
        QVERIFY2(Column(*request->FDataSet, QStringLiteral("GoodsCode")) == codes, qPrintable(search));
    }
    module->ExecParamSQL(QStringLiteral("delete from G_Goods where UserID = 8003"), {});
}

void TestDataModule::serverErrors_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<QString>("message");
    const auto add = [](const QString &backend, const char *name, const QString &sql, const QVariantList &params,
                        const QString &message) {
        QTest::addRow("%s: %s", qPrintable(backend), name) << backend << sql << params << message;
    };
    const QString stacked = QStringLiteral("select * from G_Goods; delete from G_Goods");
    add(kSqlite, "no such table", QStringLiteral("select * from G_NoSuchTable"), {}, QStringLiteral("数据库错误：no such table: G_NoSuchTable"));
    add(kPostgreSql, "no such table", QStringLiteral("select * from G_NoSuchTable"), {},
        QStringLiteral("数据库错误：relation \"g_nosuchtable\" does not exist"));
    add(kSqlite, "stacked statements", stacked, {}, QStringLiteral("一次只能执行一条 SQL 语句：") + stacked);
    add(kPostgreSql, "stacked statements", stacked, {},
        QStringLiteral("数据库错误：cannot insert multiple commands into a prepared statement"));
    const QString commented = QStringLiteral("select * from G_Goods; /* then */ delete from G_Goods -- all");
    add(kSqlite, "stacked statements around a comment", commented, {}, QStringLiteral("一次只能执行一条 SQL 语句：") + commented);
    add(kSqlite, "stacked statements with a parameter", stacked + QStringLiteral(" where GoodsCode = ?"), {"SP0001"},
        QStringLiteral("一次只能执行一条 SQL 语句：") + stacked + QStringLiteral(" where GoodsCode = ?"));
    add(kPostgreSql, "stacked statements with a parameter", stacked + QStringLiteral(" where GoodsCode = ?"), {"SP0001"},
        QStringLiteral("数据库错误：cannot insert multiple commands into a prepared statement"));
    for (const QString &backend : Backends()) {
        add(backend, "blank text", QStringLiteral(" \t "), {}, QStringLiteral("空的 SQL 语句"));
        add(backend, "too few parameters", QStringLiteral("select * from G_Goods where GoodsCode = ? and Stock > ?"), {"SP0001"},
            QStringLiteral("SQL 语句需要 2 个参数，实际提供 1 个"));
    }
}

void TestDataModule::serverErrors()
{
    FETCH_MODULE(module);
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(QString, message);
    QCOMPARE(ErrorOf([&] { Open(module, sql, params); }), message);
    QCOMPARE(Scalar(module, QStringLiteral("select count(1) as Num from G_Goods")), 40);
}

void TestDataModule::refusedTextKeepsNothing()
{
    // A refused text must not leave its prepared first statement with the embedded server's
    // connection. SQLite's own memory count, from the library the data module loaded.
    IDataModuleIntf *module = ModuleFor(kSqlite);
    QVERIFY(module);
    QCOMPARE(Scalar(module, QStringLiteral("select count(1) as Num from G_Goods")), 40);
    void *sqlite = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
    QVERIFY(sqlite);
    const auto memoryUsed = reinterpret_cast<long long (*)()>(dlsym(sqlite, "sqlite3_memory_used"));
    QVERIFY(memoryUsed);
    const QString stacked = QStringLiteral("select * from G_Goods; delete from G_Goods");
    for (int i = 0; i < 20; ++i)
        ErrorOf([&] { Open(module, stacked); });
    const long long before = memoryUsed();
    QVERIFY(before > 0);
    for (int i = 0; i < 300; ++i)
        QVERIFY(ErrorOf([&] { Open(module, stacked); }).startsWith(QStringLiteral("一次只能执行一条 SQL 语句")));
    const long long grown = memoryUsed() - before;
    dlclose(sqlite);
    QVERIFY2(grown < 32 * 1024, qPrintable(QStringLiteral("%1 bytes kept").arg(grown)));
}

void TestDataModule::serverName()
{
    FETCH_MODULE(module);
    if (backend == kSqlite) {
        QCOMPARE(module->ServerName(), QStringLiteral("本地演示服务器"));
    } else {
        const QUrl url(m_servers->Uri(backend));
        QCOMPARE(module->ServerName(), QStringLiteral("%1:%2%3").arg(url.host()).arg(url.port()).arg(url.path()));
    }
}

void TestDataModule::requestTimeLimit_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("holdLock");
    QTest::addColumn<QString>("sql");
    const QString count = QStringLiteral("select count(1) as Num from G_Goods");
    QTest::newRow("sqlite: write lock held elsewhere") << kSqlite << true << count;
    QTest::newRow("postgresql: table lock held elsewhere") << kPostgreSql << true << count;
    QTest::newRow("postgresql: long statement") << kPostgreSql << false << QStringLiteral("select count(1) as Num from pg_sleep(6)");
}

void TestDataModule::requestTimeLimit()
{
    QFETCH(QString, backend);
    QFETCH(bool, holdLock);
    QFETCH(QString, sql);
    const QString uri = m_servers->Uri(backend);
    if (uri.isEmpty())
        QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");

    TDataModuleLibrary::Handle module;
    {
        TScopedEnv limit("VARNHOLT_REQUEST_TIMEOUT", "1");
        module = m_library.Create(uri);
        QCOMPARE(Scalar(module.get(), QStringLiteral("select 3 as Num")), 3);   // the setting is read here
    }
    std::unique_ptr<TLockHolder> holder;
    if (holdLock) {
        holder = std::make_unique<TLockHolder>(backend, uri);
        QVERIFY2(holder->Error().isEmpty(), qPrintable(holder->Error()));
    }
    QElapsedTimer timer;
    timer.start();
    const QString error = ErrorOf([&] { Open(module.get(), sql); });
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(error, QStringLiteral("服务器繁忙：请求超过 1 秒未完成，请稍后重试"));
    QVERIFY2(elapsed >= 900 && elapsed < 4000, qPrintable(QString::number(elapsed)));

    // Once the other session lets go, the same connection serves requests again.
    holder.reset();
    QCOMPARE(Scalar(module.get(), QStringLiteral("select count(1) as Num from G_Goods")), 40);
}

void TestDataModule::readOnlyServerFile_data()
{
    QTest::addColumn<bool>("folderReadOnly");
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("file without write permission") << false << true;
    QTest::newRow("folder without write permission") << true << true;
    QTest::newRow("no file yet, folder without write permission") << true << false;
}

void TestDataModule::readOnlyServerFile()
{
    // Checked by the mode bits, so that it holds for root too, who may write anything.
    QFETCH(bool, folderReadOnly);
    QFETCH(bool, fileExists);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("server.db"));
    if (fileExists)
        QVERIFY(QFile::copy(m_servers->Uri(kSqlite).mid(7), file));
    ReadOnlyPath readOnly(folderReadOnly ? dir.path() : file);
    QVERIFY(readOnly.Ok());

    auto module = m_library.Create(QStringLiteral("sqlite:") + file);
    if (!fileExists) {
        // The demo server cannot be built there: said before anything is tried, and nothing is left.
        const QString error = ErrorOf([&] { Scalar(module.get(), QStringLiteral("select 1 as Num")); });
        QCOMPARE(error, QStringLiteral("无法创建服务器数据库 %1：所在文件夹只读").arg(file));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
        return;
    }
    QCOMPARE(Scalar(module.get(), QStringLiteral("select count(1) as Num from G_Goods")), 40);   // reading works
    TReqSysLoginLog_Edit log;
    log.UserID = 1001;
    log.Operator = QStringLiteral("admin");
    log.LogDetail = QStringLiteral("登录");
    const QString expected = QStringLiteral("服务器数据库文件只读，任何修改都无法保存：") + file;
    QCOMPARE(ErrorOf([&] { module->ExecRequest(&log); }), expected);
    QCOMPARE(ErrorOf([&] { module->ExecParamSQL(QStringLiteral("update G_Goods set GoodsName = GoodsName"), {}); }), expected);
    QCOMPARE(Scalar(module.get(), QStringLiteral("select count(1) as Num from G_SysLoginLog where UserID = 1001")), 0);
}

void TestDataModule::newerServerFileRefused()
{
    // A file a newer program made: its tables and rules are not ours to write to.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("server.db"));
    QVERIFY(QFile::copy(m_servers->Uri(kSqlite).mid(7), file));
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "pragma user_version = 3", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    auto module = m_library.Create(QStringLiteral("sqlite:") + file);
    QCOMPARE(ErrorOf([&] { Scalar(module.get(), QStringLiteral("select 1 as Num")); }),
             QStringLiteral("服务器的数据表版本是 3，比本程序的版本 2 新：请用新版本的程序"));
}

void TestDataModule::locations_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("sqlitePath");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("error");
    QTest::newRow("default file") << "sqlite:server.db" << "/opt/varnholt/server.db" << "本地演示服务器" << "";
    QTest::newRow("absolute file") << "sqlite:/srv/shop.db" << "/srv/shop.db" << "本地服务器（shop.db）" << "";
    QTest::newRow("relative path cleaned") << "sqlite:data/../server.db" << "/opt/varnholt/server.db" << "本地演示服务器" << "";
    QTest::newRow("postgresql") << "postgresql://shop@db.example:5433/varnholt?sslmode=require" << ""
                                << "db.example:5433/varnholt" << "";
    QTest::newRow("postgres, no port") << "postgres://db.example/varnholt" << "" << "db.example/varnholt" << "";
    QTest::newRow("two hosts for fail-over") << "postgresql://h1:5432,h2:5433/varnholt?target_session_attrs=read-write" << ""
                                             << "h1:5432,h2:5433/varnholt" << "";
    QTest::newRow("two hosts, first on the default port") << "postgresql://h1,h2:5433/varnholt" << "" << "h1,h2:5433/varnholt" << "";
    QTest::newRow("two hosts, one port for both") << "postgresql://h1,h2/varnholt?port=5433" << "" << "h1:5433,h2:5433/varnholt" << "";
    QTest::newRow("password in the URI") << "postgresql://shop:secret@db.example/varnholt" << "" << ""
                                         << "服务器地址中不能写密码";
    QTest::newRow("password parameter") << "postgresql://db.example/varnholt?password=secret" << "" << ""
                                        << "服务器地址中不能写密码";
    QTest::newRow("password in a nested URI") << "postgresql://db/?dbname=postgresql://u:secret@h2/shop" << "" << ""
                                              << "服务器地址中不能写密码";
    QTest::newRow("password parameter in a nested URI") << "postgresql://db/?dbname=postgresql://h2/shop%3Fpassword%3Dsecret"
                                                        << "" << "" << "服务器地址中不能写密码";
    QTest::newRow("password in a nested conninfo") << "postgresql://db/?dbname=host%3Dh2%20password%3Dsecret" << "" << ""
                                                   << "服务器地址中不能写密码";
    QTest::newRow("sslpassword") << "postgresql://db/shop?sslpassword=secret" << "" << "" << "服务器地址中不能写密码";
    QTest::newRow("sslpassword in a nested conninfo") << "postgresql://db/?dbname=sslpassword%3Dsecret" << "" << ""
                                                      << "服务器地址中不能写密码";
    QTest::newRow("two levels deep") << "postgresql://db/?dbname=dbname%3Dpostgresql%3A%2F%2Fu%3Asecret%40h3%2Fshop" << "" << ""
                                     << "服务器地址中不能写密码";
    QTest::newRow("nested URI without a password") << "postgresql://db/?dbname=postgresql://h2/shop" << ""
                                                   << "db/postgresql://h2/shop" << "";
    QTest::newRow("empty password") << "postgresql://shop:@db.example/varnholt" << "" << "db.example/varnholt" << "";
    QTest::newRow("database name with '='") << "postgresql://db/?dbname=a%3Db%20c" << "" << "db/a=b c" << "";
    QTest::newRow("unknown form") << "mysql://db.example/varnholt" << "" << "" << "不支持的服务器地址";
    QTest::newRow("unknown form with a password") << "mysql://u:secret@db.example/varnholt" << "" << "" << "不支持的服务器地址";
    QTest::newRow("conninfo form with a password") << "host=db password=secret" << "" << "" << "不支持的服务器地址";
    QTest::newRow("bad URI with a password") << "postgresql://u:secret@[db/x" << "" << "" << "服务器地址";
    QTest::newRow("no file name") << "sqlite:" << "" << "" << "缺少数据库文件名";
}

void TestDataModule::locations()
{
    QFETCH(QString, uri);
    QFETCH(QString, sqlitePath);
    QFETCH(QString, displayName);
    QFETCH(QString, error);
    try {
        const TServerLocation location = TServerLocation::Parse(uri, QStringLiteral("/opt/varnholt"));
        QVERIFY2(error.isEmpty(), "expected an error");
        QCOMPARE(location.sqlitePath, sqlitePath);
        QCOMPARE(location.displayName, displayName);
        QCOMPARE(location.kind == TServerLocation::Kind::PostgreSql, sqlitePath.isEmpty());
    } catch (const ShellException &e) {
        QVERIFY2(!error.isEmpty() && e.Message().contains(error), qPrintable(e.Message()));
        QVERIFY2(!e.Message().contains(QStringLiteral("secret")), qPrintable(e.Message()));
    }
}

void TestDataModule::configuredUri()
{
    QTemporaryDir dir;
    const QByteArray savedEnv = qgetenv(kServerUriEnv);
    qunsetenv(kServerUriEnv);
    QCOMPARE(ConfiguredServerUri(dir.path()), QStringLiteral("sqlite:server.db"));

    // Commas, semicolons and percent signs of a libpq URI are kept as they stand.
    const QByteArray uri = "postgresql://shop@db.example/varnholt?options=-c%20search_path%3Dshop,public;x";
    QFile ini(dir.filePath(QStringLiteral("DataModule.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("; the server\n[Other]\nUri=sqlite:wrong.db\n[Server]\nUri = " + uri + "\n");
    ini.close();
    QCOMPARE(ConfiguredServerUri(dir.path()), QString::fromUtf8(uri));

    qputenv(kServerUriEnv, "sqlite:/srv/from-env.db");
    QCOMPARE(ConfiguredServerUri(dir.path()), QStringLiteral("sqlite:/srv/from-env.db"));
    if (savedEnv.isNull())
        qunsetenv(kServerUriEnv);
    else
        qputenv(kServerUriEnv, savedEnv);
}

void TestDataModule::configuredRequestTimeout_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("env");
    QTest::addColumn<int>("seconds");
    QTest::newRow("nothing set: 30 s") << QByteArray() << QByteArray() << 30;
    QTest::newRow("from the file") << QByteArray("[Server]\nRequestTimeout = 12\n") << QByteArray() << 12;
    QTest::newRow("environment wins") << QByteArray("[Server]\nRequestTimeout=12\n") << QByteArray("2") << 2;
    QTest::newRow("other section") << QByteArray("[Other]\nRequestTimeout=12\n") << QByteArray() << 30;
    QTest::newRow("zero") << QByteArray("[Server]\nRequestTimeout=0\n") << QByteArray() << 30;
    QTest::newRow("negative") << QByteArray("[Server]\nRequestTimeout=-5\n") << QByteArray() << 30;
    QTest::newRow("not a number") << QByteArray("[Server]\nRequestTimeout=10s\n") << QByteArray() << 30;
    QTest::newRow("over an hour") << QByteArray("[Server]\nRequestTimeout=99999999999\n") << QByteArray() << 30;
    QTest::newRow("bad environment, file used") << QByteArray("[Server]\nRequestTimeout=7\n") << QByteArray("x") << 7;
}

void TestDataModule::configuredRequestTimeout()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, env);
    QFETCH(int, seconds);
    QTemporaryDir dir;
    if (!ini.isEmpty()) {
        QFile file(dir.filePath(QStringLiteral("DataModule.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }
    const QByteArray saved = qgetenv(kRequestTimeoutEnv);
    if (env.isEmpty())
        qunsetenv(kRequestTimeoutEnv);
    else
        qputenv(kRequestTimeoutEnv, env);
    const int configured = ConfiguredRequestTimeout(dir.path());
    if (saved.isNull())
        qunsetenv(kRequestTimeoutEnv);
    else
        qputenv(kRequestTimeoutEnv, saved);
    QCOMPARE(configured, seconds);
}

void TestDataModule::configuredModule()
{
    // The process's module reads the setting at its first request and builds the demo server.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("server.db"));
    qputenv(kServerUriEnv, (QStringLiteral("sqlite:") + file).toUtf8());
    IDataModuleIntf *module = m_library.QueryInterFace()();
    QVERIFY(module);
    QCOMPARE(module->ServerName(), QStringLiteral("本地演示服务器"));
    QCOMPARE(Open(module, QStringLiteral("select * from G_CfgMenuList order by MenuSite"))->FDataSet->RecordCount(), 30);
    QVERIFY(QFileInfo::exists(file));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("server.db")});
    qunsetenv(kServerUriEnv);
}

void TestDataModule::unreachableServer()
{
    // Nothing listens on port 1: the request fails with a clear message, now and again later.
    auto module = m_library.Create(QStringLiteral("postgresql://postgres@127.0.0.1:1/nowhere"));
    QCOMPARE(module->ServerName(), QStringLiteral("127.0.0.1:1/nowhere"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString error = ErrorOf([&] { Open(module.get(), QStringLiteral("select 1 as Num")); });
        QVERIFY2(error.startsWith(QStringLiteral("无法连接服务器 127.0.0.1:1/nowhere：")), qPrintable(error));
    }
    auto withPassword = m_library.Create(QStringLiteral("postgresql://postgres:secret@127.0.0.1:1/nowhere"));
    QVERIFY(ErrorOf([&] { Open(withPassword.get(), QStringLiteral("select 1 as Num")); }).contains(QStringLiteral("不能写密码")));
}

namespace {

// Takes one connection, asks for the password, reads it and then says nothing: a server too busy
// to finish a login within the client's connect_timeout.
class TStalledLoginServer
{
public:
    TStalledLoginServer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) == 0 && listen(m_listener, 1) == 0
            && getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~TStalledLoginServer()
    {
        shutdown(m_listener, SHUT_RDWR);   // ends a waiting accept
        m_thread.join();
        close(m_listener);
    }
    int Port() const { return m_port; }
    bool PasswordRead() const { return m_passwordRead; }

private:
    void Serve()
    {
        const int client = accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        const auto readAll = [client](char *data, size_t size) {
            for (size_t done = 0; done < size;) {
                const ssize_t got = read(client, data + done, size - done);
                if (got <= 0)
                    return false;
                done += size_t(got);
            }
            return true;
        };
        const auto message = [&](int headerSize) {   // a length-prefixed message; its body
            QByteArray header(headerSize, '\0');
            if (!readAll(header.data(), size_t(headerSize)))
                return QByteArray();
            const quint32 size = qFromBigEndian<quint32>(header.constData() + headerSize - 4);
            QByteArray body(qsizetype(size) - 4, '\0');
            return readAll(body.data(), size_t(body.size())) ? body : QByteArray();
        };
        for (QByteArray startup = message(4); startup.size() >= 4; startup = message(4)) {
            const quint32 code = qFromBigEndian<quint32>(startup.constData());
            if (code != 80877103 && code != 80877104)   // not an SSL or GSS request: the start-up
                break;
            write(client, "N", 1);
        }
        const char askPassword[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};   // cleartext password, please
        write(client, askPassword, sizeof askPassword);
        m_passwordRead = !message(5).isEmpty();
        char rest[64];
        while (read(client, rest, sizeof rest) > 0) {
        }
        close(client);
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_passwordRead{false};
    std::thread m_thread;
};

} // namespace

void TestDataModule::stalledLoginIsNoRefusal()
{
    // libpq reports a used password both for a refused login and for one the server did not
    // finish in time: only the refusal may count as a wrong password.
    TStalledLoginServer server;
    QVERIFY(server.Port() > 0);
    auto module = m_library.Create(QStringLiteral("postgresql://127.0.0.1:%1/shop?connect_timeout=2").arg(server.Port()));
    auto *login = dynamic_cast<IServerLoginIntf *>(module.get());
    QVERIFY(login);
    bool refused = false;
    const QString error = ErrorOf([&] { refused = !login->LogIn(QStringLiteral("demo"), QStringLiteral("zhao"), "Zhao-Pass-1"); });
    QVERIFY(server.PasswordRead());
    QVERIFY(!refused);
    QVERIFY2(error.startsWith(QStringLiteral("无法连接服务器 127.0.0.1:%1/shop：").arg(server.Port())), qPrintable(error));
}

void TestDataModule::reconnect()
{
    if (PgTestUri().isEmpty())
        QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");
    // A cluster of its own, so stopping it disturbs no other test.
    QTemporaryDir dir;
    struct StopAtExit
    {
        QString dir;
        ~StopAtExit() { RunClusterScript(QStringLiteral("stop"), dir, nullptr); }
    } stopAtExit{dir.path()};
    QString uri;
    QCOMPARE(RunClusterScript(QStringLiteral("start"), dir.path(), &uri), QProcess::NormalExit);
    auto module = m_library.Create(uri);
    const QString probe = QStringLiteral("select 7 as Num");
    QCOMPARE(Scalar(module.get(), probe), 7);

    // Server restarted between two requests: the second re-opens the connection and succeeds.
    QCOMPARE(RunClusterScript(QStringLiteral("stop"), dir.path(), nullptr), QProcess::NormalExit);
    QCOMPARE(RunClusterScript(QStringLiteral("start"), dir.path(), nullptr), QProcess::NormalExit);
    QCOMPARE(Scalar(module.get(), probe), 7);

    // A statement inside a transaction is not replayed on the new connection: it fails with the
    // server's message, and the next request works.
    module->ExecParamSQL(QStringLiteral("begin"), {});
    QCOMPARE(RunClusterScript(QStringLiteral("stop"), dir.path(), nullptr), QProcess::NormalExit);
    QCOMPARE(RunClusterScript(QStringLiteral("start"), dir.path(), nullptr), QProcess::NormalExit);
    const QString lost = ErrorOf([&] { Scalar(module.get(), probe); });
    QVERIFY2(lost.startsWith(QStringLiteral("数据库错误：")) && lost != kReconnectFailedMessage, qPrintable(lost));
    QCOMPARE(Scalar(module.get(), probe), 7);

    // Server gone for good: the reconnection message, on this request and the next.
    QCOMPARE(RunClusterScript(QStringLiteral("stop"), dir.path(), nullptr), QProcess::NormalExit);
    QCOMPARE(ErrorOf([&] { Scalar(module.get(), probe); }), kReconnectFailedMessage);
    QCOMPARE(ErrorOf([&] { Scalar(module.get(), probe); }), kReconnectFailedMessage);
    // A list's reader opens a connection of its own: for the running session the server is lost
    // all the same, so it says so with the same message, not with libpq's words in a lasting box.
    auto *forker = dynamic_cast<IDataModuleForkIntf *>(module.get());
    QVERIFY(forker);
    const std::unique_ptr<IForkedDataModule> fork = forker->Fork();
    QCOMPARE(ErrorOf([&] { Scalar(&fork->Module(), probe); }), kReconnectFailedMessage);
}

QTEST_GUILESS_MAIN(TestDataModule)
#include "tst_DataModule.moc"
