// The start-up sequence: in-process for the upgrade client, and the real executable started
// in a throwaway program folder for the paths that end the process.
#include "Global.h"
#include "StartUp.h"
#include "TestProgramFolder.h"

#include <QProcess>
#include <QtTest>
#include <dlfcn.h>

namespace {
// The executable and the contract library copied into a program folder.
void InstallProgram(const TestProgramFolder &folder)
{
    // The copy must be complete before Run starts it: the executable and the contract library lie
    // side by side in the folder, so a test's process runs from there and not from the build tree.
    const QString bin = TestProgramFolder::BuildDir() + QStringLiteral("/bin/");
    QVERIFY(folder.Install(bin + QStringLiteral("VarnholtOL"), QStringLiteral("VarnholtOL")));
    // Sets the owner's execute bit explicitly, since without it QProcess could not start the copy.
    QVERIFY(QFile::setPermissions(folder.FilePath(QStringLiteral("VarnholtOL")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(folder.Install(bin + QStringLiteral("libVarnholtIntf.so"), QStringLiteral("libVarnholtIntf.so")));
}

struct RunResult
{
    // The defaults describe a run that gave no result: after a timeout the caller sees -1 and
    // CrashExit, so a test expecting NormalExit or 0 fails without a separate flag.
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString errorOutput;
};

RunResult Run(const TestProgramFolder &folder, const QStringList &args, const QStringList &env = {})
{
    // Builds the child's environment from the test's own, then the fixed test settings, then env,
    // so an entry in env wins over the fixed value of the same name.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform lets the child create windows on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VARNHOLT_ERROR_BOX_TIMEOUT_MS"), QStringLiteral("0"));
    // The same file that RecordedCalls reads, so calls made by libraries inside the child process
    // become visible to the test.
    environment.insert(QStringLiteral("VARNHOLT_TEST_RECORD"), folder.FilePath(QStringLiteral("calls.txt")));
    // Splits at the first '=' only: "A=b=c" sets A to "b=c".
    for (const QString &pair : env)
        environment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    process.setProcessEnvironment(environment);
    process.start(folder.FilePath(QStringLiteral("VarnholtOL")), args);
    RunResult result;
    // False after 60 seconds, and also when the process could not be started. The kill and second
    // wait end a hanging child before the QProcess goes out of scope, and the result keeps its
    // failure defaults.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.status = process.exitStatus();
    result.errorOutput = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// Reads one setting after the child has ended. A missing row gives a null QString, so comparing
// with "1" fails instead of reading from an empty result.
QString ConfigValue(const TestProgramFolder &folder, const QString &key)
{
    TLocalConnection db;
    db.Open(folder.FilePath(QStringLiteral("config.db")));
    auto rows = db.OpenQuery(QStringLiteral("select CfgValue from LocalCfg where CfgKey = ?"), {key});
    return rows->IsEmpty() ? QString() : rows->FieldAsString(QStringLiteral("CfgValue"));
}
} // namespace

class TestStartUp : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in declaration order. A slot ending in _data is not a test
    // itself but supplies the rows for the slot of the same name.
    void upgradeClient_data();
    void upgradeClient();
    void commandLineText();
    void emptyFolderWithoutLoginModule();
    void refusedLogin();
    void configThatIsNoDatabase();
    void unreadableDatabaseNamed_data();
    void unreadableDatabaseNamed();
    void migrationErrorEndsStartUp();
};

// Pairs what the upgrade library is told to do with whether it should still be mapped afterwards;
// only the "true" row keeps it.
void TestStartUp::upgradeClient_data()
{
    QTest::addColumn<QByteArray>("behaviour");
    QTest::addColumn<bool>("staysLoaded");
    QTest::newRow("true keeps it") << QByteArray("true") << true;
    QTest::newRow("false unloads") << QByteArray("false") << false;
    QTest::newRow("error swallowed, unloaded") << QByteArray("throw") << false;
}

void TestStartUp::upgradeClient()
{
    QFETCH(QByteArray, behaviour);
    QFETCH(bool, staysLoaded);
    TestProgramFolder folder;
    // The upgrade client runs inside this process here, so the record path has to be in this
    // process's own environment before the first call.
    folder.RecordCallsHere();
    RunUpgradeClient(folder.Path());   // absent: nothing, no error
    QVERIFY(folder.RecordedCalls().isEmpty());
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("UpCli.dll")), QStringLiteral("UpCli.dll")));
    // Set only around the call, because the environment belongs to the whole process and would
    // carry over into later rows and tests.
    qputenv("VARNHOLT_TEST_UPCLI", behaviour);
    RunUpgradeClient(folder.Path());
    qunsetenv("VARNHOLT_TEST_UPCLI");
    // Exactly one line, the same for all three rows: the library is called once and its call is
    // recorded even when it goes on to throw.
    QCOMPARE(folder.RecordedCalls(), QStringList{QStringLiteral("Upgrade||OLClient|1|OLClient|0")});
    // RTLD_NOLOAD loads nothing and returns a handle only if the library is already mapped, so
    // null means that RunUpgradeClient has unloaded it.
    void *handle = dlopen(QFile::encodeName(folder.FilePath(QStringLiteral("UpCli.dll"))).constData(), RTLD_NOW | RTLD_NOLOAD);
    QCOMPARE(handle != nullptr, staysLoaded);
    if (handle)
        dlclose(handle);   // our own reference from RTLD_NOLOAD
}

