// Load driver: N simulated operators work against one PostgreSQL server for a fixed time. Each is
// a thread that loads DataModule.dll, makes its own instance (CreateDataModule), logs in as its own
// operator role and repeats a working session: log in, menu and rights, then --rounds times the
// order list (count and first page), next page, a review of one order and the shipping of one
// order of 5 lines, login log, log out, with a pause between requests. Operators start spread over
// --ramp-seconds.
// Prints throughput, latency percentiles per request kind and errors, shipping's p99 against the
// order list's, then checks the server: every review and shipping reported done is there exactly
// once, each shipped order has its 5 stock moves and its log row, every article's stock is the sum
// of its moves, and nothing else changed.
//
//   bench_ServerLoad --admin-uri URI [--uri URI] [--operators N] [--seconds S] [--think-ms MS]
//                    [--rounds R] [--ramp-seconds S] [--shipping on|off]
//
// --admin-uri: a role that may create roles (the tables' owner or a superuser), straight to the
// server, on a database made by "VarnholtAdmin init-schema --demo". Missing operators loadNNN of
// account demo are added there once with VarnholtAdmin. --uri: where the operators connect
// (default the same; give the pooler's address to go through it). --shipping off: the rounds
// without shipping, as before it was added.
#include "DataModuleIntf.h"
#include "DataRequestIntf.h"
#include "DataSet.h"
#include "DynamicLibrary.h"
#include "ShellException.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr qint64 kAccount = 1001;
constexpr int kPageSize = 30;
constexpr int kSeedOrders = 5000;
const QString kAccountName = QStringLiteral("demo");
const QString kSeedPrefix = QStringLiteral("LOAD-");

// Orders to ship: reviewed, 5 lines each over kShipArticles articles of their own with ample stock.
constexpr int kShipLines = 5;
constexpr int kShipArticles = 20;
constexpr int kShippableMax = 500;          ///< orders dealt to one operator at most
constexpr int kStockFloor = 500000;         ///< an article with less is stocked up to kStockLevel
constexpr int kStockLevel = 1000000;
constexpr double kShippingGoal = 3.0;       ///< shipping p99 at most this times the order list's p99
const QString kShipPrefix = QStringLiteral("SHIP-");
const QString kShipArticlePrefix = QStringLiteral("LOAD-G-");
// The order list's shipping statement (modules/Orders/TradeListForm.cpp).
const QString kShipSql = QStringLiteral("update G_TradeList set Status = ?, Carrier = ?, TrackingNo = ?, ChangedBy = ?, "
                                        "StatusNote = null where TradeID = ? and UserID = ? and Status = ? and RecFlag = 1");
constexpr int kShippingRight = 40040;

enum Kind { Login, Menu, OrderList, NextPage, Review, Ship, LoginLog, Logout, KindCount };
const char *const kKindNames[KindCount] = {"login", "menu+rights", "order list", "next page", "review", "shipping", "login log",
                                           "logout"};

struct Settings
{
    QString adminUri;
    QString uri;
    int operators = 10;
    int seconds = 60;
    int thinkMs = 1000;
    int rounds = 1;        ///< order list, next page and review per login session
    int rampSeconds = 1;   ///< operators start spread over this time
    bool shipping = true;  ///< one order shipped per round
};

QString OperatorName(int i) { return QStringLiteral("load%1").arg(i + 1, 3, 10, QChar(u'0')); }
QByteArray OperatorPassword(int i) { return "Load-Pass-" + QByteArray::number(i + 1); }

// One statement as the admin role; returns the first cell of the first row.
QString AdminQuery(const QString &uri, const QString &sql)
{
    PGconn *conn = PQconnectdb(uri.toUtf8().constData());
    QString value;
    QString error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = QString::fromUtf8(PQerrorMessage(conn));
    } else {
        PGresult *result = PQexec(conn, sql.toUtf8().constData());
        if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0)
            value = QString::fromUtf8(PQgetvalue(result, 0, 0));
        else if (PQresultStatus(result) != PGRES_TUPLES_OK && PQresultStatus(result) != PGRES_COMMAND_OK)
            error = QString::fromUtf8(PQresultErrorMessage(result));
        PQclear(result);
    }
    PQfinish(conn);
    if (!error.isEmpty())
        throw ShellException(error.trimmed());
    return value;
}

