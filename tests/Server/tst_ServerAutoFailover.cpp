// Automatic fail-over: a monitor and two data nodes with synchronous replication
// (scripts/pg-ha.sh). The primary's postmaster is killed while an operator writes; the monitor
// promotes the secondary by itself, the operator's session goes on there, no confirmed change is
// lost, and the old primary comes back as secondary.
#include "ServerTestSupport.h"

#include "DataRequestIntf.h"
#include "DataSet.h"
#include "ShellException.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <future>
#include <map>

#include <unistd.h>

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

QString HaScript() { return PgClusterScript().replace(QStringLiteral("pg-cluster.sh"), QStringLiteral("pg-ha.sh")); }

// Runs scripts/pg-ha.sh; its NAME=VALUE lines land in values, NODE lines in nodes.
bool RunHaScript(const QString &action, const QString &dir, std::map<QString, QString> *values = nullptr,
                 QStringList *nodes = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("bash"), {HaScript(), action, dir});
    if (!process.waitForFinished(180000))
        process.kill();
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(u'=');
        if (nodes && line.startsWith(QLatin1String("NODE ")))
            nodes->append(line);
        else if (values && eq > 0)
            (*values)[line.left(eq)] = line.mid(eq + 1);
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("pg-ha.sh %s: %s", qPrintable(action), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

const QString kDatabase = QStringLiteral("varnholt_ha");
const QString kAccount = QStringLiteral("demo"), kOperator = QStringLiteral("zhao");
constexpr qint64 kUserId = 1001;
const QByteArray kPassword = "Zhao-Pass-1";

// One change of three rows in one statement: on the server it is all there or all absent.
const QString kThreeRows = QStringLiteral("insert into G_TradeList (UserID, ShopID, Tid, Status, Payment, PostTime) "
                                          "select ?, 0, ? || g, '待审核', 0, localtimestamp(0) from generate_series(1, 3) g");

// The first line of a PID file (the server's, pg_autoctl's), 0 when unreadable.
pid_t PidOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? pid_t(file.readLine().trimmed().toLongLong()) : 0;
}

struct TWrites
{
    QStringList confirmed;   ///< prefixes of the changes whose request returned
    QString cut;             ///< prefix of the change whose request failed
    QString error;
};

} // namespace

class TestServerAutoFailover : public QObject
{
    Q_OBJECT

public:
    ~TestServerAutoFailover() override { StopServers(); }
    void StopServers();

private slots:
    void initTestCase();
    void cleanupTestCase();
    void secretsStayHidden();
    void killedPrimary();

private:
    QString OnServer(const QString &key) const
    {
        return QString(m_uris.at(key)).replace(QStringLiteral("/varnholt_test"), u'/' + kDatabase);
    }
    QString NodeOfPort(int port) const;
    QStringList HealthyNodes() const;

    TDataModuleLibrary m_library;
    QTemporaryDir m_dir;
    std::map<QString, QString> m_uris;
    bool m_started = false;
};

void TestServerAutoFailover::initTestCase()
{
    if (PgTestUri().isEmpty())
        QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");
    QVERIFY2(m_library.IsLoaded(), qPrintable(m_library.Error()));
    QVERIFY(m_dir.isValid());
    m_started = true;
    QVERIFY(RunHaScript(QStringLiteral("start"), m_dir.path(), &m_uris));
    for (const char *key : {"NODE1_URI", "NODE2_URI", "FAILOVER_URI"})
        QVERIFY2(m_uris.count(QString::fromLatin1(key)), key);
    const QString admin = m_uris.at(QStringLiteral("FAILOVER_URI"));
    PgExecute(admin, QStringLiteral("create database ") + kDatabase);
    const QStringList base = {QStringLiteral("--uri"), OnServer(QStringLiteral("FAILOVER_URI"))};
    TAdminRun run = RunAdmin(base + QStringList{QStringLiteral("init-schema"), QStringLiteral("--demo")});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    run = RunAdmin(base + QStringList{QStringLiteral("add-operator"), QString::number(kUserId), kOperator, QStringLiteral("--group"),
                                      QStringLiteral("0")},
                   kPassword + '\n');
    QVERIFY2(run.exitCode == 0, run.err.constData());
}

void TestServerAutoFailover::cleanupTestCase() { StopServers(); }

void TestServerAutoFailover::StopServers()
{
    if (m_started)
        RunHaScript(QStringLiteral("stop"), m_dir.path());
    m_started = false;
}

