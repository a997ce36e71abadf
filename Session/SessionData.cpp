/*
 * Hands SQL requests to the data module and closes its forked connections if it implements the
 * interface for that.
 */
#include "SessionData.h"

std::unique_ptr<TOpenSQLRequest> OpenSQL(IDataModuleIntf &dataModule, const QString &sql)
{
    auto request = std::make_unique<TOpenSQLRequest>(sql);
    dataModule.OpenRequest(request.get());
    return request;
}


void CloseListConnections(IDataModuleIntf *dataModule)
{
    if (auto *forker = dynamic_cast<IDataModuleForkIntf *>(dataModule))
        forker->CloseForks();
}
