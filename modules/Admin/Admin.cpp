/*
 * Administers a server that is either an embedded SQLite file or a PostgreSQL database: schema,
 * accounts, operators, rights, generated orders, file backups and status texts. The constructor
 * locates the server and opens the connection that most methods then share, with OnPostgreSql
 * choosing the branch. On PostgreSQL an operator is a row in G_SysUser plus a login role, tied
 * together by G_OperatorRole, so the methods that write both do so in one TServerTransaction and
 * commit last. The account has to exist before its operators. Backup, Restore and the embedded
 * status work from the file's path instead of the connection.
 */
#include "Admin.h"
#include "AdminMessages.h"

#include "OperatorRole.h"
#include "ServerConnection.h"
#include "ServerLocation.h"
#include "ServerSchema.h"

#include "DataSet.h"
#include "PasswordHash.h"
#include "ShellException.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

// Locating comes first because both the display name and the connection are taken from the
// location. A missing server file is asked to be created empty, which gives InitSchema something
// to install into.
TServerAdmin::TServerAdmin(const QString &uri) : m_location(LocateServer(uri, ProgramFolder()))
{
    m_serverName = m_location.displayName;
    m_connection = CreateServerConnection(m_location, MissingServerFile::CreateEmpty);
}

// Defaulted here and not in the class, at a point where ServerConnection.h is included and the
// connection's type is complete.
TServerAdmin::~TServerAdmin() = default;

void TServerAdmin::InitSchema(bool withDemoData)
{
    InstallServerSchema(*m_connection, withDemoData);
}

bool TServerAdmin::OnPostgreSql() const
{
    return m_connection->Kind() == TServerLocation::Kind::PostgreSql;
}

// Lists the enabled operators (RecFlag 1) who have no existing role mapped to them; on an embedded
// server the list is empty. UpgradeSchema runs it inside its own transaction and gives a role to
// the operators it returns.
QList<TOperatorName> TServerAdmin::OperatorsWithoutLoginRole()
{
    if (!OnPostgreSql())
        return {};
    // A server older than the login roles has no G_OperatorRole yet: then every operator lacks one.
    const bool hasRoleTable =
        m_connection->Query(QStringLiteral("select to_regclass('g_operatorrole') is not null as HasRoles"), {})
            ->FieldAsInteger(QStringLiteral("HasRoles")) != 0;
    // A mapping to a role that is gone (dropped by hand, or renamed for another database of the
    // cluster while an older version shared names across databases) counts as none.
    const QString withoutRole = hasRoleTable ? QStringLiteral(" and not exists (select 1 from G_OperatorRole r "
                                                              "join pg_roles g on g.rolname = r.RoleName "
                                                              "where r.UserID = u.UserID and r.UserName = u.UserName)")
                                             : QString();
    // An operator whose account is gone cannot log in: it gets no role.
    auto rows = m_connection->Query(QStringLiteral("select u.UserID, a.AccountName, u.UserName from G_SysUser u "
                                                   "join G_Account a on a.UserID = u.UserID where u.RecFlag = 1")
                                        + withoutRole + QStringLiteral(" order by u.UserID, u.UserName"),
                                    {});
    QList<TOperatorName> operators;
    for (; !rows->Eof(); rows->Next()) {
        operators.append({rows->FieldAsInteger(QStringLiteral("UserID")), rows->FieldAsString(QStringLiteral("AccountName")),
                          rows->FieldAsString(QStringLiteral("UserName"))});
    }
    return operators;
}

// Runs the upgrade in one transaction, so a throw at any step leaves before the Commit. The result
// names the operators who were given temporaryPassword just now, for the caller to pass on; on an
// embedded server it is empty.
QList<TOperatorName> TServerAdmin::UpgradeSchema(const std::string &temporaryPassword)
{
    TServerTransaction transaction(*m_connection);
    RefuseNewerServerSchema(*m_connection);   // made by a newer program: its number is not ours to lower
    // The order matters: the data migration needs the tables in place, and the indexes and rules
    // are laid over rows already migrated. The version number is recorded after these steps, so it
    // is not raised ahead of the work it stands for.
    InstallServerTables(*m_connection);
    MigrateServerData(*m_connection);
    InstallServerIndexes(*m_connection);
    InstallServerRules(*m_connection);
    RecordServerSchemaVersion(*m_connection);
    QList<TOperatorName> given;
    if (OnPostgreSql()) {
        // Asked only after the tables are installed, because SetLoginRole reads and writes
        // G_OperatorRole without testing that it exists.
        given = OperatorsWithoutLoginRole();
        if (!given.isEmpty() && temporaryPassword.empty())
            throw ShellException(AdminMessages::OperatorsAddedMeanwhile);   // asked for none: none lacked a role
        for (const TOperatorName &op : std::as_const(given)) {
            SetLoginRole(op.userId, op.userName, temporaryPassword);
            // Several operators may share the one temporary password, so each of them is marked to
            // choose a new one.
            m_connection->Execute(QStringLiteral("update G_SysUser set MustChangePwd = 1 where UserID = ? and UserName = ?"),
                                  {op.userId, op.userName});
        }
        // The roles made in the loop above already carry the current name; here only older ones
        // are renamed, while the limits are applied again to all that are visited.
        RenameLoginRoles();
        // The login roles hold the passwords now.
        m_connection->Execute(QStringLiteral("update G_SysUser set PwdHash = null where PwdHash is not null"), {});
    }
    transaction.Commit();
    return given;
}

