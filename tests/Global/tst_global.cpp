// The global environment: paths, databases, the service getters' load-once rules, the
// configuration store and the local upgrade scripts.
#include "Global.h"
#include "TestProgramFolder.h"

#include <QtTest>
#include <dlfcn.h>
#include <functional>
#include <sqlite3.h>
#include <memory>

namespace {
// A TGlobalMan over a test folder.
struct Environment
{
    // Constructing it opens the databases below the folder. The tests declare the folder first, so
    // it is destroyed after the environment that has files open in it.
    explicit Environment(const TestProgramFolder &folder) : man(std::make_unique<TGlobalMan>(folder.Path())) {}
    TLocalConnection *ConfigDB() const { return man->GetGlobalConst()->ConfigDB; }
    // Held by pointer so that a test can end the environment early with reset().
    std::unique_ptr<TGlobalMan> man;
};

// The environment does not make this table itself, and some tests leave it out on purpose to see
// the errors. CfgKey has no unique constraint, which lets a test insert the same key twice.
void CreateLocalCfg(TLocalConnection *db)
{
    db->ExecSQL(QStringLiteral("create table LocalCfg (CfgKey text, CfgValue text)"));
}

// Gives an empty string both when no version is recorded and when LocalCfg does not exist, because
// GetLocalCfg() does not tell the two apart.
QString Version(const Environment &env) { return env.man->Config().GetLocalCfg(QStringLiteral("ConfigSQLVersion")); }
} // namespace

// Each test makes its own program folder, and those that need one build an environment over it.
// The tests of the service getters install test libraries that record the calls made to them. The
// record is compared as a whole list, so a missing call, an extra one or a changed order fails.
class TestGlobal : public QObject
{
    Q_OBJECT
private slots:
    // A test that fails returns before its own qunsetenv, so the switches are cleared here lest
    // they reach the next test.
    void init() { qunsetenv("VARNHOLT_TEST_NULL_CACHEMAN"); qunsetenv("VARNHOLT_TEST_NULL_DATAMODULE"); }
    void pathsAndDatabases();
    void databaseThatIsNoDatabase();
    void dataModuleLoadedOnce();
    void dataModuleAskedAgainWhileNull();
    void cacheManInitialisedOnce();
    void cacheManNullInterfaceNotAskedAgain();
    void mainImageListWithoutMainWindow();
    void environmentGoneMeansNoDataModule();
    void configStore();
    void configStoreDuplicatesAndErrors();
    void configStoreWriteFails();
    void sysCfgWithoutCache();
    void scriptListing();
    void scriptReading_data();
    void scriptReading();
    void scriptRefused_data();
    void scriptRefused();
    void applyScripts_data();
    void applyScripts();
    void applyScriptsFailingLineAndRetry();
    void recordingFailureEscapes();
    void migration();
};

void TestGlobal::pathsAndDatabases()
{
    TestProgramFolder folder;
    {
        // The inner block ends the environment before the files are looked for.
        Environment env(folder);
        QCOMPARE(env.man->GetDllPath(), folder.Path() + QStringLiteral("/DLL/"));
        QCOMPARE(env.man->GetGlobalConst()->AppPath, folder.Path() + u'/');
        const TGlobalConst *c = env.man->GetGlobalConst();
        QVERIFY(c->ConfigDB->Connected() && c->LocalDB->Connected() && c->InitDB->Connected());
        QCOMPARE(c->UserID, 0);
        QVERIFY(c->UserName.isEmpty() && c->ShareList.isEmpty() && c->UserRights.isEmpty());
        QVERIFY(!c->ResetOnShow && !c->UseSubAccountSessionKey && c->Reserved == 0);
        QVERIFY(env.man->GetModuleMan());
        // Two calls must give the same object, not a new one each time.
        QCOMPARE(env.man->GetModuleMan(), env.man->GetModuleMan());
    }
    for (const char *name : {"config.db", "Local.db", "Init.db"})
        QVERIFY2(QFile::exists(folder.FilePath(QString::fromLatin1(name))), name);
}

