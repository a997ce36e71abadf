#include "DataModule.h"

#include "ConnectionPool.h"
#include "OperatorRole.h"
#include "ServerBackup.h"
#include "ServerConnection.h"
#include "ServerSchema.h"
#include "SqlText.h"

#include "ShellException.h"

#include <algorithm>
#include <atomic>

namespace {

// The server functions a function-call text may name. Arguments are bound in order; {NOW} is
// the server's clock.
struct TServerFunction
{
    const char *name;
    QList<QMetaType::Type> argTypes;
    const char *sql;
};

const QList<TServerFunction> &ServerFunctions()
{
    static const QList<TServerFunction> functions = {
        {"SysLoginLog_Edit", {QMetaType::LongLong, QMetaType::QString, QMetaType::QString},
         "insert into G_SysLoginLog (UserID, Operator, LogDetail, LogTime) values (?, ?, ?, {NOW})"},
    };
    return functions;
}

QVariantList TypedArguments(const TServerFunction &function, const TFuncCall &call)
{
    if (call.args.size() != function.argTypes.size()) {
        throw ShellException(QStringLiteral("服务器函数 %1 需要 %2 个参数，实际 %3 个")
                                 .arg(call.name).arg(function.argTypes.size()).arg(call.args.size()));
    }
    QVariantList values;
    for (qsizetype i = 0; i < call.args.size(); ++i) {
        if (function.argTypes.at(i) == QMetaType::LongLong) {
            bool ok = false;
            const qint64 number = call.args.at(i).trimmed().toLongLong(&ok);
            if (!ok) {
                throw ShellException(QStringLiteral("服务器函数 %1 的第 %2 个参数应为整数：%3")
                                         .arg(call.name).arg(i + 1).arg(call.args.at(i)));
            }
            values.append(number);
        } else {
            values.append(call.args.at(i));
        }
    }
    return values;
}

} // namespace

// Idle connections a session keeps for its forks: a list's page reader and its totals, and a
// second list's beside them.
constexpr int kKeptForkConnections = 4;

/// A connection of this module, in use or made for a login, and the connections kept for its forks.
class TDataModule::TSession final : public IServerSession
{
public:
    explicit TSession(std::unique_ptr<TServerConnection> opened, QString loginRole = QString())
        : connection(std::move(opened)), role(std::move(loginRole))
    {
    }
    ~TSession() override { forks->Clear(); }   // forks still out close theirs when they go

    const std::unique_ptr<TServerConnection> connection;
    const QString role;   ///< the operator's login role; empty for the connection of the setting
    const std::shared_ptr<TConnectionPool> forks = TConnectionPool::Create(kKeptForkConnections);
};

TDataModule::TDataModule(std::function<QString()> uriSource, bool keepDailyCopy)
    : m_uriSource(std::move(uriSource)), m_keepDailyCopy(keepDailyCopy)
{
}

TDataModule::~TDataModule() = default;

const TDataModule::TSettings &TDataModule::Settings() const
{
    const QMutexLocker lock(&m_settingsMutex);
    if (!m_settings) {
        const QString folder = ProgramFolder();
        TSettings settings{LocateServer(m_uriSource(), folder), ConfiguredRequestTimeout(folder), QString()};
        if (settings.location.kind == TServerLocation::Kind::PostgreSql)
            settings.databaseName = ResolvedDatabaseName(settings.location);
        m_settings = std::move(settings);
    }
    return *m_settings;
}

bool TDataModule::ServerChecksLogin() const
{
    return Location().kind == TServerLocation::Kind::PostgreSql;
}

std::shared_ptr<IServerSession> TDataModule::Connect(const QString &accountName, const QString &operatorName,
                                                     const QByteArray &password) const
{
    if (!ServerChecksLogin())
        throw ShellException(QStringLiteral("本地服务器不检查登录"));
    const TSettings &settings = Settings();
    const QString role = OperatorRoleName(settings.databaseName, accountName, operatorName);
    auto session = std::make_shared<TSession>(
        CreatePgLoginConnection(settings.location, settings.requestTimeoutSeconds, role, password), role);
    try {
        session->connection->Query(QStringLiteral("select 1"), {});   // connects now: a refusal shows here
    } catch (const TLoginRefused &) {
        return nullptr;
    }
    return session;
}

std::shared_ptr<IServerSession> TDataModule::UseSession(std::shared_ptr<IServerSession> session)
{
    auto own = std::dynamic_pointer_cast<TSession>(session);
    if (session && !own)
        throw ShellException(QStringLiteral("登录连接不属于此数据模块"));
    std::shared_ptr<IServerSession> previous = m_session;
    if (m_session && m_session != own)
        m_session->forks->Clear();   // the session is left: so are the connections it kept
    m_session = std::move(own);
    return previous;
}

void TDataModule::ChangeOwnPassword(const QByteArray &newPassword)
{
    if (!ServerChecksLogin())
        throw ShellException(QStringLiteral("本地服务器不检查登录"));
    std::string password(newPassword.constData(), size_t(newPassword.size()));
    try {
        Connection().SetOwnPassword(password);
    } catch (...) {
        std::fill(password.begin(), password.end(), '\0');
        throw;
    }
    std::fill(password.begin(), password.end(), '\0');
    // libpq re-opens a lost connection with the password it was opened with: from now on that is
    // the new one (the connection opens again at the next request).
    if (!m_session->role.isEmpty()) {
        const TSettings &settings = Settings();
        m_session->forks->Clear();   // they hold the old password for re-opening
        m_session = std::make_shared<TSession>(
            CreatePgLoginConnection(settings.location, settings.requestTimeoutSeconds, m_session->role, newPassword),
            m_session->role);
    }
}

