#pragma once
/// \brief The data module's interface: all server data passes through it.
#include <QString>
#include <QVariantList>
#include <memory>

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

/// A connection made for one operator's login, not yet used by the data module that made it.
class VARNHOLTINTF_EXPORT IServerSession
{
public:
    virtual ~IServerSession();
};

/// Found on a data module by dynamic_cast, beside IDataModuleIntf: a server that checks the
/// operators' logins itself (PostgreSQL, one login role per operator). A data module without it,
/// or whose ServerChecksLogin() is false, leaves the password check to the login module.
class VARNHOLTINTF_EXPORT IServerLoginIntf
{
public:
    /// Whether the server checks logins (Connect below) rather than the login module.
    virtual bool ServerChecksLogin() const = 0;
    /// Connects as the operator's own role with password (kept in memory only; the caller wipes
    /// its copy). Touches nothing the module's requests use, so it may run on a worker thread
    /// while the owning thread goes on. Returns null when the server refuses the login; throws
    /// ShellException when the server cannot be reached.
    virtual std::shared_ptr<IServerSession> Connect(const QString &accountName, const QString &operatorName,
                                                    const QByteArray &password) const = 0;
    /// Runs every later request on session (made by Connect of this module) and returns the one
    /// used so far (null when none was open), so that a login found wanting can be undone.
    virtual std::shared_ptr<IServerSession> UseSession(std::shared_ptr<IServerSession> session) = 0;
    /// Sets the logged-in operator's own password on the server.
    virtual void ChangeOwnPassword(const QByteArray &newPassword) = 0;
    /// A SCRAM-SHA-256 verifier of password, made here, for the server's functions that set another
    /// operator's password: the password itself never reaches the server. Throws ShellException
    /// when the server checks no logins.
    virtual QString PasswordVerifier(const QByteArray &password) = 0;

    /// Connect and UseSession in one step; false when the server refuses (the session stays).
    bool LogIn(const QString &accountName, const QString &operatorName, const QByteArray &password)
    {
        std::shared_ptr<IServerSession> session = Connect(accountName, operatorName, password);
        if (!session)
            return false;
        UseSession(std::move(session));
        return true;
    }

protected:
    virtual ~IServerLoginIntf();
};

/// A data module of its own for work on another thread: the same server, and the same operator's
/// session, as the module it was forked from. Module() is used by one thread at a time.
class VARNHOLTINTF_EXPORT IForkedDataModule
{
public:
    virtual ~IForkedDataModule();
    virtual IDataModuleIntf &Module() = 0;
    /// Any thread: the request running on Module() now, if any, fails soon (the server stops it).
    virtual void CancelRequest() = 0;
};

/// Found on a data module by dynamic_cast: a second connection as the current session's login
/// without the caller holding its password, so that a long read (a list's totals) can run beside
/// the module's own requests. Both run on the thread that uses this module; a fork may be
/// destroyed on any thread.
class VARNHOLTINTF_EXPORT IDataModuleForkIntf
{
public:
    /// A module on a connection of its own while the fork lives. A data module may keep the
    /// connections of forks that are gone and hand them out again (already logged in).
    virtual std::unique_ptr<IForkedDataModule> Fork() = 0;
    /// Closes the connections kept for later forks (those of forks still alive when they go): the
    /// session is left for now (logout, lock). The next Fork opens anew.
    virtual void CloseForks() {}

protected:
    virtual ~IDataModuleForkIntf();
};

/// Found on a data module by dynamic_cast: several statements as one change, all or nothing. A
/// connection lost inside the transaction fails the statement under way and every later one until
/// RollbackTransaction (nothing is sent again on a new connection).
class VARNHOLTINTF_EXPORT IDataTransactionIntf
{
public:
    /// Starts the transaction; on the embedded server it takes the write lock at once, so that two
    /// writers wait for each other rather than fail half-way.
    virtual void BeginTransaction() = 0;
    virtual void CommitTransaction() = 0;
    /// Never throws: a connection that is gone has lost the transaction anyway.
    virtual void RollbackTransaction() = 0;

protected:
    virtual ~IDataTransactionIntf();
};

/// Runs a select with '?' placeholders on module (OpenParamRequest) and hands back its rows, an
/// empty set when the module attached none. Throws what the module throws.
VARNHOLTINTF_EXPORT std::unique_ptr<TDataSet> Query(IDataModuleIntf &module, const QString &sql, const QVariantList &params = {});

using QueryDataModuleFn = IDataModuleIntf *(*)();
