// The server's business rules on both back ends: orders with lines that add up, stock that moves
// only through the journal and never below zero, refusals that change nothing, and an older
// server brought up to date with nothing lost.
#include "ServerTestSupport.h"

#include "DataModuleIntf.h"
#include "DataSet.h"
#include "ShellException.h"

#include <QRandomGenerator>
#include <QtTest>

#include <future>

namespace {

// The SQL texts of the bad input cases and of the upgrade test spell out 1001 and 1002, so these
// constants cannot change alone.
constexpr qint32 kAccount = 1001;
constexpr qint32 kOtherAccount = 1002;

// What must hold whatever happened: each a count of the rows that break it.
const QList<std::pair<const char *, QString>> kInvariants = {
    {"order without lines", QStringLiteral("select count(*) as n from G_TradeList t where not exists "
                                           "(select 1 from G_TradeItem i where i.TradeID = t.TradeID)")},
    {"payment is not the sum of the lines",
     QStringLiteral("select count(*) as n from G_TradeList t where abs(t.Payment - (select sum(i.Amount) from G_TradeItem i "
                    "where i.TradeID = t.TradeID)) > 0.005")},
    {"stock is not the sum of the moves", QStringLiteral("select count(*) as n from G_Goods g where g.Stock <> "
                                                         "(select coalesce(sum(m.Qty), 0) from G_StockMove m where m.GoodsID = g.GoodsID)")},
    {"stock below zero", QStringLiteral("select count(*) as n from G_Goods where Stock < 0")},
    {"last balance is not the stock",
     QStringLiteral("select count(*) as n from G_Goods g join G_StockMove m on m.GoodsID = g.GoodsID where m.MoveID = "
                    "(select max(MoveID) from G_StockMove l where l.GoodsID = g.GoodsID) and m.BalanceAfter <> g.Stock")},
    {"refund above payment", QStringLiteral("select count(*) as n from G_TradeList where Refund > Payment + 0.005")},
    {"shipped lines not moved out once",
     QStringLiteral("select count(*) as n from G_TradeItem i join G_TradeList t on t.TradeID = i.TradeID "
                    "where i.GoodsID is not null and exists (select 1 from G_StockMove m where m.TradeID = t.TradeID) "
                    "and coalesce((select -sum(m.Qty) from G_StockMove m where m.TradeItemID = i.TradeItemID and m.MoveKind = '发货'), 0) "
                    "<> case when t.Status in ('已发货', '已退货') then i.Qty else 0 end")},
    {"returns not in the journal",
     QStringLiteral("select count(*) as n from G_TradeItem i where i.GoodsID is not null and exists "
                    "(select 1 from G_StockMove m where m.TradeID = i.TradeID) and i.ReturnedQty <> coalesce("
                    "(select sum(m.Qty) from G_StockMove m where m.TradeItemID = i.TradeItemID and m.MoveKind = '退货入库'), 0)")},
};

} // namespace

// Runs the same rules against each available back end through one long-lived data module per
// server. The tests share these servers and leave their rows behind, so each marks its own
// articles and orders with a prefix (RND, BAD, LAST) and CheckInvariants looks at all the rows
// there are. Only the upgrade test builds a server of its own. Most tests follow one pattern:
// create articles and orders, take a Snapshot, try a change, then compare the snapshot or check
// the invariants.
class TestBusinessRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void demoAndGeneratedAddUp_data() { BackendAxis(); }
    void demoAndGeneratedAddUp();
    void randomDaysKeepStockAndJournal_data() { BackendAxis(); }
    void randomDaysKeepStockAndJournal();
    void badInputChangesNothing_data();
    void badInputChangesNothing();
    void lastUnitShipsOnce();
    void upgradeFromOlderServer_data() { BackendAxis(); }
    void upgradeFromOlderServer();

private:
    static void BackendAxis();
    // A broken rule marks the running test as failed and leaves this helper; the calling test
    // itself goes on.
    void CheckInvariants(IDataModuleIntf *module);
    // Reads one whole number from a query, which must name its result column n.
    static qint64 Number(IDataModuleIntf *module, const QString &sql, const QVariantList &params = {});
    static QString Snapshot(IDataModuleIntf *module);
    /// A new reviewed order of one line per (article, quantity), at the article's price.
    static qint64 NewOrder(IDataModuleIntf *module, const QString &tid, const QList<std::pair<qint64, int>> &lines,
                           const QString &status = QStringLiteral("已审核"));
    static qint64 NewArticle(IDataModuleIntf *module, const QString &code, int stock, qint32 account = kAccount);

    // Declared before m_modules and so destroyed after it, since the handles release their
    // instances through this library.
    TDataModuleLibrary m_library;
    std::unique_ptr<TScratchServers> m_servers;
    // Keyed by back end name; a back end without a server has no entry, which is how the tests
    // know to skip it.
    std::map<QString, TDataModuleLibrary::Handle> m_modules;
    QTemporaryDir m_dir;
};

