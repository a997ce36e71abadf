#include "SessionData.h"

#include "GlobalMan.h"
#include "ModuleMan.h"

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
