#include "ServerLocation.h"

#include "IniFile.h"
#include "ShellException.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// One [Server] value of DataModule.ini (the first found in the settings folders of the program
// folder), blanks around it dropped. TIniFile
// keeps values verbatim (QSettings would split them at commas and cut them at ';', both of which a
// libpq URI may hold).
QString ReadServerSetting(const QString &programDir, const QString &key)
{
    const TIniFile ini(FindSettingsFile(QStringLiteral("DataModule.ini"), programDir));
    return ini.ReadString(QStringLiteral("Server"), key, QString()).trimmed();
}

struct ConnInfoFree { void operator()(PQconninfoOption *options) const noexcept { PQconninfoFree(options); } };
using ConnInfoOptions = std::unique_ptr<PQconninfoOption, ConnInfoFree>;

// A dbname nested deeper than this is refused rather than read.
constexpr int kMaxNesting = 8;

const QString &PasswordRefused()
{
    static const QString text = QStringLiteral(
        "服务器地址中不能写密码：请把密码放在 ~/.pgpass、连接服务文件或环境变量 PGPASSWORD 中");
    return text;
}

// What libpq would read as a connection string of its own when it stands in dbname.
bool IsConnectionString(const QString &text)
{
    return text.contains(u'=') || text.startsWith(QStringLiteral("postgresql://"))
        || text.startsWith(QStringLiteral("postgres://"));
}

// Crude look for a password in text that libpq could not parse, so that its message (which may
// quote pieces of the text) is left out.
bool MayHoldPassword(const QString &text)
{
    static const QRegularExpression userInfo(QStringLiteral("://[^/?#]*:[^/?#]*@"));
    return text.contains(QStringLiteral("password"), Qt::CaseInsensitive) || text.contains(u'%')
        || userInfo.match(text).hasMatch();
}

ConnInfoOptions ParseConnInfo(const QString &text)
{
    char *error = nullptr;
    ConnInfoOptions options(PQconninfoParse(text.toUtf8().constData(), &error));
    if (!options) {
        const QString why = error && !MayHoldPassword(text) ? QString::fromUtf8(error).trimmed() : QString();
        PQfreemem(error);
        throw ShellException(why.isEmpty() ? QStringLiteral("服务器地址无效") : QStringLiteral("服务器地址无效：%1").arg(why));
    }
    return options;
}

// Refuses a password or SSL key password at any level: in the text itself and in a dbname that is
// itself a connection string or URI (libpq reads those as settings of their own).
// A nested text that libpq cannot parse is a plain database name to it (libpq expands only the
// outer one), so it stays allowed unless it looks like it holds a password.
void RefuseSecrets(const QString &text, int depth)
{
    if (depth > kMaxNesting)
        throw ShellException(QStringLiteral("服务器地址无效：dbname 嵌套过深"));
    ConnInfoOptions options;
    if (depth == 0) {
        options = ParseConnInfo(text);
    } else {
        options.reset(PQconninfoParse(text.toUtf8().constData(), nullptr));
        if (!options) {
            if (MayHoldPassword(text))
                throw ShellException(PasswordRefused());
            return;
        }
    }
    for (PQconninfoOption *o = options.get(); o->keyword; ++o) {
        if (!o->val || !*o->val)
            continue;
        const QByteArray keyword(o->keyword);
        if (keyword == "password" || keyword == "sslpassword")
            throw ShellException(PasswordRefused());
        if (keyword == "dbname") {
            const QString value = QString::fromUtf8(o->val);
            if (IsConnectionString(value))
                RefuseSecrets(value, depth + 1);
        }
    }
}

TServerLocation ParsePostgreSql(const QString &uri)
{
    RefuseSecrets(uri, 0);
    const ConnInfoOptions options = ParseConnInfo(uri);
    QString host, port, dbname, service;
    for (PQconninfoOption *o = options.get(); o->keyword; ++o) {
        const QByteArray keyword(o->keyword);
        const QString value = o->val ? QString::fromUtf8(o->val) : QString();
        if (keyword == "host")
            host = value;
        else if (keyword == "hostaddr" && host.isEmpty())
            host = value;
        else if (keyword == "port")
            port = value;
        else if (keyword == "dbname")
            dbname = value;
        else if (keyword == "service")
            service = value;
    }
    TServerLocation location;
    location.kind = TServerLocation::Kind::PostgreSql;
    location.pgConnInfo = uri;
    // Several hosts (fail-over) each with its port: "h1:5432,h2:5433". A single port applies
    // to every host, as libpq reads it.
    const QStringList hosts = host.isEmpty() ? QStringList{service.isEmpty() ? QStringLiteral("localhost") : service}
                                             : host.split(u',');
    const QStringList ports = port.isEmpty() ? QStringList() : port.split(u',');
    QStringList named;
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        const QString hostPort = ports.size() == hosts.size() ? ports.at(i) : ports.value(0);
        named.append(hostPort.isEmpty() ? hosts.at(i) : hosts.at(i) + u':' + hostPort);
    }
    QString name = named.join(u',');
    if (!dbname.isEmpty())
        name += u'/' + dbname;
    location.displayName = name;
    return location;
}

