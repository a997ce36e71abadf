// The installed program: the package unpacked into a temporary root, its program folder made
// read-only, the program started through its launcher's target with HOME and XDG_DATA_HOME in a
// temporary folder. The probe logs in, opens a tab and quits; the run must leave the program
// folder exactly as installed and keep its databases, logs and demo server in the user's folder.
// dpkg itself, below a temporary root, installs, removes and purges the package.
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "LocalConnection.h"

#include <sys/stat.h>

namespace {

constexpr const char *kProgramFolder = "opt/varnholt-ol";

// path -> size, mode and modification time of every entry below folder.
QMap<QString, QString> Snapshot(const QString &folder)
{
    QMap<QString, QString> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        entries.insert(QDir(folder).relativeFilePath(path),
                       QStringLiteral("%1 %2 %3.%4").arg(info.st_size).arg(info.st_mode, 0, 8)
                           .arg(info.st_mtim.tv_sec).arg(info.st_mtim.tv_nsec));
    }
    return entries;
}

// Takes every write bit away below and including folder (what a root-owned install gives a user).
bool MakeReadOnly(const QString &folder)
{
    QStringList paths{folder};
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    for (const QString &path : paths) {
        struct stat info {};
        const QByteArray name = QFile::encodeName(path);
        if (::lstat(name.constData(), &info) != 0)
            return false;
        if (!S_ISLNK(info.st_mode) && ::chmod(name.constData(), info.st_mode & 07555) != 0)
            return false;
    }
    return true;
}

// Gives the write bit back to the owner so that the temporary root can be removed.
void MakeWritable(const QString &folder)
{
    QDirIterator it(folder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList dirs{folder};
    while (it.hasNext())
        dirs << it.next();
    for (const QString &dir : dirs)
        QFile::setPermissions(dir, QFile::permissions(dir) | QFileDevice::WriteOwner);
}

QString FindPackage()
{
    const QStringList debs = QDir(QStringLiteral(VARNHOLT_PACKAGE_DIR)).entryList({QStringLiteral("varnholt-ol_*.deb")}, QDir::Files);
    return debs.size() == 1 ? QStringLiteral(VARNHOLT_PACKAGE_DIR "/") + debs.first() : QString();
}

} // namespace

class TestInstalled : public QObject
{
    Q_OBJECT
private slots:
    void packageContents();
    void runsFromReadOnlyFolder();
    void purgeLeavesNothingUnderOpt();

private:
    /// The built package; "" when there is none (fatal when one is required).
    static QString Package();
    bool Unpack(const QString &root);
};

QString TestInstalled::Package()
{
    const QString deb = FindPackage();
    if (deb.isEmpty() && qEnvironmentVariableIntValue("VARNHOLT_REQUIRE_PACKAGE"))
        qFatal("no package in %s (scripts/package.sh makes it)", VARNHOLT_PACKAGE_DIR);
    return deb;
}

bool TestInstalled::Unpack(const QString &root)
{
    const QString deb = Package();
    if (deb.isEmpty())
        return false;
    QProcess unpack;
    unpack.setProcessChannelMode(QProcess::ForwardedChannels);
    unpack.start(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root});
    return unpack.waitForFinished(120000) && unpack.exitStatus() == QProcess::NormalExit && unpack.exitCode() == 0;
}

