#pragma once
/// \brief The module library contract: IModuleManIntf offered to modules, the modules' own
/// interfaces and the three "C" exports of a module library.
#include <QString>
#include <QUrl>

#include "VarnholtIntfExport.h"

class QApplication;
class QWidget;
class IDataModuleIntf;
class ICacheManIntf;
class IReportManIntf;
class TImageList;
struct TGlobalConst;

class VARNHOLTINTF_EXPORT IModuleIntf;

/// The shell's service towards the modules. Modules call it through the raw pointer they were
/// given, so the slot order is fixed; there is no virtual destructor (modules never destroy it).
class IModuleManIntf
{
public:
    virtual IModuleIntf *GetModuleIntf(const QString &libFileName) = 0;
    virtual void OpenMenuById(qint32 menuId) = 0;
    virtual void ShowToolBarCfg() = 0;
    virtual QWidget *GetMenuForm(const char *libFileName, qint32 menuId) = 0;

protected:
    ~IModuleManIntf() = default;
};

/// Base of every module's own interface; the shell casts to the kind it expects.
class VARNHOLTINTF_EXPORT IModuleIntf
{
public:
    IModuleIntf();

protected:
    virtual ~IModuleIntf();
};

/// The login module "Local.dll".
class VARNHOLTINTF_EXPORT ILoginModuleIntf : public IModuleIntf
{
public:
    /// Shows the module's own login dialog. True: UserID, UserName, GroupID, UserRights are filled.
    virtual bool Login(const QString &userName, bool startup, const QString &text) = 0;
    /// The navigation window (parentless, not shown), or null. It implements INavigateView.
    virtual QWidget *CreateNavigateForm() = 0;
    virtual void PostLoginFirst() = 0;
    virtual void PostLoginSecond() = 0;
    virtual void ShopListAction(qint32 action) = 0;

protected:
    ~ILoginModuleIntf() override;
};

/// The service module "Service.dll".
class VARNHOLTINTF_EXPORT IServiceModuleIntf : public IModuleIntf
{
public:
    /// Text shown in brackets after the main window's caption.
    virtual QString GetTitleText() = 0;

protected:
    ~IServiceModuleIntf() override;
};

/// What the shell asks of the navigation window: show a page.
class VARNHOLTINTF_EXPORT INavigateView
{
public:
    virtual void NavigateUrl(const QUrl &url) = 0;

protected:
    virtual ~INavigateView();
};

/// Offered by the shell's module manager beside IModuleManIntf; a module finds it with
/// dynamic_cast on the pointer it was given (an older shell simply does not offer it). Shows an
/// error the way the shell shows its own errors.
class VARNHOLTINTF_EXPORT IShellErrorIntf
{
public:
    /// False when the shell cannot show it now (no main window yet): the caller shows it itself.
    virtual bool ShowShellError(const QString &message) = 0;

protected:
    virtual ~IShellErrorIntf();
};

// Exports of a module library.
using TInitModuleDLL = void (*)(IDataModuleIntf *dataModule, TImageList *imageList, TGlobalConst *globalConst,
                                 ICacheManIntf *cacheMan, IReportManIntf *reportMan, IModuleManIntf *moduleMan);
using TQueryMenuForm = QWidget *(*)(qint32 menuId, QApplication *app);
using TQueryModuleInterFace = IModuleIntf *(*)();
