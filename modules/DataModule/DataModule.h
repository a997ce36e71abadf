#pragma once
/// \brief The data module: IDataModuleIntf over the server database of the setting.
///
/// Exports "QueryInterFace" (the process's data module, configured by DataModule.ini /
/// VARNHOLT_SERVER_URI) and "CreateDataModule"/"DestroyDataModule" (one more instance for a given
/// URI, for tools and tests that reach several servers). Used from one thread at a time.
#include "DataModuleIntf.h"
#include "ServerLocation.h"

#include <functional>
#include <memory>
#include <optional>

class TServerConnection;

class TDataModule final : public IDataModuleIntf, public IServerLoginIntf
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
    bool LogIn(const QString &accountName, const QString &operatorName, const QByteArray &password) override;
    void ChangeOwnPassword(const QByteArray &newPassword) override;

private:
    const TServerLocation &Location() const;
    TServerConnection &Connection();
    std::unique_ptr<TDataSet> RunFunction(const QString &text, bool wantRows);

    std::function<QString()> m_uriSource;
    mutable std::optional<TServerLocation> m_location;
    std::unique_ptr<TServerConnection> m_connection;
};

using CreateDataModuleFn = IDataModuleIntf *(*)(const char *uriUtf8);
using DestroyDataModuleFn = void (*)(IDataModuleIntf *);