// Operators load001.. of account demo, group 0, added by the admin command where missing.
void EnsureOperators(const Settings &settings)
{
    const QString admin = QStringLiteral(VARNHOLT_BIN_DIR "/VarnholtAdmin");
    const int have = AdminQuery(settings.adminUri, QStringLiteral("select count(1) from G_SysUser where UserID = %1 and UserName like 'load%'")
                                                       .arg(kAccount)).toInt();
    for (int i = have; i < settings.operators; ++i) {
        QProcess process;
        process.start(admin, {QStringLiteral("--uri"), settings.adminUri, QStringLiteral("add-operator"), QString::number(kAccount),
                              OperatorName(i), QStringLiteral("--group"), QStringLiteral("0")});
        process.write(OperatorPassword(i) + '\n');
        process.closeWriteChannel();
        process.waitForFinished(60000);
        if (process.exitCode() != 0)
            throw ShellException(QString::fromUtf8(process.readAllStandardError()).trimmed());
    }
}

// Orders for the run to review: kSeedOrders pending ones of the account, made once.
void EnsureOrders(const Settings &settings)
{
    AdminQuery(settings.adminUri,
               QStringLiteral("insert into G_TradeList (UserID, ShopID, Tid, BuyerNick, ReceiverName, ReceiverAddress, Status, Payment, PostTime, RecFlag) "
                              "select %1, 1 + g % 3, '%2' || g, 'buyer_' || g, '收货人' || g, '地址 ' || g, '待审核', (g % 1000) + 0.5, "
                              "localtimestamp(0) - (g || ' minutes')::interval, 1 from generate_series(1, %3) g "
                              "where not exists (select 1 from G_TradeList where Tid = '%2' || 1)")
                   .arg(kAccount).arg(kSeedPrefix).arg(kSeedOrders));
    AdminQuery(settings.adminUri, QStringLiteral("analyze G_TradeList"));
}

// The groups of the operators hold the shipping right (group 0 holds every right); a group that
// lacks it gets it with the admin command.
void EnsureShippingRight(const Settings &settings)
{
    const QString lacking = AdminQuery(settings.adminUri,
        QStringLiteral("select coalesce(string_agg(distinct u.GroupID::text, ','), '') from G_SysUser u "
                       "where u.UserID = %1 and u.UserName like 'load%' and u.GroupID <> 0 and not exists ("
                       "select 1 from G_CfgRightDetail d where d.UserID = u.UserID and d.GroupID = u.GroupID "
                       "and d.RightID = %2 and d.KeyValue = '1' and d.RecFlag = 1)")
            .arg(kAccount).arg(kShippingRight));
    for (const QString &group : lacking.split(u',', Qt::SkipEmptyParts)) {
        QProcess process;
        process.start(QStringLiteral(VARNHOLT_BIN_DIR "/VarnholtAdmin"),
                      {QStringLiteral("--uri"), settings.adminUri, QStringLiteral("grant"), QString::number(kAccount), group,
                       QString::number(kShippingRight)});
        process.waitForFinished(60000);
        if (process.exitCode() != 0)
            throw ShellException(QString::fromUtf8(process.readAllStandardError()).trimmed());
    }
}

// Orders an operator may ship in one run: its rounds are at least 4 pauses of half the mean.
int ShippableOrdersPerOperator(const Settings &settings)
{
    if (settings.thinkMs <= 0)
        return kShippableMax;
    return std::min<qint64>(kShippableMax, qint64(settings.seconds) * 1000 / (2 * settings.thinkMs) + 2);
}

