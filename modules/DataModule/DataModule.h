#pragma once
/// \brief The data module: IDataModuleIntf over the server database of the setting.
///
/// Exports "QueryInterFace" (the process's data module, configured by DataModule.ini /
/// VARNHOLT_SERVER_URI) and "CreateDataModule"/"DestroyDataModule" (one more instance for a given
/// URI, for tools and tests that reach several servers). Used from one thread at a time, except
/// Connect, which any thread may run meanwhile, and the forks it hands out.
///
/// Forks come from a small set of connections kept per session: a fork borrows an idle one of the
/// session's login (opening one only when none is idle) and gives it back when it goes, unless it
/// broke or a cancel of it is still on its way. The set is closed when the session is left
/// (UseSession, a new password, CloseForks, the module's end).
#include "DataModuleIntf.h"
#include "ServerLocation.h"

#include <QMutex>

#include <functional>
#include <memory>
#include <optional>

class TServerConnection;

/// The requests of IDataModuleIntf run on a connection: the module's own, or a fork's.
class TConnectionRequests : public IDataModuleIntf, public IDataTransactionIntf
{
public:
    void BeginTransaction() override;
    void CommitTransaction() override;
    void RollbackTransaction() override;

    void OpenParamRequest(TOpenSQLRequest *request, const QVariantList &params) override;
    qint64 ExecParamSQL(const QString &sql, const QVariantList &params) override;
    void OpenRequest(TBaseOpenRequest *request) override;
    void ExecRequest(TBaseExecRequest *request) override;

protected:
    ~TConnectionRequests() = default;
    /// The connection the next statement runs on; may throw instead.
    virtual TServerConnection &Connection() = 0;

private:
    std::unique_ptr<TDataSet> RunFunction(const QString &text, bool wantRows);
};

class TDataModule final : public TConnectionRequests, public IServerLoginIntf, public IDataModuleForkIntf
{
public:
    /// uriSource gives the URI when the first request needs it (settings are read lazily). With
    /// keepDailyCopy (the program's own module), opening an embedded server starts its daily copy.
    explicit TDataModule(std::function<QString()> uriSource, bool keepDailyCopy = false);
    ~TDataModule();
    TDataModule(const TDataModule &) = delete;
    TDataModule &operator=(const TDataModule &) = delete;

    QString ServerName() const override;

    /// True on PostgreSQL.
    bool ServerChecksLogin() const override;
    std::shared_ptr<IServerSession> Connect(const QString &accountName, const QString &operatorName,
                                            const QByteArray &password) const override;
    std::shared_ptr<IServerSession> UseSession(std::shared_ptr<IServerSession> session) override;
    void ChangeOwnPassword(const QByteArray &newPassword) override;
    QString PasswordVerifier(const QByteArray &password) override;

    /// A module on a connection of the session's set (the same operator's login).
    std::unique_ptr<IForkedDataModule> Fork() override;
    void CloseForks() override;

private:
    TServerConnection &Connection() override;

    struct TSettings
    {
        TServerLocation location;
        int requestTimeoutSeconds = kDefaultRequestTimeoutSeconds;
        QString databaseName;   ///< PostgreSQL: the database the connections reach (names the login roles)
    };
    class TSession;

    /// The settings, read once on first use (by whichever thread comes first).
    const TSettings &Settings() const;
    const TServerLocation &Location() const { return Settings().location; }

    std::function<QString()> m_uriSource;
    bool m_keepDailyCopy = false;   ///< cleared once the copy is started
    mutable QMutex m_settingsMutex;
    mutable std::optional<TSettings> m_settings;
    std::shared_ptr<TSession> m_session;
};

using CreateDataModuleFn = IDataModuleIntf *(*)(const char *uriUtf8);
using DestroyDataModuleFn = void (*)(IDataModuleIntf *);
