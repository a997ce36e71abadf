#pragma once
/// \brief Request helpers the session services share.
#include <QString>
#include <memory>

#include "GlobalMan.h"
#include "VarnholtIntf.h"

/// Runs one SQL text through the data module's OpenRequest. The rows belong to the returned
/// request; when the data module throws, the request is already destroyed.
std::unique_ptr<TOpenSQLRequest> OpenSQL(IDataModuleIntf &dataModule, const QString &sql);

/// Closes the connections the data module keeps for the session's lists (null: nothing): the
/// session is left, at logout or when the lock asks for the login again.
void CloseListConnections(IDataModuleIntf *dataModule);

/// True when the request came back with at least one row.
inline bool HasRows(const TBaseOpenRequest &request)
{
    return request.FDataSet && !request.FDataSet->IsEmpty();
}
