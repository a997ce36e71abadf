#pragma once
/// \brief What the session services share: the session record, the data module and the
/// login module, each reached through the global environment.
#include <QString>
#include <memory>

#include "VarnholtIntf.h"

/// The session record of the global environment; throws ShellException when there is none.
TGlobalConst &SessionRecord();

/// The data module; throws ShellException when DataModule.dll cannot be had.
IDataModuleIntf &RequireDataModule();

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