// Declares backend and module in the calling test. QSKIP returns from the function it stands in,
// so this belongs directly in a test body whose data table has a backend column, not in a helper.
#define FETCH_MODULE()                                                                                            \
    QFETCH(QString, backend);                                                                                     \
    if (!m_modules.count(backend))                                                                                \
        QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");                                                      \
    IDataModuleIntf *module = m_modules.at(backend).get()

void TestBusinessRules::BackendAxis()
{
    // Rows are made for both back ends whether or not a PostgreSQL server is there, so a missing
    // one is reported as skipped and does not silently vanish from the results.
    QTest::addColumn<QString>("backend");
    for (const QString &backend : Backends())
        QTest::newRow(qPrintable(backend)) << backend;
}

void TestBusinessRules::initTestCase()
{
    QVERIFY2(m_library.IsLoaded(), qPrintable(m_library.Error()));
    m_servers = std::make_unique<TScratchServers>(QStringLiteral("varnholt_business"));
    // Without a test cluster the error is empty and only the SQLite cases run. An error here means
    // the cluster was there but the schema could not be installed, which fails the whole test
    // class.
    QVERIFY2(m_servers->SetUpError().isEmpty(), qPrintable(m_servers->SetUpError()));
    for (const QString &backend : {kSqlite, kPostgreSql}) {
        if (!m_servers->Uri(backend).isEmpty())
            m_modules[backend] = m_library.Create(m_servers->Uri(backend));
    }
    // The second account exists so that the bad input cases can use an article that belongs to
    // somebody else.
    for (const auto &[backend, module] : m_modules)
        module->ExecParamSQL(QStringLiteral("insert into G_Account (UserID, AccountName, RecFlag) values (?, 'other', 1)"), {kOtherAccount});
}

void TestBusinessRules::cleanupTestCase()
{
    // The modules go first: they hold the connections and the open database file that the scratch
    // servers then remove.
    m_modules.clear();
    m_servers.reset();
}

qint64 TestBusinessRules::Number(IDataModuleIntf *module, const QString &sql, const QVariantList &params)
{
    return Query(*module, sql, params)->FieldValue(QStringLiteral("n")).toLongLong();
}

// Folds seven totals into one text, so that two states can be compared with a single QCOMPARE and
// a difference shows which total moved.
QString TestBusinessRules::Snapshot(IDataModuleIntf *module)
{
    // Everything a refused change could have touched, in one line.
    auto rows = Query(*module, QStringLiteral(
        "select (select sum(Stock) from G_Goods) as a, (select count(*) from G_StockMove) as b, (select count(*) from G_TradeLog) as c, "
        "(select sum(ReturnedQty) from G_TradeItem) as d, (select count(*) from G_TradeItem) as e, "
        "(select sum(Refund) from G_TradeList) as f, (select count(*) from G_TradeList where Status = '已发货') as g"));
    QStringList values;
    // The values go through double and a fixed two decimals, so the text does not depend on the
    // number type in which a back end returns a sum; a count of 12 reads 12.00.
    for (const QString &field : rows->FieldNames())
        values.append(QString::number(rows->FieldValue(field).toDouble(), 'f', 2));
    return values.join(u'/');
}

void TestBusinessRules::CheckInvariants(IDataModuleIntf *module)
{
    // Each query counts the rows that break its rule, so 0 is the only good answer, and the rule's
    // name becomes the failure message.
    for (const auto &[what, sql] : kInvariants)
        QVERIFY2(Number(module, sql) == 0, what);
}

qint64 TestBusinessRules::NewArticle(IDataModuleIntf *module, const QString &code, int stock, qint32 account)
{
    // Only the stock figure is written here, with no journal row. The invariant that stock equals
    // the sum of its moves can hold afterwards only because the server itself records an opening
    // move for a new article. The price is always 10, which NewOrder relies on.
    module->ExecParamSQL(QStringLiteral("insert into G_Goods (UserID, GoodsCode, GoodsName, Price, Stock, RecFlag) values (?, ?, ?, 10, ?, 1)"),
                         {account, code, QStringLiteral("测试 ") + code, stock});
    // The id is read back by account and code, so a code must not be used twice within an account.
    return Number(module, QStringLiteral("select GoodsID as n from G_Goods where UserID = ? and GoodsCode = ?"), {account, code});
}

