#include "ServerSchema.h"

#include "ServerConnection.h"

#include "DataSet.h"
#include "ShellException.h"
#include "SqlText.h"
#include "SqliteCore.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QRegularExpression>

namespace {

const QString kSchemaResource = QStringLiteral(":/server/schema.sql");
const QString kDemoResource = QStringLiteral(":/server/demo.sql");
const QString kSqliteRulesResource = QStringLiteral(":/server/sqlite-business.sql");
// PostgreSQL only, in this order: the group role and its grants, who the session is, the row
// policies, the rights checks, the business rules, the operators managed by group 0.
const QStringList kSecurityResources = {QStringLiteral(":/server/pg-roles.sql"), QStringLiteral(":/server/pg-identity.sql"),
                                        QStringLiteral(":/server/pg-policies.sql"), QStringLiteral(":/server/pg-rights.sql"),
                                        QStringLiteral(":/server/pg-business.sql"), QStringLiteral(":/server/pg-operators.sql")};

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
    return statement.replace(QStringLiteral("{NOW}"), u'(' + connection.NowExpression() + u')');
}

QString ReadResource(const QString &resourcePath)
{
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        throw ShellException(QStringLiteral("缺少服务器脚本 %1").arg(resourcePath));
    return QString::fromUtf8(file.readAll());
}

const QRegularExpression &CreateTablePattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^create table (\w+) \((.*)\)$)"),
                                            QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

// The column definitions of a create statement, split at the commas outside parentheses;
// table constraints ("unique (...)") left out.
QStringList ColumnDefinitions(const QString &body)
{
    QStringList columns;
    QString current;
    int depth = 0;
    for (const QChar c : body) {
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        if (c == u',' && depth == 0) {
            columns.append(current.trimmed());
            current.clear();
        } else {
            current += c;
        }
    }
    columns.append(current.trimmed());
    columns.removeIf([](const QString &column) { return column.startsWith(QStringLiteral("unique"), Qt::CaseInsensitive); });
    return columns;
}

QSet<QString> ExistingColumns(TServerConnection &connection, const QString &table)
{
    const bool postgres = connection.Kind() == TServerLocation::Kind::PostgreSql;
    auto rows = postgres ? connection.Query(QStringLiteral("select column_name as Name from information_schema.columns "
                                                          "where table_schema = current_schema() and table_name = ?"),
                                            {table.toLower()})
                         : connection.Query(QStringLiteral("select name as Name from pragma_table_info(?)"), {table});
    QSet<QString> names;
    for (; !rows->Eof(); rows->Next())
        names.insert(rows->FieldAsString(QStringLiteral("Name")).toLower());
    return names;
}

// Indexes of older versions that the schema's indexes replace (they lead with the same columns).
const QStringList kSupersededIndexes = {QStringLiteral("G_TradeList_User_Post")};

