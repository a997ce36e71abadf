// Many operators on one PostgreSQL server: sessions that survive a pooler (PgBouncer in
// transaction pooling mode, fewer server connections than operators) and a fail-over to a
// synchronous standby. The servers and the pooler come from scripts/pg-pool.sh.
#include "ServerTestSupport.h"

#include "DataRequestIntf.h"
#include "DataSet.h"
#include "ShellException.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>
#include <QUrl>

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

// Runs scripts/pg-pool.sh; its NAME=URI lines land in uris.
bool RunPoolScript(const QString &action, const QString &dir, std::map<QString, QString> *uris, int poolSize)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("POOL_SIZE"), QString::number(poolSize));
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

struct TOperator
{
    QString account;
    QString name;
    qint64 userId;
    QByteArray password;
    QString Role() const { return QStringLiteral("vh_%1_%2_%3").arg(account.toUtf8().size()).arg(account, name); }
};

const QList<TOperator> kOperators = {{QStringLiteral("demo"), QStringLiteral("zhao"), 1001, "Zhao-Pass-1"},
                                     {QStringLiteral("demo"), QStringLiteral("qian"), 1001, "Qian-Pass-1"},
                                     {QStringLiteral("other"), QStringLiteral("sun"), 1002, "Sun-Pass-1"}};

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
    void pooledRoleAloneIsNobody_data();
    void pooledRoleAloneIsNobody();
    void cutOffChangeNotRepeated_data();
    void cutOffChangeNotRepeated();
    void failover();

private:
    TDataModuleLibrary::Handle LoggedIn(const QString &uri, const TOperator &op);
    // The URIs name the database varnholt_test; the test works in one of its own.
    QString OnServer(const QString &key) const
    {
        return QString(m_uris.at(key)).replace(QStringLiteral("/varnholt_test"), u'/' + m_database);
    }

    TDataModuleLibrary m_library;
    QTemporaryDir m_dir;
    std::map<QString, QString> m_uris;
    QString m_database = QStringLiteral("varnholt_pool");
    bool m_started = false;
};

// Two server connections for three operators: the pooler must hand transactions around.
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
    const QString admin = OnServer(QStringLiteral("PRIMARY_URI"));
    const auto run = [&](const QStringList &args, const QByteArray &input = {}) {
        const TAdminRun result = RunAdmin(QStringList{QStringLiteral("--uri"), admin} + args, input);
        return result.exitCode == 0 ? QString() : QString::fromUtf8(result.err);
    };
    QCOMPARE(run({QStringLiteral("init-schema"), QStringLiteral("--demo")}), QString());
    QCOMPARE(run({QStringLiteral("add-account"), QStringLiteral("1002"), QStringLiteral("other")}), QString());
    for (const TOperator &op : kOperators) {
        QCOMPARE(run({QStringLiteral("add-operator"), QString::number(op.userId), op.name, QStringLiteral("--group"), QStringLiteral("0")},
                     op.password + '\n'),
                 QString());
    }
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
    // More operators than server connections, each logged in to the pooler as its own role, which
    // logs in to the server as the shared pool role; requests interleaved so that consecutive
    // transactions of one operator run on different server sessions: every one runs as its
    // operator, sees only its account, and writes its own rows.
    const QString pooled = OnServer(QStringLiteral("POOLED_URI"));
    std::vector<TDataModuleLibrary::Handle> modules;
    for (const TOperator &op : kOperators) {
        modules.push_back(LoggedIn(pooled, op));
        QVERIFY2(modules.back(), qPrintable(op.name));
    }
    auto refused = m_library.Create(pooled);
    QVERIFY(!dynamic_cast<IServerLoginIntf *>(refused.get())->LogIn(QStringLiteral("demo"), QStringLiteral("zhao"), "wrong"));

    // The log keeps 10 characters of a detail.
    const QString tag = QStringLiteral("p%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000, 5, 10, QChar(u'0'));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        for (qsizetype i = 0; i < kOperators.size(); ++i) {
            const TOperator &op = kOperators.at(i);
            IDataModuleIntf *module = modules.at(size_t(i)).get();
            QCOMPARE(Text(module, QStringLiteral("select current_user || ' ' || varnholt_session_role() as Value")),
                     QStringLiteral("varnholt_pooled ") + op.Role());
            TReqSysLoginLog_Edit request;
            request.UserID = op.userId;
            request.Operator = op.name;
            request.LogDetail = QStringLiteral("%1-%2").arg(tag).arg(round);
            module->ExecRequest(&request);
            QCOMPARE(Text(module, QStringLiteral("select string_agg(distinct UserID::text, ',') as Value from G_SysLoginLog")),
                     QString::number(op.userId));
        }
    }
    for (qsizetype i = 0; i < kOperators.size(); ++i) {
        const TOperator &op = kOperators.at(i);
        const auto rows = Rows(modules.at(size_t(i)).get(),
                               QStringLiteral("select LogDetail, LogTime from G_SysLoginLog where Operator = ? and position(? in LogDetail) = 1 order by LogDetail"),
                               {op.name, tag});
        QCOMPARE(rows->RecordCount(), kRounds);
        for (rows->First(); !rows->Eof(); rows->Next()) {
            // The server's clock read in this machine's wall time, as ISO text.
            const QDateTime stamped = QDateTime::fromString(rows->FieldAsString(QStringLiteral("LogTime")), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QVERIFY2(stamped.isValid() && stamped >= before && stamped <= QDateTime::currentDateTime().addSecs(2),
                     qPrintable(rows->FieldAsString(QStringLiteral("LogTime"))));
        }
    }
}

