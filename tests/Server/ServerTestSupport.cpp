/*
 * Gives the server tests real servers to work on and three ways to reach them: the admin command
 * as a child process, libpq directly, and instances made by the data module library.
 * TScratchServers joins these: it creates a PostgreSQL database through libpq, has the admin
 * command install the schema, and hands out a URI that TDataModuleLibrary::Create can open. A back
 * end that could not be prepared has an empty URI, which callers must check before creating an
 * instance. Instances should be gone before their scratch server, whose destructor drops the
 * database.
 */
#include "ServerTestSupport.h"

#include "ShellException.h"

#include <QCoreApplication>
#include <QUrl>

#include <libpq-fe.h>

QStringList Backends() { return {kSqlite, kPostgreSql}; }

QString ErrorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const ShellException &e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

QString PgTestUri() { return qEnvironmentVariable("VARNHOLT_TEST_PG_URI"); }

QString BinDir() { return QStringLiteral(VARNHOLT_BIN_DIR); }

QString PgClusterScript() { return QStringLiteral(VARNHOLT_PG_CLUSTER_SCRIPT); }

TAdminRun RunAdmin(const QStringList &args, const QByteArray &input)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps a server URI set in the caller's environment from reaching the child, so the arguments
    // decide which server is used.
    env.remove(QStringLiteral("VARNHOLT_SERVER_URI"));
    process.setProcessEnvironment(env);
    process.start(BinDir() + QStringLiteral("/VarnholtAdmin"), args);
    process.write(input);
    // Signals end of input; a command that reads its input to the end would otherwise wait until
    // the timeout.
    process.closeWriteChannel();
    TAdminRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        run.err = "VarnholtAdmin did not finish";
        return run;
    }
    // A crash is reported as -1, so a caller that tests for 0 also catches a child that died.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QString OperatorRoleOf(const QString &uri, const QString &account, const QString &userName)
{
    return QString::fromUtf8(RunAdmin({QStringLiteral("--uri"), uri, QStringLiteral("role-name"), account, userName}).out).trimmed();
}

void PgExecute(const QString &uri, const QString &sql)
{
    PGconn *conn = PQconnectdb(uri.toUtf8().constData());
    QString error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = QString::fromUtf8(PQerrorMessage(conn));
    } else {
        PGresult *result = PQexec(conn, sql.toUtf8().constData());
        if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK)
            error = QString::fromUtf8(PQresultErrorMessage(result));
        PQclear(result);
    }
    PQfinish(conn);
    // Reported only after the connection is closed, because qFatal ends the process.
    if (!error.isEmpty())
        qFatal("PostgreSQL set-up failed: %s", qPrintable(error));
}

QString PgLoginError(const QString &uri, const QString &role, const QByteArray &password, const QString &sql,
                     QString *value)
{
    const QByteArray dbname = uri.toUtf8(), user = role.toUtf8();
    // Settings after dbname override those of the URI.
    const char *keywords[] = {"dbname", "user", "password", nullptr};
    const char *values[] = {dbname.constData(), user.constData(), password.constData(), nullptr};
    // The last argument lets libpq expand dbname as a full connection URI; with 0 the URI would be
    // taken as a plain database name.
    PGconn *conn = PQconnectdbParams(keywords, values, 1);
    QString error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    } else {
        PGresult *result = PQexec(conn, sql.toUtf8().constData());
        if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK)
            error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        else if (value)
            *value = QString::fromUtf8(PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : PQcmdTuples(result));
        PQclear(result);
    }
    PQfinish(conn);
    return error;
}

QString WithDatabase(const QString &uri, const QString &database)
{
    QUrl url(uri);
    url.setPath(u'/' + database);
    return url.toString();
}

TDataModuleLibrary::TDataModuleLibrary()
{
    // When loading fails both pointers stay null and IsLoaded() is false; Create calls m_create
    // without a check, so IsLoaded() must be tested first.
    if (m_library.Load(BinDir() + QStringLiteral("/DLL/DataModule.dll"))) {
        m_create = m_library.ResolveAs<CreateFn>("CreateDataModule");
        m_destroy = m_library.ResolveAs<DestroyFn>("DestroyDataModule");
    }
}

TDataModuleLibrary::Handle TDataModuleLibrary::Create(const QString &uri) const
{
    // The handle carries the library's own destroy function, so an instance is released by the
    // library that made it.
    return Handle(m_create(uri.toUtf8().constData()), Deleter{m_destroy});
}

QueryDataModuleFn TDataModuleLibrary::QueryInterFace() const
{
    return m_library.ResolveAs<QueryDataModuleFn>("QueryInterFace");
}

TScratchServers::TScratchServers(const QString &name)
{
    m_uris[kSqlite] = QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("server.db"));
    m_pgBase = PgTestUri();
    if (m_pgBase.isEmpty())
        return;
    // The process id keeps test runs side by side apart; name varnholt_business in process 4711
    // gives varnholt_business_4711.
    m_pgDatabase = QStringLiteral("%1_%2").arg(name).arg(QCoreApplication::applicationPid());
    PgExecute(m_pgBase, QStringLiteral("drop database if exists %1").arg(m_pgDatabase));
    PgExecute(m_pgBase, QStringLiteral("create database %1").arg(m_pgDatabase));
    const QString uri = WithDatabase(m_pgBase, m_pgDatabase);
    const TAdminRun run = RunAdmin({QStringLiteral("--uri"), uri, QStringLiteral("init-schema"), QStringLiteral("--demo")});
    if (run.exitCode != 0)
        m_error = QString::fromUtf8(run.err);
    else
        m_uris[kPostgreSql] = uri;
}

TScratchServers::~TScratchServers()
{
    // The name is set before the schema is installed, so the database is dropped even when that
    // step failed. The force option ends sessions that are still connected, which would otherwise
    // block the drop.
    if (!m_pgDatabase.isEmpty())
        PgExecute(m_pgBase, QStringLiteral("drop database if exists %1 with (force)").arg(m_pgDatabase));
}

QString TScratchServers::Uri(const QString &backend) const
{
    const auto found = m_uris.find(backend);
    return found == m_uris.end() ? QString() : found->second;
}