qint64 TestBusinessRules::NewOrder(IDataModuleIntf *module, const QString &tid, const QList<std::pair<qint64, int>> &lines,
                                   const QString &status)
{
    // The payment is worked out from the lines before they exist: quantities 1 and 3 give 10 * 4 =
    // 40, which the line amounts 10 and 30 then add up to. A different price in one of the two
    // places would break the payment invariant.
    module->ExecParamSQL(QStringLiteral("insert into G_TradeList (UserID, ShopID, Tid, Status, Payment, PostTime) "
                                        "values (?, 1, ?, ?, ?, '2026-12-01 10:00:00')"),
                         {kAccount, tid, status, 10.0 * [&] { int q = 0; for (const auto &l : lines) q += l.second; return q; }()});
    // The lines need the order's id, so the order is inserted first and found again by its Tid,
    // which must therefore be new on this server.
    const qint64 tradeId = Number(module, QStringLiteral("select TradeID as n from G_TradeList where Tid = ?"), {tid});
    for (const auto &[goodsId, qty] : lines) {
        module->ExecParamSQL(QStringLiteral("insert into G_TradeItem (UserID, TradeID, GoodsID, Qty, Price, Amount) values (?, ?, ?, ?, 10, ?)"),
                             {kAccount, tradeId, goodsId, qty, 10.0 * qty});
    }
    return tradeId;
}

void TestBusinessRules::demoAndGeneratedAddUp()
{
    FETCH_MODULE();
    CheckInvariants(module);
    // More lines than orders means that at least one order has several lines, so the sum rule is
    // tested on more than the trivial case.
    QVERIFY(Number(module, QStringLiteral("select count(*) as n from G_TradeItem")) > Number(module, QStringLiteral("select count(*) as n from G_TradeList")));
    // Without a single shipping move the rules about shipped lines would hold simply because there
    // was nothing to check.
    QVERIFY(Number(module, QStringLiteral("select count(*) as n from G_StockMove where MoveKind = '发货'")) > 0);
    // The orders are added by a separate process while this module stays open; the checks that
    // follow read them through the existing connection.
    const TAdminRun run = RunAdmin({QStringLiteral("--uri"), m_servers->Uri(backend), QStringLiteral("generate-orders"),
                                    QString::number(kAccount), QStringLiteral("700")});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    CheckInvariants(module);
    // Between 1 and 5 lines each.
    QCOMPARE(Number(module, QStringLiteral("select count(*) as n from (select TradeID from G_TradeItem group by TradeID "
                                           "having count(*) > 5) x")), 0);
}