void TestGlobal::databaseThatIsNoDatabase()
{
    // A bad Local.db stops the constructor there: Init.db is never opened.
    TestProgramFolder folder;
    // The bytes lack the header SQLite expects. An empty file would not do here, because SQLite
    // takes it for a new, empty database.
    QVERIFY(folder.WriteFile(QStringLiteral("Local.db"), QByteArray(2048, 'z')));
    try {
        TGlobalMan man(folder.Path());
        // Without this line a constructor that throws nothing would let the test pass.
        QFAIL("construction succeeded");
    } catch (const ShellException &e) {
        QCOMPARE(e.Message(), QStringLiteral("无法打开数据库文件 %1：file is not a database")
                                  .arg(folder.FilePath(QStringLiteral("Local.db"))));
    }
    // Together with the next check this pins the order: config.db is opened before Local.db, and
    // Init.db after it.
    QVERIFY(QFile::exists(folder.FilePath(QStringLiteral("config.db"))));
    QVERIFY(!QFile::exists(folder.FilePath(QStringLiteral("Init.db"))));
}

void TestGlobal::dataModuleLoadedOnce()
{
    TestProgramFolder folder;
    folder.RecordCallsHere();
    Environment env(folder);
    QVERIFY(!env.man->GetDataModule());
    // Putting the library in place later changes nothing: the load is tried once only.
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("DataModule.dll")), QStringLiteral("DLL/DataModule.dll")));
    QVERIFY(!env.man->GetDataModule());
    // An empty record shows that the library installed late was not called at all.
    QVERIFY(folder.RecordedCalls().isEmpty());
}

void TestGlobal::dataModuleAskedAgainWhileNull()
{
    TestProgramFolder folder;
    folder.RecordCallsHere();
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("DataModule.dll")), QStringLiteral("DLL/DataModule.dll")));
    Environment env(folder);
    // The library is in place and loads; the switch makes it hand out a null interface. This is a
    // different case from a failed load, which is not tried again.
    qputenv("VARNHOLT_TEST_NULL_DATAMODULE", "1");
    QVERIFY(!env.man->GetDataModule());
    QVERIFY(!env.man->GetDataModule());
    qunsetenv("VARNHOLT_TEST_NULL_DATAMODULE");
    IDataModuleIntf *data = env.man->GetDataModule();
    QVERIFY(data);
    QCOMPARE(env.man->GetDataModule(), data);
    // Two calls got null and one got the interface, which makes three. The fourth call, in the
    // comparison above, was answered from the stored pointer and leaves no entry.
    QCOMPARE(folder.RecordedCalls(), QStringList(3, QStringLiteral("DataModule|QueryInterFace")));
}

void TestGlobal::cacheManInitialisedOnce()
{
    TestProgramFolder folder;
    folder.RecordCallsHere();
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("CacheMan.dll")), QStringLiteral("DLL/CacheMan.dll")));
    Environment env(folder);
    QVERIFY(env.man->GetCacheMan());
    // The second call has to be served from what the first one obtained, so the record below holds
    // one Init and one QueryInterFace, in that order.
    QVERIFY(env.man->GetCacheMan());
    // No data module here: InitCacheMan gets null for it, and the record.
    QCOMPARE(folder.RecordedCalls(), (QStringList{QStringLiteral("CacheMan|Init|app=null|data=null|const=set"),
                                                  QStringLiteral("CacheMan|QueryInterFace")}));
}

void TestGlobal::cacheManNullInterfaceNotAskedAgain()
{
    TestProgramFolder folder;
    folder.RecordCallsHere();
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("CacheMan.dll")), QStringLiteral("DLL/CacheMan.dll")));
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("DataModule.dll")), QStringLiteral("DLL/DataModule.dll")));
    Environment env(folder);
    qputenv("VARNHOLT_TEST_NULL_CACHEMAN", "1");
    QVERIFY(!env.man->GetCacheMan());
    qunsetenv("VARNHOLT_TEST_NULL_CACHEMAN");
    // The switch is off now, yet the answer stays null. Unlike the data module, the cache manager
    // is asked only once, whatever it answered.
    QVERIFY(!env.man->GetCacheMan());
    // The data module comes first because its interface is an argument of the cache manager's
    // Init; data=set shows that it arrived.
    QCOMPARE(folder.RecordedCalls(), (QStringList{QStringLiteral("DataModule|QueryInterFace"),
                                                  QStringLiteral("CacheMan|Init|app=null|data=set|const=set"),
                                                  QStringLiteral("CacheMan|QueryInterFace")}));
}

void TestGlobal::mainImageListWithoutMainWindow()
{
    TestProgramFolder folder;
    Environment env(folder);
    // No window is created in this test, so the getter has to answer null instead of failing.
    QVERIFY(!env.man->GetMainImageList());
}

