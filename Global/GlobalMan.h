#pragma once
/// \brief The one global environment of the process: session record, local databases,
/// service libraries (loaded once, on first use, never unloaded) and the module manager.
#include <QByteArray>
#include <QString>
#include <memory>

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
    TImageList *GetMainImageList() override;     ///< the main window's ilMain, null without a main window

    TGlobalConst *GetGlobalConst() const override { return GlobalConst.get(); }
    const QByteArray &GetDllPath() const { return DllPath; }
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

    QByteArray DllPath;                 ///< "<folder>/DLL/"
    bool DataModuleTried = false;
    DynamicLibrary DataModuleLib;
    IDataModuleIntf *DataModuleIntf = nullptr;
    ServiceLib CacheManLib;
    ICacheManIntf *CacheManIntf = nullptr;
    ServiceLib ReportManLib;
    IReportManIntf *ReportManIntf = nullptr;
    std::unique_ptr<TGlobalConst> GlobalConst;
    std::unique_ptr<TModuleMan> ModuleMan;
    QString m_programFolder;
    QString m_dataFolder;
};

/// The process-wide environment; null before it is made and after it is gone.
extern TGlobalMan *GlobalMan;

/// The session record of the global environment; throws ShellException when there is none.
TGlobalConst &SessionRecord();
/// The data module, for a step that cannot do without it: throws ShellException
/// (ShellMessages::NoDataModule) when DataModule.dll cannot be had. A step that may quietly do
/// nothing without it asks GlobalMan->GetDataModule() and says why it stays silent.
IDataModuleIntf &RequireDataModule();

/// Asks the login module "Local.dll" for a login; false when it is not there.
bool DoLogin(const QString &userName, bool startup, const QString &extra);
