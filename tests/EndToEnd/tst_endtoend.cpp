// The real program on an X server: a fresh program folder (copied from the build), a fresh
// embedded demo server, the probe playing the user. Checks what the user would see and what
// the server recorded.
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "LocalConnection.h"
#include "ServerTestSupport.h"

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void loginBrowseAndQuit();
    void twoCompaniesSideBySide();

private:
    static bool CopyProgramFolder(const QString &from, const QString &to);
    /// Runs the program in folder with the probe playing scenario; the report's lines.
    static QStringList RunProgram(const QTemporaryDir &folder, const QString &scenario);
    /// Starts the program of folder with the probe playing scenario; extra goes into its environment.
    static void StartProgram(QProcess &program, const QTemporaryDir &folder, const QString &scenario,
                             const QProcessEnvironment &extra = {});
    /// Waits for the started program's end: the report's lines, with a FAIL line for a bad end.
    static QStringList FinishProgram(QProcess &program, const QTemporaryDir &folder, const QString &scenario);
    QString ReportLine(const QString &prefix) const;

    QStringList m_report;
};

bool TestEndToEnd::CopyProgramFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString relative = QDir(from).relativeFilePath(source);
        // Local databases, the server file and its setting belong to a run, not to the program.
        if (relative.endsWith(QLatin1String(".db")) || relative == QLatin1String("DataModule.ini"))
            continue;
        QDir().mkpath(QFileInfo(to + u'/' + relative).absolutePath());
        if (!QFile::copy(source, to + u'/' + relative))
            return false;
        QFile::setPermissions(to + u'/' + relative, QFileInfo(source).permissions());
    }
    return true;
}

QString TestEndToEnd::ReportLine(const QString &prefix) const
{
    for (const QString &line : m_report)
        if (line.startsWith(prefix))
            return line;
    return QString();
}

void TestEndToEnd::loginBrowseAndQuit()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(CopyProgramFolder(qEnvironmentVariable("VARNHOLT_BUILD_DIR") + QStringLiteral("/bin"), folder.path()));
    QFile::remove(QStringLiteral(VARNHOLT_SCREENSHOT));

    m_report = RunProgram(folder, QStringLiteral("browse"));
    const QString all = m_report.join(u'\n');
    QVERIFY2(!all.contains(QLatin1String("FAIL")), qPrintable(all));

    // The names come from the command line; nothing else was typed but account and password.
    QCOMPARE(ReportLine(QStringLiteral("ok login dialog")), QStringLiteral("ok login dialog: user prefilled 'admin'"));
    const QString caption = ReportLine(QStringLiteral("ok caption: ")).mid(12);
    QVERIFY2(caption.startsWith(QStringLiteral("VarnholtOL(进销存)(V1.0.0 服务器：")) && caption.endsWith(u')'), qPrintable(caption));
    const QString menu = ReportLine(QStringLiteral("ok menu: "));
    for (const char *top : {"采购管理", "销售管理", "订单管理", "库存管理", "统计报表", "系统设置"})
        QVERIFY2(menu.contains(QString::fromUtf8(top)), qPrintable(menu));
    QCOMPARE(ReportLine(QStringLiteral("ok navigation tab")), QStringLiteral("ok navigation tab: tabs 1 '功能导航', page '功能导航'"));
    const QString opened = ReportLine(QStringLiteral("ok open from menu"));
    QVERIFY2(opened.startsWith(QStringLiteral("ok open from menu: tabs 2 '订单查询', rows ")), qPrintable(opened));
    // The link selects the open window: still two tabs, the order list in front.
    QCOMPARE(ReportLine(QStringLiteral("ok open from link")), QStringLiteral("ok open from link: tabs 2, selected 1 '订单查询'"));
    QVERIFY(ReportLine(QStringLiteral("ok close by tab")).startsWith(QStringLiteral("ok close by tab: tabs 1")));
    // Quick open finds 销售统计 by its pinyin initials, with its menu path, and opens it.
    QCOMPARE(ReportLine(QStringLiteral("ok quick open")), QStringLiteral("ok quick open: hits 1, first '销售统计' in '销售管理'"));
    QCOMPARE(ReportLine(QStringLiteral("ok opened by quick open")),
             QStringLiteral("ok opened by quick open: tabs 2, selected '销售统计'"));
    QCOMPARE(ReportLine(QStringLiteral("ok close question")), QStringLiteral("ok close question: 请确认 / 确定退出系统吗？"));

    const QImage screenshot(QStringLiteral(VARNHOLT_SCREENSHOT));
    QVERIFY2(screenshot.width() > 600 && screenshot.height() > 400, VARNHOLT_SCREENSHOT);

    // The next start in the same folder: the operator's tab left open is back, in front.
    m_report = RunProgram(folder, QStringLiteral("restore"));
    const QString again = m_report.join(u'\n');
    QVERIFY2(!again.contains(QLatin1String("FAIL")), qPrintable(again));
    QCOMPARE(ReportLine(QStringLiteral("ok restored tabs")), QStringLiteral("ok restored tabs: 功能导航,销售统计; selected '销售统计'"));

    // The server holds the logins and the logouts of both runs.
    TLocalConnection server;
    server.Open(folder.filePath(QStringLiteral("server.db")));
    auto log = server.OpenQuery(QStringLiteral("select LogDetail from G_SysLoginLog where UserID = 1001 and Operator = 'admin' order by LogID"));
    QStringList details;
    for (log->First(); !log->Eof(); log->Next())
        details << log->FieldAsString(QStringLiteral("LogDetail"));
    QCOMPARE(details, (QStringList{QStringLiteral("登录"), QStringLiteral("退出"), QStringLiteral("登录"), QStringLiteral("退出")}));
}

