// Point-in-time restore of a PostgreSQL server from its pgBackRest backups (scripts/pg-backup.sh):
// an account's orders deleted by accident come back, as the server was just before the delete, in
// a new data folder beside the running server. The test runs a cluster of its own.
#include "ServerTestSupport.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <libpq-fe.h>

namespace {

// Runs a script of scripts/ on the test's cluster; its standard output lands in out.
bool RunScript(const QString &script, const QStringList &args, QString *out = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("bash"), QStringList{QString(PgClusterScript()).replace(QStringLiteral("pg-cluster.sh"), script)} + args);
    if (!process.waitForFinished(120000))
        process.kill();
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s %s: %s", qPrintable(script), qPrintable(args.join(u' ')), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// The rows of sql, their columns joined by '|'; libpq's error in error.
QStringList Rows(const QString &uri, const QString &sql, QString *error)
{
    PGconn *conn = PQconnectdb(uri.toUtf8().constData());
    QStringList rows;
    if (PQstatus(conn) != CONNECTION_OK) {
        *error = QString::fromUtf8(PQerrorMessage(conn));
    } else {
        PGresult *result = PQexec(conn, sql.toUtf8().constData());
        if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK)
            *error = QString::fromUtf8(PQresultErrorMessage(result));
        for (int row = 0; row < PQntuples(result); ++row) {
            QStringList columns;
            for (int column = 0; column < PQnfields(result); ++column)
                columns << QString::fromUtf8(PQgetvalue(result, row, column));
            rows << columns.join(u'|');
        }
        PQclear(result);
    }
    PQfinish(conn);
    return rows;
}

// Five new orders of each account, tagged batch in Tid; those of 1001 with a line each (1002 has no goods).
QString NewOrders(const QString &batch)
{
    return QStringLiteral(
               "insert into G_TradeList (UserID, ShopID, Tid, Status, Payment, PostTime) "
               "select a.UserID, 0, '%1-' || a.UserID || '-' || n, '待审核', 10, localtimestamp(0) "
               "from (values (1001), (1002)) a(UserID), generate_series(1, 5) n; "
               "insert into G_TradeItem (UserID, TradeID, GoodsID, Qty, Price, Amount) "
               "select t.UserID, t.TradeID, (select min(GoodsID) from G_Goods g where g.UserID = t.UserID), 1, 10, 10 "
               "from G_TradeList t where t.UserID = 1001 and t.Tid like '%1-%'")
        .arg(batch);
}

const QString kOrdersSql = QStringLiteral("select TradeID, UserID, Tid from G_TradeList order by TradeID");
const QString kLinesSql = QStringLiteral("select TradeItemID, TradeID, UserID from G_TradeItem order by TradeItemID");

} // namespace

class TestServerPitr : public QObject
{
    Q_OBJECT

public:
    ~TestServerPitr() override { StopServers(); }

private slots:
    void initTestCase();
    void cleanupTestCase() { StopServers(); }
    void restoreToTimeBeforeAccidentalDelete();

private:
    void StopServers();
    QString RestoredDir() const { return m_dir.filePath(QStringLiteral("restored")); }

    QTemporaryDir m_dir;
    QString m_uri;
    bool m_started = false;
};

void TestServerPitr::initTestCase()
{
    if (PgTestUri().isEmpty())
        QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");
    if (QStandardPaths::findExecutable(QStringLiteral("pgbackrest")).isEmpty())
        QSKIP("pgbackrest is not installed (scripts/install-deps.sh installs it)");
    QVERIFY(m_dir.isValid());
    // The scripts and this process must read the new cluster's password from the same file.
    if (qEnvironmentVariableIsEmpty("PGPASSFILE"))
        qputenv("PGPASSFILE", m_dir.filePath(QStringLiteral("pgpass")).toUtf8());
    m_started = true;
    QVERIFY(RunScript(QStringLiteral("pg-cluster.sh"), {QStringLiteral("start"), m_dir.path()}, &m_uri));
    QVERIFY(m_uri.startsWith(QStringLiteral("postgresql://")));
    const TAdminRun schema = RunAdmin({QStringLiteral("--uri"), m_uri, QStringLiteral("init-schema"), QStringLiteral("--demo")});
    QVERIFY2(schema.exitCode == 0, schema.err.constData());
    const TAdminRun account = RunAdmin({QStringLiteral("--uri"), m_uri, QStringLiteral("add-account"), QStringLiteral("1002"), QStringLiteral("other")});
    QVERIFY2(account.exitCode == 0, account.err.constData());
    QVERIFY(RunScript(QStringLiteral("pg-backup.sh"), {QStringLiteral("setup"), m_dir.path()}));
    QVERIFY(RunScript(QStringLiteral("pg-backup.sh"), {QStringLiteral("full"), m_dir.path()}));
}

