#pragma once
/// \brief Loads module libraries from DLL/, initialises them with the shared objects and hands
/// out their forms and interfaces. Also the shell's call-back service towards the modules.
#include <QString>
#include <memory>
#include <vector>

#include "DynamicLibrary.h"
#include "VarnholtIntf.h"

class TModuleMan;

/// The objects the module manager hands every module library in "InitModuleDLL". They are asked
/// for at each request (a service library loads on first use); the global environment gives them.
class IModuleSharedObjects
{
public:
    virtual IDataModuleIntf *GetDataModule() = 0;
    virtual ICacheManIntf *GetCacheMan() = 0;
    virtual IReportManIntf *GetReportMan() = 0;
    virtual TGlobalConst *GetGlobalConst() const = 0;
    virtual TImageList *GetMainImageList() = 0;

protected:
    ~IModuleSharedObjects() = default;
};

/// What the shell offers whoever needs it (modules through the module manager, the
/// environment, the session services); the main window gives it while it exists.
class IShellServices
{
public:
    /// Opens a menu entry as a menu choice would (or brings its window forward).
    virtual void OpenMenuById(qint32 menuId) = 0;
    virtual void ShowToolBarCfg() = 0;
    virtual TImageList *MainImageList() = 0;
    /// Shows an error as the shell shows the errors that escape its own handlers.
    virtual void ShowError(const QString &message) = 0;

protected:
    ~IShellServices() = default;
};

/// One library request. Every request makes a new item; items are kept until the manager goes.
class TModuleManItem
{
public:
    /// Loads the library and initialises it with the owner's shared objects.
    TModuleManItem(TModuleMan *owner, const QString &fileName, IModuleSharedObjects &shared);
    ~TModuleManItem() = default;   // the library stays loaded

    TModuleMan *Owner;
    QString LibPath;
    DynamicLibrary Lib;
    QString LoadError;   ///< why the library could not be used (the loader's text); empty when it loaded
    TQueryMenuForm QueryMenuFormFn = nullptr;
    TQueryModuleInterFace QueryModuleInterFaceFn = nullptr;
};

class TModuleMan : public IModuleManIntf, public IShellErrorIntf
{
public:
    /// shared outlives the manager.
    TModuleMan(const QString &programFolder, IModuleSharedObjects &shared);
    ~TModuleMan() override;
    TModuleMan(const TModuleMan &) = delete;
    TModuleMan &operator=(const TModuleMan &) = delete;

    IModuleIntf *GetModuleIntf(const QString &libFileName) override;
    void OpenMenuById(qint32 menuId) override;
    void ShowToolBarCfg() override;
    /// The module contract's form of MenuForm().
    QWidget *GetMenuForm(const char *libFileName, qint32 menuId) override;
    /// The form the library gives for the menu entry, or null (LastLoadError() says why when the
    /// library could not be loaded).
    QWidget *MenuForm(const QString &libFileName, qint32 menuId);
    /// Through the shell while there is one.
    bool ShowShellError(const QString &message) override;

    /// The shell the modules' call-backs go to; null (the call-backs do nothing) while there is
    /// no main window. The main window attaches itself when made and detaches when destroyed.
    void SetShell(IShellServices *shell) { m_shell = shell; }
    IShellServices *Shell() const { return m_shell; }

    /// The module's interface as the kind the caller expects, or null.
    template <typename Intf>
    Intf *GetModuleIntfAs(const QString &libFileName) { return dynamic_cast<Intf *>(GetModuleIntf(libFileName)); }

    const QString &GetDllDir() const { return DllDir; }
    /// Why the latest request's library could not be loaded; empty when it loaded.
    QString LastLoadError() const { return ItemList.empty() ? QString() : ItemList.back()->LoadError; }
    const std::vector<std::unique_ptr<TModuleManItem>> &Items() const { return ItemList; }

    /// A DLLName that is a plain file name (no separator, not "." or ".."); anything else is
    /// treated as a library that is not there, so no server row can load code outside DLL/.
    static bool IsPlainFileName(const QString &fileName);

private:
    TModuleManItem *MakeItem(const QString &fileName);

    QString DllDir;   ///< "<folder>/DLL/"
    IModuleSharedObjects &m_shared;
    IShellServices *m_shell = nullptr;
    std::vector<std::unique_ptr<TModuleManItem>> ItemList;
};
