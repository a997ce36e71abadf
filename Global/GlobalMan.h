#pragma once
/// \brief The one global environment of the process: session record, local databases,
/// service libraries (loaded once, on first use, never unloaded) and the module manager.
#include <QString>
#include <memory>

#include "ConfigStore.h"
#include "DynamicLibrary.h"
#include "ModuleMan.h"
#include "VarnholtIntf.h"


class TGlobalMan final : public IModuleSharedObjects
{
public:
    /// Opens config.db, Local.db and Init.db in the data folder of programFolder (made when
    /// missing); an error escapes.
    explicit TGlobalMan(const QString &programFolder = ::ProgramFolder());
    ~TGlobalMan();
    TGlobalMan(const TGlobalMan &) = delete;
    TGlobalMan &operator=(const TGlobalMan &) = delete;

    IDataModuleIntf *GetDataModule() override;   ///< null when DataModule.dll cannot be had
    ICacheManIntf *GetCacheMan() override;       ///< null when CacheMan.dll cannot be had
    IReportManIntf *GetReportMan() override;     ///< null when ReportMan.dll cannot be had
    TModuleMan *GetModuleMan();                  ///< never null
    TImageList *GetMainImageList() override;     ///< the shell's image list, null without a main window

    /// The session record (always there while the environment is).
    TGlobalConst &Session() { return *GlobalConst; }
    /// The data module, for a step that cannot do without it: throws ShellException
    /// (ShellMessages::NoDataModule) when DataModule.dll cannot be had. A step that may quietly
    /// do nothing without it asks GetDataModule() and says why it stays silent.
    IDataModuleIntf &RequireDataModule();
    /// The login module "Local.dll", or null when it is not there.
    ILoginModuleIntf *LoginModule();
    /// Asks the login module for a login; false when it is not there.
    bool DoLogin(const QString &userName, bool startup, const QString &extra);
    /// Local settings of config.db and the server settings of the cache library.
    TConfigStore &Config() { return *m_config; }

    TGlobalConst *GetGlobalConst() const override { return GlobalConst.get(); }
    const QString &GetDllPath() const { return DllPath; }
    QString ProgramFolder() const { return m_programFolder; }
    /// Where this environment writes: DataFolderFor(ProgramFolder()), decided once at the start.
    QString DataFolder() const { return m_dataFolder; }

    void OpenLocalDB(TLocalConnection *connection, const QString &filePath);

private:
    // The service libraries: each load is tried once; the interface is asked as the getter says.
    struct ServiceLib
    {
        bool Tried = false;
        DynamicLibrary Lib;
    };
    template <typename Intf>
    Intf *GetInitialisedService(ServiceLib &lib, Intf *&intf, const char *fileName, const char *initExport);

    QString DllPath;                    ///< "<folder>/DLL/"
    bool DataModuleTried = false;
    DynamicLibrary DataModuleLib;
    IDataModuleIntf *DataModuleIntf = nullptr;
    ServiceLib CacheManLib;
    ICacheManIntf *CacheManIntf = nullptr;
    ServiceLib ReportManLib;
    IReportManIntf *ReportManIntf = nullptr;
    std::unique_ptr<TGlobalConst> GlobalConst;
    std::unique_ptr<TConfigStore> m_config;
    std::unique_ptr<TModuleMan> ModuleMan;
    QString m_programFolder;
    QString m_dataFolder;
};

/// The process-wide environment of the module contract, set by the start-up; null before it is
/// made and after it is gone. The shell's own code is handed its environment instead.
extern TGlobalMan *GlobalMan;