// A month of an operator's work in random order: receipts, returns to the supplier, counts,
// losses, review, shipping, undoing it, partial returns, cancels. Some are refused (stock short,
// a step out of order); a refusal changes nothing, and everything adds up at the end.
void TestBusinessRules::randomDaysKeepStockAndJournal()
{
    FETCH_MODULE();
    // Transactions are a separate interface of the same object, and the cast gives null when the
    // module does not offer it.
    auto *transactions = dynamic_cast<IDataTransactionIntf *>(module);
    QVERIFY(transactions);
    QList<qint64> articles;
    // The first article starts with nothing in stock and the other five with 3 each, so both
    // successful moves and refusals for short stock come up early.
    for (int i = 0; i < 6; ++i)
        articles.append(NewArticle(module, QStringLiteral("RND-%1-%2").arg(backend).arg(i), i == 0 ? 0 : 3));
    // The fixed seed repeats the same draws on every run, so a failure can be reproduced. An extra
    // draw anywhere in the loop shifts all the later ones and with them the done and refused
    // counts.
    QRandomGenerator random(20261218);
    const auto article = [&] { return articles.at(random.bounded(int(articles.size()))); };
    // The statuses arrive as a quoted SQL list and are pasted in at %1; the percent sign after RND
    // is followed by no digit, so arg() leaves it alone. The fixed order by TradeID matters
    // because pick chooses by position.
    const auto tradeIn = [&](const QString &statuses) {
        return Query(*module, QStringLiteral("select TradeID as n from G_TradeList where UserID = ? and Tid like 'RND%' and Status in (%1) "
                                             "order by TradeID").arg(statuses), {kAccount});
    };
    // Gives 0 when no order qualifies. The statements that use it then match no row, so such a
    // step changes nothing and still counts as done.
    const auto pick = [&](std::unique_ptr<TDataSet> rows) -> qint64 {
        const qsizetype count = rows->AllRows().size();
        if (count == 0)
            return 0;
        return rows->AllRows().at(random.bounded(int(count))).at(0).toLongLong();
    };
    int done = 0, refused = 0;
    for (int step = 0; step < 250; ++step) {
        // Taken before every step, because it is not known in advance which steps the server will
        // refuse.
        const QString before = Snapshot(module);
        const int kind = random.bounded(10);
        try {
            switch (kind) {
            case 0:
                // The braces evaluate their values from left to right, so the article is drawn
                // before the quantity and the sequence stays the same with every compiler.
                module->ExecParamSQL(QStringLiteral("insert into G_StockMove (UserID, GoodsID, Qty, MoveKind) values (?, ?, ?, '采购入库')"),
                                     {kAccount, article(), 1 + random.bounded(6)});
                break;
            case 1:
                // Goods going out carry a negative quantity, here -1 to -4. An article with 3 in
                // stock refuses the -4, which is one source of the expected refusals.
                module->ExecParamSQL(QStringLiteral("insert into G_StockMove (UserID, GoodsID, Qty, MoveKind) values (?, ?, ?, '采购退货')"),
                                     {kAccount, article(), -(1 + random.bounded(4))});
                break;
            case 2: {
                const qint64 goodsId = article();
                const qint64 stock = Number(module, QStringLiteral("select Stock as n from G_Goods where GoodsID = ?"), {goodsId});
                const qint64 counted = random.bounded(12);
                // A count is posted as the difference together with the balance it should lead to:
                // stock 3 and a count of 8 give Qty 5 and BalanceAfter 8. An equal count would be
                // a move of 0, so it is left out.
                if (counted != stock)
                    module->ExecParamSQL(QStringLiteral("insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, BalanceAfter) values (?, ?, ?, '盘点', ?)"),
                                         {kAccount, goodsId, counted - stock, counted});
                break;
            }
            case 3:
                module->ExecParamSQL(QStringLiteral("insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, Reason) values (?, ?, -1, '报损', '破损')"),
                                     {kAccount, article()});
                break;
            case 4: {
                QList<std::pair<qint64, int>> lines;
                const int count = 1 + random.bounded(3);
                // Up to three neighbouring articles starting at the step number, wrapping around
                // after six. Step 10 with three lines takes articles 4, 5 and 0, so an order never
                // lists the same article twice.
                for (int i = 0; i < count; ++i)
                    lines.append({articles.at((step + i) % articles.size()), 1 + random.bounded(3)});
                // Starts unreviewed, unlike NewOrder's default, so an order must pass through case
                // 5 before case 6 can ship it.
                NewOrder(module, QStringLiteral("RND-%1-%2").arg(backend).arg(step), lines, QStringLiteral("待审核"));
                break;
            }
            case 5:
                module->ExecParamSQL(QStringLiteral("update G_TradeList set Status = '已审核', ChangedBy = 'kefu' where TradeID = ? and Status = '待审核'"),
                                     {pick(tradeIn(QStringLiteral("'待审核'")))});
                break;
            case 6:
                // The carrier and the SF number set here are what the log check after the loop
                // looks for at the start of every shipping note.
                module->ExecParamSQL(QStringLiteral("update G_TradeList set Status = '已发货', Carrier = '顺丰速运', TrackingNo = ?, ChangedBy = 'kefu' "
                                                    "where TradeID = ? and Status = '已审核'"),
                                     {QStringLiteral("SF%1").arg(step), pick(tradeIn(QStringLiteral("'已审核'")))});
                break;
            case 7: {
                // A partial return: one unit of one line, a refund of its price.
                const qint64 tradeId = pick(tradeIn(QStringLiteral("'已发货', '已退货'")));
                // Only the first line is used, one unit at a time. An order picked again soon has
                // nothing left to return on that line: with a quantity of 2, the third return is
                // refused.
                auto line = Query(*module, QStringLiteral("select TradeItemID, GoodsID from G_TradeItem where TradeID = ? order by TradeItemID"), {tradeId});
                if (line->IsEmpty())
                    break;
                // The journal move and the refund must stand or fall together. Without the
                // transaction, a refused refund would leave the goods back in stock and the
                // snapshot comparison below would fail.
                transactions->BeginTransaction();
                try {
                    module->ExecParamSQL(QStringLiteral("insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, TradeID, TradeItemID, Reason) "
                                                        "values (?, ?, 1, '退货入库', ?, ?, '尺码不合适')"),
                                         {kAccount, line->FieldValue(QStringLiteral("GoodsID")), tradeId, line->FieldValue(QStringLiteral("TradeItemID"))});
                    module->ExecParamSQL(QStringLiteral("update G_TradeList set Status = '已退货', Refund = Refund + 10, StatusNote = '尺码不合适' "
                                                        "where TradeID = ? and Status in ('已发货', '已退货')"),
                                         {tradeId});
                    transactions->CommitTransaction();
                } catch (...) {
                    // Rolls back before passing the error on, because the outer handler compares
                    // the snapshot right away and must see the state from before the step.
                    transactions->RollbackTransaction();
                    throw;
                }
                break;
            }
            case 8:
                // Shipped orders are among those picked and the statement has no condition on the
                // status, so it is left to the server to accept or refuse the step.
                module->ExecParamSQL(QStringLiteral("update G_TradeList set Status = '已取消', StatusNote = '买家取消' where TradeID = ?"),
                                     {pick(tradeIn(QStringLiteral("'待审核', '已审核', '已发货'")))});
                break;
            // The remaining kind, 9, takes a shipment back. For a reviewed order the invariants
            // expect the shipping moves of each line to add up to 0, so a line that went out with
            // -3 needs +3 of the same kind.
            default:
                module->ExecParamSQL(QStringLiteral("update G_TradeList set Status = '已审核' where TradeID = ? and Status = '已发货'"),
                                     {pick(tradeIn(QStringLiteral("'已发货'")))});
                break;
            }
            // Reached also by steps that found no matching order, so done counts the steps without
            // a refusal, not the changes made.
            ++done;
        } catch (const ShellException &e) {
            ++refused;
            QVERIFY2(!e.Message().startsWith(QStringLiteral("数据库错误")), qPrintable(e.Message()));   // a refusal in plain words
            QCOMPARE(Snapshot(module), before);
        }
    }
    // Every step ends in one of the two counts, 250 in all. The limits make sure that the run
    // neither consisted mostly of refusals nor went by almost without any.
    QVERIFY2(done > 150 && refused > 10, qPrintable(QStringLiteral("%1 done, %2 refused").arg(done).arg(refused)));
    QVERIFY(Number(module, QStringLiteral("select count(*) as n from G_TradeList where Tid like 'RND%' and Status = '已退货'")) > 0);
    CheckInvariants(module);
    // Every status change and refund left its log row, naming the order's steps in turn.
    QCOMPARE(Number(module, QStringLiteral("select count(*) as n from G_TradeLog g join G_TradeList t on t.TradeID = g.TradeID "
                                           "where t.Tid like 'RND%' and g.ToStatus = '已发货' and g.Note not like '顺丰速运 SF%'")), 0);
    // Unreviewed orders are left out because that is the status they were created with; any other
    // status must have been reached by a change, and so needs a log row naming it.
    QCOMPARE(Number(module, QStringLiteral("select count(*) as n from G_TradeList t where t.Tid like 'RND%' and t.Status <> '待审核' "
                                           "and not exists (select 1 from G_TradeLog g where g.TradeID = t.TradeID and g.ToStatus = t.Status)")), 0);
}

