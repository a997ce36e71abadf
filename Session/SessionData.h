#pragma once
/// \brief What the session services share besides the session record and the data module
/// (GlobalMan.h): request helpers and the login module.
#include <QString>
#include <memory>

#include "GlobalMan.h"
#include "VarnholtIntf.h"

/// Runs one SQL text through the data module's OpenRequest. The rows belong to the returned
/// request; when the data module throws, the request is already destroyed.
std::unique_ptr<TOpenSQLRequest> OpenSQL(IDataModuleIntf &dataModule, const QString &sql);

/// The login module "Local.dll", or null when it is not there.
ILoginModuleIntf *LoginModule();

/// True when the request came back with at least one row.
inline bool HasRows(const TBaseOpenRequest &request)
{
    return request.FDataSet && !request.FDataSet->IsEmpty();
}