QStringList TestEndToEnd::RunProgram(const QTemporaryDir &folder, const QString &scenario)
{
    QProcess program;
    StartProgram(program, folder, scenario);
    return FinishProgram(program, folder, scenario);
}

void TestEndToEnd::StartProgram(QProcess &program, const QTemporaryDir &folder, const QString &scenario,
                                const QProcessEnvironment &extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));   // the real X server
    env.remove(QStringLiteral("VARNHOLT_SERVER_URI"));   // the folder's own setting, else its default embedded server
#ifdef VARNHOLT_PRELOAD_FIRST
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VARNHOLT_PRELOAD_FIRST ":" VARNHOLT_PROBE));
#else
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VARNHOLT_PROBE));
#endif
    env.insert(QStringLiteral("VARNHOLT_E2E_REPORT"), folder.filePath(QStringLiteral("report.txt")));
    env.insert(QStringLiteral("VARNHOLT_E2E_SCENARIO"), scenario);
    env.insert(QStringLiteral("VARNHOLT_E2E_SCREENSHOT"), QStringLiteral(VARNHOLT_SCREENSHOT));
    env.insert(QStringLiteral("VARNHOLT_ERROR_BOX_TIMEOUT_MS"), QStringLiteral("3000"));
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(folder.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(folder.filePath(QStringLiteral("VarnholtOL")), {QStringLiteral("--user"), QStringLiteral("admin")});
}