void TestInstalled::packageContents()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    if (!Unpack(root.path()))
        QSKIP("no package built (scripts/package.sh)");
    const QDir dir(root.path());
    for (const char *path : {"usr/bin/varnholt-ol", "opt/varnholt-ol/VarnholtOL", "opt/varnholt-ol/VarnholtAdmin",
                             "opt/varnholt-ol/libVarnholtIntf.so", "opt/varnholt-ol/DLL/DataModule.dll",
                             "opt/varnholt-ol/DLL/Local.dll", "opt/varnholt-ol/sql/1.sql", "opt/varnholt-ol/Images/ToolBar.png",
                             "opt/varnholt-ol/Voice/NewTrade.wav", "opt/varnholt-ol/Navi/xiaoshou.html",
                             "opt/varnholt-ol/ToolBarCfg.ini", "usr/share/applications/org.varnholt.VarnholtOL.desktop",
                             "usr/share/metainfo/org.varnholt.VarnholtOL.metainfo.xml",
                             "usr/bin/varnholt-admin", "etc/varnholt-ol/DataModule.ini"})
        QVERIFY2(QFileInfo(dir.filePath(QString::fromLatin1(path))).isFile(), path);
    // Nothing of a run travels in the package.
    const QStringList program = Snapshot(dir.filePath(QString::fromLatin1(kProgramFolder))).keys();
    for (const QString &path : program)
        QVERIFY2(!path.endsWith(QLatin1String(".db")) && !path.startsWith(QLatin1String("Log"))
                     && path != QLatin1String("DataModule.ini"),
                 qPrintable(path));
    // The desktop entry names the program in Chinese and English and starts the launcher.
    QFile desktop(dir.filePath(QStringLiteral("usr/share/applications/org.varnholt.VarnholtOL.desktop")));
    QVERIFY(desktop.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(desktop.readAll());
    QVERIFY2(entry.contains(QStringLiteral("\nName[zh_CN]=VarnholtOL 进销存\n")) && entry.contains(QStringLiteral("\nExec=varnholt-ol\n"))
                 && entry.contains(QStringLiteral("\nIcon=varnholt-ol\n")),
             qPrintable(entry));
    // The window class the program sets (its application name) ties its windows to the entry.
    QVERIFY2(entry.contains(QStringLiteral("\nStartupWMClass=VarnholtOL\n")), qPrintable(entry));
    // The icon at every size the desktop asks for, each drawn at its size.
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString icon = QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/varnholt-ol.png").arg(size);
        QCOMPARE(QImage(dir.filePath(icon)).size(), QSize(size, size));
    }

    // Manual pages, compressed, for both commands on the PATH.
    for (const char *page : {"varnholt-ol", "varnholt-admin"}) {
        QProcess unzip;
        unzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), dir.filePath(QStringLiteral("usr/share/man/man1/%1.1.gz").arg(QLatin1String(page)))});
        QVERIFY(unzip.waitForFinished(30000) && unzip.exitCode() == 0);
        const QByteArray text = unzip.readAllStandardOutput();
        QVERIFY2(text.startsWith(".TH " + QByteArray(page).toUpper() + " 1 ") && text.contains(".SH SYNOPSIS"), page);
    }

    // varnholt-admin starts the admin command of the program folder, which finds its libraries there.
    QFile admin(dir.filePath(QStringLiteral("usr/bin/varnholt-admin")));
    QVERIFY(admin.open(QIODevice::ReadOnly));
    QVERIFY(admin.readAll().contains("exec /opt/varnholt-ol/VarnholtAdmin \"$@\""));
    QVERIFY(admin.permissions() & QFileDevice::ExeOther);
    QProcess help;
    help.start(dir.filePath(QStringLiteral("opt/varnholt-ol/VarnholtAdmin")), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(30000));
    QCOMPARE(help.exitCode(), 0);
    QVERIFY(help.readAllStandardOutput().contains("init-schema"));

    // The example server setting is a conffile and names the program's default server.
    QProcess control;
    control.start(QStringLiteral("dpkg-deb"), {QStringLiteral("--info"), Package(), QStringLiteral("conffiles")});
    QVERIFY(control.waitForFinished(30000) && control.exitCode() == 0);
    QCOMPARE(control.readAllStandardOutput(), QByteArray("/etc/varnholt-ol/DataModule.ini\n"));
    QFile setting(dir.filePath(QStringLiteral("etc/varnholt-ol/DataModule.ini")));
    QVERIFY(setting.open(QIODevice::ReadOnly));
    const QByteArray ini = setting.readAll();
    QVERIFY2(ini.contains("\n[Server]\n") && ini.contains("\nUri=sqlite:server.db\n") && ini.contains("\nRequestTimeout=30\n"),
             ini.constData());
}

