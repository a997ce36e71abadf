// Backups of the embedded server (VarnholtAdmin backup / restore, the program's daily copy) and
// VarnholtAdmin status on both back ends.
#include "ServerTestSupport.h"

#include "DataSet.h"
#include "ServerBackup.h"
#include "ShellException.h"
#include "SqliteCore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QThreadPool>
#include <QtTest>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

// A file that cannot be opened gives an empty array, so one that vanishes while a command runs no
// longer matches the digest taken before it.
QByteArray Digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Hidden files count and the order is by name, so a result can be compared with a fixed list and a
// stray journal or partial copy makes the comparison fail. Subfolders are not listed.
QStringList FilesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The first column of the first row of sql on the file, opened read-only.
QVariant Value(const QString &file, const QString &sql)
{
    // Without SQLITE_OPEN_CREATE a missing file is an error and not a new empty database, and a
    // check cannot write to the file it examines.
    SqliteHandle db = SqliteOpen(file, SQLITE_OPEN_READONLY, 1000);
    return SqliteQuery(db.get(), sql)->FieldValue(0);
}

// The committed rows a backup must hold exactly, and the stock that must equal its journal.
const QString kRowCounts = QStringLiteral(
    "select (select count(*) from G_Goods) || '/' || (select count(*) from G_StockMove) || '/' || (select count(*) from G_SysLoginLog)");
// Counts the articles whose stock differs from the sum of their moves; 0 means the two agree. An
// article without moves has a sum of NULL, and a comparison with NULL is never true: with Stock 5
// and no moves it would slip through, while coalesce makes it 5 <> 0 and counts it.
const QString kStockOffJournal = QStringLiteral(
    "select count(*) from G_Goods g where g.Stock <> (select coalesce(sum(m.Qty), 0) from G_StockMove m where m.GoodsID = g.GoodsID)");

} // namespace

// initTestCase builds one demo database as a template; a test on the embedded server works on its
// own copy of it, so tests can damage their server without affecting each other. Commands go
// through Admin and are judged by exit code and message, then by the files themselves: digests
// show that nothing was changed, file lists that nothing was left behind, and Value reads the
// contents. The daily copy is tested through direct calls and through the program's module.
class TestServerBackup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void backupWhileAnotherConnectionWrites();
    void refusedCommands_data();
    void refusedCommands();
    void restoreBringsBackDeletedRows();
    void restoreRefuses_data();
    void restoreRefuses();
    void restoreWaitsForAnOpenWrite();
    void restoreReplacesUnreadableServerFile();
    void dailyCopyKeepsSeven();
    void dailyCopyFailureLeavesNoFile();
    void programModuleMakesDailyCopy();
    void upgradeRecordsSchemaVersion();
    void status_data();
    void status();

private:
    /// A demo server of its own in a fresh folder; returns its file.
    QString NewServer(QTemporaryDir &dir) const;
    // Runs VarnholtAdmin on a server given as a plain file path or as a complete URI with "://";
    // input is handed on to RunAdmin.
    static TAdminRun Admin(const QString &file, QStringList args, const QByteArray &input = {});

    TDataModuleLibrary m_library;
    QTemporaryDir m_templateDir;
    // Path inside m_templateDir, set by initTestCase. Tests copy this file and change the copy; a
    // change to the template itself would show up in the tests that run later.
    QString m_template;
    // Made in initTestCase and used by the PostgreSQL case of status(), which skips itself when
    // there is no URI for that back end.
    std::unique_ptr<TScratchServers> m_servers;
};

TAdminRun TestServerBackup::Admin(const QString &file, QStringList args, const QByteArray &input)
{
    args.prepend(file.contains(QStringLiteral("://")) ? file : QStringLiteral("sqlite:") + file);
    args.prepend(QStringLiteral("--uri"));
    return RunAdmin(args, input);
}

// QFile::copy does not replace an existing file, so this is meant for one call per folder. The
// server lives as long as the caller's dir, which deletes it when it goes out of scope.
QString TestServerBackup::NewServer(QTemporaryDir &dir) const
{
    const QString file = dir.filePath(QStringLiteral("server.db"));
    QFile::copy(m_template, file);
    return file;
}