// The articles the shipped orders sell, stocked up through purchases (采购入库) when low, and enough
// reviewed orders of 5 lines each (Payment the sum of the lines' Amount) for every operator: made
// where missing, so that a run after another finds what it needs.
void EnsureShippableOrders(const Settings &settings)
{
    AdminQuery(settings.adminUri,
               QStringLiteral("insert into G_Goods (UserID, GoodsCode, GoodsName, Price, RecFlag) "
                              "select %1, '%2' || lpad(a::text, 2, '0'), '负载测试商品' || a, 10 + a, 1 from generate_series(1, %3) a "
                              "where not exists (select 1 from G_Goods g where g.UserID = %1 and g.RecFlag = 1 "
                              "and g.GoodsCode = '%2' || lpad(a::text, 2, '0'))")
                   .arg(kAccount).arg(kShipArticlePrefix).arg(kShipArticles));
    AdminQuery(settings.adminUri,
               QStringLiteral("insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, Reason) "
                              "select UserID, GoodsID, %1 - Stock, '采购入库', '负载测试进货' from G_Goods "
                              "where UserID = %2 and RecFlag = 1 and GoodsCode like '%3%' and Stock < %4 order by GoodsID")
                   .arg(kStockLevel).arg(kAccount).arg(kShipArticlePrefix).arg(kStockFloor));
    const qint64 needed = qint64(settings.operators) * ShippableOrdersPerOperator(settings);
    const qint64 have = AdminQuery(settings.adminUri,
        QStringLiteral("select count(1) from G_TradeList where UserID = %1 and Tid like '%2%' and Status = '已审核' and RecFlag = 1")
            .arg(kAccount).arg(kShipPrefix)).toLongLong();
    if (have >= needed)
        return;
    const qint64 last = AdminQuery(settings.adminUri,
        QStringLiteral("select coalesce(max(substr(Tid, %1)::int), 0) from G_TradeList where UserID = %2 and Tid like '%3%'")
            .arg(kShipPrefix.size() + 1).arg(kAccount).arg(kShipPrefix)).toLongLong();
    // Line k of order n: article (n + 4k) mod 20, so the 5 are distinct; qty 1 + (n + k) mod 3. The
    // lines go in the order of their articles: shipping locks the articles in line order, so two
    // orders sharing articles lock them in the same order.
    const QString lineArticle =
        QStringLiteral("'%1' || lpad(((n + 4 * k) % %2 + 1)::text, 2, '0')").arg(kShipArticlePrefix).arg(kShipArticles);
    AdminQuery(settings.adminUri,
               QStringLiteral("insert into G_TradeList (UserID, ShopID, Tid, BuyerNick, ReceiverName, ReceiverAddress, Status, Payment, "
                              "PostTime, RecFlag) "
                              "select %1, 1 + n % 2, '%2' || n, 'ship_buyer_' || n, '收货人' || n, '地址 ' || n, '已审核', "
                              "(select sum((1 + (n + k) % 3) * g.Price) from generate_series(0, %3) k "
                              " join G_Goods g on g.UserID = %1 and g.RecFlag = 1 and g.GoodsCode = %4), "
                              "localtimestamp(0) - (n || ' minutes')::interval, 1 from generate_series(%5, %6) n;"
                              "insert into G_TradeItem (UserID, TradeID, GoodsID, Qty, Price, Amount) "
                              "select %1, t.TradeID, g.GoodsID, 1 + (n + k) % 3, g.Price, (1 + (n + k) % 3) * g.Price "
                              "from G_TradeList t cross join lateral (select substr(t.Tid, %7)::int as n) o "
                              "cross join generate_series(0, %3) k "
                              "join G_Goods g on g.UserID = %1 and g.RecFlag = 1 and g.GoodsCode = %4 "
                              "where t.UserID = %1 and t.Tid like '%2%' "
                              "and not exists (select 1 from G_TradeItem i where i.TradeID = t.TradeID) "
                              "order by t.TradeID, g.GoodsID;"
                              "analyze G_TradeList; analyze G_TradeItem")
                   .arg(kAccount).arg(kShipPrefix).arg(kShipLines - 1).arg(lineArticle)
                   .arg(last + 1).arg(last + needed - have).arg(kShipPrefix.size() + 1));
}

// The reviewed orders to ship, dealt out in turn: operator i ships only orders of slices[i].
std::vector<std::vector<qint64>> DealShippableOrders(const Settings &settings)
{
    const QString ids = AdminQuery(settings.adminUri,
        QStringLiteral("select coalesce(string_agg(TradeID::text, ',' order by TradeID), '') from G_TradeList "
                       "where UserID = %1 and Tid like '%2%' and Status = '已审核' and RecFlag = 1")
            .arg(kAccount).arg(kShipPrefix));
    std::vector<std::vector<qint64>> slices(size_t(settings.operators));
    const size_t perOperator = size_t(ShippableOrdersPerOperator(settings));
    size_t dealt = 0;
    for (const QString &id : ids.split(u',', Qt::SkipEmptyParts)) {
        std::vector<qint64> &slice = slices[dealt++ % slices.size()];
        if (slice.size() < perOperator)
            slice.push_back(id.toLongLong());
    }
    return slices;
}