void TestInstalled::runsFromReadOnlyFolder()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run");
    QTemporaryDir root, user;
    QVERIFY(root.isValid() && user.isValid());
    if (!Unpack(root.path()))
        QSKIP("no package built (scripts/package.sh)");
    const QString program = root.filePath(QString::fromLatin1(kProgramFolder));
    QVERIFY(MakeReadOnly(program));
    struct Restore
    {
        QString folder;
        ~Restore() { MakeWritable(folder); }
    } restore{program};
    const QMap<QString, QString> installed = Snapshot(program);

    // The launcher names /opt/varnholt-ol; here the unpacked root's copy is started directly.
    QFile launcher(root.filePath(QStringLiteral("usr/bin/varnholt-ol")));
    QVERIFY(launcher.open(QIODevice::ReadOnly));
    QVERIFY(launcher.readAll().contains("exec /opt/varnholt-ol/VarnholtOL \"$@\""));

    const QString home = user.filePath(QStringLiteral("home"));
    const QString dataHome = user.filePath(QStringLiteral("data"));
    const QString report = user.filePath(QStringLiteral("report.txt"));
    QVERIFY(QDir().mkpath(home));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("VARNHOLT_SERVER_URI"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VARNHOLT_PROBE));
    env.insert(QStringLiteral("VARNHOLT_E2E_REPORT"), report);
    env.insert(QStringLiteral("VARNHOLT_E2E_SCREENSHOT"), user.filePath(QStringLiteral("main-window.png")));
    env.insert(QStringLiteral("VARNHOLT_ERROR_BOX_TIMEOUT_MS"), QStringLiteral("3000"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(home);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(program + QStringLiteral("/VarnholtOL"), {QStringLiteral("--user"), QStringLiteral("admin")});
    QVERIFY(run.waitForStarted());
    const bool finished = run.waitForFinished(240000);
    if (!finished)
        run.kill();
    QFile reportFile(report);
    const QString all = reportFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(reportFile.readAll()) : QString();
    qInfo().noquote() << all;
    QVERIFY2(finished, "the program did not end");
    QCOMPARE(run.exitCode(), 0);
    QVERIFY2(all.contains(QLatin1String("ok open from menu: tabs 2")) && !all.contains(QLatin1String("FAIL")), qPrintable(all));

    // Nothing under the program folder changed; everything written is in the user's folder.
    QCOMPARE(Snapshot(program), installed);
    const QString data = dataHome + QStringLiteral("/varnholt-ol");
    for (const char *name : {"config.db", "Local.db", "Init.db", "server.db", "ToolBarCfg.ini"})
        QVERIFY2(QFileInfo(data + u'/' + QString::fromLatin1(name)).isFile(), name);
    QVERIFY2(!QFileInfo::exists(home + QStringLiteral("/.local/share/varnholt-ol")), "XDG_DATA_HOME must win over HOME");
    // The user's alone: the folder and every file the run wrote.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    QDirIterator written(data, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList open;
    for (QString path = data; !path.isEmpty(); path = written.hasNext() ? written.next() : QString()) {
        if (QFile::permissions(path) & others)
            open << path;
    }
    QVERIFY2(open.isEmpty(), qPrintable(open.join(u' ')));

    // The login and the logout reached the demo server in the user's folder.
    TLocalConnection server;
    server.Open(data + QStringLiteral("/server.db"));
    auto log = server.OpenQuery(QStringLiteral("select LogDetail from G_SysLoginLog where UserID = 1001 and Operator = 'admin' order by LogID"));
    QStringList details;
    for (log->First(); !log->Eof(); log->Next())
        details << log->FieldAsString(QStringLiteral("LogDetail"));
    QCOMPARE(details, (QStringList{QStringLiteral("登录"), QStringLiteral("退出")}));
}

void TestInstalled::purgeLeavesNothingUnderOpt()
{
    const QString deb = Package();
    if (deb.isEmpty())
        QSKIP("no package built (scripts/package.sh)");
    // dpkg below a temporary root runs the maintainer scripts outside it, with DPKG_ROOT set.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const char *folder : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"})
        QVERIFY(QDir(root.path()).mkpath(QString::fromLatin1(folder)));
    QFile status(root.filePath(QStringLiteral("var/lib/dpkg/status")));
    QVERIFY(status.open(QIODevice::WriteOnly));
    status.close();
    const auto dpkg = [&root](const QStringList &args) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QStringLiteral("dpkg"), QStringList{QStringLiteral("--root=") + root.path(), QStringLiteral("--force-not-root"),
                                                      QStringLiteral("--force-script-chrootless"), QStringLiteral("--log=/dev/null")}
                                              + args);
        return run.waitForFinished(120000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    };
    // The libraries it depends on are not in the empty root.
    QVERIFY(dpkg({QStringLiteral("--force-depends"), QStringLiteral("-i"), deb}));
    const QString program = root.filePath(QString::fromLatin1(kProgramFolder));
    QVERIFY(QFileInfo(program + QStringLiteral("/VarnholtOL")).isFile());

    // What an older version started by root wrote into the program folder.
    const QStringList leftovers{QStringLiteral("config.db"), QStringLiteral("server.db"), QStringLiteral("Log/2026-01-01.log")};
    for (const QString &name : leftovers) {
        QDir().mkpath(QFileInfo(program + u'/' + name).absolutePath());
        QFile file(program + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString conffile = root.filePath(QStringLiteral("etc/varnholt-ol/DataModule.ini"));
    QVERIFY(QFileInfo(conffile).isFile());
    QVERIFY(dpkg({QStringLiteral("-r"), QStringLiteral("varnholt-ol")}));
    QVERIFY(!QFileInfo::exists(program + QStringLiteral("/VarnholtOL")));
    QVERIFY2(QFileInfo(conffile).isFile(), "a remove keeps the administrator's server setting");
    for (const QString &name : leftovers)   // a remove keeps what is not the package's
        QVERIFY2(QFileInfo::exists(program + u'/' + name), qPrintable(name));
    QVERIFY(dpkg({QStringLiteral("-P"), QStringLiteral("varnholt-ol")}));
    QVERIFY2(!QFileInfo::exists(program), "the purge left the program folder");
    QVERIFY2(!QFileInfo::exists(conffile), "the purge left the server setting");
}

QTEST_GUILESS_MAIN(TestInstalled)
#include "tst_installed.moc"