// Runs once before the tests; when a check fails here, Qt Test runs none of them. That is why the
// tests can rely on the template and on m_servers without checking them again.
void TestServerBackup::initTestCase()
{
    QVERIFY2(m_library.IsLoaded(), qPrintable(m_library.Error()));
    m_template = m_templateDir.filePath(QStringLiteral("template.db"));
    const TAdminRun init = Admin(m_template, {QStringLiteral("init-schema"), QStringLiteral("--demo")});
    QVERIFY2(init.exitCode == 0, init.err.constData());
    m_servers = std::make_unique<TScratchServers>(QStringLiteral("varnholt_backup"));
    QVERIFY2(m_servers->SetUpError().isEmpty(), qPrintable(m_servers->SetUpError()));
}

// Also reached when initTestCase stopped before m_servers was set; resetting a null pointer does
// nothing.
void TestServerBackup::cleanupTestCase()
{
    m_servers.reset();
}

// Holds a write transaction open on a second connection during the backup. The copy must show the
// state before that transaction, and the transaction must still be able to commit afterwards.
void TestServerBackup::backupWhileAnotherConnectionWrites()
{
    QTemporaryDir dir;
    const QString server = NewServer(dir);
    // Taken before the writer starts. If the copy picked up uncommitted rows, its numbers of
    // articles, moves and log rows would be higher than these.
    const QString committed = Value(server, kRowCounts).toString();
    // An article with stock (and so its opening move) and a log row, not yet committed.
    SqliteHandle writer = SqliteOpen(server, SQLITE_OPEN_READWRITE, 0);
    // "immediate" takes SQLite's write lock at once and not at the first insert, so the lock is
    // certainly held when the backup runs.
    SqliteExecute(writer.get(), QStringLiteral("begin immediate"));
    SqliteExecute(writer.get(), QStringLiteral("insert into G_Goods (UserID, GoodsCode, GoodsName, Price, Stock) values (1001, 'BK-1', 'x', 1, 5)"));
    SqliteExecute(writer.get(), QStringLiteral("insert into G_SysLoginLog (UserID, Operator, LogDetail, LogTime) "
                                               "values (1001, 'admin', 'uncommitted', '2026-01-01 00:00:00')"));

    const QString copy = dir.filePath(QStringLiteral("copy.db"));
    const TAdminRun backup = Admin(server, {QStringLiteral("backup"), copy});
    QVERIFY2(backup.exitCode == 0, backup.err.constData());
    QVERIFY2(QString::fromUtf8(backup.out).contains(copy), backup.out.constData());
    QCOMPARE(Value(copy, QStringLiteral("pragma quick_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(Value(copy, kRowCounts).toString(), committed);
    QCOMPARE(Value(copy, kStockOffJournal).toLongLong(), 0);
    // The version is kept in the database header and not in a table, so the row counts above would
    // not notice its loss.
    QCOMPARE(Value(copy, QStringLiteral("pragma user_version")).toLongLong(), 2);

    // The writer was not disturbed: its transaction still commits.
    SqliteExecute(writer.get(), QStringLiteral("commit"));
    QCOMPARE(Value(server, QStringLiteral("select count(*) from G_SysLoginLog where LogDetail = 'uncommitted'")).toLongLong(), 1);
    // Checked while the writer is still open but after its commit, when neither a rollback journal
    // nor a partial copy may remain.
    QCOMPARE(FilesIn(dir.path()), (QStringList{QStringLiteral("copy.db"), QStringLiteral("server.db")}));
}

// Runs before refusedCommands has its temporary folder, so the rows carry placeholders that the
// test replaces with real paths.
void TestServerBackup::refusedCommands_data()
{
    QTest::addColumn<QString>("uri");       // "" for the test's embedded server
    QTest::addColumn<QStringList>("args");  // "<file>" stands for a file of the test that exists
    QTest::addColumn<QString>("message");
    // The test sets up no such database. The expected message speaks of the backup tools, so a
    // failed connection reported in its place would fail the row.
    const QString pg = QStringLiteral("postgresql://localhost/varnholt_nowhere");
    const QString pgTools = QStringLiteral("PostgreSQL 服务器的备份和恢复用服务器自己的工具（pgbackrest）");
    QTest::newRow("backup onto a file that exists") << QString() << QStringList{QStringLiteral("backup"), QStringLiteral("<file>")}
                                                    << QStringLiteral("已存在，未覆盖（要覆盖请加 --force）");
    // With --force the check for an existing file cannot be what refuses the command; the refusal
    // has to come from recognising the server's own file.
    QTest::newRow("backup onto the server itself")
        << QString() << QStringList{QStringLiteral("backup"), QStringLiteral("<server>"), QStringLiteral("--force")}
        << QStringLiteral("是服务器文件本身");
    QTest::newRow("backup of PostgreSQL") << pg << QStringList{QStringLiteral("backup"), QStringLiteral("<new>")} << pgTools;
    QTest::newRow("restore of PostgreSQL") << pg << QStringList{QStringLiteral("restore"), QStringLiteral("<file>")} << pgTools;
}

// Each row must end with exit code 1 and its message, and leave both files byte for byte as they
// were. The PostgreSQL rows have the embedded server beside them as well, so one set of checks
// fits all rows.
void TestServerBackup::refusedCommands()
{
    QFETCH(QString, uri);
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString server = NewServer(dir);
    const QString file = dir.filePath(QStringLiteral("existing.db"));
    QVERIFY(QFile::copy(m_template, file));
    // The replacement works inside each argument and leaves arguments without the placeholder
    // alone, so the three calls suit every row.
    args.replaceInStrings(QStringLiteral("<file>"), file);
    args.replaceInStrings(QStringLiteral("<server>"), server);
    args.replaceInStrings(QStringLiteral("<new>"), dir.filePath(QStringLiteral("new.db")));
    const QByteArray serverBefore = Digest(server), fileBefore = Digest(file);
    const TAdminRun run = Admin(uri.isEmpty() ? server : uri, args);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    QCOMPARE(Digest(server), serverBefore);
    QCOMPARE(Digest(file), fileBefore);
    // new.db is missing from the list on purpose: a refused backup must not create its target.
    QCOMPARE(FilesIn(dir.path()), (QStringList{QStringLiteral("existing.db"), QStringLiteral("server.db")}));
}

// The restore has to replace the contents under a connection that stays open: the same module sees
// the old rows afterwards and can write again.
void TestServerBackup::restoreBringsBackDeletedRows()
{
    QTemporaryDir dir;
    const QString server = NewServer(dir);
    const QString copy = dir.filePath(QStringLiteral("copy.db"));
    // A running program's connection, open before and after the restore.
    auto module = m_library.Create(QStringLiteral("sqlite:") + server);
    // Queries anew at each call, so it shows what the open connection sees at that moment.
    const auto shops = [&] { return Query(*module, QStringLiteral("select count(*) as n from G_CfgShopList"))->FieldAsInteger(QStringLiteral("n")); };
    const int before = shops();
    // With no shops at the start, the counts before and after the delete would both be 0 and the
    // test would prove nothing.
    QVERIFY(before > 0);
    TAdminRun run = Admin(server, {QStringLiteral("backup"), copy});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    module->ExecParamSQL(QStringLiteral("delete from G_CfgShopList"), {});
    // Written after the backup, so it must be gone after the restore: the copy replaces the
    // server's contents and is not merged into them.
    module->ExecParamSQL(QStringLiteral("insert into G_SysLoginLog (UserID, Operator, LogDetail, LogTime) values (1001, 'admin', 'after', '2026-01-01 00:00:00')"), {});
    QCOMPARE(shops(), 0);

    run = Admin(server, {QStringLiteral("restore"), copy});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(QString::fromUtf8(run.out).contains(QStringLiteral("数据表版本 2")), run.out.constData());
    QCOMPARE(shops(), before);
    QCOMPARE(Query(*module, QStringLiteral("select count(*) as n from G_SysLoginLog where LogDetail = 'after'"))->FieldAsInteger(QStringLiteral("n")), 0);
    QCOMPARE(Value(server, QStringLiteral("pragma quick_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(FilesIn(dir.path()), (QStringList{QStringLiteral("copy.db"), QStringLiteral("server.db")}));   // nothing left beside it
    module->ExecParamSQL(QStringLiteral("delete from G_CfgShopList where ShopID = 1"), {});   // and it goes on writing
    // Counts on the demo data having exactly one shop with ShopID 1.
    QCOMPARE(shops(), before - 1);
}

// The messages are fragments. The one for "foreign" stops after the first missing table because
// more names follow; the one for "no journal" closes the bracket after G_StockMove, so that table
// must be the only one reported.
void TestServerBackup::restoreRefuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("text file") << "text" << "不是 SQLite 数据库文件，未恢复";
    QTest::newRow("SQLite file without our tables") << "foreign" << "不是本程序的服务器数据库（缺少数据表 G_Account、";
    QTest::newRow("newer schema") << "newer" << "的数据表版本是 3，比本程序的版本 2 新，未恢复";
    QTest::newRow("version 2 without the journal") << "no journal" << "不是本程序的服务器数据库（缺少数据表 G_StockMove），未恢复";
    QTest::newRow("missing file") << "missing" << "备份文件不存在";
}

// Builds the backup file that kind asks for, or none for "missing", and checks that the refused
// restore changes neither the server nor the folder.
void TestServerBackup::restoreRefuses()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString server = NewServer(dir);
    const QString backup = dir.filePath(QStringLiteral("backup.db"));
    if (kind == QLatin1String("text")) {
        QFile text(backup);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("UserID,ShopName\n1001,演示旗舰店\n");
    } else if (kind == QLatin1String("foreign")) {
        SqliteHandle db = SqliteOpen(backup, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 0);
        SqliteExecute(db.get(), QStringLiteral("create table Customers (Id integer primary key, Name text)"));
    } else if (kind != QLatin1String("missing")) {
        // "newer" and "no journal" start from a valid server and differ from it in one point, so
        // the refusal can be put down to that point. The handle closes at the end of this block,
        // before the restore reads the file.
        QVERIFY(QFile::copy(m_template, backup));
        SqliteHandle db = SqliteOpen(backup, SQLITE_OPEN_READWRITE, 0);
        if (kind == QLatin1String("newer"))
            SqliteExecute(db.get(), QStringLiteral("pragma user_version = 3"));
        else
            SqliteExecute(db.get(), QStringLiteral("drop table G_StockMove"));
    }
    // Recorded and not written out as a fixed list, because backup.db is absent for "missing".
    const QStringList filesBefore = FilesIn(dir.path());
    const QByteArray before = Digest(server);
    const TAdminRun run = Admin(server, {QStringLiteral("restore"), backup});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    QCOMPARE(Digest(server), before);
    QCOMPARE(FilesIn(dir.path()), filesBefore);
}

// Another connection holds the write lock for longer than the restore may wait. The restore must
// give up with a message and leave the open transaction able to commit.
void TestServerBackup::restoreWaitsForAnOpenWrite()
{
    QTemporaryDir dir;
    const QString server = NewServer(dir);
    const QString copy = dir.filePath(QStringLiteral("copy.db"));
    TAdminRun run = Admin(server, {QStringLiteral("backup"), copy});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    SqliteHandle writer = SqliteOpen(server, SQLITE_OPEN_READWRITE, 0);
    SqliteExecute(writer.get(), QStringLiteral("begin immediate"));
    SqliteExecute(writer.get(), QStringLiteral("delete from G_CfgShopList"));

    // A null result means the variable was not set, an empty one that it was set to nothing; the
    // isNull test below keeps the two apart when putting it back.
    const QByteArray savedTimeout = qgetenv("VARNHOLT_REQUEST_TIMEOUT");
    qputenv("VARNHOLT_REQUEST_TIMEOUT", "1");
    run = Admin(server, {QStringLiteral("restore"), copy});
    // Put back before the checks, since a failing QCOMPARE leaves the function at once and the 1
    // second limit would then apply to the later tests.
    if (savedTimeout.isNull())
        qunsetenv("VARNHOLT_REQUEST_TIMEOUT");
    else
        qputenv("VARNHOLT_REQUEST_TIMEOUT", savedTimeout);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(QString::fromUtf8(run.err).contains(QStringLiteral("正被另一个连接写入（事务未结束），1 秒内没有等到，未恢复")), run.err.constData());
    // The writer's change is what the server keeps.
    SqliteExecute(writer.get(), QStringLiteral("commit"));
    // 0 is the writer's delete, now committed. Any shop found here would mean that the restore had
    // written something in spite of its error.
    QCOMPARE(Value(server, QStringLiteral("select count(*) from G_CfgShopList")).toLongLong(), 0);
    QCOMPARE(FilesIn(dir.path()), (QStringList{QStringLiteral("copy.db"), QStringLiteral("server.db")}));
}

// When the server file is no longer a database, restore still works, and it keeps the unreadable
// file under a new name which it reports.
void TestServerBackup::restoreReplacesUnreadableServerFile()
{
    QTemporaryDir dir;
    const QString server = NewServer(dir);
    const QString copy = dir.filePath(QStringLiteral("copy.db"));
    TAdminRun run = Admin(server, {QStringLiteral("backup"), copy});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QByteArray garbage(8192, 'x');
    QFile broken(server);
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write(garbage);
    // Closing flushes the buffered bytes, so the command finds the full 8192 on disk.
    broken.close();

    run = Admin(server, {QStringLiteral("restore"), copy});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(Value(server, QStringLiteral("select count(*) from G_CfgShopList")).toLongLong(),
             Value(copy, QStringLiteral("select count(*) from G_CfgShopList")).toLongLong());
    // The part of the name after "damaged-" is not fixed here, so the file is found by pattern and
    // must be the only one.
    const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("server.db.damaged-*")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QVERIFY2(QString::fromUtf8(run.out).contains(kept.first()), run.out.constData());
    QFile keptFile(dir.filePath(kept.first()));
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    QCOMPARE(keptFile.readAll(), garbage);
}

// Walks through ten days with given dates and so does not depend on the clock. KeepDailyCopy
// returns true when it made a copy and false when there was nothing to do.
void TestServerBackup::dailyCopyKeepsSeven()
{
    QTemporaryDir dir;
    const QString server = NewServer(dir);
    const QDate first(2026, 3, 1);
    QVERIFY(!KeepDailyCopy(dir.filePath(QStringLiteral("none.db")), first, 1000));   // nothing to copy yet
    QVERIFY(!QFileInfo::exists(DailyCopyFolder(server)));

    // What a copy cut off on its first day left behind.
    QVERIFY(QDir().mkpath(DailyCopyFolder(server)));
    // Bears the first day's name plus a suffix, as an unfinished copy does. It must be gone after
    // the ten days, while notes.db, which does not follow the naming, must stay.
    const QString leftOver = DailyCopyPath(server, first) + QStringLiteral(".part-1-abc");
    QFile(leftOver).open(QIODevice::WriteOnly);
    const QString foreign = DailyCopyFolder(server) + QStringLiteral("/notes.db");
    QFile(foreign).open(QIODevice::WriteOnly);

    for (int day = 0; day < 10; ++day)
        QVERIFY(KeepDailyCopy(server, first.addDays(day), 1000));
    QStringList expected;
    // Ten copies from 1 to 10 March with seven kept leave days 3 to 9 counted from the first,
    // which is 4 to 10 March. The list runs from oldest to newest, the order DailyCopies must
    // return.
    for (int day = 3; day < 10; ++day)
        expected << DailyCopyPath(server, first.addDays(day));
    QCOMPARE(DailyCopies(server), expected);
    QCOMPARE(QFileInfo(expected.last()).fileName(), QStringLiteral("server-2026-03-10.db"));
    QVERIFY(!QFileInfo::exists(leftOver));
    QVERIFY(QFileInfo::exists(foreign));   // not one of ours

    // A later start on the same day leaves the day's copy as it was.
    SqliteHandle db = SqliteOpen(server, SQLITE_OPEN_READWRITE, 0);
    SqliteExecute(db.get(), QStringLiteral("delete from G_CfgShopList"));
    const QByteArray lastCopy = Digest(expected.last());
    QVERIFY(!KeepDailyCopy(server, first.addDays(9), 1000));
    QCOMPARE(Digest(expected.last()), lastCopy);
    // The server has no shops any more, so shops in the copy prove that it was not made again from
    // the changed file.
    QVERIFY(Value(expected.last(), QStringLiteral("select count(*) from G_CfgShopList")).toLongLong() > 0);
}

// A copy that fails must leave neither a partial file nor harm the copy of the day before. Called
// directly the failure is an exception; started in the background it becomes a log entry.
void TestServerBackup::dailyCopyFailureLeavesNoFile()
{
    QTemporaryDir dir;
    const QString server = NewServer(dir);
    const QDate day(2026, 3, 1);
    QVERIFY(KeepDailyCopy(server, day, 1000));
    QFile broken(server);
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write(QByteArray(4096, 'x'));
    broken.close();

    const QString error = ErrorOf([&] { KeepDailyCopy(server, day.addDays(1), 1000); });
    QVERIFY2(error.contains(QStringLiteral("file is not a database")), qPrintable(error));
    QCOMPARE(FilesIn(DailyCopyFolder(server)), QStringList{QStringLiteral("server-2026-03-01.db")});

    // As the program starts it: on another thread, the failure in the day's log.
    const QString logFolder = dir.filePath(QStringLiteral("Log"));
    StartDailyCopy(server, logFolder, 1000);
    // The copy runs on the global thread pool, so the folder and the log are looked at only after
    // the pool has finished.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    QCOMPARE(FilesIn(DailyCopyFolder(server)), QStringList{QStringLiteral("server-2026-03-01.db")});
    QFile log(logFolder + u'/' + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    QVERIFY2(logged.contains(QStringLiteral("的每日副本没有做成")) && logged.contains(server), qPrintable(logged));
}

void TestServerBackup::programModuleMakesDailyCopy()
{
    // The process's own module (the program's) copies an embedded server when it first opens it.
    QTemporaryDir dir;
    const QString server = NewServer(dir);
    qputenv("VARNHOLT_SERVER_URI", (QStringLiteral("sqlite:") + server).toUtf8());
    // Unsets the variable on every way out, including a failed check, so that the later tests do
    // not inherit this server.
    const auto unset = qScopeGuard([] { qunsetenv("VARNHOLT_SERVER_URI"); });
    IDataModuleIntf *module = m_library.QueryInterFace()();
    QVERIFY(module);
    // The setting is read by the first request.
    QVERIFY(Query(*module, QStringLiteral("select count(*) as n from G_CfgShopList"))->FieldAsInteger(QStringLiteral("n")) > 0);
    // The first request only sets the copy going; without this wait the folder could be read
    // before the copy is there.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    QCOMPARE(DailyCopies(server), QStringList{DailyCopyPath(server, QDate::currentDate())});
    QCOMPARE(Value(DailyCopies(server).first(), QStringLiteral("pragma quick_check")).toString(), QStringLiteral("ok"));
}

// Covers both directions: a server with version 0 is brought to 2, and one with version 3 is
// refused and keeps its number.
void TestServerBackup::upgradeRecordsSchemaVersion()
{
    QTemporaryDir dir;
    const QString server = NewServer(dir);
    {
        // The inner block closes the handle before the command opens the same file.
        SqliteHandle db = SqliteOpen(server, SQLITE_OPEN_READWRITE, 0);
        SqliteExecute(db.get(), QStringLiteral("pragma user_version = 0"));   // as a server made before the number
    }
    TAdminRun run = Admin(server, {QStringLiteral("upgrade-schema")});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(Value(server, QStringLiteral("pragma user_version")).toLongLong(), 2);
    {
        SqliteHandle db = SqliteOpen(server, SQLITE_OPEN_READWRITE, 0);
        SqliteExecute(db.get(), QStringLiteral("pragma user_version = 3"));
    }
    run = Admin(server, {QStringLiteral("upgrade-schema")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(QString::fromUtf8(run.err).contains(QStringLiteral("服务器的数据表版本是 3，比本程序的版本 2 新")), run.err.constData());
    QCOMPARE(Value(server, QStringLiteral("pragma user_version")).toLongLong(), 3);
}

void TestServerBackup::status_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("older");   // embedded: a server from before the journal and the version number
    QTest::newRow("sqlite") << kSqlite << false;
    QTest::newRow("sqlite, older server") << kSqlite << true;
    QTest::newRow("postgresql") << kPostgreSql << false;
}

// Collects the pieces of text that the report must contain for the chosen back end, then runs the
// command once and looks for each. The pieces are searched for separately, so their order in the
// report is not checked.
void TestServerBackup::status()
{
    QFETCH(QString, backend);
    QFETCH(bool, older);
    QStringList expected;
    QTemporaryDir dir;
    QString uri;
    PGconn *operatorSession = nullptr;
    QByteArray role;
    // Roles belong to the whole cluster: the operator's goes with the test.
    const auto closeSession = qScopeGuard([&] {
        // The guard captures by reference and sees the values at the end of the test. PQfinish
        // accepts a null session, and role stays empty until the operator exists, so the embedded
        // cases connect to nothing here.
        PQfinish(operatorSession);
        if (!role.isEmpty()) {
            PGconn *own = PQconnectdb(uri.toUtf8().constData());
            PQclear(PQexec(own, ("drop role if exists " + role).constData()));
            PQfinish(own);
        }
    });
    if (backend == kSqlite) {
        uri = NewServer(dir);
        if (older) {
            SqliteHandle db = SqliteOpen(uri, SQLITE_OPEN_READWRITE, 0);
            // With these tables gone and the number set to 0, the version has to be worked out
            // from the tables that remain, which gives 1.
            for (const char *table : {"G_StockMove", "G_TradeItem", "G_TradeLog"})
                SqliteExecute(db.get(), QStringLiteral("drop table %1").arg(QLatin1String(table)));
            SqliteExecute(db.get(), QStringLiteral("pragma user_version = 0"));
            expected << QStringLiteral("最新的每日副本：没有（程序每天第一次打开服务器时写入 %1）").arg(DailyCopyFolder(uri))
                     << QStringLiteral("数据表版本：1（文件中没有记录，按数据表判断）（旧版本：请运行 upgrade-schema）");
        } else {
            // Made just now, so the report must give its age as less than an hour. The age is a
            // separate piece because the text between the path and it varies.
            QVERIFY(KeepDailyCopy(uri, QDate::currentDate(), 1000));
            expected << QStringLiteral("最新的每日副本：%1（").arg(DailyCopyPath(uri, QDate::currentDate()))
                     << QStringLiteral("不到 1 小时前）") << QStringLiteral("数据表版本：2\n");
        }
        // Read after the older server's changes are done and its handle is closed, so the size is
        // the one the command will find.
        expected << QStringLiteral("服务器：本地演示服务器\n") << QStringLiteral("文件：%1\n").arg(uri)
                 << QStringLiteral("大小：%1 字节（").arg(QFileInfo(uri).size());
    } else {
        uri = m_servers->Uri(kPostgreSql);
        if (uri.isEmpty())
            QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");
        // An operator of the demo account, connected while the status is taken.
        const TAdminRun add = Admin(uri, {QStringLiteral("add-operator"), QStringLiteral("1001"), QStringLiteral("lager"),
                                          QStringLiteral("--group"), QStringLiteral("2")}, "Lager-Pass-1\n");
        QVERIFY2(add.exitCode == 0, add.err.constData());
        // The operator's login role is looked up and not assumed to be "lager". Once it is set
        // here, closeSession drops it.
        role = OperatorRoleOf(uri, QStringLiteral("demo"), QStringLiteral("lager")).toUtf8();
        const QByteArray dbname = uri.toUtf8();
        const char *keywords[] = {"dbname", "user", "password", nullptr};
        const char *values[] = {dbname.constData(), role.constData(), "Lager-Pass-1", nullptr};
        // The 1 makes libpq expand the URI given as dbname. user and password come later in the
        // arrays and so override those in the URI, which makes this the operator's session on the
        // same database.
        operatorSession = PQconnectdbParams(keywords, values, 1);
        QVERIFY2(PQstatus(operatorSession) == CONNECTION_OK, PQerrorMessage(operatorSession));
        PGconn *own = PQconnectdb(dbname.constData());
        PGresult *user = PQexec(own, "select current_user");
        const QString administrator = QString::fromUtf8(PQgetvalue(user, 0, 0));
        PQclear(user);
        // Closed before the status is taken, because the expected text counts a single connection
        // for this role.
        PQfinish(own);
        QVERIFY(!administrator.isEmpty());
        expected << QStringLiteral("（PostgreSQL ") << QStringLiteral("\n连接到：") << QStringLiteral("\n角色：主服务器（可写）\n")
                 << QStringLiteral("\n备用服务器：") << QStringLiteral("\n各账户操作员的连接：\n  账户 1001（demo）：1 个（lager 1）\n")
                 << QStringLiteral("\n其他角色的连接：") << administrator + QStringLiteral(" 1");
    }
    const TAdminRun run = Admin(uri, {QStringLiteral("status")});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QString out = QString::fromUtf8(run.out);
    for (const QString &part : std::as_const(expected))
        QVERIFY2(out.contains(part), qPrintable(QStringLiteral("no \"%1\" in:\n%2").arg(part, out)));
    // FilesIn skips subfolders, so the folder of daily copies made above does not appear in this
    // list.
    if (backend == kSqlite)   // read-only: nothing written beside the file
        QCOMPARE(FilesIn(dir.path()), QStringList{QStringLiteral("server.db")});
}

// Uses a QCoreApplication, so no display is needed. The include below brings in the moc code,
// which a Q_OBJECT class defined in a .cpp file needs there.
QTEST_GUILESS_MAIN(TestServerBackup)
#include "tst_ServerBackup.moc"
