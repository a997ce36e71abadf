#pragma once
/// \brief Shared fixture of the server tests: the real libraries loaded by path, a scratch
/// server per back end, the admin command.
#include "DataModuleIntf.h"
#include "DynamicLibrary.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>

inline const QString kSqlite = QStringLiteral("sqlite");
inline const QString kPostgreSql = QStringLiteral("postgresql");

/// The message of the ShellException that call throws, "<no error>" when it throws none.
QString ErrorOf(const std::function<void()> &call);

/// Both back ends, as the value of the "backend" column of a _data() table.
QStringList Backends();

/// The base URI of the test cluster, empty when PostgreSQL tests are off.
QString PgTestUri();

QString BinDir();
QString PgClusterScript();

/// Result of one run of VarnholtAdmin.
struct TAdminRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
TAdminRun RunAdmin(const QStringList &args, const QByteArray &input = {});

/// The operator's login role in the database of uri, as VarnholtAdmin role-name prints it.
QString OperatorRoleOf(const QString &uri, const QString &account, const QString &userName);

/// Runs one statement on a PostgreSQL server outside the data module (database set-up).
void PgExecute(const QString &uri, const QString &sql);

/// Connects to the server of uri as role with password (SCRAM on the test cluster) and runs
/// sql; returns libpq's error, or "" when the login and the statement succeeded. value, when
/// given, receives the first column of the first row, or the number of rows a change touched.
QString PgLoginError(const QString &uri, const QString &role, const QByteArray &password,
                     const QString &sql = QStringLiteral("select 1"), QString *value = nullptr);

/// The URI with its database replaced.
QString WithDatabase(const QString &uri, const QString &database);

/// DataModule.dll loaded by path, handing out instances for given URIs.
class TDataModuleLibrary
{
public:
    using CreateFn = IDataModuleIntf *(*)(const char *uriUtf8);
    using DestroyFn = void (*)(IDataModuleIntf *);

    TDataModuleLibrary();
    bool IsLoaded() const { return m_create && m_destroy; }
    QString Error() const { return m_library.ErrorString(); }

    struct Deleter
    {
        DestroyFn destroy = nullptr;
        void operator()(IDataModuleIntf *module) const { if (module) destroy(module); }
    };
    using Handle = std::unique_ptr<IDataModuleIntf, Deleter>;

    Handle Create(const QString &uri) const;
    QueryDataModuleFn QueryInterFace() const;

private:
    DynamicLibrary m_library;
    CreateFn m_create = nullptr;
    DestroyFn m_destroy = nullptr;
};

/// One scratch server per back end: an embedded file in a temporary folder (built by the data
/// module on first use) and, when the test cluster is there, a fresh PostgreSQL database with
/// the schema and demo data installed by VarnholtAdmin.
class TScratchServers
{
public:
    explicit TScratchServers(const QString &name);
    ~TScratchServers();

    /// Empty for a back end that is not available.
    QString Uri(const QString &backend) const;
    QString SetUpError() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QString m_pgBase;
    QString m_pgDatabase;
    std::map<QString, QString> m_uris;
    QString m_error;
};