void TestBusinessRules::badInputChangesNothing_data()
{
    // The SQL holds named marks such as :goods and :shipped, which the test replaces as plain text
    // with the ids of the current row, since these are not known when the table is built. The
    // message is a fragment that the server's refusal must contain; several end in BAD- because
    // the article code that follows changes with every row.
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("sql");   // ?1 article with 3 in stock, ?2 its reviewed order's id, ?3 shipped order, ?4 its line
    QTest::addColumn<QString>("message");
    const QList<std::tuple<const char *, const char *, const char *>> cases = {
        {"receipt of nothing", "insert into G_StockMove (UserID, GoodsID, Qty, MoveKind) values (1001, :goods, 0, '采购入库')", "采购入库的数量必须大于 0"},
        {"receipt taken away", "insert into G_StockMove (UserID, GoodsID, Qty, MoveKind) values (1001, :goods, -2, '采购入库')", "采购入库的数量必须大于 0"},
        {"loss that adds", "insert into G_StockMove (UserID, GoodsID, Qty, MoveKind) values (1001, :goods, 2, '报损')", "报损的数量必须大于 0"},
        {"unknown kind", "insert into G_StockMove (UserID, GoodsID, Qty, MoveKind) values (1001, :goods, 2, '赠送')", "未知的库存变动类型：赠送"},
        {"below zero", "insert into G_StockMove (UserID, GoodsID, Qty, MoveKind) values (1001, :goods, -4, '报损')", "库存不足：BAD-"},
        {"article of another account", "insert into G_StockMove (UserID, GoodsID, Qty, MoveKind) values (1002, :goods, 1, '采购入库')", "商品不存在或不属于本账号"},
        {"stale count", "insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, BalanceAfter) values (1001, :goods, 2, '盘点', 9)", "库存已变动：BAD-"},
        {"shipping more than in stock", "update G_TradeList set Status = '已发货' where TradeID = :reviewed", "库存不足：BAD-"},
        {"step skipped", "update G_TradeList set Status = '已退货' where TradeID = :reviewed", "的状态不能从“已审核”改为“已退货”"},
        {"refund before shipping", "update G_TradeList set Refund = 1 where TradeID = :reviewed", "未发货，不能退款"},
        {"refund above payment", "update G_TradeList set Status = '已退货', Refund = Payment + 1 where TradeID = :shipped", "的退款合计不能超过实付金额"},
        {"return above shipped", "insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, TradeID, TradeItemID) values (1001, :goods, 3, '退货入库', :shipped, :line)", "已发货未退的数量"},
        {"return of an unshipped order", "insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, TradeID, TradeItemID) "
                                         "select 1001, GoodsID, 1, '退货入库', TradeID, TradeItemID from G_TradeItem where TradeID = :reviewed", "退货须对应本账号已发货订单的商品行"},
        {"line of another account's article", "insert into G_TradeItem (UserID, TradeID, GoodsID, Qty, Price, Amount) select 1001, :reviewed, GoodsID, 1, 1, 1 "
                                              "from G_Goods where UserID = 1002", "商品不存在或不属于本账号"},
    };
    for (const QString &backend : Backends()) {
        for (const auto &[name, sql, message] : cases)
            QTest::newRow(qPrintable(backend + u' ' + QLatin1String(name))) << backend << QString::fromUtf8(sql) << QString::fromUtf8(message);
    }
}

