#include "GlobalMan.h"

#include "ModuleMan.h"

#include <QApplication>
#include <QDir>

TGlobalMan *GlobalMan = nullptr;

TGlobalMan::TGlobalMan(const QString &programFolder)
{
    const QString folder = QDir::cleanPath(programFolder);
    m_programFolder = folder;
    DllPath = folder + QStringLiteral("/DLL/");
    GlobalConst = std::make_unique<TGlobalConst>();
    m_config = std::make_unique<TConfigStore>(*GlobalConst, [this] { return GetCacheMan(); });
    GlobalConst->AppPath = folder + u'/';
    GlobalConst->ConfigDB = new TLocalConnection;
    GlobalConst->LocalDB = new TLocalConnection;
    GlobalConst->InitDB = new TLocalConnection;
    // The databases are written, so they live in the data folder (the program folder when that
    // is a portable copy), private to the user. A failure stops here: later files are not
    // opened, and the members made so far are freed.
    m_dataFolder = DataFolderFor(folder);
    MakeDataFolder(m_dataFolder);
    MakeDataFolderPrivate(m_dataFolder, folder);
    const QString data = m_dataFolder + u'/';
    OpenLocalDB(GlobalConst->ConfigDB, data + QStringLiteral("config.db"));
    OpenLocalDB(GlobalConst->LocalDB, data + QStringLiteral("Local.db"));
    OpenLocalDB(GlobalConst->InitDB, data + QStringLiteral("Init.db"));
}

TGlobalMan::~TGlobalMan()
{
    // Nothing may reach an environment on its way out.
    if (GlobalMan == this)
        GlobalMan = nullptr;
    // Connections first, then the record (lists before texts), then the module manager.
    GlobalConst.reset();
    ModuleMan.reset();
}

void TGlobalMan::OpenLocalDB(TLocalConnection *connection, const QString &filePath)
{
    connection->Open(filePath);
}

IDataModuleIntf *TGlobalMan::GetDataModule()
{
    if (!DataModuleTried) {
        DataModuleTried = true;
        DataModuleLib.Load(DllPath + QStringLiteral("DataModule.dll"));
    }
    // Asked again on every call while the library has not handed out its interface.
    if (!DataModuleIntf && DataModuleLib.IsLoaded()) {
        if (auto query = DataModuleLib.ResolveAs<QueryDataModuleFn>("QueryInterFace"))
            DataModuleIntf = query();
    }
    return DataModuleIntf;
}

template <typename Intf>
Intf *TGlobalMan::GetInitialisedService(ServiceLib &lib, Intf *&intf, const char *fileName, const char *initExport)
{
    if (lib.Tried)
        return intf;
    lib.Tried = true;
    lib.Lib.Load(DllPath + QString::fromLatin1(fileName));
    if (!intf && lib.Lib.IsLoaded()) {
        if (auto init = lib.Lib.ResolveAs<InitServiceLibFn>(initExport))
            init(qobject_cast<QApplication *>(QCoreApplication::instance()), GetDataModule(), GlobalConst.get());
        if (auto query = lib.Lib.ResolveAs<Intf *(*)()>("QueryInterFace"))
            intf = query();
    }
    return intf;
}

ICacheManIntf *TGlobalMan::GetCacheMan()
{
    return GetInitialisedService(CacheManLib, CacheManIntf, "CacheMan.dll", "InitCacheMan");
}

IReportManIntf *TGlobalMan::GetReportMan()
{
    return GetInitialisedService(ReportManLib, ReportManIntf, "ReportMan.dll", "InitReportMan");
}

TModuleMan *TGlobalMan::GetModuleMan()
{
    if (!ModuleMan)
        ModuleMan = std::make_unique<TModuleMan>(m_programFolder, *this);
    return ModuleMan.get();
}

TImageList *TGlobalMan::GetMainImageList()
{
    IShellServices *shell = GetModuleMan()->Shell();
    return shell ? shell->MainImageList() : nullptr;
}

ILoginModuleIntf *TGlobalMan::LoginModule()
{
    return GetModuleMan()->GetModuleIntfAs<ILoginModuleIntf>(QStringLiteral("Local.dll"));
}

bool TGlobalMan::DoLogin(const QString &userName, bool startup, const QString &extra)
{
    ILoginModuleIntf *login = LoginModule();
    return login ? login->Login(userName, startup, extra) : false;
}

IDataModuleIntf &TGlobalMan::RequireDataModule()
{
    IDataModuleIntf *dataModule = GetDataModule();
    if (!dataModule)
        throw ShellException(ShellMessages::NoDataModule);
    return *dataModule;
}