// Digest of every order with its status left out for the ones listed, and of the rest of the
// tables the operators may write.
QString Fingerprint(const Settings &settings, const QString &excludedStatusIds)
{
    return AdminQuery(settings.adminUri,
                      QStringLiteral("select md5(string_agg(t::text, '|' order by TradeID)) from ("
                                     "select TradeID, UserID, ShopID, Tid, BuyerNick, ReceiverName, ReceiverAddress, "
                                     "case when TradeID = any('{%1}'::int[]) then null else Status end, Payment, PostTime, RecFlag "
                                     "from G_TradeList) t")
                          .arg(excludedStatusIds));
}

struct OperatorResult
{
    std::vector<double> latencies[KindCount];
    int errors[KindCount] = {};
    QStringList errorTexts;
    std::vector<qint64> reviewed;   ///< orders this operator's review request reported done
    std::vector<qint64> shipped;    ///< orders this operator's shipping request reported done
    bool sliceUsedUp = false;       ///< it had no order left to ship
    int loginLogRows = 0;
};

class TOperator
{
public:
    TOperator(const Settings &settings, int index, std::chrono::steady_clock::time_point end, std::vector<qint64> toShip)
        : m_settings(settings), m_index(index), m_end(end), m_random(std::random_device{}() + unsigned(index)), m_toShip(std::move(toShip))
    {
    }

    OperatorResult Run()
    {
        DynamicLibrary library(QStringLiteral(VARNHOLT_BIN_DIR "/DLL/DataModule.dll"));
        const auto create = library.ResolveAs<IDataModuleIntf *(*)(const char *)>("CreateDataModule");
        const auto destroy = library.ResolveAs<void (*)(IDataModuleIntf *)>("DestroyDataModule");
        if (!create || !destroy) {
            m_result.errorTexts.append(QStringLiteral("DataModule.dll: ") + library.ErrorString());
            ++m_result.errors[Login];
            return std::move(m_result);
        }
        IDataModuleIntf *module = create(m_settings.uri.toUtf8().constData());
        m_module = module;
        m_login = dynamic_cast<IServerLoginIntf *>(module);
        // Operators do not all start at the same instant.
        Think(std::uniform_int_distribution<int>(0, m_settings.rampSeconds * 1000)(m_random));
        while (std::chrono::steady_clock::now() < m_end)
            Session();
        destroy(module);
        return std::move(m_result);
    }

private:
    void Session()
    {
        if (!Step(Login, [&] {
                if (!m_login->LogIn(kAccountName, OperatorName(m_index), OperatorPassword(m_index)))
                    throw ShellException(QStringLiteral("login refused"));
            }))
            return;
        Step(LoginLog, [&] { WriteLog(QStringLiteral("登录")); });
        Step(Menu, [&] {
            Rows(QStringLiteral("select MenuID, DLLName, ShowType, RightID, MenuCaption, ImageIndex, MenuSite from G_CfgMenuList order by MenuSite"), {});
            Rows(QStringLiteral("select RightID, KeyValue from G_CfgRightDetail where UserID = ? and GroupID = ? and RecFlag = 1"), {kAccount, 0});
        });
        for (int round = 0; round < m_settings.rounds && std::chrono::steady_clock::now() < m_end; ++round)
            Work();
        Step(LoginLog, [&] { WriteLog(QStringLiteral("退出")); });
        Step(Logout, [&] { m_login->UseSession(nullptr); });
    }