// The account starts enabled. AddOperator and GenerateOrders refuse a UserID that has no row here.
void TServerAdmin::AddAccount(qint32 userId, const QString &accountName)
{
    m_connection->Execute(QStringLiteral("insert into G_Account (UserID, AccountName, RecFlag) values (?, ?, 1)"),
                          {userId, accountName});
}

// Writes the operator's row and, on PostgreSQL, the login role in one transaction, so that neither
// remains without the other. The account is looked up first to give a clear message on both kinds
// of server.
void TServerAdmin::AddOperator(qint32 userId, const QString &userName, qint32 groupId, const std::string &password,
                               bool mustChange)
{
    if (m_connection->Query(QStringLiteral("select UserID from G_Account where UserID = ?"), {userId})->IsEmpty())
        throw ShellException(AdminMessages::NoAccount.arg(userId));
    // Computed before the transaction starts, so that hashing does not keep it open.
    const QVariant hash = PasswordHashColumn(password);
    TServerTransaction transaction(*m_connection);
    m_connection->Execute(QStringLiteral("insert into G_SysUser (UserID, UserName, GroupID, PwdHash, MustChangePwd, RecFlag) "
                                         "values (?, ?, ?, ?, ?, 1)"),
                          {userId, userName, groupId, hash, mustChange ? 1 : 0});
    // The row has to be in place by now: SetLoginRole ends by applying the operator's login state,
    // which depends on whether the operator is enabled.
    SetLoginRole(userId, userName, password);
    transaction.Commit();
}

// Sets the new password wherever this kind of server keeps it, and forces a change at the next
// login. The three steps (row, role, running sessions) share one transaction.
void TServerAdmin::ResetPassword(qint32 userId, const QString &userName, const std::string &password)
{
    const QVariant hash = PasswordHashColumn(password);
    TServerTransaction transaction(*m_connection);
    const qint64 changed = m_connection->Execute(
        QStringLiteral("update G_SysUser set PwdHash = ?, MustChangePwd = 1 where UserID = ? and UserName = ?"),
        {hash, userId, userName});
    // No row matched, so the operator does not exist. Throwing before SetLoginRole keeps a role
    // from being made for a mistyped name.
    if (changed == 0)
        throw ShellException(AdminMessages::NoOperator.arg(userName).arg(userId));
    SetLoginRole(userId, userName, password);
    EndSessions(userId, userName);   // whoever knew the old password is out
    transaction.Commit();
}

// Gives the value for the PwdHash column. The null QVariant is stored as a database null, the same
// state UpgradeSchema leaves the column in on PostgreSQL.
QVariant TServerAdmin::PasswordHashColumn(const std::string &password) const
{
    // On PostgreSQL the login role holds the password: no hash at all is kept.
    return OnPostgreSql() ? QVariant() : QVariant(HashPassword(QString::fromStdString(password)));
}

// Asked once and then remembered, since the connection stays with one database. The query is
// PostgreSQL's own, so this may be called only there, as SetLoginRole and RenameLoginRoles do.
QString TServerAdmin::DatabaseName()
{
    if (m_databaseName.isEmpty()) {
        m_databaseName = m_connection->Query(QStringLiteral("select current_database() as Name"), {})
                             ->FieldAsString(QStringLiteral("Name"));
    }
    return m_databaseName;
}

// Makes the operator's login role or gives it a new password, then records the mapping and applies
// the limits; on an embedded server it does nothing. It opens no transaction of its own:
// UpgradeSchema, AddOperator and ResetPassword each hold one around it.
void TServerAdmin::SetLoginRole(qint32 userId, const QString &userName, const std::string &password)
{
    // Role creation is transactional on PostgreSQL: the role and the operator row stay together.
    if (!OnPostgreSql())
        return;
    const auto account = m_connection->Query(QStringLiteral("select AccountName from G_Account where UserID = ?"), {userId});
    if (account->IsEmpty())
        throw ShellException(AdminMessages::NoAccount.arg(userId));
    // The name is built from database, account and operator, so operators of the same name in two
    // databases of a cluster can be told apart.
    const QString role = OperatorRoleName(DatabaseName(), account->FieldAsString(QStringLiteral("AccountName")), userName);
    // Roles belong to the whole cluster: one that exists and is not this operator's of this
    // database (another database's, one made by hand, an equal name) is never taken over.
    const bool exists =
        !m_connection->Query(QStringLiteral("select 1 from pg_roles where rolname = ?"), {role})->IsEmpty();
    // All three columns must match. If the role is recorded for UserID 7 and the call is for
    // UserID 8, this is false and the check below refuses.
    const bool ours = !m_connection
                           ->Query(QStringLiteral("select 1 from G_OperatorRole where RoleName = ? and UserID = ? and UserName = ?"),
                                   {role, userId, userName})
                           ->IsEmpty();
    // Only an existing role that is not ours is refused. An existing one of ours gets the new
    // password, and a mapped role that was dropped by hand does not exist, so it passes and is
    // made again.
    if (exists && !ours)
        throw ShellException(AdminMessages::RoleTaken.arg(role, userName));
    m_connection->SetLoginRole(role, password, QStringLiteral("varnholt_operator"));
    // Clears by role and by operator: the first removes a stale row that claims this role name,
    // the second the operator's row under a former name. The insert then leaves one mapping for
    // the role and one for the operator.
    m_connection->Execute(QStringLiteral("delete from G_OperatorRole where RoleName = ? or (UserID = ? and UserName = ?)"),
                          {role, userId, userName});
    m_connection->Execute(QStringLiteral("insert into G_OperatorRole (RoleName, UserID, UserName) values (?, ?, ?)"),
                          {role, userId, userName});
    // Comes after the mapping is written, because one of the two server functions it calls is
    // given the operator alone, without the role's name.
    ApplyRoleLimits(role, userId, userName);
}

