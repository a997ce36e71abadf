#include "ModuleMan.h"

#include "GlobalMan.h"

#include <QApplication>
#include <QDir>
#include <QFile>

TModuleManItem::TModuleManItem(TModuleMan *owner, const QString &fileName)
    : Owner(owner), LibPath(owner->GetDllDir() + QFile::encodeName(fileName))
{
    if (!TModuleMan::IsPlainFileName(fileName) || !Lib.Load(QFile::decodeName(LibPath)))
        return;
    QueryMenuFormFn = Lib.ResolveAs<TQueryMenuForm>("QueryMenuForm");
    if (auto init = Lib.ResolveAs<TInitModuleDLL>("InitModuleDLL")) {
        // Gathered in this order: the first request of the process loads the report library
        // (which brings in the data module), then the cache library.
        IModuleManIntf *moduleMan = GlobalMan->GetModuleMan();
        IReportManIntf *reportMan = GlobalMan->GetReportMan();
        ICacheManIntf *cacheMan = GlobalMan->GetCacheMan();
        TGlobalConst *globalConst = GlobalMan->GetGlobalConst();
        TImageList *imageList = GlobalMan->GetMainImageList();
        IDataModuleIntf *dataModule = GlobalMan->GetDataModule();
        init(dataModule, imageList, globalConst, cacheMan, reportMan, moduleMan);
    }
    QueryModuleInterFaceFn = Lib.ResolveAs<TQueryModuleInterFace>("QueryModuleInterFace");
}

TModuleMan::TModuleMan(const QString &programFolder)
    : DllDir(QFile::encodeName(QDir::cleanPath(programFolder) + QStringLiteral("/DLL/")))
{
}

TModuleMan::~TModuleMan() = default;

bool TModuleMan::IsPlainFileName(const QString &fileName)
{
    return !fileName.isEmpty() && !fileName.contains(u'/') && !fileName.contains(u'\\')
        && fileName != QLatin1String(".") && fileName != QLatin1String("..") && !fileName.contains(QChar(0));
}

TModuleManItem *TModuleMan::MakeItem(const QString &fileName)
{
    ItemList.push_back(std::make_unique<TModuleManItem>(this, fileName));
    return ItemList.back().get();
}

IModuleIntf *TModuleMan::GetModuleIntf(const QString &libFileName)
{
    TModuleManItem *item = MakeItem(libFileName);
    return item->QueryModuleInterFaceFn ? item->QueryModuleInterFaceFn() : nullptr;
}

QWidget *TModuleMan::GetMenuForm(const char *libFileName, qint32 menuId)
{
    TModuleManItem *item = MakeItem(QString::fromUtf8(libFileName));
    return item->QueryMenuFormFn
        ? item->QueryMenuFormFn(menuId, qobject_cast<QApplication *>(QCoreApplication::instance()))
        : nullptr;
}

void TModuleMan::OpenMenuById(qint32 menuId)
{
    if (IMainWindowServices *mainWindow = MainWindowServices())
        mainWindow->OpenMenuById(menuId);
}

void TModuleMan::ShowToolBarCfg()
{
    if (IMainWindowServices *mainWindow = MainWindowServices())
        mainWindow->ShowToolBarCfg();
}

bool DoLogin(const QString &userName, bool startup, const QString &extra)
{
    auto *login = GlobalMan->GetModuleMan()->GetModuleIntfAs<ILoginModuleIntf>(QStringLiteral("Local.dll"));
    return login ? login->Login(userName, startup, extra) : false;
}
