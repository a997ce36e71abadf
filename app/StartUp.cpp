#include "StartUp.h"

#include "Global.h"
#include "ModuleMan.h"
#include "Platform.h"
#include "Session.h"

#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

QString CommandLineText(int argc, char **argv)
{
    QStringList parts;
    for (int i = 1; i < argc; ++i)
        parts.append(QString::fromLocal8Bit(argv[i]));
    return parts.join(u' ');
}

void RunUpgradeClient(const QString &programFolder)
{
    DynamicLibrary lib;
    if (!lib.Load(programFolder + QStringLiteral("/UpCli.dll")))
        return;
    using UpgradeFn = bool (*)(const char *, const char *, qint32, const char *, qint32);
    auto upgrade = lib.ResolveAs<UpgradeFn>("Upgrade");
    if (!upgrade) {
        lib.Unload();
        return;
    }
    bool keep = false;
    try {
        keep = upgrade("", "OLClient", 1, "OLClient", 0);
    } catch (...) {
        keep = false;   // its errors are its own business
    }
    if (!keep)
        lib.Unload();
}

bool LoginGate(TGlobalMan &environment, const QString &commandLine)
{
    return environment.DoLogin(QString(), true, commandLine);
}

void ShowErrorBox(const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    QMessageBox box(QMessageBox::Critical, kApplicationTitle, message, QMessageBox::Ok);
    // Lets an automated run see the box and go on without a person to press OK.
    bool ok = false;
    const int timeout = qEnvironmentVariableIntValue("VARNHOLT_ERROR_BOX_TIMEOUT_MS", &ok);
    if (ok)
        QTimer::singleShot(timeout, &box, &QMessageBox::accept);
    box.exec();
}

namespace {

// Whether this process goes on: false when another one already runs on the same data folder
// (it was asked to come forward, or the user was told that it does not answer).
bool ClaimDataFolder(TSingleInstance &instance, const QString &dataFolder)
{
    switch (instance.Claim()) {
    case TSingleInstance::Outcome::First:
        QObject::connect(&instance, &TSingleInstance::ActivationRequested, &BringProgramForward);
        return true;
    case TSingleInstance::Outcome::Forwarded:
        return false;
    case TSingleInstance::Outcome::NoAnswer:
        ShowErrorBox(QStringLiteral("程序已在运行，但没有响应（数据文件夹 %1）。").arg(QDir::toNativeSeparators(dataFolder)));
        return false;
    }
    return false;
}

} // namespace

int RunStartUp(int argc, char **argv)
{
    // What the program writes (databases, logs, copies) is for its user alone.
    ::umask(077);
    const QString commandLine = CommandLineText(argc, argv);
    std::unique_ptr<ShellApplication> app;
    try {
        app = std::make_unique<ShellApplication>(argc, argv);
        app->SetTitle(kApplicationTitle);
        // Qt's own texts in Chinese from the first dialog on (the login's buttons); the main
        // window's localisation adds its overrides on top later.
        QTranslator qtTexts;
        InstallQtChineseTranslation(qtTexts);
        // What a desktop logout or shutdown sends ends the program as its close command does.
        // Before the main window exists it ends the login, and no main window follows.
        bool stopRequested = false;
        const auto stop = [&stopRequested] {
            stopRequested = true;
            EndProgram();
        };
        TUnixSignalNotifier stopSignals({SIGTERM, SIGINT, SIGHUP});
        QObject::connect(&stopSignals, &TUnixSignalNotifier::Received, app.get(), stop);
        QObject::connect(app.get(), &QGuiApplication::commitDataRequest, app.get(), stop);
        const QString dataFolder = DataFolderFor(ProgramFolder());
        MakeDataFolder(dataFolder);
        TSingleInstance instance(dataFolder);
        if (!ClaimDataFolder(instance, dataFolder))
            return 0;
        MigrateLocalData();
        std::unique_ptr<TGlobalMan> environment = std::make_unique<TGlobalMan>();
        GlobalMan = environment.get();   // the module contract's name for it
        struct TearDown
        {
            std::unique_ptr<TGlobalMan> &environment;
            ~TearDown() { environment.reset(); }
        } tearDown{environment};
        // Dates and times are written through DateTimeFormat ("yyyy-mm-dd", "hh:mm:ss"), which
        // never consults the locale, so no regional setting can change them.
        RunUpgradeClient(environment->ProgramFolder());
        ApplySqlScripts(*environment);
        if (LoginGate(*environment, commandLine)) {
            if (stopRequested) {   // logged in just as the stop came: the session ends at once
                WriteLogoutEntry(environment->GetDataModule());
                return 0;
            }
            CreateMainWindows(*environment);
            QApplication::exec();
        }
    } catch (...) {
        const QString message = ExceptionMessage(std::current_exception());
        if (app)
            ShowErrorBox(message);
        else
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
    return 0;
}
