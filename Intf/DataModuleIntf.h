#pragma once
/// \brief The data module's interface: all server data passes through it.
#include <QString>
#include <QVariantList>

#include "DataRequestIntf.h"
#include "VarnholtIntfExport.h"

/// Message a data module raises when a lost connection could not be re-opened.
inline const QString kReconnectFailedMessage =
    QStringLiteral("重连服务器失败，请重新登录或者检查网络是否正常");

class IDataModuleIntf
{
public:
    /// Name of the server the module is connected to (for captions).
    virtual QString ServerName() const = 0;
    /// Runs a select with '?' placeholders bound to params (never pasted into the text);
    /// attaches the rows to request->FDataSet. request->FSQL holds the text.
    virtual void OpenParamRequest(TOpenSQLRequest *request, const QVariantList &params) = 0;
    /// Runs an insert / update / delete with '?' placeholders; returns the rows changed.
    virtual qint64 ExecParamSQL(const QString &sql, const QVariantList &params) = 0;

    /// Runs request->GetRequestText() and attaches the rows to request->FDataSet.
    virtual void OpenRequest(TBaseOpenRequest *request) = 0;
    /// Runs a request that returns no rows, e.g. "Func(SysLoginLog_Edit,...)".
    virtual void ExecRequest(TBaseExecRequest *request) = 0;

protected:
    ~IDataModuleIntf() = default;
};

/// Found on a data module by dynamic_cast, beside IDataModuleIntf: a server that checks the
/// operators' logins itself (PostgreSQL, one login role per operator). A data module without it,
/// or whose ServerChecksLogin() is false, leaves the password check to the login module.
class VARNHOLTINTF_EXPORT IServerLoginIntf
{
public:
    /// Whether the server checks logins (LogIn below) rather than the login module.
    virtual bool ServerChecksLogin() const = 0;
    /// Logs in as the operator's own role with password and keeps that connection for every
    /// later request. The password stays in memory (the caller wipes its copy). Returns false
    /// when the server refuses the login, and keeps the connection it had; throws ShellException
    /// when the server cannot be reached.
    virtual bool LogIn(const QString &accountName, const QString &operatorName, const QByteArray &password) = 0;
    /// Sets the logged-in operator's own password on the server.
    virtual void ChangeOwnPassword(const QByteArray &newPassword) = 0;

protected:
    virtual ~IServerLoginIntf();
};

using QueryDataModuleFn = IDataModuleIntf *(*)();