    // The order list, its next page, the review of one order of it and the shipping of one order.
    void Work()
    {
        const QString from = QDateTime::currentDateTime().addDays(-30).toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
        const QString to = QDateTime::currentDateTime().addDays(1).toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
        const QString filter = QStringLiteral(" from G_TradeList where UserID = ? and RecFlag = 1 and PostTime >= ? and PostTime < ? and Status = ?");
        const QVariantList params = {kAccount, from, to, QStringLiteral("待审核")};
        std::vector<qint64> page;
        Step(OrderList, [&] {
            Rows(QStringLiteral("select count(1) as Num, coalesce(sum(Payment), 0) as Total") + filter, params);
            page = Ids(Rows(QStringLiteral("select TradeID, Tid, BuyerNick, ReceiverName, Status, Payment, PostTime") + filter
                                + QStringLiteral(" order by PostTime desc, TradeID desc limit %1 offset 0").arg(kPageSize),
                            params));
        });
        Step(NextPage, [&] {
            page = Ids(Rows(QStringLiteral("select TradeID, Tid, BuyerNick, ReceiverName, Status, Payment, PostTime") + filter
                                + QStringLiteral(" order by PostTime desc, TradeID desc limit %1 offset %1").arg(kPageSize),
                            params));
        });
        Step(Review, [&] {
            // An order of the page; another operator may have reviewed it meanwhile (then 0 rows).
            if (page.empty())
                return;
            const qint64 id = page.at(std::uniform_int_distribution<size_t>(0, page.size() - 1)(m_random));
            const qint64 changed = m_module->ExecParamSQL(
                QStringLiteral("update G_TradeList set Status = ? where TradeID = ? and UserID = ? and Status = ?"),
                {QStringLiteral("已审核"), id, kAccount, QStringLiteral("待审核")});
            if (changed == 1)
                m_result.reviewed.push_back(id);
            else if (changed != 0)
                throw ShellException(QStringLiteral("review changed %1 rows").arg(changed));
        });
        if (!m_settings.shipping)
            return;
        if (m_nextToShip == m_toShip.size()) {
            m_result.sliceUsedUp = true;
            return;
        }
        // The next order of this operator's own slice: no one else ships it, so it must change.
        const qint64 id = m_toShip[m_nextToShip++];
        Step(Ship, [&] {
            const qint64 changed = m_module->ExecParamSQL(kShipSql, {QStringLiteral("已发货"), QStringLiteral("圆通速递"),
                                                                     QStringLiteral("YT%1").arg(id, 12, 10, QChar(u'0')),
                                                                     OperatorName(m_index), id, kAccount, QStringLiteral("已审核")});
            if (changed != 1)
                throw ShellException(QStringLiteral("shipping order %1 changed %2 rows").arg(id).arg(changed));
            m_result.shipped.push_back(id);
        });
    }

    void WriteLog(const QString &detail)
    {
        TReqSysLoginLog_Edit request;
        request.UserID = kAccount;
        request.Operator = OperatorName(m_index);
        request.LogDetail = detail;
        m_module->ExecRequest(&request);
        ++m_result.loginLogRows;
    }

    std::unique_ptr<TDataSet> Rows(const QString &sql, const QVariantList &params)
    {
        TOpenSQLRequest request(sql);
        m_module->OpenParamRequest(&request, params);
        return std::move(request.FDataSet);
    }

    static std::vector<qint64> Ids(const std::unique_ptr<TDataSet> &rows)
    {
        std::vector<qint64> ids;
        for (rows->First(); !rows->Eof(); rows->Next())
            ids.push_back(rows->FieldValue(QStringLiteral("TradeID")).toLongLong());
        return ids;
    }

    // A pause (the operator reads and clicks), then the request.
    template <typename F> bool Step(Kind kind, F &&work)
    {
        Think(std::uniform_int_distribution<int>(m_settings.thinkMs / 2, m_settings.thinkMs * 3 / 2)(m_random));
        return Timed(kind, std::forward<F>(work));
    }

    template <typename F> bool Timed(Kind kind, F &&work)
    {
        QElapsedTimer timer;
        timer.start();
        try {
            work();
        } catch (const ShellException &e) {
            ++m_result.errors[kind];
            if (m_result.errorTexts.size() < 5)
                m_result.errorTexts.append(QStringLiteral("%1: %2").arg(QString::fromLatin1(kKindNames[kind]), e.Message()));
            return false;
        }
        m_result.latencies[kind].push_back(double(timer.nsecsElapsed()) / 1e6);
        return true;
    }

    static void Think(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    const Settings &m_settings;
    const int m_index;
    const std::chrono::steady_clock::time_point m_end;
    std::mt19937 m_random;
    IDataModuleIntf *m_module = nullptr;
    IServerLoginIntf *m_login = nullptr;
    const std::vector<qint64> m_toShip;
    size_t m_nextToShip = 0;
    OperatorResult m_result;
};

double Percentile(std::vector<double> &values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(p / 100.0 * double(values.size())));
    return values.at(std::min(values.size() - 1, rank == 0 ? 0 : rank - 1));
}

