#pragma once
/// \brief The data module: IDataModuleIntf over the server database of the setting.
///
/// Exports "QueryInterFace" (the process's data module, configured by DataModule.ini /
/// VARNHOLT_SERVER_URI) and "CreateDataModule"/"DestroyDataModule" (one more instance for a given
/// URI, for tools and tests that reach several servers). Used from one thread at a time, except
/// Connect, which any thread may run meanwhile.
#include "DataModuleIntf.h"
#include "ServerLocation.h"

#include <QMutex>

#include <functional>
#include <memory>
#include <optional>

class TServerConnection;

class TDataModule final : public IDataModuleIntf, public IServerLoginIntf, public IDataModuleForkIntf
{
public:
    /// uriSource gives the URI when the first request needs it (settings are read lazily).
    explicit TDataModule(std::function<QString()> uriSource);
    ~TDataModule();
    TDataModule(const TDataModule &) = delete;
    TDataModule &operator=(const TDataModule &) = delete;

    QString ServerName() const override;
    void OpenParamRequest(TOpenSQLRequest *request, const QVariantList &params) override;
    qint64 ExecParamSQL(const QString &sql, const QVariantList &params) override;
    void OpenRequest(TBaseOpenRequest *request) override;
    void ExecRequest(TBaseExecRequest *request) override;

    /// True on PostgreSQL.
    bool ServerChecksLogin() const override;
    std::shared_ptr<IServerSession> Connect(const QString &accountName, const QString &operatorName,
                                            const QByteArray &password) const override;
    std::shared_ptr<IServerSession> UseSession(std::shared_ptr<IServerSession> session) override;
    void ChangeOwnPassword(const QByteArray &newPassword) override;

    /// A module on a twin of this module's connection (the same operator's login).
    std::unique_ptr<IForkedDataModule> Fork() override;

private:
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
    TServerConnection &Connection();
    std::unique_ptr<TDataSet> RunFunction(const QString &text, bool wantRows);

    std::function<QString()> m_uriSource;
    mutable QMutex m_settingsMutex;
    mutable std::optional<TSettings> m_settings;
    std::shared_ptr<TSession> m_session;
};

using CreateDataModuleFn = IDataModuleIntf *(*)(const char *uriUtf8);
using DestroyDataModuleFn = void (*)(IDataModuleIntf *);
