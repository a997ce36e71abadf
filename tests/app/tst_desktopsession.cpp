// The real program as the desktop sees it: a copy of the program folder with the test login
// (operator admin of account 1001 on the embedded demo server) that opens 订单下载 after login.
// What a logout or shutdown sends ends it as its close command does; a second start on the same
// data folder brings the running one forward instead of running beside it.
#include "LocalConnection.h"
#include "SingleInstance.h"
#include "TabSession.h"

#include <QDirIterator>
#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

constexpr int kReadyMs = 30000;
constexpr int kEndMs = 30000;

// The program folder of the build, without what a run leaves, with the test login as Local.dll.
bool MakeProgramFolder(const QString &to)
{
    const QString from = qEnvironmentVariable("VARNHOLT_BUILD_DIR") + QStringLiteral("/bin");
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString relative = QDir(from).relativeFilePath(source);
        if (relative.endsWith(QLatin1String(".db")) || relative == QLatin1String("DataModule.ini")
            || relative.startsWith(QLatin1String("bench_")) || relative.startsWith(QLatin1String("Log/")))
            continue;
        QDir().mkpath(QFileInfo(to + u'/' + relative).absolutePath());
        if (!QFile::copy(source, to + u'/' + relative))
            return false;
        QFile::setPermissions(to + u'/' + relative, QFileInfo(source).permissions());
    }
    QFile::remove(to + QStringLiteral("/DLL/Local.dll"));
    if (!QFile::copy(QStringLiteral(VARNHOLT_TESTLIBS_DLL_DIR "/Local.dll"), to + QStringLiteral("/DLL/Local.dll")))
        return false;
    // 订单下载 opens by itself after the login: a tab to keep.
    TLocalConnection config;
    config.Open(to + QStringLiteral("/config.db"));
    config.ExecSQL(QStringLiteral("create table LocalCfg (CfgKey varchar(100) not null, CfgValue text)"));
    config.ExecSQL(QStringLiteral("insert into LocalCfg values ('bAutoDownTrade', '1')"));
    return true;
}

} // namespace

class TestDesktopSession : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void signalEndsAsCloseCommand_data();
    void signalEndsAsCloseCommand();
    void secondStartBringsFirstForward();
    void laterStartAsksRunningOne_data();
    void laterStartAsksRunningOne();

private:
    /// Starts the program copy; keepErrors keeps its error output for the test to read.
    bool Start(QProcess &program, bool keepErrors = false) const;
    /// The login is done and the post-login steps (which open 订单下载) have run.
    bool WaitUntilReady(QProcess &program) const;
    int Logins() const;
    QStringList LoginLog() const;
    QString Path(const QString &relative) const { return m_program->filePath(relative); }

    std::unique_ptr<QTemporaryDir> m_program;
    std::unique_ptr<QTemporaryDir> m_runtime;   // the user's runtime folder: the sockets
    std::unique_ptr<QTemporaryDir> m_home;
    std::vector<std::unique_ptr<QProcess>> m_started;
};

void TestDesktopSession::init()
{
    m_program = std::make_unique<QTemporaryDir>();
    m_runtime = std::make_unique<QTemporaryDir>();
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_program->isValid() && m_runtime->isValid() && m_home->isValid());
    QVERIFY(MakeProgramFolder(m_program->path()));
    // This process asks the same sockets as the programs it starts.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
}

void TestDesktopSession::cleanup()
{
    for (const auto &program : m_started) {
        if (program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished();
        }
    }
    m_started.clear();
}

bool TestDesktopSession::Start(QProcess &program, bool keepErrors) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("VARNHOLT_SERVER_URI"));   // the folder's embedded demo server
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), m_home->path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
    env.insert(QStringLiteral("VARNHOLT_ERROR_BOX_TIMEOUT_MS"), QStringLiteral("0"));
    env.insert(QStringLiteral("VARNHOLT_TEST_USER_ID"), QStringLiteral("1001"));
    env.insert(QStringLiteral("VARNHOLT_TEST_USER_NAME"), QStringLiteral("admin"));
    env.insert(QStringLiteral("VARNHOLT_TEST_GROUP_ID"), QStringLiteral("0"));
    env.insert(QStringLiteral("VARNHOLT_TEST_USER_RIGHTS"), QStringLiteral("40020"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(m_home->path());
    program.setProcessChannelMode(keepErrors ? QProcess::ForwardedOutputChannel : QProcess::ForwardedChannels);
    // A runner started in the background may ignore SIGINT; the program must get it as a desktop would.
    program.setChildProcessModifier([] {
        for (const int number : {SIGTERM, SIGINT, SIGHUP})
            ::signal(number, SIG_DFL);
    });
    program.start(Path(QStringLiteral("VarnholtOL")), {});
    return program.waitForStarted();
}

bool TestDesktopSession::WaitUntilReady(QProcess &program) const
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kReadyMs && program.state() == QProcess::Running) {
        if (LoginLog().contains(QStringLiteral("PostLoginSecond")))
            return true;
        QTest::qWait(50);
    }
    return false;
}