bool ParseArgs(const QStringList &args, Settings &settings)
{
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString &key = args.at(i);
        const QString &value = args.at(i + 1);
        if (key == QLatin1String("--admin-uri"))
            settings.adminUri = value;
        else if (key == QLatin1String("--uri"))
            settings.uri = value;
        else if (key == QLatin1String("--operators"))
            settings.operators = value.toInt();
        else if (key == QLatin1String("--seconds"))
            settings.seconds = value.toInt();
        else if (key == QLatin1String("--think-ms"))
            settings.thinkMs = value.toInt();
        else if (key == QLatin1String("--rounds"))
            settings.rounds = value.toInt();
        else if (key == QLatin1String("--ramp-seconds"))
            settings.rampSeconds = value.toInt();
        else if (key == QLatin1String("--shipping") && (value == QLatin1String("on") || value == QLatin1String("off")))
            settings.shipping = value == QLatin1String("on");
        else
            return false;
    }
    if (settings.uri.isEmpty())
        settings.uri = settings.adminUri;
    return args.size() % 2 == 1 && !settings.adminUri.isEmpty() && settings.operators >= 1 && settings.operators <= 999
        && settings.seconds >= 1 && settings.thinkMs >= 0 && settings.rounds >= 1 && settings.rampSeconds >= 0;
}