// Builds the lower-case → schema spelling map once from the create statements.
const QHash<QString, QString> &ColumnSpellings()
{
    static const QHash<QString, QString> spellings = [] {
        QHash<QString, QString> map;
        for (const QString &statement : ServerScriptStatements(kSchemaResource)) {
            const QRegularExpressionMatch match = CreateTablePattern().match(statement);
            if (!match.hasMatch())
                continue;
            static const QRegularExpression word(QStringLiteral(R"(^\s*(\w+))"));
            for (const QString &column : ColumnDefinitions(match.captured(2))) {
                const QString name = word.match(column).captured(1);
                if (!name.isEmpty())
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
    return SplitStatements(ReadResource(resourcePath));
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
    // The rules come before the demo data, which they turn into journal moves and checked orders.
    InstallServerRules(connection);
    if (withDemoData) {
        const QDate today = QDate::currentDate();
        for (const QString &statement : ServerScriptStatements(kDemoResource))
            connection.Execute(FillDemoDates(statement, today));
        for (const auto &[table, column] : autoIdColumns)
            connection.SyncAutoId(table, column);
    }
    RecordServerSchemaVersion(connection);
    transaction.Commit();
}

void RecordServerSchemaVersion(TServerConnection &connection)
{
    if (connection.Kind() == TServerLocation::Kind::Sqlite)
        connection.Execute(QStringLiteral("pragma user_version = %1").arg(kServerSchemaVersion));
}

QString NewerServerSchemaMessage(qint64 recorded)
{
    return QStringLiteral("服务器的数据表版本是 %1，比本程序的版本 %2 新：请用新版本的程序").arg(recorded).arg(kServerSchemaVersion);
}

void RefuseNewerServerSchema(TServerConnection &connection)
{
    if (connection.Kind() != TServerLocation::Kind::Sqlite)
        return;
    const qint64 recorded = connection.Query(QStringLiteral("pragma user_version"))->FieldValue(0).toLongLong();
    if (recorded > kServerSchemaVersion)
        throw ShellException(NewerServerSchemaMessage(recorded));
}

void InstallServerRules(TServerConnection &connection)
{
    if (connection.Kind() != TServerLocation::Kind::PostgreSql) {
        for (const QString &statement : SqliteScriptStatements(ReadResource(kSqliteRulesResource)))
            connection.Execute(statement);
        return;
    }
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

void InstallServerTables(TServerConnection &connection)
{
    for (const QString &statement : ServerScriptStatements(kSchemaResource)) {
        const QRegularExpressionMatch match = CreateTablePattern().match(statement);
        if (!match.hasMatch())
            continue;
        const QString table = match.captured(1);
        const QSet<QString> existing = ExistingColumns(connection, table);
        if (existing.isEmpty()) {
            connection.Execute(FillColumnTypes(statement, connection));
            continue;
        }
        static const QRegularExpression word(QStringLiteral(R"(^\s*(\w+))"));
        for (const QString &column : ColumnDefinitions(match.captured(2))) {
            if (!existing.contains(word.match(column).captured(1).toLower()))
                connection.Execute(QStringLiteral("alter table %1 add column %2").arg(table, FillColumnTypes(column, connection)));
        }
    }
}

void MigrateServerData(TServerConnection &connection)
{
    const QString now = connection.NowExpression();
    // A product code is unique in its account now: a later article that shares one is renamed
    // "<code>-<id>" (nothing else changes), before the unique index is built.
    connection.Execute(QStringLiteral(
        "update G_Goods set GoodsCode = substr(GoodsCode, 1, 38) || '-' || GoodsID "
        "where RecFlag = 1 and exists (select 1 from G_Goods o where o.UserID = G_Goods.UserID and o.GoodsCode = G_Goods.GoodsCode "
        "and o.RecFlag = 1 and o.GoodsID < G_Goods.GoodsID)"));
    // Orders of an older version have no lines: each gets one line of its payment, no article. A
    // returned one counts as returned in full, as it did.
    connection.Execute(QStringLiteral(
        "update G_TradeList set Refund = Payment "
        "where Status = '已退货' and Refund = 0 and not exists (select 1 from G_TradeItem i where i.TradeID = G_TradeList.TradeID)"));
    connection.Execute(QStringLiteral(
        "insert into G_TradeItem (UserID, TradeID, GoodsID, Qty, Price, Amount, ReturnedQty) "
        "select t.UserID, t.TradeID, null, 1, t.Payment, t.Payment, case when t.Status = '已退货' then 1 else 0 end from G_TradeList t "
        "where not exists (select 1 from G_TradeItem i where i.TradeID = t.TradeID)"));
    // The journal starts with each article's stock as its opening move. The balance is given, so
    // that on a server whose rules are installed already the move is refused rather than counted twice.
    connection.Execute(QStringLiteral(
        "insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, MoveTime, Reason, BalanceAfter) "
        "select g.UserID, g.GoodsID, g.Stock, '期初', %1, '升级时的库存', g.Stock from G_Goods g "
        "where g.Stock <> 0 and not exists (select 1 from G_StockMove m where m.GoodsID = g.GoodsID)").arg(now));
}

void InstallServerIndexes(TServerConnection &connection)
{
    static const QRegularExpression createIndex(QStringLiteral(R"(^create (unique )?index if not exists )"),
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
