#include "DataModule.h"

#include "OperatorRole.h"
#include "ServerConnection.h"
#include "SqlText.h"

#include "ShellException.h"

#include <algorithm>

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

TDataModule::TDataModule(std::function<QString()> uriSource) : m_uriSource(std::move(uriSource)) {}

TDataModule::~TDataModule() = default;

const TServerLocation &TDataModule::Location() const
{
    if (!m_location)
        m_location = TServerLocation::Parse(m_uriSource(), ProgramFolder());
    return *m_location;
}

bool TDataModule::ServerChecksLogin() const
{
    return Location().kind == TServerLocation::Kind::PostgreSql;
}

bool TDataModule::LogIn(const QString &accountName, const QString &operatorName, const QByteArray &password)
{
    if (!ServerChecksLogin())
        throw ShellException(QStringLiteral("本地服务器不检查登录"));
    std::unique_ptr<TServerConnection> login;
    try {
        login = CreatePgLoginConnection(Location(), ConfiguredRequestTimeout(ProgramFolder()),
                                        OperatorRoleName(accountName, operatorName), password);
        login->Query(QStringLiteral("select 1"), {});   // connects now: a refusal shows here
    } catch (const TLoginRefused &) {
        return false;
    }
    m_connection = std::move(login);
    return true;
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
}

TServerConnection &TDataModule::Connection()
{
    if (!m_connection)
        m_connection = CreateServerConnection(Location(), MissingServerFile::CreateDemoServer,
                                              ConfiguredRequestTimeout(ProgramFolder()));
    return *m_connection;
}

QString TDataModule::ServerName() const
{
    try {
        return Location().displayName;
    } catch (const ShellException &) {
        return QString();   // a bad setting shows up as the error of the first request
    }
}

void TDataModule::OpenParamRequest(TOpenSQLRequest *request, const QVariantList &params)
{
    CheckStatementText(request->FSQL);
    request->FDataSet = Connection().Query(request->FSQL, params);
}

qint64 TDataModule::ExecParamSQL(const QString &sql, const QVariantList &params)
{
    CheckStatementText(sql);
    return Connection().Execute(sql, params);
}

void TDataModule::OpenRequest(TBaseOpenRequest *request)
{
    const QString text = request->GetRequestText();
    if (request->FIsFuncCall) {
        request->FDataSet = RunFunction(text, true);
        return;
    }
    CheckStatementText(text);
    request->FDataSet = Connection().Query(text);
}

void TDataModule::ExecRequest(TBaseExecRequest *request)
{
    const QString text = request->GetRequestText();
    if (request->FIsFuncCall) {
        RunFunction(text, false);
        return;
    }
    CheckStatementText(text);
    Connection().Execute(text);
}

std::unique_ptr<TDataSet> TDataModule::RunFunction(const QString &text, bool wantRows)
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
    static TDataModule module([] { return ConfiguredServerUri(ProgramFolder()); });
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