QString TDataModule::PasswordVerifier(const QByteArray &password)
{
    if (!ServerChecksLogin())
        throw ShellException(QStringLiteral("本地服务器不检查登录"));
    std::string text(password.constData(), size_t(password.size()));
    try {
        QString verifier = Connection().PasswordVerifier(text);
        std::fill(text.begin(), text.end(), '\0');
        return verifier;
    } catch (...) {
        std::fill(text.begin(), text.end(), '\0');
        throw;
    }
}

namespace {

/// A fork: the requests run on a connection borrowed from the session's set until it goes.
class TForkedModule final : public IForkedDataModule, public TConnectionRequests
{
public:
    TForkedModule(std::unique_ptr<TConnectionPool::TLease> lease, QString serverName)
        : m_lease(std::move(lease)), m_serverName(std::move(serverName)) {}
    IDataModuleIntf &Module() override { return *this; }
    void CancelRequest() override
    {
        m_cancelled = true;   // a request not yet sent (the connection may still be opening) is not sent
        m_lease->Connection().Interrupt();
    }
    QString ServerName() const override { return m_serverName; }

private:
    TServerConnection &Connection() override
    {
        if (m_cancelled)
            throw ShellException(QStringLiteral("请求已取消"));
        return m_lease->Connection();
    }

    const std::unique_ptr<TConnectionPool::TLease> m_lease;
    const QString m_serverName;
    std::atomic<bool> m_cancelled = false;
};

} // namespace

std::unique_ptr<IForkedDataModule> TDataModule::Fork()
{
    TServerConnection &own = Connection();
    // A new one only when none is idle: it logs in at its first request, with the password libpq
    // holds for the session's own connection.
    auto lease = m_session->forks->Lease([&own] { return own.Twin(); });
    return std::make_unique<TForkedModule>(std::move(lease), ServerName());
}

void TDataModule::CloseForks()
{
    if (m_session)
        m_session->forks->Clear();
}

TServerConnection &TDataModule::Connection()
{
    if (!m_session) {
        const TSettings &settings = Settings();
        auto connection = CreateServerConnection(settings.location, MissingServerFile::CreateDemoServer,
                                                 settings.requestTimeoutSeconds);
        RefuseNewerServerSchema(*connection);
        m_session = std::make_shared<TSession>(std::move(connection));
        if (m_keepDailyCopy && settings.location.kind == TServerLocation::Kind::Sqlite) {
            m_keepDailyCopy = false;   // once a run
            StartDailyCopy(settings.location.sqlitePath, DataFolderFor(ProgramFolder()) + QStringLiteral("/Log"),
                           settings.requestTimeoutSeconds * 1000);
        }
    }
    return *m_session->connection;
}

QString TDataModule::ServerName() const
{
    try {
        return Location().displayName;
    } catch (const ShellException &) {
        return QString();   // a bad setting shows up as the error of the first request
    }
}

void TConnectionRequests::OpenParamRequest(TOpenSQLRequest *request, const QVariantList &params)
{
    CheckStatementText(request->FSQL);
    request->FDataSet = Connection().Query(request->FSQL, params);
}

qint64 TConnectionRequests::ExecParamSQL(const QString &sql, const QVariantList &params)
{
    CheckStatementText(sql);
    return Connection().Execute(sql, params);
}

void TConnectionRequests::BeginTransaction()
{
    TServerConnection &connection = Connection();
    connection.Execute(connection.BeginStatement());
}

void TConnectionRequests::CommitTransaction()
{
    Connection().Execute(QStringLiteral("commit"));
}

void TConnectionRequests::RollbackTransaction()
{
    try {
        Connection().Execute(QStringLiteral("rollback"));
    } catch (...) {
        // Lost with its connection, or never begun: nothing is left to undo.
    }
}

void TConnectionRequests::OpenRequest(TBaseOpenRequest *request)
{
    const QString text = request->GetRequestText();
    if (request->FIsFuncCall) {
        request->FDataSet = RunFunction(text, true);
        return;
    }
    CheckStatementText(text);
    request->FDataSet = Connection().Query(text);
}

void TConnectionRequests::ExecRequest(TBaseExecRequest *request)
{
    const QString text = request->GetRequestText();
    if (request->FIsFuncCall) {
        RunFunction(text, false);
        return;
    }
    CheckStatementText(text);
    Connection().Execute(text);
}

std::unique_ptr<TDataSet> TConnectionRequests::RunFunction(const QString &text, bool wantRows)
{
    const TFuncCall call = TFuncCall::Parse(text);
    for (const TServerFunction &function : ServerFunctions()) {
        if (call.name != QLatin1String(function.name))
            continue;
        const QVariantList args = TypedArguments(function, call);
        TServerConnection &connection = Connection();
        const QString sql = QString::fromLatin1(function.sql).replace(QStringLiteral("{NOW}"), connection.NowExpression());
        if (wantRows)
            return connection.Query(sql, args);
        connection.Execute(sql, args);
        return nullptr;
    }
    throw ShellException(QStringLiteral("未知的服务器函数：%1").arg(call.name));
}

VARNHOLT_MODULE_EXPORT IDataModuleIntf *QueryInterFace()
{
    static TDataModule module([] { return ConfiguredServerUri(ProgramFolder()); }, true);
    return &module;
}

VARNHOLT_MODULE_EXPORT IDataModuleIntf *CreateDataModule(const char *uriUtf8)
{
    const QString uri = QString::fromUtf8(uriUtf8);
    return new TDataModule([uri] { return uri; });
}

VARNHOLT_MODULE_EXPORT void DestroyDataModule(IDataModuleIntf *module)
{
    delete static_cast<TDataModule *>(module);
}