// Applies the connection and time limits and the login state to one role. RenameLoginRoles calls
// it for unchanged roles too, so an upgrade brings changed limit constants to existing operators.
void TServerAdmin::ApplyRoleLimits(const QString &role, qint32 userId, const QString &userName)
{
    m_connection->Execute(QStringLiteral("select varnholt_set_operator_role(?, ?, ?)"),
                          {role, kOperatorConnectionLimit, kOperatorTimeLimitSeconds});
    // A disabled operator or account keeps its role from logging in.
    m_connection->Execute(QStringLiteral("select varnholt_apply_login_state(?, ?)"), {userId, userName});
}

// Brings the names of mapped roles in line with what OperatorRoleName gives today. It is for
// PostgreSQL only and relies on UpgradeSchema's transaction, so a name conflict halfway does not
// leave some roles renamed. Mappings whose role no longer exists are left out by the join with
// pg_roles.
void TServerAdmin::RenameLoginRoles()
{
    // Roles of an older version were named after the account and the operator; renaming keeps a
    // SCRAM verifier valid, so every operator keeps the password.
    // An operator whose account is gone logs in no more anyway: the join leaves him out.
    auto roles = m_connection->Query(QStringLiteral("select r.RoleName, r.UserID, r.UserName, a.AccountName from G_OperatorRole r "
                                                    "join G_Account a on a.UserID = r.UserID "
                                                    "join pg_roles g on g.rolname = r.RoleName "
                                                    "order by r.UserID, r.UserName"),
                                     {});
    for (; !roles->Eof(); roles->Next()) {
        const QString role = roles->FieldAsString(QStringLiteral("RoleName"));
        const qint32 userId = qint32(roles->FieldAsInteger(QStringLiteral("UserID")));
        const QString userName = roles->FieldAsString(QStringLiteral("UserName"));
        const QString wanted = OperatorRoleName(DatabaseName(), roles->FieldAsString(QStringLiteral("AccountName")), userName);
        if (wanted != role) {
            // A role that already bears the wanted name belongs to someone else as far as this
            // loop knows, so it stops here and takes nothing over.
            if (!m_connection->Query(QStringLiteral("select 1 from pg_roles where rolname = ?"), {wanted})->IsEmpty())
                throw ShellException(AdminMessages::RoleTaken.arg(wanted, userName));
            m_connection->RenameRole(role, wanted);
            // The mapping must follow the rename at once: it finds the operator's sessions by role
            // name, and a stale name would make the operator look as if he had no role.
            m_connection->Execute(QStringLiteral("update G_OperatorRole set RoleName = ? where RoleName = ?"), {wanted, role});
        }
        // Where nothing was renamed, wanted equals role, so this name is right in both cases.
        ApplyRoleLimits(wanted, userId, userName);
    }
}

// Ends the operator's running sessions on PostgreSQL, found through the role they logged in with.
// The connection's own backend is left out, or an administrator logged in with that role would cut
// himself off in mid-transaction.
void TServerAdmin::EndSessions(qint32 userId, const QString &userName)
{
    if (!OnPostgreSql())
        return;
    m_connection->Execute(QStringLiteral("select pg_terminate_backend(s.pid) from pg_stat_activity s "
                                         "join G_OperatorRole r on r.RoleName = s.usename "
                                         "where r.UserID = ? and r.UserName = ? and s.pid <> pg_backend_pid()"),
                          {userId, userName});
}

// Sets only the flag; the password and the role's mapping stay, so an operator enabled again needs
// no new password.
void TServerAdmin::SetOperatorEnabled(qint32 userId, const QString &userName, bool enabled)
{
    // On PostgreSQL the server's trigger does the rest in this transaction: the role logs in, or
    // not, and a disabled one's running sessions end.
    const qint64 changed = m_connection->Execute(QStringLiteral("update G_SysUser set RecFlag = ? where UserID = ? and UserName = ?"),
                                                 {enabled ? 1 : 0, userId, userName});
    // The update counts matching rows, not changed values: enabling an operator who is already
    // enabled still gives 1 and is no error. Zero means there is no such operator.
    if (changed == 0)
        throw ShellException(AdminMessages::NoOperator.arg(userName).arg(userId));
}

// Writes the account's flag alone. The operators' own RecFlag is not touched by this statement, so
// it still tells who was disabled individually.
void TServerAdmin::SetAccountEnabled(qint32 userId, bool enabled)
{
    const qint64 changed = m_connection->Execute(QStringLiteral("update G_Account set RecFlag = ? where UserID = ?"),
                                                 {enabled ? 1 : 0, userId});
    if (changed == 0)
        throw ShellException(AdminMessages::NoAccount.arg(userId));
}