void TestGlobal::environmentGoneMeansNoDataModule()
{
    TestProgramFolder folder;
    Environment env(folder);
    // Compares addresses: both calls must give the one shared record, not a copy, or a change made
    // through one would not be seen through the other.
    QCOMPARE(&env.man->Session(), env.man->GetGlobalConst());
    try {
        // Where GetDataModule() returns null, this call throws, so its callers need no null check.
        env.man->RequireDataModule();
        QFAIL("no error");
    } catch (const ShellException &e) {
        QCOMPARE(e.Message(), ShellMessages::NoDataModule);
    }
    // The module contract's pointer goes with the environment it names.
    GlobalMan = env.man.get();
    // Destroying the environment must clear the global pointer that names it; otherwise later
    // users would follow it to freed memory.
    env.man.reset();
    QVERIFY(!GlobalMan);
}

void TestGlobal::configStore()
{
    TestProgramFolder folder;
    Environment env(folder);
    CreateLocalCfg(env.ConfigDB());
    // A missing key reads as an empty string, not as an error.
    QCOMPARE(env.man->Config().GetLocalCfg(QStringLiteral("missing")), QString());
    // The result of SetLocalCfg() is an error message, so an empty string means success.
    QCOMPARE(env.man->Config().SetLocalCfg(QStringLiteral("ConfigSQLVersion"), QStringLiteral("12")), QString());
    QCOMPARE(env.man->Config().SetLocalCfg(QStringLiteral("ConfigSQLVersion"), QStringLiteral("13")), QString());
    QCOMPARE(env.man->Config().GetLocalCfg(QStringLiteral("ConfigSQLVersion")), QStringLiteral("13"));
    // The second write to the same key has to change the row, not add another.
    QCOMPARE(env.ConfigDB()->OpenQuery(QStringLiteral("select * from LocalCfg"))->RecordCount(), 1);
    // Quotes are doubled in the statement text, so they come back as they went in.
    QCOMPARE(env.man->Config().SetLocalCfg(QStringLiteral("O'Brien"), QStringLiteral("it's 中文")), QString());
    QCOMPARE(env.man->Config().GetLocalCfg(QStringLiteral("O'Brien")), QStringLiteral("it's 中文"));
    QCOMPARE(QuotedStr(QStringLiteral("a'b")), QStringLiteral("'a''b'"));
}

void TestGlobal::configStoreDuplicatesAndErrors()
{
    TestProgramFolder folder;
    Environment env(folder);
    // Without the table: reading gives "", writing lets the look-up error through.
    QCOMPARE(env.man->Config().GetLocalCfg(QStringLiteral("k")), QString());
    // SetLocalCfg() first looks the key up, and that query fails without the table. The exception
    // is let through here, while an error in the write itself comes back as text.
    QVERIFY_THROWS_EXCEPTION(ShellException, env.man->Config().SetLocalCfg(QStringLiteral("k"), QStringLiteral("v")));
    CreateLocalCfg(env.ConfigDB());
    env.ConfigDB()->ExecSQL(QStringLiteral("insert into LocalCfg values ('k', 'first'), ('k', 'second')"));
    // With a duplicated key the reader takes the first row, but the write that follows changes
    // both, so afterwards it no longer matters which one is read.
    QCOMPARE(env.man->Config().GetLocalCfg(QStringLiteral("k")), QStringLiteral("first"));
    QCOMPARE(env.man->Config().SetLocalCfg(QStringLiteral("k"), QStringLiteral("both")), QString());
    auto rows = env.ConfigDB()->OpenQuery(QStringLiteral("select CfgValue from LocalCfg where CfgValue = 'both'"));
    QCOMPARE(rows->RecordCount(), 2);
}