void TestBusinessRules::badInputChangesNothing()
{
    FETCH_MODULE();
    QFETCH(QString, sql);
    QFETCH(QString, message);
    // Counts on across the data rows, because rows for the same back end share one server and need
    // fresh codes and order numbers: BAD-1, BAD-2 and so on.
    static int run = 0;
    const QString tag = QStringLiteral("BAD-%1").arg(++run);
    const qint64 goodsId = NewArticle(module, tag, 3);
    NewArticle(module, tag + QStringLiteral("-other"), 5, kOtherAccount);
    // The numbers are chosen so that each case fails for its own reason. The article starts with 3
    // and the shipped order takes 2, leaving 1. The reviewed order then wants 4 of that 1, a loss
    // of 4 goes below zero, a return of 3 exceeds the 2 shipped, and a count of +2 leads to 3 and
    // not to the claimed 9.
    const qint64 reviewed = NewOrder(module, tag + QStringLiteral("-R"), {{goodsId, 4}});
    const qint64 shipped = NewOrder(module, tag + QStringLiteral("-S"), {{goodsId, 2}});
    // Shipping goes through the ordinary status update, so the server's own rules take the 2 units
    // out of stock and write the journal.
    module->ExecParamSQL(QStringLiteral("update G_TradeList set Status = '已发货' where TradeID = ?"), {shipped});
    const qint64 line = Number(module, QStringLiteral("select TradeItemID as n from G_TradeItem where TradeID = ?"), {shipped});
    sql.replace(QStringLiteral(":goods"), QString::number(goodsId))
        .replace(QStringLiteral(":reviewed"), QString::number(reviewed))
        .replace(QStringLiteral(":shipped"), QString::number(shipped))
        .replace(QStringLiteral(":line"), QString::number(line));
    // Only the case that copies another account's article matches both texts. The articles of
    // earlier rows remain in that account, so the select is narrowed to the one made for this row.
    if (sql.contains(QStringLiteral("UserID = 1002")) && sql.contains(QStringLiteral("G_TradeItem")))
        sql.replace(QStringLiteral("where UserID = 1002"), QStringLiteral("where UserID = 1002 and GoodsCode = '%1-other'").arg(tag));

    // Taken after all the preparation, so a difference can come only from the statement under
    // test.
    const QString before = Snapshot(module);
    const QString error = ErrorOf([&] { module->ExecParamSQL(sql, {}); });
    // A statement that is wrongly accepted gives the text for no error, which contains none of the
    // expected messages and so fails here too.
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY2(!error.startsWith(QStringLiteral("数据库错误")), qPrintable(error));
    QCOMPARE(Snapshot(module), before);
    CheckInvariants(module);
}