// Every shipping reported done is on the server exactly once, the orders dealt but not shipped are
// still reviewed, each shipped order has one 发货 move per line (5, the line's quantity out) and one
// log row, the others none, and every article's stock of the account is the sum of its moves.
bool CheckShipping(const Settings &settings, std::vector<qint64> shipped, const QString &dealtList)
{
    std::sort(shipped.begin(), shipped.end());
    const bool reportedTwice = std::adjacent_find(shipped.begin(), shipped.end()) != shipped.end();
    QStringList ids;
    for (qint64 id : shipped)
        ids.append(QString::number(id));
    const QString shippedNow = AdminQuery(settings.adminUri,
        QStringLiteral("select coalesce(string_agg(TradeID::text, ',' order by TradeID), '') from G_TradeList "
                       "where TradeID = any('{%1}'::int[]) and Status <> '已审核'").arg(dealtList));
    const QString notShippedNow = AdminQuery(settings.adminUri,
        QStringLiteral("select count(1) from G_TradeList where TradeID = any('{%1}'::int[]) and Status <> '已发货'").arg(ids.join(u',')));
    const bool sameSet = shippedNow == ids.join(u',') && notShippedNow.toInt() == 0;
    const int wrongMoves = AdminQuery(settings.adminUri,
        QStringLiteral("select count(1) from G_TradeList t where t.TradeID = any('{%1}'::int[]) and ("
                       "(select count(1) from G_StockMove m where m.TradeID = t.TradeID) <> case when t.Status = '已发货' then %2 else 0 end "
                       "or (select count(1) from G_TradeItem i where i.TradeID = t.TradeID and (select count(1) from G_StockMove m "
                       "where m.TradeItemID = i.TradeItemID and m.TradeID = i.TradeID and m.GoodsID = i.GoodsID and m.Qty = -i.Qty "
                       "and m.MoveKind = '发货' and m.UserID = t.UserID) = 1) <> case when t.Status = '已发货' then %2 else 0 end "
                       "or (select count(1) from G_TradeLog l "
                       "where l.TradeID = t.TradeID and l.FromStatus = '已审核' and l.ToStatus = '已发货') "
                       "<> case when t.Status = '已发货' then 1 else 0 end)")
            .arg(dealtList).arg(kShipLines)).toInt();
    const QString stockWrong = AdminQuery(settings.adminUri,
        QStringLiteral("select coalesce(string_agg(GoodsCode || ' 库存 ' || Stock || '，流水合计 ' || Moves, '; ' order by GoodsCode), '') from ("
                       "select g.GoodsCode, g.Stock, coalesce((select sum(m.Qty) from G_StockMove m where m.GoodsID = g.GoodsID "
                       "and m.UserID = g.UserID), 0) as Moves from G_Goods g where g.UserID = %1) a where Stock <> Moves")
            .arg(kAccount));
    std::printf("shipping reported done: %zu; shipped on the server: %lld; each once: %s; orders whose moves or log row differ "
                "from their %d lines: %d; articles whose stock is not the sum of their moves: %s\n",
                shipped.size(), shippedNow.isEmpty() ? 0LL : qlonglong(shippedNow.count(u',') + 1),
                sameSet && !reportedTwice ? "yes" : "NO", kShipLines, wrongMoves,
                stockWrong.isEmpty() ? "none" : qPrintable(stockWrong));
    return sameSet && !reportedTwice && wrongMoves == 0 && stockWrong.isEmpty();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Settings settings;
    if (!ParseArgs(app.arguments(), settings)) {
        std::fprintf(stderr, "usage: bench_ServerLoad --admin-uri URI [--uri URI] [--operators N] [--seconds S] [--think-ms MS] "
                             "[--rounds R] [--ramp-seconds S] [--shipping on|off]\n");
        return 2;
    }
    std::vector<std::vector<qint64>> toShip(size_t(settings.operators));
    try {
        EnsureOperators(settings);
        EnsureOrders(settings);
        if (settings.shipping) {
            EnsureShippingRight(settings);
            EnsureShippableOrders(settings);
            toShip = DealShippableOrders(settings);
        }
    } catch (const ShellException &e) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(e.Message()));
        return 1;
    }
    const QString pendingBefore = AdminQuery(settings.adminUri,
        QStringLiteral("select coalesce(string_agg(TradeID::text, ',' order by TradeID), '') from G_TradeList where Status = '待审核'"));
    QStringList dealt;   // the orders that may be shipped
    for (const std::vector<qint64> &slice : toShip)
        for (qint64 id : slice)
            dealt.append(QString::number(id));
    const QString dealtList = dealt.join(u',');
    const QString statusMayChange = dealtList.isEmpty() || pendingBefore.isEmpty() ? pendingBefore + dealtList
                                                                                     : pendingBefore + u',' + dealtList;
    const QString fingerprintBefore = Fingerprint(settings, statusMayChange);
    const QString logBefore = AdminQuery(settings.adminUri, QStringLiteral("select count(1) from G_SysLoginLog where Operator like 'load%'"));

    std::printf("%d operators, %d s, pause %d ms (±50%%), %d rounds per login, start over %d s, operators connect to %s\n",
                settings.operators, settings.seconds, settings.thinkMs, settings.rounds, settings.rampSeconds, qPrintable(QString(settings.uri).section(u'?', 0, 0)));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(settings.seconds);
    std::vector<OperatorResult> results(size_t(settings.operators));
    std::vector<std::thread> threads;
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < settings.operators; ++i)
        threads.emplace_back([&, i] { results[size_t(i)] = TOperator(settings, i, end, std::move(toShip[size_t(i)])).Run(); });
    // The server's busiest moment: its client connections (the operators', the pooler's and this
    // sampler's own), counted every 100 ms on one connection of the admin role.
    int mostConnections = 0;
    std::thread sampler([&] {
        PGconn *conn = PQconnectdb(settings.adminUri.toUtf8().constData());
        while (PQstatus(conn) == CONNECTION_OK && std::chrono::steady_clock::now() < end) {
            PGresult *result = PQexec(conn, "select count(1) from pg_stat_activity where backend_type = 'client backend'");
            if (PQresultStatus(result) == PGRES_TUPLES_OK)
                mostConnections = std::max(mostConnections, std::atoi(PQgetvalue(result, 0, 0)));
            PQclear(result);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        PQfinish(conn);
    });
    for (std::thread &thread : threads)
        thread.join();
    sampler.join();
    const double seconds = double(wall.elapsed()) / 1000.0;

    OperatorResult all;
    int usedUp = 0;
    for (OperatorResult &result : results) {
        for (int k = 0; k < KindCount; ++k) {
            all.latencies[k].insert(all.latencies[k].end(), result.latencies[k].begin(), result.latencies[k].end());
            all.errors[k] += result.errors[k];
        }
        for (const QString &text : std::as_const(result.errorTexts))
            if (all.errorTexts.size() < 10)
                all.errorTexts.append(text);
        all.reviewed.insert(all.reviewed.end(), result.reviewed.begin(), result.reviewed.end());
        all.shipped.insert(all.shipped.end(), result.shipped.begin(), result.shipped.end());
        usedUp += result.sliceUsedUp ? 1 : 0;
        all.loginLogRows += result.loginLogRows;
    }
    size_t requests = 0;
    int errors = 0;
    std::printf("%-12s %8s %7s %9s %9s %9s\n", "request", "count", "errors", "p50 ms", "p95 ms", "p99 ms");
    for (int k = 0; k < KindCount; ++k) {
        requests += all.latencies[k].size();
        errors += all.errors[k];
        std::printf("%-12s %8zu %7d %9.1f %9.1f %9.1f\n", kKindNames[k], all.latencies[k].size(), all.errors[k],
                    Percentile(all.latencies[k], 50), Percentile(all.latencies[k], 95), Percentile(all.latencies[k], 99));
    }
    std::printf("throughput: %.1f requests/s (%zu in %.1f s), errors: %d; server connections at most: %d\n",
                double(requests) / seconds, requests, seconds, errors, mostConnections);
    for (const QString &text : std::as_const(all.errorTexts))
        std::printf("  error: %s\n", qPrintable(text));
    bool shippingWithin = true;
    if (settings.shipping) {
        const double shipP99 = Percentile(all.latencies[Ship], 99);
        const double listP99 = Percentile(all.latencies[OrderList], 99);
        shippingWithin = !all.latencies[Ship].empty() && shipP99 <= kShippingGoal * listP99;
        std::printf("shipping an order of %d lines: p50 %.1f ms, p99 %.1f ms; order list p99 %.1f ms; ratio of the p99s %.2f "
                    "(goal ≤ %.0f): %s\n",
                    kShipLines, Percentile(all.latencies[Ship], 50), shipP99, listP99, listP99 > 0 ? shipP99 / listP99 : 0.0,
                    kShippingGoal, shippingWithin ? "PASS" : "FAIL");
        if (usedUp > 0)
            std::printf("  %d operator(s) shipped every order dealt to them before the end\n", usedUp);
    }

    // Every review reported done is there exactly once, and nothing else changed.
    std::sort(all.reviewed.begin(), all.reviewed.end());
    const bool reportedTwice = std::adjacent_find(all.reviewed.begin(), all.reviewed.end()) != all.reviewed.end();
    QStringList ids;
    for (qint64 id : all.reviewed)
        ids.append(QString::number(id));
    const QString pendingList = pendingBefore;
    const QString changedNow = AdminQuery(settings.adminUri,
        QStringLiteral("select coalesce(string_agg(TradeID::text, ',' order by TradeID), '') from G_TradeList "
                       "where TradeID = any('{%1}'::int[]) and Status <> '待审核'").arg(pendingList));
    const QString reviewedNow = AdminQuery(settings.adminUri,
        QStringLiteral("select count(1) from G_TradeList where TradeID = any('{%1}'::int[]) and Status = '已审核'").arg(ids.join(u',')));
    const bool sameSet = changedNow == ids.join(u',');
    const bool allThere = reviewedNow.toInt() == ids.size();
    const bool restSame = Fingerprint(settings, statusMayChange) == fingerprintBefore;
    const int logRows = AdminQuery(settings.adminUri, QStringLiteral("select count(1) from G_SysLoginLog where Operator like 'load%'")).toInt()
        - logBefore.toInt();
    const bool logsOnce = logRows == all.loginLogRows;
    std::printf("reviews reported done: %zu; changed on the server: %lld; each once: %s; all there: %s; nothing else changed: %s; "
                "login log rows %d of %d reported: %s\n",
                all.reviewed.size(), changedNow.isEmpty() ? 0LL : qlonglong(changedNow.count(u',') + 1),
                sameSet && !reportedTwice ? "yes" : "NO", allThere ? "yes" : "NO", restSame ? "yes" : "NO", logRows,
                all.loginLogRows, logsOnce ? "yes" : "NO");
    const bool shippingOk = !settings.shipping || CheckShipping(settings, all.shipped, dealtList);
    const bool ok = errors == 0 && sameSet && !reportedTwice && allThere && restSame && logsOnce && shippingOk;
    std::printf("%s\n", ok ? (shippingWithin ? "PASS" : "PASS (checks), shipping over its goal") : "FAIL");
    return ok ? (shippingWithin ? 0 : 3) : 1;
}
