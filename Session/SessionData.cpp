#include "SessionData.h"

#include "GlobalMan.h"
#include "ModuleMan.h"

TGlobalConst &SessionRecord()
{
    if (!GlobalMan)
        throw ShellException(QStringLiteral("全局环境尚未建立"));
    return *GlobalMan->GetGlobalConst();
}

IDataModuleIntf &RequireDataModule()
{
    IDataModuleIntf *dataModule = GlobalMan ? GlobalMan->GetDataModule() : nullptr;
    if (!dataModule)
        throw ShellException(QStringLiteral("无法加载数据模块 DataModule.dll"));
    return *dataModule;
}

std::unique_ptr<TOpenSQLRequest> OpenSQL(IDataModuleIntf &dataModule, const QString &sql)
{
    auto request = std::make_unique<TOpenSQLRequest>(sql);
    dataModule.OpenRequest(request.get());
    return request;
}

ILoginModuleIntf *LoginModule()
{
    if (!GlobalMan)
        return nullptr;
    return GlobalMan->GetModuleMan()->GetModuleIntfAs<ILoginModuleIntf>(QStringLiteral("Local.dll"));
}