void TestServerPool::ownPasswordThroughPooler()
{
    // Behind the shared pool role the operator's own role gets the new password (not the pool
    // role), and a module's session token is gone from the server once the module is.
    const QString pooled = OnServer(QStringLiteral("POOLED_URI"));
    const TOperator &op = kOperators.at(1);
    const auto sessions = [&] {
        QString count;
        PgLoginError(OnServer(QStringLiteral("PRIMARY_URI")), QStringLiteral("postgres"), {},
                     QStringLiteral("select count(1) from public.varnholt_pooled_session where role_name = '%1'").arg(op.Role()), &count);
        return count.toInt();
    };
    const int before = sessions();
    {
        auto module = LoggedIn(pooled, op);
        QVERIFY(module);
        QCOMPARE(sessions(), before + 1);
        dynamic_cast<IServerLoginIntf *>(module.get())->ChangeOwnPassword("Qian-Pass-2");
        QCOMPARE(Text(module.get(), QStringLiteral("select varnholt_session_role() as Value")), op.Role());
    }
    QCOMPARE(sessions(), before);
    QVERIFY(!LoggedIn(pooled, op));
    TOperator changed = op;
    changed.password = "Qian-Pass-2";
    auto again = LoggedIn(pooled, changed);
    QVERIFY(again);
    dynamic_cast<IServerLoginIntf *>(again.get())->ChangeOwnPassword(op.password);
    QVERIFY(LoggedIn(pooled, op));
}

void TestServerPool::pooledRoleAloneIsNobody_data()
{
    const QString pooled = QStringLiteral("varnholt_pooled");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("value");   // the first value, or a fragment of the error
    QTest::newRow("no token: no rows") << pooled << QStringLiteral("select count(1) from G_TradeList") << QStringLiteral("0");
    QTest::newRow("no token: no right") << pooled << QStringLiteral("update G_TradeList set Status = '已发货'") << QStringLiteral("0");
    QTest::newRow("made-up token") << pooled
        << QStringLiteral("select set_config('varnholt.session', md5('guess'), false); select count(1) from G_TradeList")
        << QStringLiteral("登录已失效");
    QTest::newRow("wrong proof") << pooled
        << QStringLiteral("select public.varnholt_pooled_open((select nonce from public.varnholt_pooled_challenge('%1')), "
                          "decode(repeat('00', 32), 'hex')) is null").arg(kOperators.first().Role())
        << QStringLiteral("t");
    QTest::newRow("no verifier for the pool role") << pooled
        << QStringLiteral("select count(1) from public.varnholt_pool_lookup('%1')").arg(kOperators.first().Role())
        << QStringLiteral("permission denied");
    QTest::newRow("no verifier of the pool role") << QStringLiteral("varnholt_pooler")
        << QStringLiteral("select count(1) from public.varnholt_pool_lookup('varnholt_pooled')") << QStringLiteral("0");
    QTest::newRow("own password not settable without a token") << pooled
        << QStringLiteral("select public.varnholt_pooled_set_password('', 'SCRAM-SHA-256$4096:c2FsdA==$a2V5:a2V5')")
        << QStringLiteral("登录已失效");
}

