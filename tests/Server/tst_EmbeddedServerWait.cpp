// The embedded server while another connection holds the write lock: a request made on the UI
// thread waits without freezing the window, then fails with the time-limit message or goes
// through once the lock is released.
#include "DataSet.h"
#include "ServerConnection.h"
#include "ShellException.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sqlite3.h>

namespace {

struct TSqliteCloser
{
    void operator()(sqlite3 *db) const noexcept { sqlite3_close(db); }
};
using TRawDatabase = std::unique_ptr<sqlite3, TSqliteCloser>;

constexpr int kTimeLimitSeconds = 1;

struct TFixture
{
    TFixture()
    {
        QVERIFY(dir.isValid());
        const TServerLocation location{TServerLocation::Kind::Sqlite, dir.filePath(QStringLiteral("server.db")), QString(),
                                       QStringLiteral("test")};
        connection = CreateServerConnection(location, MissingServerFile::CreateEmpty, kTimeLimitSeconds);
        connection->Execute(QStringLiteral("create table t (x integer)"));
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(location.sqlitePath).constData(), &raw), SQLITE_OK);
        other.reset(raw);
    }
    bool OtherRuns(const char *sql) { return sqlite3_exec(other.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    qint64 Rows() { return connection->Query(QStringLiteral("select count(1) as Num from t"))->FieldAsInteger(QStringLiteral("Num")); }

    QTemporaryDir dir;
    std::unique_ptr<TServerConnection> connection;
    TRawDatabase other;   ///< the second connection that holds the lock
};

} // namespace

class TestEmbeddedServerWait : public QObject
{
    Q_OBJECT
private slots:
    void lockedRequestKeepsWindowAnswering_data();
    void lockedRequestKeepsWindowAnswering();
    void transactionStaysOnItsConnection();
};

void TestEmbeddedServerWait::lockedRequestKeepsWindowAnswering_data()
{
    QTest::addColumn<int>("releaseAfterMs");   // -1: held past the time limit
    QTest::addColumn<QString>("error");
    QTest::newRow("released meanwhile: the write goes through") << 400 << QString();
    QTest::newRow("held past the limit: the time-limit message") << -1 << RequestTimeoutMessage(kTimeLimitSeconds);
}

void TestEmbeddedServerWait::lockedRequestKeepsWindowAnswering()
{
    QFETCH(int, releaseAfterMs);
    QFETCH(QString, error);
    TFixture f;
    QVERIFY(f.OtherRuns("begin immediate"));   // the write lock

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);
    // Released from the UI thread itself: only an event loop that keeps running gets here.
    if (releaseAfterMs >= 0)
        QTimer::singleShot(releaseAfterMs, [&f] { QVERIFY(f.OtherRuns("rollback")); });

    QElapsedTimer clock;
    clock.start();
    QString seen;
    try {
        f.connection->Execute(QStringLiteral("insert into t values (1)"));
    } catch (const ShellException &e) {
        seen = e.Message();
    }
    const qint64 waited = clock.elapsed();
    QCOMPARE(seen, error);
    QVERIFY2(ticks >= 4, qPrintable(QStringLiteral("the timer fired %1 times in %2 ms").arg(ticks).arg(waited)));
    if (error.isEmpty()) {
        QVERIFY2(waited >= releaseAfterMs - 50, qPrintable(QString::number(waited)));
        QCOMPARE(f.Rows(), 1);
    } else {
        QCOMPARE(f.Rows(), 0);
        QVERIFY(f.OtherRuns("rollback"));
    }
}

void TestEmbeddedServerWait::transactionStaysOnItsConnection()
{
    // Begin, write, read and roll back go out as separate requests: all on the one connection.
    TFixture f;
    f.connection->Execute(f.connection->BeginStatement());
    f.connection->Execute(QStringLiteral("insert into t values (1)"));
    QCOMPARE(f.Rows(), 1);
    QVERIFY2(!f.OtherRuns("begin immediate"), "the transaction's lock is not held");
    f.connection->Execute(QStringLiteral("rollback"));
    QCOMPARE(f.Rows(), 0);
    QVERIFY(f.OtherRuns("begin immediate"));
    QVERIFY(f.OtherRuns("rollback"));
}

QTEST_MAIN(TestEmbeddedServerWait)
#include "tst_EmbeddedServerWait.moc"