// Gives a group of the account the listed rights and, if groupName is not empty, names the group.
// All of it is one transaction: with the ids 1, 2 and an unknown 99, the throw at 99 comes before
// the Commit, so 1 and 2 are not granted either.
void TServerAdmin::Grant(qint32 userId, qint32 groupId, const QList<qint32> &rightIds, const QString &groupName)
{
    TServerTransaction transaction(*m_connection);
    for (const qint32 rightId : rightIds) {
        if (m_connection->Query(QStringLiteral("select RightID from g_cfgrightList where RightID = ?"), {rightId})->IsEmpty())
            throw ShellException(AdminMessages::UnknownRight.arg(rightId));
        // Update first, insert only if no row matched. This revives a right that was switched off,
        // and an id listed twice is inserted the first time and merely updated the second, without
        // a duplicate row.
        const qint64 updated = m_connection->Execute(
            QStringLiteral("update G_CfgRightDetail set KeyValue = '1', RecFlag = 1 "
                           "where UserID = ? and GroupID = ? and RightID = ?"),
            {userId, groupId, rightId});
        if (updated == 0) {
            m_connection->Execute(QStringLiteral("insert into G_CfgRightDetail (UserID, GroupID, RightID, KeyValue, RecFlag) "
                                                 "values (?, ?, ?, '1', 1)"),
                                  {userId, groupId, rightId});
        }
    }
    // An empty name means that the group keeps the name it has; it does not clear it.
    if (!groupName.isEmpty()) {
        const qint64 renamed = m_connection->Execute(
            QStringLiteral("update G_CfgRightGroup set GroupName = ?, RecFlag = 1 where UserID = ? and GroupID = ?"),
            {groupName, userId, groupId});
        if (renamed == 0) {
            m_connection->Execute(QStringLiteral("insert into G_CfgRightGroup (UserID, GroupID, GroupName, RecFlag) "
                                                 "values (?, ?, ?, 1)"),
                                  {userId, groupId, groupName});
        }
    }
    transaction.Commit();
}