void TestStartUp::commandLineText()
{
    // Writable arrays, because argv is a char ** and string literals are const. The third argument
    // holds a space and the last is empty, the two cases where joining shows.
    char arg0[] = "VarnholtOL", arg1[] = "--user", arg2[] = "张 三", arg3[] = "";
    char *argv[] = {arg0, arg1, arg2, arg3};
    QCOMPARE(CommandLineText(1, argv), QString());
    // The program name is left out and the rest joined by single spaces without quotes, so the
    // empty last argument leaves a trailing space.
    QCOMPARE(CommandLineText(4, argv), QStringLiteral("--user 张 三 "));
}

void TestStartUp::emptyFolderWithoutLoginModule()
{
    TestProgramFolder folder;
    InstallProgram(folder);
    // Uses the real first script from the build tree, so the version check at the end covers the
    // shipped SQL and not a test's own.
    QVERIFY(folder.Install(TestProgramFolder::BuildDir() + QStringLiteral("/bin/sql/1.sql"), QStringLiteral("sql/1.sql")));
    const RunResult run = Run(folder, {});
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    // The name is passed as the failure message, so the log says which of the three files is
    // missing.
    for (const char *name : {"config.db", "Local.db", "Init.db"})
        QVERIFY2(QFile::exists(folder.FilePath(QString::fromLatin1(name))), name);
    QCOMPARE(ConfigValue(folder, QStringLiteral("ConfigSQLVersion")), QStringLiteral("1"));
}

void TestStartUp::refusedLogin()
{
    TestProgramFolder folder;
    InstallProgram(folder);
    QVERIFY(folder.Copy(QStringLiteral("Local.dll")));
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("UpCli.dll")), QStringLiteral("UpCli.dll")));
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("Access2Sqlite.dll")), QStringLiteral("Access2Sqlite.dll")));
    // The script marks the moment it ran in the order of the recorded calls via the login's view.
    QVERIFY(folder.WriteFile(QStringLiteral("sql/1.sql"),
                             "create table LocalCfg (CfgKey text, CfgValue text)\n"));
    // "a b" is a single argument with a space inside; it reaches the login as "--user a b",
    // without quotes.
    const RunResult run = Run(folder, {QStringLiteral("--user"), QStringLiteral("a b")},
                              {QStringLiteral("VARNHOLT_TEST_LOGIN_RESULT=0"), QStringLiteral("VARNHOLT_TEST_UPCLI=false")});
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    // Migration first, then the upgrade client; the login got "", start-up flag and the whole text.
    QCOMPARE(folder.RecordedCalls(), (QStringList{QStringLiteral("Access2Sqlite|config,init,local"),
                                                  QStringLiteral("Upgrade||OLClient|1|OLClient|0")}));
    // The login writes to its own log, so its calls do not appear in the calls.txt list compared
    // above.
    const QStringList login = folder.ReadLog(QStringLiteral("login-calls.txt"));
    QVERIFY2(login.contains(QStringLiteral("Login\t\t1\t--user a b")), qPrintable(login.join(u'|')));
    // Qt's Chinese texts are in place before the login dialog shows.
    QVERIFY2(login.contains(QStringLiteral("ButtonTexts\t确定\t取消")), qPrintable(login.join(u'|')));
    // Scripts ran before the login: the version was recorded although the login was refused.
    QCOMPARE(ConfigValue(folder, QStringLiteral("ConfigSQLVersion")), QStringLiteral("1"));
}