// Two sessions ship the last unit at once: the second waits for the first and is refused.
void TestBusinessRules::lastUnitShipsOnce()
{
    if (!m_modules.count(kPostgreSql))
        QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");
    IDataModuleIntf *first = m_modules.at(kPostgreSql).get();
    // A second instance with its own connection, since the two shipments must run in separate
    // database sessions to compete for the row.
    const auto second = m_library.Create(m_servers->Uri(kPostgreSql));
    // One unit and two orders for one unit each: either could ship alone, but not both.
    const qint64 goodsId = NewArticle(first, QStringLiteral("LAST-1"), 1);
    const qint64 orderA = NewOrder(first, QStringLiteral("LAST-A"), {{goodsId, 1}});
    const qint64 orderB = NewOrder(first, QStringLiteral("LAST-B"), {{goodsId, 1}});
    const QString ship = QStringLiteral("update G_TradeList set Status = '已发货' where TradeID = ? and Status = '已审核'");

    auto *transactions = dynamic_cast<IDataTransactionIntf *>(first);
    transactions->BeginTransaction();
    QCOMPARE(first->ExecParamSQL(ship, {orderA}), 1);   // holds the article's row
    // The async policy forces a real thread; a deferred call would start only at get() and never
    // compete. The thread works with second alone, while first stays with the test.
    std::future<QString> racing = std::async(std::launch::async, [&] { return ErrorOf([&] { second->ExecParamSQL(ship, {orderB}); }); });
    QCOMPARE(racing.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);   // waits for the lock
    // Ends the first shipment and releases the row. The second session then continues and must see
    // the stock of 0 that the first one left, not the 1 from before it waited.
    transactions->CommitTransaction();
    const QString error = racing.get();
    QVERIFY2(error.startsWith(QStringLiteral("库存不足：LAST-1")), qPrintable(error));
    // The final state confirms the refusal: the stock went from 1 to 0 once, and just one of the
    // two orders is shipped.
    QCOMPARE(Number(first, QStringLiteral("select Stock as n from G_Goods where GoodsID = ?"), {goodsId}), 0);
    QCOMPARE(Number(first, QStringLiteral("select count(*) as n from G_TradeList where Tid like 'LAST-%' and Status = '已发货'")), 1);
    CheckInvariants(first);
}

