#include "ServerSchema.h"

#include "ServerConnection.h"

#include "DataSet.h"
#include "ShellException.h"
#include "SqlText.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

namespace {

const QString kSchemaResource = QStringLiteral(":/server/schema.sql");
const QString kDemoResource = QStringLiteral(":/server/demo.sql");
// PostgreSQL only, in this order: the group role and its grants, who the session is, the row
// policies, the rights checks.
const QStringList kSecurityResources = {QStringLiteral(":/server/pg-roles.sql"), QStringLiteral(":/server/pg-identity.sql"),
                                        QStringLiteral(":/server/pg-policies.sql"), QStringLiteral(":/server/pg-rights.sql")};

// "{DAY-12 09:30:00}": twelve days before today at that time, so the demo orders stay recent.
QString FillDemoDates(QString statement, const QDate &today)
{
    static const QRegularExpression day(QStringLiteral(R"(\{DAY-(\d+) (\d\d:\d\d:\d\d)\})"));
    QRegularExpressionMatch match;
    while ((match = day.match(statement)).hasMatch()) {
        const QString stamp = today.addDays(-match.captured(1).toInt()).toString(QStringLiteral("yyyy-MM-dd"))
            + u' ' + match.captured(2);
        statement.replace(match.capturedStart(), match.capturedLength(), stamp);
    }
    return statement;
}

QString FillColumnTypes(QString statement, const TServerConnection &connection)
{
    for (const char *placeholder : {"AUTOID", "TIMESTAMP"}) {
        const QString token = u'{' + QLatin1String(placeholder) + u'}';
        if (statement.contains(token))
            statement.replace(token, connection.ColumnType(QLatin1String(placeholder)));
    }
    return statement;
}

// Indexes of older versions that the schema's indexes replace (they lead with the same columns).
const QStringList kSupersededIndexes = {QStringLiteral("G_TradeList_User_Post")};

// Builds the lower-case → schema spelling map once from the create statements.
const QHash<QString, QString> &ColumnSpellings()
{
    static const QHash<QString, QString> spellings = [] {
        QHash<QString, QString> map;
        static const QRegularExpression table(QStringLiteral(R"(^create table \w+ \((.*)\)$)"),
                                              QRegularExpression::CaseInsensitiveOption);
        for (const QString &statement : ServerScriptStatements(kSchemaResource)) {
            const QRegularExpressionMatch match = table.match(statement);
            if (!match.hasMatch())
                continue;
            static const QRegularExpression word(QStringLiteral(R"(^\s*(\w+))"));
            for (const QString &column : match.captured(1).split(u',')) {
                const QString name = word.match(column).captured(1);
                if (!name.isEmpty() && name.compare(QStringLiteral("unique"), Qt::CaseInsensitive) != 0)
                    map.insert(name.toLower(), name);
            }
        }
        return map;
    }();
    return spellings;
}

} // namespace

QStringList ServerScriptStatements(const QString &resourcePath)
{
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        throw ShellException(QStringLiteral("缺少服务器脚本 %1").arg(resourcePath));
    return SplitStatements(QString::fromUtf8(file.readAll()));
}

void InstallServerSchema(TServerConnection &connection, bool withDemoData)
{
    static const QRegularExpression autoId(QStringLiteral(R"(^create table (\w+) \((\w+) \{AUTOID\})"),
                                           QRegularExpression::CaseInsensitiveOption);
    QList<std::pair<QString, QString>> autoIdColumns;
    TServerTransaction transaction(connection);
    for (const QString &statement : ServerScriptStatements(kSchemaResource)) {
        const QRegularExpressionMatch match = autoId.match(statement);
        if (match.hasMatch())
            autoIdColumns.append({match.captured(1), match.captured(2)});
        connection.Execute(FillColumnTypes(statement, connection));
    }
    if (withDemoData) {
        const QDate today = QDate::currentDate();
        for (const QString &statement : ServerScriptStatements(kDemoResource))
            connection.Execute(FillDemoDates(statement, today));
        for (const auto &[table, column] : autoIdColumns)
            connection.SyncAutoId(table, column);
    }
    InstallServerSecurity(connection);
    transaction.Commit();
}

void InstallServerSecurity(TServerConnection &connection)
{
    if (connection.Kind() != TServerLocation::Kind::PostgreSql)
        return;
    // The scripts name our schema in every function's search path and before every table. A plain
    // name needs no quoting there (and stays safe inside the scripts' string literals).
    const QString schema = connection.Query(QStringLiteral("select current_schema() as SchemaName"), {})
                               ->FieldAsString(QStringLiteral("SchemaName"));
    static const QRegularExpression plainName(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    if (!plainName.match(schema).hasMatch())
        throw ShellException(QStringLiteral("服务器的表须位于名称只含小写字母、数字和下划线的模式中：%1").arg(schema));
    // The scripts drop what they re-create "if exists": their notices say nothing to the administrator.
    connection.Execute(QStringLiteral("set local client_min_messages = warning"));
    for (const QString &resource : kSecurityResources) {
        for (const QString &statement : ServerScriptStatements(resource))
            connection.Execute(QString(statement).replace(QStringLiteral("{SCHEMA}"), schema));
    }
}

void InstallServerIndexes(TServerConnection &connection)
{
    static const QRegularExpression createIndex(QStringLiteral(R"(^create index if not exists )"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (connection.Kind() == TServerLocation::Kind::PostgreSql)
        connection.Execute(QStringLiteral("set local client_min_messages = warning"));   // "already exists, skipping"
    for (const QString &name : kSupersededIndexes)
        connection.Execute(QStringLiteral("drop index if exists ") + name);
    for (const QString &statement : ServerScriptStatements(kSchemaResource)) {
        if (createIndex.match(statement).hasMatch())
            connection.Execute(statement);
    }
}

QString SchemaColumnName(const QString &name)
{
    return ColumnSpellings().value(name.toLower(), name);
}