void TestServerPitr::StopServers()
{
    if (!m_started)
        return;
    if (QDir(RestoredDir()).exists())
        RunScript(QStringLiteral("pg-cluster.sh"), {QStringLiteral("stop"), RestoredDir()});
    RunScript(QStringLiteral("pg-cluster.sh"), {QStringLiteral("stop"), m_dir.path()});
    m_started = false;
}

void TestServerPitr::restoreToTimeBeforeAccidentalDelete()
{
    QString error;
    // Orders after the full backup, some in an incremental one, the rest only in the archived WAL.
    Rows(m_uri, NewOrders(QStringLiteral("incr")), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(RunScript(QStringLiteral("pg-backup.sh"), {QStringLiteral("incr"), m_dir.path()}));
    Rows(m_uri, NewOrders(QStringLiteral("wal")), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QStringList ordersBefore = Rows(m_uri, kOrdersSql, &error);
    const QStringList linesBefore = Rows(m_uri, kLinesSql, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(ordersBefore.filter(QStringLiteral("|1001|wal-1001-")).size(), 5);
    QCOMPARE(ordersBefore.filter(QStringLiteral("|1002|wal-1002-")).size(), 5);
    const QStringList noted = Rows(m_uri, QStringLiteral("select clock_timestamp()"), &error);
    QVERIFY2(error.isEmpty() && noted.size() == 1, qPrintable(error));
    QThread::sleep(1);

    // After the noted time: more orders, then the accident, as the tables' owner.
    Rows(m_uri, NewOrders(QStringLiteral("after")), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    Rows(m_uri, QStringLiteral("delete from G_TradeItem where UserID = 1001; delete from G_TradeList where UserID = 1001"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(Rows(m_uri, QStringLiteral("select 1 from G_TradeList where UserID = 1001"), &error).isEmpty());
    const QStringList segment = Rows(m_uri, QStringLiteral("select pg_walfile_name(pg_switch_wal())"), &error);
    QVERIFY2(error.isEmpty() && segment.size() == 1, qPrintable(error));
    // Replay must see a commit after the noted time, so the delete's segment must reach the repository.
    QTRY_VERIFY_WITH_TIMEOUT(Rows(m_uri, QStringLiteral("select coalesce(last_archived_wal, '') from pg_stat_archiver"), &error)
                                     .value(0) >= segment.first(),
                             30000);

    QString info;
    QVERIFY(RunScript(QStringLiteral("pg-backup.sh"), {QStringLiteral("info"), m_dir.path()}, &info));
    QVERIFY2(info.contains(QStringLiteral("full backup:")) && info.contains(QStringLiteral("incr backup:")), qPrintable(info));

    QString restoredUri;
    QVERIFY(RunScript(QStringLiteral("pg-backup.sh"), {QStringLiteral("restore"), m_dir.path(), noted.first(), RestoredDir()}, &restoredUri));
    QVERIFY2(restoredUri.startsWith(QStringLiteral("postgresql://")) && restoredUri != m_uri, qPrintable(restoredUri));

    // Every order and line as at the noted time: the deleted ones back, none written after it.
    QCOMPARE(Rows(restoredUri, kOrdersSql, &error), ordersBefore);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(Rows(restoredUri, kLinesSql, &error), linesBefore);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The restored server is promoted (writable) and the running one kept its state.
    QCOMPARE(Rows(restoredUri, QStringLiteral("select pg_is_in_recovery()"), &error), QStringList{QStringLiteral("f")});
    QVERIFY(Rows(m_uri, QStringLiteral("select 1 from G_TradeList where UserID = 1001"), &error).isEmpty());
    QCOMPARE(Rows(m_uri, QStringLiteral("select count(*) from G_TradeList where Tid like 'after-1002-%'"), &error),
             QStringList{QStringLiteral("5")});
}

QTEST_GUILESS_MAIN(TestServerPitr)
#include "tst_ServerPitr.moc"