// "node1" or "node2", by the port of its URI.
QString TestServerAutoFailover::NodeOfPort(int port) const
{
    for (const char *node : {"node1", "node2"}) {
        const QString key = QString::fromLatin1(node).toUpper() + QStringLiteral("_URI");
        if (QUrl(m_uris.at(key)).port() == port)
            return QString::fromLatin1(node);
    }
    return {};
}

// The nodes the monitor sees healthy in a settled state, as "name state".
QStringList TestServerAutoFailover::HealthyNodes() const
{
    QStringList nodes, healthy;
    RunHaScript(QStringLiteral("status"), m_dir.path(), nullptr, &nodes);
    for (const QString &line : nodes) {
        const QStringList f = line.split(u' ');   // NODE name port reported goal health
        if (f.size() == 6 && f.at(3) == f.at(4) && f.at(5) == QLatin1String("1"))
            healthy << f.at(1) + u' ' + f.at(3);
    }
    healthy.sort();
    return healthy;
}

void TestServerAutoFailover::secretsStayHidden()
{
    // The internal roles' passwords are only in files of the clusters' owner, never in a log or
    // the servers' configuration; no server lets anyone in without a password.
    QDirIterator secrets(m_dir.path() + QStringLiteral("/secrets"), QDir::Files);
    QList<QByteArray> values;
    while (secrets.hasNext()) {
        const QFileInfo file(secrets.next());
        QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
        QFile read(file.filePath());
        QVERIFY(read.open(QIODevice::ReadOnly));
        values << read.readAll().trimmed();
    }
    QCOMPARE(values.size(), 3);
    QCOMPARE(QFileInfo(m_dir.path() + QStringLiteral("/autoctl/pgpass")).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
    QDirIterator files(m_dir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const bool isText = path.endsWith(QLatin1String(".log")) || path.endsWith(QLatin1String(".conf"))
            || path.endsWith(QLatin1String(".cfg")) || path.endsWith(QLatin1String("/uris"));
        if (!isText || path.contains(QLatin1String("/pg_wal/")))
            continue;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        for (const QByteArray &secret : values)
            QVERIFY2(!text.contains(secret), qPrintable(path));
        if (path.endsWith(QLatin1String("/pg_hba.conf"))) {
            for (const QByteArray &line : text.split('\n'))
                QVERIFY2(line.startsWith('#') || !line.contains("trust"), line.constData());
        }
    }
    // The internal roles log in with their passwords only.
    const QString node = m_uris.at(QStringLiteral("NODE1_URI"));
    for (const char *role : {"pgautofailover_monitor", "pgautofailover_replicator", "postgres"})
        QVERIFY2(!PgLoginError(node, QString::fromLatin1(role), "guess").isEmpty(), role);
}

void TestServerAutoFailover::killedPrimary()
{
    const QString uri = OnServer(QStringLiteral("FAILOVER_URI"));
    auto module = m_library.Create(uri);
    auto *login = dynamic_cast<IServerLoginIntf *>(module.get());
    QVERIFY(login && login->LogIn(kAccount, kOperator, kPassword));
    const QString role = Text(module.get(), QStringLiteral("select current_user as Value"));
    const QString oldPrimary = NodeOfPort(Text(module.get(), QStringLiteral("select inet_server_port()::text as Value")).toInt());
    QVERIFY(!oldPrimary.isEmpty());
    const QString newPrimary = oldPrimary == QLatin1String("node1") ? QStringLiteral("node2") : QStringLiteral("node1");

    // The operator writes without pause until a request fails.
    const QString tag = QStringLiteral("h%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000, 5, 10, QChar(u'0'));
    std::atomic<int> written = 0;
    std::future<TWrites> writer = std::async(std::launch::async, [&] {
        TWrites writes;
        for (int i = 0; i < 100000 && writes.error.isEmpty(); ++i) {
            const QString prefix = QStringLiteral("%1-%2-").arg(tag).arg(i, 5, 10, QChar(u'0'));
            writes.error = ErrorOf([&] { module->ExecParamSQL(kThreeRows, {kUserId, prefix}); });
            if (writes.error == QLatin1String("<no error>")) {
                writes.error.clear();
                writes.confirmed << prefix;
                ++written;
            } else {
                writes.cut = prefix;
            }
        }
        return writes;
    });
    QTRY_VERIFY_WITH_TIMEOUT(written >= 20, 20000);
    // The node is lost as a machine is: its pg_autoctl (which would otherwise restart the server
    // in place at once) and its postmaster with every backend.
    const pid_t supervisor = PidOf(m_dir.path() + QStringLiteral("/autoctl/run/pg_autoctl") + m_dir.path() + u'/' + oldPrimary
                                   + QStringLiteral("/data/pg_autoctl.pid"));
    const pid_t postmaster = PidOf(m_dir.path() + u'/' + oldPrimary + QStringLiteral("/data/postmaster.pid"));
    QVERIFY(supervisor > 1 && postmaster > 1);
    const pid_t ownGroup = getpgrp();
    QElapsedTimer clock;
    clock.start();
    for (const pid_t group : {getpgid(supervisor), getpgid(postmaster)}) {
        if (group > 1 && group != ownGroup)
            ::kill(-group, SIGKILL);
    }
    QCOMPARE(::kill(postmaster, SIGKILL) == 0 || errno == ESRCH, true);
    const TWrites writes = writer.get();
    QCOMPARE(writes.error, kReconnectFailedMessage);   // the operator is told of the cut-off change

    // Until the monitor has promoted the secondary, each request tells the operator to try again;
    // then the same session, without a new login, reaches the new primary.
    QString reached, error;
    while (clock.elapsed() < 60000) {
        error = ErrorOf([&] {
            reached = Text(module.get(), QStringLiteral("select current_user || ' ' || inet_server_port() as Value"));
        });
        if (error == QLatin1String("<no error>"))
            break;
        QCOMPARE(error, kReconnectFailedMessage);
        QTest::qWait(200);
    }
    const qint64 waited = clock.elapsed();
    qInfo("first successful request %lld ms after the kill", waited);
    QCOMPARE(reached.section(u' ', 0, 0), role);
    QCOMPARE(NodeOfPort(reached.section(u' ', 1).toInt()), newPrimary);
    QVERIFY2(waited < 30000, qPrintable(QString::number(waited)));

    // Every confirmed change is there with its three rows; the cut-off one is all or nothing.
    const auto rows = Rows(module.get(), QStringLiteral("select Tid from G_TradeList where position(? in Tid) = 1 order by Tid"), {tag});
    std::map<QString, int> found;
    for (rows->First(); !rows->Eof(); rows->Next())
        ++found[rows->FieldAsString(QStringLiteral("Tid")).chopped(1)];
    for (const QString &prefix : writes.confirmed)
        QVERIFY2(found[prefix] == 3, qPrintable(prefix));
    const int cutRows = found.count(writes.cut) ? found.at(writes.cut) : 0;
    QVERIFY2(cutRows == 0 || cutRows == 3, qPrintable(QString::number(cutRows)));
    QCOMPARE(found.size(), size_t(writes.confirmed.size() + (cutRows ? 1 : 0)));   // nothing else, nothing twice

    const QString after = tag + QStringLiteral("-after-");
    module->ExecParamSQL(kThreeRows, {kUserId, after});

    // Started again (as a machine's service manager would), the old primary rejoins as secondary
    // and replication is synchronous again.
    QVERIFY(RunHaScript(QStringLiteral("start"), m_dir.path()));
    const QStringList settled = {oldPrimary + QStringLiteral(" secondary"), newPrimary + QStringLiteral(" primary")};
    QTRY_COMPARE_WITH_TIMEOUT(HealthyNodes(), settled, 60000);
    QString syncState;
    QCOMPARE(PgLoginError(m_uris.at(newPrimary.toUpper() + QStringLiteral("_URI")), QStringLiteral("postgres"), {},
                          QStringLiteral("select string_agg(sync_state, ',') from pg_stat_replication"), &syncState),
             QString());
    QVERIFY2(syncState == QLatin1String("quorum") || syncState == QLatin1String("sync"), qPrintable(syncState));
    QCOMPARE(Text(module.get(), QStringLiteral("select count(1)::text as Value from G_TradeList where position(? in Tid) = 1"), {after}),
             QStringLiteral("3"));
}

// An exception that escapes a test function ends the run: the servers are stopped all the same.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestServerAutoFailover test;
    try {
        return QTest::qExec(&test, argc, argv);
    } catch (...) {
        test.StopServers();
        return 1;
    }
}
#include "tst_ServerAutoFailover.moc"