// The start of an unsupported setting for the error text: its scheme only, never the rest (which
// may hold a password).
QString SchemeOf(const QString &text)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]{0,30}:"));
    const QRegularExpressionMatch match = scheme.match(text);
    return match.hasMatch() ? match.captured() : QString();
}

struct ConnFinish { void operator()(PGconn *conn) const noexcept { PQfinish(conn); } };

// PQconninfo's copies include the password (from PGPASSWORD or a service file): wiped before freed.
struct ConnInfoWipe
{
    void operator()(PQconninfoOption *options) const noexcept
    {
        for (PQconninfoOption *o = options; o->keyword; ++o) {
            if (o->val)
                std::memset(o->val, 0, std::strlen(o->val));
        }
        PQconninfoFree(options);
    }
};

// Only plain spellings: one libpq also reads as loopback ("127.1", "0::1") counts as remote, and
// an octet with a leading zero would be read as octal or looked up as a name.
bool IsLoopbackAddress(const QString &address)
{
    static const QRegularExpression ipv4(QStringLiteral("^127(\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}$"));
    return address == QLatin1String("::1") || ipv4.match(address).hasMatch();
}

// No host is the default Unix socket; a path or an abstract name ('@') is a socket too.
bool IsLocalHost(const QString &host)
{
    return host.isEmpty() || host.startsWith(u'/') || host.startsWith(u'@')
        || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || IsLoopbackAddress(host);
}

} // namespace

TServerLocation TServerLocation::Parse(const QString &uri, const QString &dataDir)
{
    const QString text = uri.trimmed();
    if (text.startsWith(QStringLiteral("postgresql://"), Qt::CaseInsensitive)
        || text.startsWith(QStringLiteral("postgres://"), Qt::CaseInsensitive)) {
        return ParsePostgreSql(text);
    }
    if (text.startsWith(QStringLiteral("sqlite:"), Qt::CaseInsensitive)) {
        QString path = text.mid(7);
        if (path.startsWith(QStringLiteral("//")))
            path = path.mid(2);
        if (path.isEmpty())
            throw ShellException(QStringLiteral("服务器地址无效：%1（缺少数据库文件名）").arg(uri));
        TServerLocation location;
        location.kind = Kind::Sqlite;
        location.sqlitePath = QDir::cleanPath(QDir(dataDir).absoluteFilePath(path));
        const QString fileName = QFileInfo(location.sqlitePath).fileName();
        location.displayName = fileName == QStringLiteral("server.db")
            ? QStringLiteral("本地演示服务器")
            : QStringLiteral("本地服务器（%1）").arg(fileName);
        return location;
    }
    const QString scheme = SchemeOf(text);
    throw ShellException(scheme.isEmpty() ? QStringLiteral("不支持的服务器地址（应以 sqlite: 或 postgresql:// 开头）")
                                          : QStringLiteral("不支持的服务器地址：%1（应以 sqlite: 或 postgresql:// 开头）").arg(scheme));
}

TServerLocation LocateServer(const QString &uri, const QString &programDir)
{
    const QString dataDir = DataFolderFor(programDir);
    TServerLocation location = TServerLocation::Parse(uri, dataDir);
    if (location.kind == TServerLocation::Kind::Sqlite && location.sqlitePath.startsWith(dataDir + u'/'))
        MakeDataFolder(dataDir);
    return location;
}

QString ConfiguredServerUri(const QString &programDir)
{
    const QString fromEnv = qEnvironmentVariable(kServerUriEnv).trimmed();
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString fromFile = ReadServerSetting(programDir, QStringLiteral("Uri"));
    return fromFile.isEmpty() ? QString::fromLatin1(kDefaultServerUri) : fromFile;
}

