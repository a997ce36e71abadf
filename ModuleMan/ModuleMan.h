#pragma once
/// \brief Loads module libraries from DLL/, initialises them with the shared objects and hands
/// out their forms and interfaces. Also the shell's call-back service towards the modules.
#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

#include "DynamicLibrary.h"
#include "VarnholtIntf.h"

class TModuleMan;

/// One library request. Every request makes a new item; items are kept until the manager goes.
class TModuleManItem
{
public:
    TModuleManItem(TModuleMan *owner, const QString &fileName);
    ~TModuleManItem() = default;   // the library stays loaded

    TModuleMan *Owner;
    QByteArray LibPath;
    DynamicLibrary Lib;
    TQueryMenuForm QueryMenuFormFn = nullptr;
    TQueryModuleInterFace QueryModuleInterFaceFn = nullptr;
};

class TModuleMan : public IModuleManIntf
{
public:
    explicit TModuleMan(const QString &programFolder);
    ~TModuleMan();
    TModuleMan(const TModuleMan &) = delete;
    TModuleMan &operator=(const TModuleMan &) = delete;

    IModuleIntf *GetModuleIntf(const QString &libFileName) override;
    void OpenMenuById(qint32 menuId) override;
    void ShowToolBarCfg() override;
    QWidget *GetMenuForm(const char *libFileName, qint32 menuId) override;

    /// The module's interface as the kind the caller expects, or null.
    template <typename Intf>
    Intf *GetModuleIntfAs(const QString &libFileName) { return dynamic_cast<Intf *>(GetModuleIntf(libFileName)); }

    const QByteArray &GetDllDir() const { return DllDir; }
    const std::vector<std::unique_ptr<TModuleManItem>> &Items() const { return ItemList; }

    /// A DLLName that is a plain file name (no separator, not "." or ".."); anything else is
    /// treated as a library that is not there, so no server row can load code outside DLL/.
    static bool IsPlainFileName(const QString &fileName);

private:
    TModuleManItem *MakeItem(const QString &fileName);

    QByteArray DllDir;   ///< "<folder>/DLL/"
    std::vector<std::unique_ptr<TModuleManItem>> ItemList;
};

/// Asks the login module "Local.dll" for a login; false when it is not there.
bool DoLogin(const QString &userName, bool startup, const QString &extra);