QStringList TestEndToEnd::FinishProgram(QProcess &program, const QTemporaryDir &folder, const QString &scenario)
{
    if (!program.waitForStarted())
        return {QStringLiteral("FAIL %1: the program did not start").arg(scenario)};
    const bool finished = program.waitForFinished(240000);
    if (!finished)
        program.kill();

    QStringList lines;
    QFile report(folder.filePath(QStringLiteral("report.txt")));
    if (report.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(report.readAll()).split(u'\n', Qt::SkipEmptyParts);
    qInfo().noquote() << scenario << ":\n" << lines.join(u'\n');
    if (!finished)
        lines << QStringLiteral("FAIL %1: the program did not end").arg(scenario);
    else if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
        lines << QStringLiteral("FAIL %1: exit status %2, code %3").arg(scenario).arg(program.exitStatus()).arg(program.exitCode());
    return lines;
}

void TestEndToEnd::twoCompaniesSideBySide()
{
    // Two companies' operators at once on one PostgreSQL server, each logged in as its own role:
    // each sees and reviews only its own orders, and the server logs each one's login and logout.
    if (PgTestUri().isEmpty())
        QSKIP("VARNHOLT_TEST_PG_URI is not set");
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run");
    const TScratchServers servers(QStringLiteral("endtoend"));
    const QString uri = servers.Uri(kPostgreSql);
    QVERIFY2(!uri.isEmpty(), qPrintable(servers.SetUpError()));

    struct Company
    {
        qint32 userId;
        QString account;
        int orders;
    };
    const qint64 pid = QCoreApplication::applicationPid();
    const Company companies[2] = {{2001, QStringLiteral("e2ea%1").arg(pid), 3}, {2002, QStringLiteral("e2eb%1").arg(pid), 2}};
    QTemporaryDir folders[2];
    QProcess programs[2];
    const QByteArray password = "E2e-Pass-1";
    for (const Company &company : companies) {
        const QString id = QString::number(company.userId);
        for (const auto &[args, input] : std::initializer_list<std::pair<QStringList, QByteArray>>{
                 {{QStringLiteral("add-account"), id, company.account}, {}},
                 {{QStringLiteral("add-operator"), id, QStringLiteral("admin"), QStringLiteral("--group"), QStringLiteral("0")}, password + '\n'}}) {
            const TAdminRun run = RunAdmin(QStringList{QStringLiteral("--uri"), uri} + args, input);
            QVERIFY2(run.exitCode == 0, run.err.constData());
        }
        PgExecute(uri, QStringLiteral("insert into G_CfgShopList (UserID, ShopName, RecFlag) values (%1, '店铺%1', 1)").arg(id));
        for (int i = 0; i < company.orders; ++i) {
            PgExecute(uri, QStringLiteral("insert into G_TradeList (UserID, ShopID, Tid, Status, Payment, PostTime, RecFlag) "
                                          "select %1, max(ShopID), 'E%1-%2', '待审核', 10, now() - interval '%2 hours', 1 "
                                          "from G_CfgShopList where UserID = %1").arg(id).arg(i + 1));
        }
    }

    for (int i = 0; i < 2; ++i) {
        QVERIFY(folders[i].isValid());
        QVERIFY(CopyProgramFolder(qEnvironmentVariable("VARNHOLT_BUILD_DIR") + QStringLiteral("/bin"), folders[i].path()));
        // The client names the server only: no user, no password. The login dialog gives both.
        QFile ini(folders[i].filePath(QStringLiteral("DataModule.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Server]\nUri=" + QString(uri).replace(QStringLiteral("postgres@"), QString()).toUtf8() + '\n');
        ini.close();
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("VARNHOLT_E2E_ACCOUNT"), companies[i].account);
        extra.insert(QStringLiteral("VARNHOLT_E2E_PASSWORD"), QString::fromUtf8(password));
        extra.insert(QStringLiteral("VARNHOLT_E2E_REVIEW"), QStringLiteral("1"));
        extra.insert(QStringLiteral("VARNHOLT_E2E_SCREENSHOT"), folders[i].filePath(QStringLiteral("main-window.png")));
        StartProgram(programs[i], folders[i], QStringLiteral("browse"), extra);
    }
    for (int i = 0; i < 2; ++i) {
        const Company &company = companies[i];
        m_report = FinishProgram(programs[i], folders[i], company.account);
        const QString all = m_report.join(u'\n');
        QVERIFY2(!all.contains(QLatin1String("FAIL")), qPrintable(all));
        QCOMPARE(ReportLine(QStringLiteral("ok open from menu")),
                 QStringLiteral("ok open from menu: tabs 2 '订单查询', rows %1").arg(company.orders));
        QCOMPARE(ReportLine(QStringLiteral("ok review")),
                 QStringLiteral("ok review: waiting %1 then %2, tabs 2").arg(company.orders).arg(company.orders - 1));

        // What the server holds, read as its owner.
        QString value;
        QCOMPARE(PgLoginError(uri, QStringLiteral("postgres"), {},
                              QStringLiteral("select string_agg(Status, ',' order by Status) from G_TradeList where UserID = %1").arg(company.userId),
                              &value),
                 QString());
        QStringList expected(company.orders - 1, QStringLiteral("待审核"));
        expected.prepend(QStringLiteral("已审核"));
        QCOMPARE(value, expected.join(u','));
        QCOMPARE(PgLoginError(uri, QStringLiteral("postgres"), {},
                              QStringLiteral("select string_agg(LogDetail || ':' || Operator, ',' order by LogID) from G_SysLoginLog "
                                             "where UserID = %1").arg(company.userId),
                              &value),
                 QString());
        QCOMPARE(value, QStringLiteral("登录:admin,退出:admin"));
    }
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