namespace {

// An article as the generator needs it. Prices are whole cents, so that sums of lines are exact
// and match the order's payment to the last digit.
struct TGeneratedGoods
{
    qint64 id;
    qint64 priceCents;
};

// One line of an order, kept in memory until the database has given the order its TradeID, which
// the line's row needs.
struct TGeneratedLine
{
    qint64 goodsId;
    int qty;
    qint64 priceCents;
};

// Writes cents as a decimal text without going through floating point: 2240 gives "22.40" and 5
// gives "0.05", the remainder being padded to two digits. Meant for amounts of zero or more.
QString Money(qint64 cents)
{
    return QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

// "(?, ?, ...), (?, ...)": rows groups of columns placeholders.
QString ValueRows(int rows, int columns)
{
    // Two rows of three columns give "(?, ?, ?), (?, ?, ?)". The values are bound row by row, all
    // columns of the first row before the second. Both counts must be at least 1 for the SQL to be
    // valid.
    QStringList placeholders(columns, QStringLiteral("?"));
    const QString row = u'(' + placeholders.join(QStringLiteral(", ")) + u')';
    return QStringList(rows, row).join(QStringLiteral(", "));
}

} // namespace

// Fills an account with count random orders and their lines, spread over the last days days, for
// trying the program with much data. Missing shops and articles are made first, even if count is
// zero. Everything up to the Commit is one transaction, so a failure in a late batch leaves no
// part of the orders.
void TServerAdmin::GenerateOrders(qint32 userId, qint64 count, int days)
{
    if (m_connection->Query(QStringLiteral("select UserID from G_Account where UserID = ?"), {userId})->IsEmpty())
        throw ShellException(AdminMessages::NoAccount.arg(userId));
    // The texts are drawn evenly, so repetition sets the weights: shipped stands three times in
    // six and makes up about half the orders, returned about a sixth.
    static const QStringList statuses = {QStringLiteral("待审核"), QStringLiteral("已审核"), QStringLiteral("已发货"),
                                         QStringLiteral("已发货"), QStringLiteral("已发货"), QStringLiteral("已退货")};
    static const QStringList surnames = {QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("张"), QStringLiteral("刘"),
                                         QStringLiteral("陈"), QStringLiteral("杨"), QStringLiteral("赵"), QStringLiteral("黄")};
    static const QStringList cities = {QStringLiteral("北京市朝阳区"), QStringLiteral("上海市浦东新区"), QStringLiteral("广州市天河区"),
                                       QStringLiteral("杭州市西湖区"), QStringLiteral("成都市武侯区"), QStringLiteral("武汉市洪山区")};
    // Orders per statement: 10 parameters each, their 1 to 5 lines 6 each, stay far below either
    // back end's limit on parameters.
    constexpr int kBatch = 500;
    // These must equal the number of columns named in orderHead and lineHead, and the number of
    // values pushed for a row below. A new column has to be added in all three places.
    constexpr int kOrderColumns = 10, kLineColumns = 7;
    const QString orderHead = QStringLiteral("insert into G_TradeList (UserID, ShopID, Tid, BuyerNick, ReceiverName, ReceiverAddress, "
                                             "Status, Payment, Refund, PostTime) values ");
    const QString lineHead = QStringLiteral("insert into G_TradeItem (UserID, TradeID, GoodsID, Qty, Price, Amount, ReturnedQty) values ");

    TServerTransaction transaction(*m_connection);
    // A lambda because it runs twice for an account without shops: the ids are given by the
    // database, so they are read back after the insert.
    const auto shopIds = [&] {
        QList<qint64> ids;
        auto shops = m_connection->Query(QStringLiteral("select ShopID from G_CfgShopList where UserID = ? and RecFlag = 1"), {userId});
        for (; !shops->Eof(); shops->Next())
            ids.append(shops->FieldAsInteger(QStringLiteral("ShopID")));
        return ids;
    };
    QList<qint64> shops = shopIds();
    if (shops.isEmpty()) {
        for (int i = 1; i <= 3; ++i) {
            m_connection->Execute(QStringLiteral("insert into G_CfgShopList (UserID, ShopName, ShopPlatform, RecFlag) values (?, ?, ?, 1)"),
                                  {userId, AdminMessages::GeneratedShopName.arg(i), QStringLiteral("web")});
        }
        shops = shopIds();
    }
    // Orders sell the account's articles; an account without any gets some (no stock: the
    // generated orders are history, they move none).
    const auto goodsList = [&] {
        QList<TGeneratedGoods> list;
        auto rows = m_connection->Query(QStringLiteral("select GoodsID, Price from G_Goods where UserID = ? and RecFlag = 1 order by GoodsID"),
                                        {userId});
        // Rounded, not cut off: a price of 19.99 times 100 is slightly below 1999 as a double, and
        // truncation would lose a cent.
        for (; !rows->Eof(); rows->Next())
            list.append({rows->FieldAsInteger(QStringLiteral("GoodsID")), qRound64(rows->FieldValue(QStringLiteral("Price")).toDouble() * 100)});
        return list;
    };
    QList<TGeneratedGoods> goods = goodsList();
    if (goods.isEmpty()) {
        // Makes GEN0001 to GEN0020, with prices from 22.40 (990 + 1250 cents) to 259.90 (990 +
        // 25000 cents).
        for (int i = 1; i <= 20; ++i) {
            m_connection->Execute(QStringLiteral("insert into G_Goods (UserID, GoodsCode, GoodsName, Price, RecFlag) values (?, ?, ?, ?, 1)"),
                                  {userId, QStringLiteral("GEN%1").arg(i, 4, 10, QLatin1Char('0')), AdminMessages::GeneratedGoodsName.arg(i),
                                   Money(990 + i * 1250)});
        }
        goods = goodsList();
    }

    // Seeded from the clock, so runs differ and cannot be repeated exactly.
    QRandomGenerator random{quint32(QDateTime::currentMSecsSinceEpoch())};
    const QDateTime end = QDateTime::currentDateTime();
    // Zero or negative days count as one day, which keeps the bound for the random time positive.
    // The widening to 64 bits comes before the multiplication, so a large number of days does not
    // overflow.
    const qint64 span = qint64(qMax(1, days)) * 86400;
    // The start time in the prefix keeps the order numbers of runs begun in different seconds
    // apart; within a run the running number does.
    const QString tidPrefix = QStringLiteral("G%1-").arg(end.toString(QStringLiteral("yyMMddhhmmss")));
    // Both are keyed by Tid, because the rows that "returning" gives back are matched by that
    // number and not by their position, on which SQL makes no promise.
    QHash<QString, QList<TGeneratedLine>> linesOfTid;
    QHash<QString, bool> returned;
    for (qint64 done = 0; done < count;) {
        // The last batch takes what is left: a count of 1200 is written as 500, 500 and 200.
        const int rows = int(qMin<qint64>(kBatch, count - done));
        QVariantList params;
        params.reserve(rows * kOrderColumns);
        linesOfTid.clear();
        returned.clear();
        for (int i = 0; i < rows; ++i) {
            // The number runs on across batches: the second batch starts at 501.
            const QString tid = tidPrefix + QString::number(done + i + 1);
            // 1 to 5 distinct articles, 1 to 3 of each at the article's price.
            QList<TGeneratedLine> lines;
            // bounded() excludes its upper limit, so this gives 1 to 5, or at most the number of
            // articles if there are fewer. That cap is what lets the lines of an order be
            // distinct.
            const int lineCount = 1 + int(random.bounded(qMin<qsizetype>(5, goods.size())));
            const qsizetype first = random.bounded(int(goods.size()));
            qint64 paymentCents = 0;
            for (int k = 0; k < lineCount; ++k) {
                // Takes neighbours from a random start and wraps around at the end: with 20
                // articles, a start of 18 and 4 lines, the positions are 18, 19, 0 and 1.
                const TGeneratedGoods &article = goods.at((first + k) % goods.size());
                const int qty = 1 + int(random.bounded(3));
                lines.append({article.id, qty, article.priceCents});
                paymentCents += qty * article.priceCents;
            }
            const QString status = statuses.at(random.bounded(int(statuses.size())));
            const bool isReturned = status == QLatin1String("已退货");
            const QString name = surnames.at(random.bounded(int(surnames.size()))) + QStringLiteral("%1").arg(random.bounded(1000));
            // The values stand in the column order of orderHead. A returned order is refunded in
            // full, otherwise the refund is 0.00. The time lies between now and just under the
            // chosen span ago.
            params << userId << shops.at(random.bounded(int(shops.size()))) << tid
                   << QStringLiteral("buyer%1").arg(random.bounded(100000)) << name
                   << cities.at(random.bounded(int(cities.size()))) + QStringLiteral("%1号").arg(random.bounded(1, 999))
                   << status << Money(paymentCents) << Money(isReturned ? paymentCents : 0)
                   << end.addSecs(-random.bounded(span)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            linesOfTid.insert(tid, lines);
            returned.insert(tid, isReturned);
        }
        // Run as a query, since the insert hands back the new TradeID beside each Tid.
        auto inserted = m_connection->Query(orderHead + ValueRows(rows, kOrderColumns) + QStringLiteral(" returning TradeID, Tid"), params);
        QVariantList lineParams;
        int lineRows = 0;
        for (; !inserted->Eof(); inserted->Next()) {
            const QString tid = inserted->FieldAsString(QStringLiteral("Tid"));
            const qint64 tradeId = inserted->FieldAsInteger(QStringLiteral("TradeID"));
            for (const TGeneratedLine &line : linesOfTid.value(tid)) {
                // In a returned order the whole quantity of each line counts as returned, in
                // keeping with the full refund above.
                lineParams << userId << tradeId << line.goodsId << line.qty << Money(line.priceCents) << Money(line.qty * line.priceCents)
                           << (returned.value(tid) ? line.qty : 0);
                ++lineRows;
            }
        }
        // There is always at least one row here: a batch has at least one order and an order at
        // least one line.
        m_connection->Execute(lineHead + ValueRows(lineRows, kLineColumns), lineParams);
        done += rows;
    }
    // The commit must come before the statements below, because PostgreSQL refuses to run vacuum
    // inside a transaction block.
    transaction.Commit();
    // Fresh statistics (and on PostgreSQL the visibility map that lets a count read the index alone).
    m_connection->Execute(OnPostgreSql() ? QStringLiteral("vacuum analyze G_TradeList") : QStringLiteral("analyze"));
    if (OnPostgreSql())
        m_connection->Execute(QStringLiteral("vacuum analyze G_TradeItem"));
}

namespace {

// Backups wait for a lock held elsewhere as long as a request of the program would.
int BusyTimeoutMs()
{
    // The configured value is in seconds, the file copy functions take milliseconds.
    return ConfiguredRequestTimeout(ProgramFolder()) * 1000;
}

// Rounds down, and changes from hours to days only at two full days: 7200 seconds are 2 hours,
// 172799 are 47 hours, 172800 are 2 days. A negative age, from a file time ahead of the clock,
// falls under the first case.
QString AgeText(qint64 seconds)
{
    if (seconds < 3600)
        return AdminMessages::AgeUnderAnHour;
    if (seconds < 2 * 86400)
        return AdminMessages::AgeHours.arg(seconds / 3600);
    return AdminMessages::AgeDays.arg(seconds / 86400);
}

// Canonical paths resolve links and relative parts, so two spellings of one file compare equal.
// The path is empty for a file that does not exist; without the test for that, two missing files
// would count as the same.
bool SameFile(const QString &a, const QString &b)
{
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

} // namespace

// The gate for Backup and Restore: both get the file's path from here, so on PostgreSQL they stop
// before looking at any file.
QString TServerAdmin::EmbeddedFileForCopies() const
{
    if (OnPostgreSql())
        throw ShellException(AdminMessages::PgBackupWithServerTools);
    return m_location.sqlitePath;
}

// Copies the server file to target and returns the absolute path written. The folder must already
// exist; it is not created.
QString TServerAdmin::Backup(const QString &target, bool replace)
{
    const QString server = EmbeddedFileForCopies();
    const QFileInfo to(target);
    // Checked whether or not replace is set: otherwise replacing could overwrite the live server
    // file with itself, perhaps reached through a link.
    if (SameFile(server, to.absoluteFilePath()))
        throw ShellException(AdminMessages::BackupIsServerFile.arg(to.absoluteFilePath()));
    if (!replace && to.exists())
        throw ShellException(AdminMessages::BackupExists.arg(to.absoluteFilePath()));
    if (!to.absoluteDir().exists())
        throw ShellException(AdminMessages::FolderMissing.arg(to.absolutePath()));
    CopyServerFile(server, to.absoluteFilePath(), replace, BusyTimeoutMs());
    return to.absoluteFilePath();
}

// The reverse of Backup: the given file is the source, the server file the destination. A backup
// that does not exist passes the SameFile test, which is false for missing files, and is left to
// RestoreServerFile.
TRestoreOutcome TServerAdmin::Restore(const QString &backup)
{
    const QString server = EmbeddedFileForCopies();
    const QString from = QFileInfo(backup).absoluteFilePath();
    if (SameFile(server, from))
        throw ShellException(AdminMessages::BackupIsServerFile.arg(from));
    return RestoreServerFile(from, server, BusyTimeoutMs());
}

QStringList TServerAdmin::Status()
{
    return OnPostgreSql() ? PostgreSqlStatus() : EmbeddedStatus();
}

// Builds the lines from the file itself, its recorded schema version and its daily copies, without
// a query on the connection.
QStringList TServerAdmin::EmbeddedStatus() const
{
    const QString file = m_location.sqlitePath;
    const QFileInfo info(file);
    if (!info.isFile())
        throw ShellException(AdminMessages::NoServerFile.arg(file));
    QStringList lines{AdminMessages::StatusServer.arg(m_serverName), AdminMessages::StatusFile.arg(file),
                      AdminMessages::StatusSize.arg(info.size()).arg(QLocale::c().formattedDataSize(info.size(), 1,
                                                                                                    QLocale::DataSizeTraditionalFormat))};
    bool recorded = false;
    // A version comes back even when the file does not record one; the flag then adds a remark, so
    // that the number is not read as recorded. An equal version gets no further remark.
    const int version = ServerFileSchemaVersion(file, &recorded);
    QString versionLine = AdminMessages::StatusSchemaVersion.arg(version);
    if (!recorded)
        versionLine += AdminMessages::SchemaVersionNotRecorded;
    if (version < kServerSchemaVersion)
        versionLine += AdminMessages::SchemaVersionOlder;
    else if (version > kServerSchemaVersion)
        versionLine += AdminMessages::SchemaVersionNewer.arg(kServerSchemaVersion);
    lines << versionLine;
    const QStringList copies = DailyCopies(file);
    if (copies.isEmpty()) {
        lines << AdminMessages::StatusNoDailyCopy.arg(DailyCopyFolder(file));
    } else {
        // Relies on DailyCopies listing the newest copy last. The age comes from the file's
        // modification time.
        const QDateTime written = QFileInfo(copies.last()).lastModified();
        lines << AdminMessages::StatusNewestCopy.arg(copies.last(), written.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                                     AgeText(written.secsTo(QDateTime::currentDateTime())));
    }
    return lines;
}

namespace {

// The newest backup of a server whose archive_command pushes to pgBackRest (as
// scripts/pg-backup.sh sets it up), read with `pgbackrest info` from the configuration and stanza
// that command names. Works where the repository is readable, as on the server's own machine.
QString PgBackRestStatus(const QString &archiveCommand)
{
    // Archiving by other means is reported as having no pgBackRest, and the program is not
    // started.
    if (!archiveCommand.contains(QLatin1String("pgbackrest")))
        return AdminMessages::StatusNoPgBackRest;
    QStringList args;
    for (const char *option : {"config", "stanza"}) {
        // The value may be quoted or bare, and only one of the two groups can capture text, so
        // joining them gives the value: --stanza=main yields main, and --config="/a b/c.conf"
        // keeps its space. An option that is not in the command is not passed on.
        const QRegularExpression pattern(QStringLiteral(R"re(--%1=(?:"([^"]*)"|(\S+)))re").arg(QLatin1String(option)));
        const QRegularExpressionMatch match = pattern.match(archiveCommand);
        if (match.hasMatch())
            args << QStringLiteral("--%1=%2").arg(QLatin1String(option), match.captured(1) + match.captured(2));
    }
    // No log file: run by another user than the cluster's owner, it would leave files the owner cannot write.
    args << QStringLiteral("--output=json") << QStringLiteral("--log-level-console=error") << QStringLiteral("--log-level-file=off")
         << QStringLiteral("info");
    QProcess process;
    process.start(QStringLiteral("pgbackrest"), args);
    // Waits up to 30 seconds so that a hanging repository cannot block the status for good. After
    // the kill it waits again, so the process has ended before its exit status is read and the
    // QProcess destroyed; a killed one is reported as unreadable below.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
    // Only the first line of the error output, since the result becomes a single status line. If
    // there is none, QProcess's own error text is used.
    const QString failure = QString::fromUtf8(process.readAllStandardError()).trimmed().section(u'\n', 0, 0);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return AdminMessages::StatusPgBackRestUnreadable.arg(failure.isEmpty() ? process.errorString() : failure);
    QJsonObject newest;
    // The output is an array of stanzas, each with its own array of backups. The one with the
    // latest stop time wins across them all, and on a tie the later entry. Output that is not
    // valid JSON gives an empty array and so ends as "no backup".
    for (const QJsonValue &stanza : QJsonDocument::fromJson(process.readAllStandardOutput()).array()) {
        for (const QJsonValue &backup : stanza[QLatin1String("backup")].toArray()) {
            if (newest.isEmpty() || backup[QLatin1String("timestamp")][QLatin1String("stop")].toInteger()
                                        >= newest[QLatin1String("timestamp")][QLatin1String("stop")].toInteger())
                newest = backup.toObject();
        }
    }
    if (newest.isEmpty())
        return AdminMessages::StatusNoPgBackRestBackup;
    const QDateTime stopped = QDateTime::fromSecsSinceEpoch(newest[QLatin1String("timestamp")][QLatin1String("stop")].toInteger());
    return AdminMessages::StatusPgBackRestBackup.arg(newest[QLatin1String("label")].toString(), newest[QLatin1String("type")].toString(),
                                                     stopped.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                                     AgeText(stopped.secsTo(QDateTime::currentDateTime())));
}

} // namespace

// Collects the status in the order server, role in replication, standbys, sessions, backup.
// Details that the login may not see become a line saying so and do not fail the whole report.
QStringList TServerAdmin::PostgreSqlStatus()
{
    // This holds for the rest of the session, not just this method, so on one TServerAdmin the
    // writing calls belong before Status.
    m_connection->Execute(QStringLiteral("set default_transaction_read_only = on"));   // only looks
    auto server = m_connection->Query(QStringLiteral("select current_setting('server_version') as Version, "
                                                     "host(inet_server_addr()) as Address, inet_server_port() as Port, "
                                                     "pg_is_in_recovery()::int as Standby"));
    QStringList lines{AdminMessages::StatusPgServer.arg(m_serverName, server->FieldAsString(QStringLiteral("Version")))};
    // The server's address is null when the connection runs over a Unix socket.
    lines << (server->FieldIsNull(QStringLiteral("Address"))
                  ? AdminMessages::StatusPgSocket.arg(server->FieldAsString(QStringLiteral("Port")))
                  : AdminMessages::StatusPgAddress.arg(server->FieldAsString(QStringLiteral("Address")),
                                                       server->FieldAsString(QStringLiteral("Port"))));
    if (server->FieldAsInteger(QStringLiteral("Standby")) != 0) {
        lines << AdminMessages::StatusStandby;
        auto replay = m_connection->Query(
            QStringLiteral("select extract(epoch from now() - pg_last_xact_replay_timestamp())::bigint as Seconds"));
        // Null until the standby has replayed a transaction since it started; the line is then
        // left out. While the primary is idle the seconds grow although nothing is missing.
        if (!replay->FieldIsNull(QStringLiteral("Seconds")))
            lines << AdminMessages::StatusLastReplay.arg(replay->FieldValue(QStringLiteral("Seconds")).toLongLong());
    } else {
        lines << AdminMessages::StatusPrimary;
    }

    // Standbys streaming from this server (a standby may feed others in turn). Without the rights
    // of pg_read_all_stats the server shows a row but no details.
    auto standbys = m_connection->Query(QStringLiteral(
        "select application_name as Name, coalesce(host(client_addr), '') as Address, state as State, sync_state as SyncState, "
        "pg_wal_lsn_diff(case when pg_is_in_recovery() then pg_last_wal_replay_lsn() else pg_current_wal_lsn() end, "
        "replay_lsn)::bigint as Behind, extract(epoch from replay_lag)::float8 as Lag "
        "from pg_stat_replication order by application_name, pid"));
    lines << (standbys->IsEmpty() ? AdminMessages::StatusNoStandbys : AdminMessages::StatusStandbys);
    for (; !standbys->Eof(); standbys->Next()) {
        QString name = standbys->FieldAsString(QStringLiteral("Name"));
        if (!standbys->FieldAsString(QStringLiteral("Address")).isEmpty())
            name += QStringLiteral("（%1）").arg(standbys->FieldAsString(QStringLiteral("Address")));
        // The state is null when the login lacks the rights, and so are the other details; the
        // name is all that can be shown.
        if (standbys->FieldIsNull(QStringLiteral("State"))) {
            lines << AdminMessages::StatusStandbyHidden.arg(name);
            continue;
        }
        // PostgreSQL clears the measured lag once a standby has replayed everything and the server
        // is idle, so null here, with the state visible, is good news and not a gap.
        const QString lag = standbys->FieldIsNull(QStringLiteral("Lag"))
            ? AdminMessages::StandbyCaughtUp
            : AdminMessages::LagSeconds.arg(standbys->FieldValue(QStringLiteral("Lag")).toDouble(), 0, 'f', 1);
        // Behind is a distance in bytes of write-ahead log. It is measured from the current write
        // position, or on a server that is itself a standby from its own replay position, as the
        // write position cannot be asked for during recovery.
        lines << AdminMessages::StatusStandbyRow.arg(name, standbys->FieldAsString(QStringLiteral("State")),
                                                     standbys->FieldAsString(QStringLiteral("SyncState")),
                                                     QString::number(standbys->FieldValue(QStringLiteral("Behind")).toLongLong()), lag);
    }

    // Sessions of this database: the operators' by account, the other roles' (the administrator's
    // own, the pooler's) by role.
    const bool hasRoleTable =
        m_connection->Query(QStringLiteral("select (to_regclass('g_operatorrole') is not null)::int as HasRoles"))
            ->FieldAsInteger(QStringLiteral("HasRoles")) != 0;
    lines << AdminMessages::StatusConnections;
    // A query that names G_OperatorRole would fail on a server without the table, so the
    // operators' part is skipped there and all sessions are counted by role further down.
    if (hasRoleTable) {
        auto operators = m_connection->Query(QStringLiteral(
            "select r.UserID as UserID, a.AccountName as AccountName, r.UserName as UserName, count(*) as Sessions "
            "from pg_stat_activity s join G_OperatorRole r on r.RoleName = s.usename left join G_Account a on a.UserID = r.UserID "
            "where s.datname = current_database() group by r.UserID, a.AccountName, r.UserName order by r.UserID, r.UserName"));
        if (operators->IsEmpty())
            lines << AdminMessages::StatusNoOperatorConnections;
        // Groups by account in one pass, relying on the rows being sorted by UserID. The inner
        // loop consumes the rows of one account and so always moves on by at least one. Rows (7,
        // a, 2), (7, b, 1) and (8, c, 3) give a line for 7 with total 3 and "a 2、b 1", then one
        // for 8 with total 3.
        while (!operators->Eof()) {
            const qint32 userId = operators->FieldAsInteger(QStringLiteral("UserID"));
            const QString accountName = operators->FieldAsString(QStringLiteral("AccountName"));
            qint64 total = 0;
            QStringList each;
            for (; !operators->Eof() && operators->FieldAsInteger(QStringLiteral("UserID")) == userId; operators->Next()) {
                const qint64 sessions = operators->FieldValue(QStringLiteral("Sessions")).toLongLong();
                total += sessions;
                each << QStringLiteral("%1 %2").arg(operators->FieldAsString(QStringLiteral("UserName"))).arg(sessions);
            }
            lines << AdminMessages::StatusAccountConnections.arg(userId).arg(accountName).arg(total).arg(each.join(QStringLiteral("、")));
        }
    }
    // Background processes of the server have no user name and are left out. With the role table
    // present, operators are excluded too, so no session is counted in both lists.
    auto others = m_connection->Query(
        QStringLiteral("select s.usename as RoleName, count(*) as Sessions from pg_stat_activity s "
                       "where s.datname = current_database() and s.usename is not null")
        + (hasRoleTable ? QStringLiteral(" and not exists (select 1 from G_OperatorRole r where r.RoleName = s.usename)") : QString())
        + QStringLiteral(" group by s.usename order by s.usename"));
    QStringList otherRoles;
    for (; !others->Eof(); others->Next()) {
        otherRoles << QStringLiteral("%1 %2").arg(others->FieldAsString(QStringLiteral("RoleName")))
                          .arg(others->FieldValue(QStringLiteral("Sessions")).toLongLong());
    }
    lines << AdminMessages::StatusOtherConnections.arg(otherRoles.isEmpty() ? AdminMessages::None : otherRoles.join(QStringLiteral("、")));

    // Without the rights of pg_read_all_settings the server hides archive_command.
    auto archive = m_connection->Query(QStringLiteral("select setting as Command from pg_settings where name = 'archive_command'"));
    lines << (archive->IsEmpty() ? AdminMessages::StatusPgBackRestHidden
                                 : PgBackRestStatus(archive->FieldAsString(QStringLiteral("Command"))));
    return lines;
}