void TestServerPool::pooledRoleAloneIsNobody()
{
    // Anyone who reaches the server as the shared pool role without a token of a proven password
    // is nobody: no account's rows, no right, no password to set.
    QFETCH(QString, role);
    QFETCH(QString, sql);
    QFETCH(QString, value);
    QString got;
    const QString error = PgLoginError(OnServer(QStringLiteral("PRIMARY_URI")), role, {}, sql, &got);
    if (error.isEmpty())
        QCOMPARE(got, value);
    else
        QVERIFY2(error.contains(value), qPrintable(error));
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
            module->ExecParamSQL(QStringLiteral("insert into G_SysLoginLog (UserID, Operator, LogDetail, LogTime) "
                                                "select ?, ?, ? || g, localtimestamp(0) from generate_series(1, 3) g cross join pg_sleep(2)"),
                                 {op.userId, op.name, cut});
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
                                    "where query like 'insert into G_SysLoginLog%pg_sleep%'"),
                     &terminated);
    }
    QCOMPARE(terminated, QStringLiteral("true"));
    QCOMPARE(running.get(), kReconnectFailedMessage);
    QCOMPARE(Text(module.get(), QStringLiteral("select count(1)::text as Value from G_SysLoginLog where position(? in LogDetail) = 1"), {cut}),
             QStringLiteral("0"));
    QCOMPARE(Text(module.get(), QStringLiteral("select varnholt_session_role() as Value")), op.Role());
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
        TReqSysLoginLog_Edit request;
        request.UserID = op.userId;
        request.Operator = op.name;
        request.LogDetail = QStringLiteral("%1-%2").arg(tag).arg(i, 2, 10, QChar(u'0'));
        module->ExecRequest(&request);   // returned: the operator saw it succeed
        done.append(request.LogDetail);
    }

    // Three rows in one statement that is still running when the primary stops.
    const QString cut = tag + QStringLiteral("-c");
    std::future<QString> cutOff = std::async(std::launch::async, [&] {
        return ErrorOf([&] {
            module->ExecParamSQL(QStringLiteral("insert into G_SysLoginLog (UserID, Operator, LogDetail, LogTime) "
                                                "select ?, ?, ? || g, localtimestamp(0) from generate_series(1, 3) g cross join pg_sleep(4)"),
                                 {op.userId, op.name, cut});
        });
    });
    const QString watch = OnServer(QStringLiteral("PRIMARY_URI"));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QString running;
            PgLoginError(watch, QStringLiteral("postgres"), {},
                         QStringLiteral("select count(1) from pg_stat_activity where query like 'insert into G_SysLoginLog%pg_sleep%'"), &running);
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
    const auto rows = Rows(module.get(), QStringLiteral("select LogDetail from G_SysLoginLog where position(? in LogDetail) = 1 order by LogDetail"),
                           {tag});
    QStringList found, cutRows;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        const QString detail = rows->FieldAsString(QStringLiteral("LogDetail"));
        (detail.startsWith(cut) ? cutRows : found).append(detail);
    }
    QCOMPARE(found, done);   // every change the operator saw succeed, once
    QVERIFY2(cutRows.isEmpty() || cutRows.size() == 3, qPrintable(cutRows.join(u',')));   // all or nothing
    // Work goes on against the new primary.
    TReqSysLoginLog_Edit after;
    after.UserID = op.userId;
    after.Operator = op.name;
    after.LogDetail = tag + QStringLiteral("-a");
    module->ExecRequest(&after);
    QCOMPARE(Text(module.get(), QStringLiteral("select count(1)::text as Value from G_SysLoginLog where LogDetail = ?"), {after.LogDetail}),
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