void TestStartUp::configThatIsNoDatabase()
{
    TestProgramFolder folder;
    InstallProgram(folder);
    QVERIFY(folder.Copy(QStringLiteral("Local.dll")));
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("UpCli.dll")), QStringLiteral("UpCli.dll")));
    // 4096 bytes of 'x' lack the header SQLite expects, so the file exists but is refused as a
    // database.
    QVERIFY(folder.WriteFile(QStringLiteral("config.db"), QByteArray(4096, 'x')));
    const RunResult run = Run(folder, {});
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.errorOutput.contains(QStringLiteral("file is not a database")), qPrintable(run.errorOutput));
    // Without Local.db, upgrade call or login call, the run is shown to have stopped at config.db
    // although both libraries were installed.
    QVERIFY(!QFile::exists(folder.FilePath(QStringLiteral("Local.db"))));
    QVERIFY(folder.RecordedCalls().isEmpty());                          // no upgrade client
    QVERIFY(folder.ReadLog(QStringLiteral("login-calls.txt")).isEmpty());   // no login
}

void TestStartUp::unreadableDatabaseNamed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");        // a folder where the file should be
    QTest::addColumn<QString>("engineMessage");
    QTest::newRow("config.db no database") << "config.db" << false << "file is not a database";
    QTest::newRow("Local.db no database") << "Local.db" << false << "file is not a database";
    // A folder cannot be opened as a file at all, so SQLite gives a different message here than
    // for a file with wrong contents.
    QTest::newRow("Init.db a folder") << "Init.db" << true << "unable to open database file";
}

void TestStartUp::unreadableDatabaseNamed()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(QString, engineMessage);
    TestProgramFolder program;
    InstallProgram(program);
    // Creates a folder under the database's own name; the other rows write a file of that name
    // with junk in it.
    if (folder)
        QVERIFY(QDir(program.Path()).mkpath(name));
    else
        QVERIFY(program.WriteFile(name, QByteArray(4096, 'x')));
    const RunResult run = Run(program, {});
    QCOMPARE(run.status, QProcess::NormalExit);
    // The box (its text also goes to stderr) says which file and why.
    const QString expected = QStringLiteral("无法打开数据库文件 %1：%2").arg(program.FilePath(name), engineMessage);
    // Looks for the whole sentence, path included, so a message about another file does not pass.
    // Other text on stderr is allowed.
    QVERIFY2(run.errorOutput.contains(expected), qPrintable(run.errorOutput));
}

void TestStartUp::migrationErrorEndsStartUp()
{
    TestProgramFolder folder;
    InstallProgram(folder);
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("Access2Sqlite.dll")), QStringLiteral("Access2Sqlite.dll")));
    // Makes the library's TestBehaviour("MIGRATE") return "throw", which raises "migration failed"
    // before its marker file is written.
    const RunResult run = Run(folder, {}, {QStringLiteral("VARNHOLT_TEST_MIGRATE=throw")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.errorOutput.contains(QStringLiteral("migration failed")), qPrintable(run.errorOutput));
    // A missing config.db shows that migration comes before the databases are created and that its
    // error stops the sequence there.
    QVERIFY(!QFile::exists(folder.FilePath(QStringLiteral("config.db"))));
}

// Needs only a QCoreApplication, so the test itself runs without a display; the windows belong to
// the child processes.
QTEST_GUILESS_MAIN(TestStartUp)
#include "tst_startup.moc"