QStringList TestDesktopSession::LoginLog() const
{
    QFile file(Path(QStringLiteral("login-calls.txt")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts) : QStringList();
}

int TestDesktopSession::Logins() const
{
    return int(LoginLog().filter(QRegularExpression(QStringLiteral("^Login\t"))).size());
}

void TestDesktopSession::signalEndsAsCloseCommand_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM (shutdown)") << SIGTERM;
    QTest::newRow("SIGINT (Ctrl+C)") << SIGINT;
    QTest::newRow("SIGHUP (terminal or session gone)") << SIGHUP;
}

void TestDesktopSession::signalEndsAsCloseCommand()
{
    QFETCH(int, signalNumber);
    QProcess program;
    QVERIFY(Start(program));
    QVERIFY2(WaitUntilReady(program), qPrintable(LoginLog().join(u'|')));

    QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
    // A close question would never be answered here: the program would not end.
    QVERIFY2(program.waitForFinished(kEndMs), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    // The close command's logout: the operator's tabs kept, the 退出 row on the server.
    TLocalConnection config;
    config.Open(Path(QStringLiteral("config.db")));
    auto row = config.OpenQuery(QStringLiteral("select CfgValue from LocalCfg where CfgKey = ?"),
                                {TabStateKey(1001, QStringLiteral("admin"))});
    QVERIFY2(!row->IsEmpty(), "no tabs were kept");
    const TTabState kept = DecodeTabState(row->FieldAsString(QStringLiteral("CfgValue")));
    QCOMPARE(kept.Tabs, (QList<TOpenTab>{{4002, QStringLiteral("订单下载")}}));
    QVERIFY(!kept.Geometry.isEmpty());

    TLocalConnection server;
    server.Open(Path(QStringLiteral("server.db")));
    auto log = server.OpenQuery(QStringLiteral("select LogDetail from G_SysLoginLog where UserID = 1001 and Operator = 'admin'"));
    QStringList details;
    for (log->First(); !log->Eof(); log->Next())
        details << log->FieldAsString(QStringLiteral("LogDetail"));
    QCOMPARE(details, QStringList{QStringLiteral("退出")});
    // What the program wrote is for its user alone (its copy of the program folder is portable).
    QDirIterator written(m_program->path(), {QStringLiteral("*.db"), QStringLiteral("*.log")}, QDir::Files,
                         QDirIterator::Subdirectories);
    while (written.hasNext()) {
        const QString path = written.next();
        QVERIFY2(!(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther)), qPrintable(path));
    }
    QVERIFY2(!QFileInfo::exists(TSingleInstance::SocketPath(m_program->path())), "the socket was left behind");
}

void TestDesktopSession::secondStartBringsFirstForward()
{
    auto &first = *m_started.emplace_back(std::make_unique<QProcess>());
    QVERIFY(Start(first));
    QVERIFY2(WaitUntilReady(first), qPrintable(LoginLog().join(u'|')));
    const QString socket = TSingleInstance::SocketPath(m_program->path());
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    QVERIFY2(QFileInfo::exists(socket) && !(QFileInfo(socket).permissions() & others), qPrintable(socket));

    // The second start logs nobody in and ends.
    QProcess second;
    QVERIFY(Start(second));
    QVERIFY(second.waitForFinished(kEndMs));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(Logins(), 1);
    QCOMPARE(first.state(), QProcess::Running);
    // The first one answers such a request itself.
    TSingleInstance asking(m_program->path());
    QCOMPARE(asking.Claim(), TSingleInstance::Outcome::Forwarded);

    // A crash leaves its socket behind: the next start takes it over and runs.
    first.kill();
    QVERIFY(first.waitForFinished());
    QVERIFY(QFileInfo::exists(socket));
    auto &third = *m_started.emplace_back(std::make_unique<QProcess>());
    QVERIFY(Start(third));
    QTRY_COMPARE_WITH_TIMEOUT(Logins(), 2, kReadyMs);
    QCOMPARE(third.state(), QProcess::Running);
    TSingleInstance askingAgain(m_program->path());
    QCOMPARE(askingAgain.Claim(), TSingleInstance::Outcome::Forwarded);
}

void TestDesktopSession::laterStartAsksRunningOne_data()
{
    QTest::addColumn<bool>("answers");
    QTest::newRow("running one answers") << true;
    QTest::newRow("running one hangs: the user is told") << false;
}

void TestDesktopSession::laterStartAsksRunningOne()
{
    // This process plays the running program on the program's (portable) data folder.
    QFETCH(bool, answers);
    TSingleInstance running(m_program->path());
    QLocalServer hung;
    if (answers) {
        QCOMPARE(running.Claim(), TSingleInstance::Outcome::First);
    } else {
        QVERIFY(hung.listen(TSingleInstance::SocketPath(m_program->path())));
    }
    QSignalSpy asked(&running, &TSingleInstance::ActivationRequested);

    QProcess later;
    QVERIFY(Start(later, true));
    QTRY_VERIFY_WITH_TIMEOUT(later.state() == QProcess::NotRunning, kEndMs);
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);
    QCOMPARE(asked.size(), answers ? 1 : 0);
    const QString errors = QString::fromLocal8Bit(later.readAllStandardError());
    QCOMPARE(errors.contains(QStringLiteral("程序已在运行，但没有响应")), !answers);
    // It touched nothing of the data folder's.
    QCOMPARE(Logins(), 0);
    QVERIFY(!QFileInfo::exists(Path(QStringLiteral("server.db"))));
}

QTEST_GUILESS_MAIN(TestDesktopSession)
#include "tst_desktopsession.moc"
