/*
 * Loads module libraries from the DLL folder below the program folder and passes on the interfaces
 * and menu forms they export. Each request makes a new item, whose constructor loads the library,
 * runs its InitModuleDLL and looks up its entry points; the request then calls the one it needs,
 * or returns null when there is none. Calls meant for the main window go to m_shell and do nothing
 * while it is unset.
 */
#include "ModuleMan.h"

#include <QApplication>
#include <QDir>

// A failure leaves its reason in LoadError and ends the set-up early; nothing is thrown here.
// LibPath is joined before the name is checked, but loading comes after the check.
TModuleManItem::TModuleManItem(TModuleMan *owner, const QString &fileName, IModuleSharedObjects &shared)
    : Owner(owner), LibPath(owner->GetDllDir() + fileName)
{
    if (!TModuleMan::IsPlainFileName(fileName)) {
        LoadError = QStringLiteral("不是 DLL 目录中的文件名");
        return;
    }
    if (!Lib.Load(LibPath)) {
        LoadError = Lib.ErrorString();
        return;
    }
    QueryMenuFormFn = Lib.ResolveAs<TQueryMenuForm>("QueryMenuForm");
    if (auto init = Lib.ResolveAs<TInitModuleDLL>("InitModuleDLL")) {
        // Gathered in this order: the first request of the process loads the report library
        // (which brings in the data module), then the cache library.
        IModuleManIntf *moduleMan = owner;
        // Fetched into locals because C++ does not fix the order in which call arguments are
        // evaluated.
        IReportManIntf *reportMan = shared.GetReportMan();
        ICacheManIntf *cacheMan = shared.GetCacheMan();
        TGlobalConst *globalConst = shared.GetGlobalConst();
        TImageList *imageList = shared.GetMainImageList();
        IDataModuleIntf *dataModule = shared.GetDataModule();
        init(dataModule, imageList, globalConst, cacheMan, reportMan, moduleMan);
    }
    QueryModuleInterFaceFn = Lib.ResolveAs<TQueryModuleInterFace>("QueryModuleInterFace");
}

TModuleMan::TModuleMan(const QString &programFolder, IModuleSharedObjects &shared)
    : DllDir(QDir::cleanPath(programFolder) + QStringLiteral("/DLL/")), m_shared(shared)
{
}

TModuleMan::~TModuleMan() = default;

// "a.dll" passes; "sub/a.dll" and "..\a.dll" do not, so LibPath stays directly in the DLL folder.
bool TModuleMan::IsPlainFileName(const QString &fileName)
{
    return !fileName.isEmpty() && !fileName.contains(u'/') && !fileName.contains(u'\\')
        && fileName != QLatin1String(".") && fileName != QLatin1String("..") && !fileName.contains(QChar(0));
}

TModuleManItem *TModuleMan::MakeItem(const QString &fileName)
{
    // The list owns the item through a pointer, so the address returned stays valid as the list
    // grows.
    ItemList.push_back(std::make_unique<TModuleManItem>(this, fileName, m_shared));
    return ItemList.back().get();
}

IModuleIntf *TModuleMan::GetModuleIntf(const QString &libFileName)
{
    TModuleManItem *item = MakeItem(libFileName);
    return item->QueryModuleInterFaceFn ? item->QueryModuleInterFaceFn() : nullptr;
}

QWidget *TModuleMan::GetMenuForm(const char *libFileName, qint32 menuId)
{
    return MenuForm(QString::fromUtf8(libFileName), menuId);
}

QWidget *TModuleMan::MenuForm(const QString &libFileName, qint32 menuId)
{
    TModuleManItem *item = MakeItem(libFileName);
    // The cast gives null when the running application object is not a QApplication.
    return item->QueryMenuFormFn
        ? item->QueryMenuFormFn(menuId, qobject_cast<QApplication *>(QCoreApplication::instance()))
        : nullptr;
}

void TModuleMan::OpenMenuById(qint32 menuId)
{
    if (m_shell)
        m_shell->OpenMenuById(menuId);
}

// False tells the caller that no shell took the message.
bool TModuleMan::ShowShellError(const QString &message)
{
    if (!m_shell)
        return false;
    m_shell->ShowError(message);
    return true;
}

void TModuleMan::ShowToolBarCfg()
{
    if (m_shell)
        m_shell->ShowToolBarCfg();
}