// A server of the version before lines and journal: upgrade-schema gives every order a line of its
// payment, every article its opening move, unique product codes; a second run changes nothing.
void TestBusinessRules::upgradeFromOlderServer()
{
    // Builds its own server and does not use the shared modules, so it reads the backend column
    // itself and asks for the cluster's URI directly.
    QFETCH(QString, backend);
    const bool postgres = backend == kPostgreSql;
    if (postgres && PgTestUri().isEmpty())
        QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");
    QString uri;
    if (postgres) {
        const QString database = QStringLiteral("varnholt_older_%1").arg(QCoreApplication::applicationPid());
        PgExecute(PgTestUri(), QStringLiteral("drop database if exists %1").arg(database));
        PgExecute(PgTestUri(), QStringLiteral("create database %1").arg(database));
        uri = WithDatabase(PgTestUri(), database);
    } else {
        uri = QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("older.db"));
    }
    // Runs without the demo option, because the exact counts checked after the upgrade allow only
    // for the rows inserted below.
    const TAdminRun init = RunAdmin({QStringLiteral("--uri"), uri, QStringLiteral("init-schema")});
    QVERIFY2(init.exitCode == 0, init.err.constData());
    {
        // Taken back to the version before: no lines, no journal, no order log, no rules on them.
        const auto older = m_library.Create(uri);
        QStringList statements;
        // The triggers go first, as they watch the tables and columns removed next. Their names
        // differ between the back ends, so each has its own list.
        if (postgres) {
            statements << QStringLiteral("drop trigger business_rules on G_TradeList") << QStringLiteral("drop trigger status_changed on G_TradeList")
                       << QStringLiteral("drop trigger payment_matches_lines on G_TradeList") << QStringLiteral("drop trigger opening_stock on G_Goods");
        } else {
            for (const char *name : {"G_TradeList_Status", "G_TradeList_Refund", "G_TradeList_Changed", "G_Goods_Opening"})
                statements << QStringLiteral("drop trigger %1").arg(QLatin1String(name));
        }
        // The two indexes are dropped before the columns, since SQLite refuses to drop a column
        // that is still indexed.
        statements << QStringLiteral("drop table G_TradeItem") << QStringLiteral("drop table G_StockMove") << QStringLiteral("drop table G_TradeLog")
                   << QStringLiteral("drop index G_Goods_Code") << QStringLiteral("drop index G_Goods_Barcode") << QStringLiteral("alter table G_Goods drop column ReorderPoint")
                   << QStringLiteral("alter table G_Goods drop column Cost") << QStringLiteral("alter table G_Goods drop column Barcode");
        for (const char *column : {"ChangedBy", "StatusNote", "ReviewedBy", "ReviewedAt", "Carrier", "TrackingNo", "ShippedAt", "Refund", "ReceiverPhone"})
            statements << QStringLiteral("alter table G_TradeList drop column %1").arg(QLatin1String(column));
        // Data the old version allowed: orders without lines, a returned order with no refund
        // recorded, and two articles sharing the code A1. The stocks of 7, 2 and 0 have no moves
        // behind them.
        statements << QStringLiteral("insert into G_TradeList (UserID, ShopID, Tid, Status, Payment, PostTime) values "
                                     "(1001, 1, 'OLD-1', '已发货', 25.5, '2026-01-02 10:00:00'), (1001, 1, 'OLD-2', '已退货', 40, '2026-01-03 10:00:00')")
                   << QStringLiteral("insert into G_Goods (UserID, GoodsCode, GoodsName, Price, Stock) values "
                                     "(1001, 'A1', '甲', 1, 7), (1001, 'A1', '甲二', 1, 2), (1001, 'B1', '乙', 1, 0)");
        for (const QString &statement : std::as_const(statements))
            QVERIFY2(ErrorOf([&] { older->ExecParamSQL(statement, {}); }) == QStringLiteral("<no error>"), qPrintable(statement));
    }
    // By now the block above has closed its connection. The checks come only after the second run,
    // so an upgrade that repeated its work would show up in them, for example as 4 lines in place
    // of 2.
    for (int run = 0; run < 2; ++run) {
        const TAdminRun upgrade = RunAdmin({QStringLiteral("--uri"), uri, QStringLiteral("upgrade-schema")});
        QVERIFY2(upgrade.exitCode == 0, upgrade.err.constData());
    }
    const auto module = m_library.Create(uri);
    // One line for each of the two old orders.
    QCOMPARE(Number(module.get(), QStringLiteral("select count(*) as n from G_TradeItem")), 2);
    // Three articles but two opening moves: those with 7 and 2 in stock get one, the article with
    // 0 does not.
    QCOMPARE(Number(module.get(), QStringLiteral("select count(*) as n from G_StockMove where MoveKind = '期初'")), 2);
    QCOMPARE(Number(module.get(), QStringLiteral("select sum(Stock) as n from G_Goods")), 9);
    // Three different codes for three articles, so one of the two that shared A1 was given a new
    // code.
    QCOMPARE(Number(module.get(), QStringLiteral("select count(distinct GoodsCode) as n from G_Goods")), 3);
    // The old table had no refund, so a returned order is taken as refunded in full: 40 of 40 for
    // OLD-2.
    QCOMPARE(Number(module.get(), QStringLiteral("select count(*) as n from G_TradeList where Tid = 'OLD-2' and Refund = Payment")), 1);
    CheckInvariants(module.get());
    // The code stays unique: the server refuses a second live 'A1'.
    QVERIFY(ErrorOf([&] { module->ExecParamSQL(QStringLiteral("insert into G_Goods (UserID, GoodsCode, GoodsName) values (1001, 'A1', '丙')"), {}); })
                .contains(QStringLiteral("G_Goods"), Qt::CaseInsensitive));
    // The journal runs on: a receipt moves the stock.
    module->ExecParamSQL(QStringLiteral("insert into G_StockMove (UserID, GoodsID, Qty, MoveKind) "
                                        "select UserID, GoodsID, 3, '采购入库' from G_Goods where GoodsCode = 'B1'"), {});
    // B1 came out of the upgrade with 0, so the receipt of 3 must leave exactly 3.
    QCOMPARE(Number(module.get(), QStringLiteral("select Stock as n from G_Goods where GoodsCode = 'B1'")), 3);
    CheckInvariants(module.get());
    // The name is the part of the URI after its last slash. The module above is still connected at
    // this point, so a drop without force would be refused.
    if (postgres)
        PgExecute(PgTestUri(), QStringLiteral("drop database if exists %1 with (force)").arg(uri.section(u'/', -1)));
}

QTEST_GUILESS_MAIN(TestBusinessRules)
#include "tst_BusinessRules.moc"