int ConfiguredRequestTimeout(const QString &programDir)
{
    const auto seconds = [](const QString &text) {
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        return ok && value >= 1 && value <= 3600 ? value : 0;
    };
    if (const int fromEnv = seconds(qEnvironmentVariable(kRequestTimeoutEnv)))
        return fromEnv;
    if (const int fromFile = seconds(ReadServerSetting(programDir, QStringLiteral("RequestTimeout"))))
        return fromFile;
    return kDefaultRequestTimeoutSeconds;
}

namespace {

// The settings libpq would connect with for keywords and values (those of PQconnectdbParams with
// dbname expanded): the given ones completed from a service file, the PG* environment and libpq's
// defaults. libpq completes them as a connection starts; an impossible target_session_attrs, put
// last so that it wins, stops the start right after that, before a host is looked up or a socket
// opened, and PQconninfo still tells what would have been used. No password goes in. Throws
// ShellException with libpq's reason when the settings cannot be completed (e.g. a service the
// service file does not define).
std::map<QByteArray, QString> ResolvedSettings(const char *const *keywords, const char *const *values)
{
    std::vector<const char *> names, texts;
    for (int i = 0; keywords[i]; ++i) {
        if (qstrcmp(keywords[i], "password") == 0 || qstrcmp(keywords[i], "sslpassword") == 0)
            continue;
        names.push_back(keywords[i]);
        texts.push_back(values[i]);
    }
    names.insert(names.end(), {"target_session_attrs", nullptr});
    texts.insert(texts.end(), {"-", nullptr});
    const std::unique_ptr<PGconn, ConnFinish> probe(PQconnectStartParams(names.data(), texts.data(), 1));
    const std::unique_ptr<PQconninfoOption, ConnInfoWipe> options(probe ? PQconninfo(probe.get()) : nullptr);
    std::map<QByteArray, QString> settings;
    bool completed = false;
    for (PQconninfoOption *o = options ? options.get() : nullptr; o && o->keyword; ++o) {
        if (qstrcmp(o->keyword, "password") == 0 || qstrcmp(o->keyword, "sslpassword") == 0)
            continue;
        settings[QByteArray(o->keyword)] = o->val ? QString::fromUtf8(o->val) : QString();
        if (qstrcmp(o->keyword, "sslmode") == 0)
            completed = o->val != nullptr;   // libpq always has one once the settings are complete
    }
    if (!completed) {
        const QString why = probe ? QString::fromUtf8(PQerrorMessage(probe.get())).trimmed() : QString();
        throw ShellException(why.isEmpty() ? QStringLiteral("服务器地址无效") : QStringLiteral("服务器地址无效：%1").arg(why));
    }
    return settings;
}

} // namespace

void RequireProtectedPassword(const char *const *keywords, const char *const *values)
{
    std::map<QByteArray, QString> settings = ResolvedSettings(keywords, values);
    const QString host = settings["host"], hostaddr = settings["hostaddr"], sslmode = settings["sslmode"],
                  channelBinding = settings["channel_binding"];
    // With hostaddr, the connection goes to the address and the certificate is checked against
    // the name: both must be local for the exemption.
    const QStringList hosts = host.split(u','), addresses = hostaddr.split(u',');
    QString remote;
    for (qsizetype i = 0; i < std::max(hosts.size(), addresses.size()) && remote.isEmpty(); ++i) {
        if (!IsLocalHost(hosts.value(i)))
            remote = hosts.value(i);
        else if (!addresses.value(i).isEmpty() && !IsLoopbackAddress(addresses.value(i)))
            remote = addresses.value(i);
    }
    if (remote.isEmpty())
        return;
    if (sslmode != QLatin1String("verify-full") && sslmode != QLatin1String("verify-ca"))
        throw ShellException(QStringLiteral("服务器 %1 不在本机：连接必须设置 sslmode=verify-full（或 verify-ca）").arg(remote));
    if (channelBinding != QLatin1String("require"))
        throw ShellException(QStringLiteral("服务器 %1 不在本机：连接必须设置 channel_binding=require").arg(remote));
}

QString ResolvedDatabaseName(const TServerLocation &location)
{
    const QByteArray dbname = location.pgConnInfo.toUtf8();
    const char *keywords[] = {"dbname", nullptr};
    const char *values[] = {dbname.constData(), nullptr};
    return ResolvedSettings(keywords, values)["dbname"];
}