void TestGlobal::configStoreWriteFails()
{
    // Another process holds the write lock: the look-up still reads, the write fails at once and
    // its message comes back as the result instead of an error.
    TestProgramFolder folder;
    Environment env(folder);
    CreateLocalCfg(env.ConfigDB());
    env.man->Config().SetLocalCfg(QStringLiteral("k"), QStringLiteral("old"));
    // SQLite locks are held per connection, so a second connection in this process blocks the
    // first as another process would.
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(folder.FilePath(QStringLiteral("config.db"))).constData(), &other), SQLITE_OK);
    // An immediate transaction takes the write lock at once, before anything is written, and still
    // lets others read. That is why the look-up inside SetLocalCfg() works and only its write
    // fails.
    QCOMPARE(sqlite3_exec(other, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(env.man->Config().SetLocalCfg(QStringLiteral("k"), QStringLiteral("new")), QStringLiteral("数据库错误：database is locked"));
    QCOMPARE(env.man->Config().GetLocalCfg(QStringLiteral("k")), QStringLiteral("old"));
    // Gives the lock back before the connection is closed and the environment ends.
    sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

void TestGlobal::sysCfgWithoutCache()
{
    TestProgramFolder folder;
    Environment env(folder);
    // No cache library is installed in this folder, so a system setting reads as empty instead of
    // raising an error.
    QCOMPARE(env.man->Config().GetSysCfg(QStringLiteral("sysTitle")), QString());
}

void TestGlobal::scriptListing()
{
    TestProgramFolder folder;
    // Only names with a leading number and a lower-case .sql ending are expected back: readme.sql
    // and patch.sql lack the number, while 12.SQL and 3.sql.txt end differently. The hidden file
    // is left out too.
    for (const char *name : {"10.sql", "9.sql", "12.SQL", "readme.sql", "007.sql", "patch.sql", "2.b.sql", "2.a.sql",
                             "3.sql.txt", ".hidden.sql"})
        QVERIFY(folder.WriteFile(QStringLiteral("sql/") + QString::fromLatin1(name), "select 1"));
    QDir(folder.Path()).mkpath(QStringLiteral("sql/5.sql"));   // a folder that matches the pattern
    // Sorted by number, so 007 counts as 7 and stands between 5 and 9, and 10 follows 9. Names
    // with the same number, 2.a and 2.b, go by their text. The folder 5.sql is listed because only
    // the name is looked at.
    QCOMPARE(ListSqlScripts(folder.FilePath(QStringLiteral("sql"))),
             (QStringList{"2.a.sql", "2.b.sql", "5.sql", "007.sql", "9.sql", "10.sql"}));
    // A missing script folder means there is nothing to run and is no error.
    QVERIFY(ListSqlScripts(folder.FilePath(QStringLiteral("nothing"))).isEmpty());
}

void TestGlobal::scriptReading_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    // The accepted rows all write these two statements in another encoding or with other line
    // ends, so they share one expected list. The Chinese character makes a wrong decoding visible.
    const QStringList two{"insert into t values ('中')", "insert into t values (2)"};
    QTest::newRow("LF") << QByteArray("insert into t values ('中')\ninsert into t values (2)\n") << two;
    QTest::newRow("CRLF") << QByteArray("insert into t values ('中')\r\ninsert into t values (2)\r\n") << two;
    QTest::newRow("CR") << QByteArray("insert into t values ('中')\rinsert into t values (2)") << two;
    // Lines holding only spaces or a tab count as blank too.
    QTest::newRow("blank lines passed over") << QByteArray("\n  \ninsert into t values ('中')\n\n\t\ninsert into t values (2)\n\n")
                                             << two;
    QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBFinsert into t values ('中')\ninsert into t values (2)") << two;
    QStringEncoder le(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    QTest::newRow("UTF-16 LE BOM") << QByteArray(le.encode(two.join(u'\n'))) << two;
    QStringEncoder be(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
    // Uses CRLF as well, which shows that line ends are recognised after decoding and not in the
    // raw bytes.
    QTest::newRow("UTF-16 BE BOM") << QByteArray(be.encode(two.join(QStringLiteral("\r\n")))) << two;
}

void TestGlobal::scriptReading()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    TestProgramFolder folder;
    QVERIFY(folder.WriteFile(QStringLiteral("s.sql"), bytes));
    QCOMPARE(ReadScriptLines(folder.FilePath(QStringLiteral("s.sql"))), lines);
}

void TestGlobal::scriptRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    const QString notUtf8 = QStringLiteral("脚本不是有效的 UTF-8 文本");
    // A sequence cut off at the end is as invalid as one at the start, not a shorter script.
    QTest::newRow("UTF-8 cut off at the end") << QByteArray("select 1\n\xE4\xB8") << notUtf8;
    QTest::newRow("UTF-8 cut off at the start") << QByteArray("\xE4\xB8\nselect 1") << notUtf8;
    QTest::newRow("UTF-8 with a BOM cut off at the end") << QByteArray("\xEF\xBB\xBFselect 1\n\xE4") << notUtf8;
    QStringEncoder le(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray utf16 = le.encode(QStringLiteral("select 1\n"));
    // One byte more makes the length odd, and the last byte is then only half a UTF-16 unit.
    QTest::newRow("UTF-16 with an odd last byte") << utf16 + "s" << QStringLiteral("脚本不是有效的 UTF-16LE 文本");
    // The bytes 3D D8 form the unit D83D, the first half of a pair whose second half never comes.
    // The length is even, so a check of the length alone would not notice it.
    QTest::newRow("UTF-16 ending in half a surrogate pair")
        << utf16 + QByteArray("\x3D\xD8", 2) << QStringLiteral("脚本不是有效的 UTF-16LE 文本");
    // Only UTF-8 and UTF-16 are read; a UTF-32 mark is no UTF-16 mark followed by NUL either.
    QStringEncoder utf32le(QStringConverter::Utf32LE, QStringConverter::Flag::WriteBom);
    // The mark of UTF-32 LE is FF FE 00 00 and begins with the UTF-16 LE mark FF FE, so the longer
    // one has to be looked for first.
    QTest::newRow("UTF-32 LE BOM") << QByteArray(utf32le.encode(QStringLiteral("select 1\n")))
                                   << QStringLiteral("脚本的编码 UTF-32LE 不受支持，只读 UTF-8 或 UTF-16");
    QStringEncoder utf32be(QStringConverter::Utf32BE, QStringConverter::Flag::WriteBom);
    QTest::newRow("UTF-32 BE BOM") << QByteArray(utf32be.encode(QStringLiteral("select 1\n")))
                                   << QStringLiteral("脚本的编码 UTF-32BE 不受支持，只读 UTF-8 或 UTF-16");
}

void TestGlobal::scriptRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    TestProgramFolder folder;
    QVERIFY(folder.WriteFile(QStringLiteral("s.sql"), bytes));
    try {
        // The lines are kept only so that a wrongly accepted script can be shown in the failure
        // message.
        const QStringList lines = ReadScriptLines(folder.FilePath(QStringLiteral("s.sql")));
        QFAIL(qPrintable(QStringLiteral("read as: ") + lines.join(u'|')));
    } catch (const ShellException &e) {
        QCOMPARE(e.Message(), message);
    }
}

void TestGlobal::applyScripts_data()
{
    QTest::addColumn<QString>("version");              // "" = no row
    QTest::addColumn<QStringList>("scripts");          // name=content (lines separated by '|')
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QStringList>("applied");          // values of t in order
    // A missing version counts as 0 and only greater numbers run: 0 is not above 0, 1 is.
    QTest::newRow("no version runs from 1, not 0")
        << "" << QStringList{"0.sql=insert into t values ('zero')", "1.sql=insert into t values ('one')"} << "1"
        << QStringList{"one"};
    QTest::newRow("text version counts as 0")
        << "abc" << QStringList{"1.sql=insert into t values ('one')"} << "1" << QStringList{"one"};
    // The number is compared as 7, but the text from the file name is what gets stored.
    QTest::newRow("leading zeros recorded as written")
        << "" << QStringList{"007.sql=insert into t values ('seven')"} << "007" << QStringList{"seven"};
    // In text order 10.sql would come first; the applied values show that 9 ran before it.
    QTest::newRow("9 before 10") << "8"
        << QStringList{"10.sql=insert into t values ('ten')", "9.sql=insert into t values ('nine')"} << "10"
        << QStringList{"nine", "ten"};
    // A failed script stops the run: recording 6 would pass over 5 for good.
    QTest::newRow("failed 5 stops before 6")
        << "4" << QStringList{"5.sql=insert into nowhere values (1)", "6.sql=insert into t values ('six')"} << "4"
        << QStringList{};
    // The first two inserts succeed and must still vanish with the third, and the recorded version
    // stays at 4.
    QTest::newRow("failed line undoes the lines before it")
        << "4" << QStringList{"5.sql=insert into t values ('a')|insert into t values ('b')|insert into nowhere values (1)"}
        << "4" << QStringList{};
    // What follows the semicolon is only a comment, so the line still holds one statement and is
    // accepted, unlike the line in the next row.
    QTest::newRow("trailing comment after the statement")
        << "4" << QStringList{"5.sql=create table Note (id integer); -- the notes table|insert into t values ('five')"} << "5"
        << QStringList{"five"};
    // The refusal covers the whole line: not even its first insert may remain.
    QTest::newRow("two statements on a line refused")
        << "4" << QStringList{"5.sql=insert into t values ('a'); insert into t values ('b')"} << "4" << QStringList{};
    // SQLite reports an error for a begin inside an open transaction, so these lines cannot simply
    // be run within the one around the script. They must do no harm in upper or lower case, with
    // or without a semicolon or comment; END is another word for commit.
    QTest::newRow("script's own begin and commit")
        << "4" << QStringList{"5.sql=begin transaction;|insert into t values ('a')|commit; -- done|END"} << "5"
        << QStringList{"a"};
    // The keyword stands behind a comment and must be recognised all the same. The script fails as
    // a whole, so its insert is gone too.
    QTest::newRow("script's own rollback refused")
        << "4" << QStringList{"5.sql=begin|insert into t values ('a')|/* undo */ rollback"} << "4" << QStringList{};
    // Rolling back to a savepoint undoes the first insert but keeps the transaction, so it must
    // not be taken for the refused full rollback. Only the second value is left.
    QTest::newRow("savepoints nest in the script")
        << "4" << QStringList{"5.sql=savepoint s|insert into t values ('a')|rollback transaction to s|insert into t values ('b')|release s"}
        << "5" << QStringList{"b"};
    // SQLite refuses VACUUM inside a transaction, so this line has to wait until the script's
    // other work is committed.
    QTest::newRow("vacuum after the commit")
        << "4" << QStringList{"5.sql=insert into t values ('a')|vacuum"} << "5" << QStringList{"a"};
    // A database used in the open transaction cannot be detached, so the detach has to wait for
    // the commit, while the attach and the copying go ahead in their order.
    QTest::newRow("detach after the commit")
        << "4" << QStringList{"5.sql=attach ':memory:' as m|create table m.u (x)|insert into m.u values ('a')|"
                              "insert into t select x from m.u|detach m"} << "5" << QStringList{"a"};
    // SQLite cannot switch to WAL within a transaction. The line stands first in the script and
    // still has to be held back until the insert is committed.
    QTest::newRow("journal mode after the commit")
        << "4" << QStringList{"5.sql=pragma journal_mode = wal|insert into t values ('a')"} << "5" << QStringList{"a"};
    // Only numbers above the recorded one run: 4 is not above 4, and 3.x counts as 3.
    QTest::newRow("older script not opened")
        << "4" << QStringList{"4.sql=insert into t values ('four')", "3.x.sql=insert into t values ('three')"} << "4"
        << QStringList{};
}

void TestGlobal::applyScripts()
{
    QFETCH(QString, version);
    QFETCH(QStringList, scripts);
    QFETCH(QString, recorded);
    QFETCH(QStringList, applied);
    TestProgramFolder folder;
    for (const QString &script : scripts) {
        // The name ends at the first equals sign. The content is the whole rest, so further signs
        // survive, as in "journal_mode = wal".
        const QString name = script.section(u'=', 0, 0);
        QVERIFY(folder.WriteFile(QStringLiteral("sql/") + name, script.section(u'=', 1).replace(u'|', u'\n').toUtf8()));
    }
    Environment env(folder);
    CreateLocalCfg(env.ConfigDB());
    env.ConfigDB()->ExecSQL(QStringLiteral("create table t (v text)"));
    // An empty version writes no row at all, which is the state of a new database.
    if (!version.isEmpty())
        env.man->Config().SetLocalCfg(QStringLiteral("ConfigSQLVersion"), version);
    ApplySqlScripts(*env.man);
    QCOMPARE(Version(env), recorded);
    QStringList values;
    // Rows come back in the order they were inserted, which shows the order in which the scripts
    // ran.
    auto rows = env.ConfigDB()->OpenQuery(QStringLiteral("select v from t order by rowid"));
    for (; !rows->Eof(); rows->Next())
        values.append(rows->FieldAsString(QStringLiteral("v")));
    QCOMPARE(values, applied);
}

void TestGlobal::applyScriptsFailingLineAndRetry()
{
    TestProgramFolder folder;
    folder.WriteFile(QStringLiteral("sql/2.sql"),
                     "create table u (x)\ninsert into t values ('a')\n\ninsert into t values ('b')\ninsert into missing values (1)\n"
                     "insert into t values ('d')\ninsert into t values ('e')\n");
    folder.WriteFile(QStringLiteral("sql/3.sql"), "insert into t values ('three')\n");
    Environment env(folder);
    CreateLocalCfg(env.ConfigDB());
    env.ConfigDB()->ExecSQL(QStringLiteral("create table t (v text)"));
    // The queries passed in name their count n. A count without grouping returns one row even for
    // an empty table, so there is a value to read.
    const auto count = [&](const QString &sql) {
        return env.ConfigDB()->OpenQuery(sql)->FieldAsInteger(QStringLiteral("n"));
    };
    ApplySqlScripts(*env.man);
    // Nothing of 2.sql stays, its table neither, and 3.sql waits for it.
    QCOMPARE(Version(env), QString());
    QCOMPARE(count(QStringLiteral("select count(*) as n from t")), 0);
    QCOMPARE(count(QStringLiteral("select count(*) as n from sqlite_master where name = 'u'")), 0);
    // The failure is in the day's log, by script name and line (blank lines counted).
    QFile log(folder.FilePath(QStringLiteral("Log/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
                              + QStringLiteral(".log")));
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
    const QString logged = QString::fromUtf8(log.readAll());
    QVERIFY2(logged.contains(QStringLiteral("升级脚本 2.sql 第 5 行执行失败：数据库错误：no such table: missing")), qPrintable(logged));
    QVERIFY2(!logged.contains(QStringLiteral("3.sql")), qPrintable(logged));

    // Next start: the script runs again from line 1, and now succeeds, with no duplicate rows.
    env.ConfigDB()->ExecSQL(QStringLiteral("create table missing (x)"));
    ApplySqlScripts(*env.man);
    QCOMPARE(Version(env), QStringLiteral("3"));
    // Four rows come from 2.sql (a, b, d, e) and one from 3.sql. Had the first run left its two
    // rows behind, there would be seven.
    QCOMPARE(count(QStringLiteral("select count(*) as n from t")), 5);
    QCOMPARE(count(QStringLiteral("select count(*) as n from sqlite_master where name = 'u'")), 1);
}

void TestGlobal::recordingFailureEscapes()
{
    // No LocalCfg: the script runs, but recording its number fails and the error escapes.
    TestProgramFolder folder;
    QVERIFY(folder.WriteFile(QStringLiteral("sql/1.sql"), "create table t (v text)\n"));
    Environment env(folder);
    // The missing table first reads as no version, so 1.sql is due and runs. Unlike a failing
    // script line, which is logged and ends the run quietly, a version that cannot be stored is
    // thrown to the caller.
    QVERIFY_THROWS_EXCEPTION(ShellException, ApplySqlScripts(*env.man));
}

void TestGlobal::migration()
{
    TestProgramFolder folder;
    folder.RecordCallsHere();
    MigrateLocalData(folder.Path());   // absent: nothing happens
    QVERIFY(folder.RecordedCalls().isEmpty());

    const QString lib = folder.FilePath(QStringLiteral("Access2Sqlite.dll"));
    // This library goes directly into the program folder and not into DLL/ like the others.
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("Access2Sqlite.dll")), QStringLiteral("Access2Sqlite.dll")));
    MigrateLocalData(folder.Path());
    QCOMPARE(folder.RecordedCalls(), QStringList{QStringLiteral("Access2Sqlite|config,init,local")});
    QVERIFY(QFile::exists(folder.FilePath(QStringLiteral("migrated.txt"))));
    // With RTLD_NOLOAD dlopen loads nothing and returns a handle only if the library is already in
    // the process, so null proves that it was released.
    QVERIFY(!dlopen(QFile::encodeName(lib).constData(), RTLD_NOW | RTLD_NOLOAD));   // unloaded again

    // Makes the library's migration fail, to check that the error reaches the caller and that the
    // library is unloaded on this way out as well.
    qputenv("VARNHOLT_TEST_MIGRATE", "throw");
    QVERIFY_THROWS_EXCEPTION(ShellException, MigrateLocalData(folder.Path()));
    qunsetenv("VARNHOLT_TEST_MIGRATE");
    QVERIFY(!dlopen(QFile::encodeName(lib).constData(), RTLD_NOW | RTLD_NOLOAD));
}

// Needs no display, since it starts a core application only.
QTEST_GUILESS_MAIN(TestGlobal)
#include "tst_global.moc"
