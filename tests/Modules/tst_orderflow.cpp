// The order flow of Orders.dll (review, shipping, undo, cancel, returns, the detail window) as the
// shell opens it, over the real data module on a fresh embedded demo server with its business rules.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include "DemoServer.h"
#include "MessageBoxWatch.h"

namespace {

/// A line of an order made for a test: GoodsID null for a line without an article.
struct TLine
{
    // Bound into the G_TradeItem insert as it stands, so a line without an article passes a typed
    // null, as the returns test does.
    QVariant GoodsID;
    // Must not be 0: AddOrder divides Amount by it to get the unit price.
    int Qty;
    // The total of the line, not the price of one piece: { shirt, 3, 30 } is stored with Price 10
    // and Amount 30.
    double Amount;
};

} // namespace

// Each test runs the same way: init builds a new server and hands it to the DLL, the test adds
// goods and orders by SQL, opens a list, queues answers with WhenDialog and clicks a button. The
// click blocks while dialogs and message boxes are open; the two watches answer them from the
// nested event loop, and the test compares texts and tables after the click returns. Answers must
// therefore be queued before the click that opens their dialog.
class TestOrderFlow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before all tests, while init and cleanup run around each one.
    void initTestCase();
    void init();
    void cleanup();

    void reviewTakesEachChosenOrderAndNamesTheStaleOne();
    void shipAsksTrackingAndMovesStock();
    void undoShipBringsStockBackUnlessReturned();
    void returnTakesPartOfAnOrder();
    void cancelAsksReasonAndConfirmation();
    void detailShowsLinesAndHistoryAndFollowsChanges();
    void hiddenListReloadsWhenShown();

private:
    /// Opens a menu entry of Orders.dll in a main window of its own (for the status bar).
    QWidget *OpenList(qint32 menuId);
    // Returns the new GoodsID, found again by code, so a code may be used only once in a test.
    qint64 AddGoods(const QString &code, int stock);
    /// An order of today (newest of all, so on the first page) with its lines; Payment is their sum.
    qint64 AddOrder(const QString &tid, const QString &status, const QVector<TLine> &lines);
    // Writes straight to the server, past the open lists; the tests use it to play another
    // operator whose change a list has not seen.
    void Exec(const QString &sql, const QVariantList &params = {});
    // First column of the first row. Without a row it gives an invalid QVariant, which toInt()
    // turns into 0, so an expected 0 alone does not prove that the row exists.
    QVariant Value(const QString &sql, const QVariantList &params = {}) const;
    /// Selects the rows of these orders (and no other) as the operator would.
    static bool Choose(QWidget *list, const QStringList &tids);
    // Looks only at the rows the grid's model holds now; it does not query the server.
    static bool Shows(QWidget *list, const QString &tid);
    /// Runs answer on the next dialog (other than a message box) that opens; one it leaves open is
    /// rejected, so that a failed answer cannot hang the test.
    void WhenDialog(std::function<void(QDialog *)> answer) { m_answers.append(std::move(answer)); }
    QString StatusBarText() const
    {
        // Reads the window opened last. A test with several lists must open the one it acts in
        // last, or it reads the wrong status bar.
        return m_hosts.empty() ? QString() : m_hosts.back()->statusBar()->currentMessage();
    }

    // Holds the session, data module and module manager whose addresses init passes to the DLL, so
    // it must outlive the forms in m_hosts.
    std::unique_ptr<DemoServer> m_server;
    // Replaced in each init. Destroying a QLibrary does not unload the library, so the DLL may
    // stay loaded from one test to the next.
    std::unique_ptr<QLibrary> m_library;
    // In the order of opening: back() is the newest window, front() the first. Each window owns
    // its form through setCentralWidget.
    std::vector<std::unique_ptr<QMainWindow>> m_hosts;
    TMessageBoxWatch m_boxWatch;   ///< answers each message box OK and keeps its text
    QTimer m_dialogWatch;
    // First in, first out: the next dialog to open takes the oldest answer. What is left over at
    // the end fails the test in cleanup.
    QList<std::function<void(QDialog *)>> m_answers;
    // QPointer entries turn null when their dialog is deleted, so a later dialog at the same
    // address is not mistaken for one already answered.
    QList<QPointer<QDialog>> m_answered;
    // Seconds part of the next order's PostTime. It has two digits, so a test has room for 60
    // orders (0 to 59) before the time stops being valid.
    int m_orderSecond = 0;
};

void TestOrderFlow::initTestCase()
{
    // A separate timer: an answer that confirms its dialog waits in a message box, which the box
    // watch must answer meanwhile.
    m_dialogWatch.setInterval(20);
    // Connected once for the whole run; init and cleanup only start and stop the timer. The ticks
    // arrive inside the nested event loop of an open modal dialog, which is how an answer can run
    // while the test itself is blocked in click().
    connect(&m_dialogWatch, &QTimer::timeout, this, [this] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(widget);
            // Message boxes are dialogs too and are left to m_boxWatch. A dialog already answered
            // is skipped, so it cannot use up an answer meant for the next one.
            if (!dialog || qobject_cast<QMessageBox *>(dialog) || !dialog->isVisible() || m_answered.contains(dialog))
                continue;
            // Recorded before the answer runs, because the answer may itself enter an event loop
            // while this dialog is still visible.
            m_answered.append(dialog);
            // The answer may close the dialog and thereby delete it; the guarded pointer is then
            // null and the check below does not touch freed memory.
            const QPointer<QDialog> open(dialog);
            // With no answer queued the dialog was not expected, and it falls through to the
            // reject below, so the click that opened it can return.
            if (!m_answers.isEmpty())
                m_answers.takeFirst()(dialog);
            if (open && open->isVisible())
                open->reject();
            // One dialog per tick. The list of top level widgets was copied before the answer ran
            // and may now hold pointers to deleted widgets, so the loop must not go on.
            return;
        }
    });
}

void TestOrderFlow::init()
{
    // Comes first, as everything below points into it. A new server per test keeps stock, orders
    // and logs of one test out of the next.
    m_server = std::make_unique<DemoServer>();
    QVERIFY(m_server->DataModule());
    // Must agree with the UserID 1001 that the helpers write into their rows and with the name
    // 'admin' that the tests expect in ReviewedBy.
    m_server->session.UserID = 1001;
    m_server->session.UserName = QStringLiteral("admin");
    // The tests look for their orders without turning pages, so the orders must fit on the first
    // page; AddOrder sees to it by dating them last.
    m_server->session.LocalPageSize = 25;
    // The build directory comes from the environment. If the variable is not set, the path begins
    // at /bin/DLL and the load check below reports the error.
    m_library = std::make_unique<QLibrary>(
        qEnvironmentVariable("VARNHOLT_BUILD_DIR") + QStringLiteral("/bin/DLL/Orders.dll"));
    QVERIFY2(m_library->load(), qPrintable(m_library->errorString()));
    // resolve() returns a bare function pointer; nothing checks that TInitModuleDLL matches the
    // exported function, so the two must be changed together.
    auto initialise = reinterpret_cast<TInitModuleDLL>(m_library->resolve("InitModuleDLL"));
    QVERIFY(initialise);
    // Must run before any QueryMenuForm call, and again for each test, since the previous server
    // and its session are gone.
    initialise(m_server->DataModule(), nullptr, &m_server->session, nullptr, nullptr, &m_server->moduleMan);
    // A failed test may leave answers behind; they must not be given to the dialogs of the next
    // one.
    m_answers.clear();
    m_answered.clear();
    m_orderSecond = 0;
    m_boxWatch.Start();
    m_dialogWatch.start();
}

void TestOrderFlow::cleanup()
{
    // The watches stop first, so that neither acts on widgets while the windows are being
    // destroyed.
    m_boxWatch.Stop();
    m_dialogWatch.stop();
    // The windows and their forms go before the server, because the forms were opened on its data
    // module.
    m_hosts.clear();
    m_server.reset();
    // Checked last: QVERIFY2 returns on failure, and the teardown above must be complete by then.
    // It catches a test whose dialog never opened, even if all its other checks passed.
    QVERIFY2(m_answers.isEmpty(), "a dialog the test waited for did not open");
}

QWidget *TestOrderFlow::OpenList(qint32 menuId)
{
    // A missing export gives a null pointer and OpenList returns null, as it does when the DLL has
    // no form for the menu. Callers check the result before using it.
    auto query = reinterpret_cast<TQueryMenuForm>(m_library->resolve("QueryMenuForm"));
    QWidget *form = query ? query(menuId, qApp) : nullptr;
    if (!form)
        return nullptr;
    // The window is created but not shown. Widgets in it report isVisible() false whatever their
    // own state, so the tests ask isHidden() instead.
    m_hosts.push_back(std::make_unique<QMainWindow>());
    // From here the window owns the form, and form->window() is this window; the detail and hidden
    // list tests rely on that.
    m_hosts.back()->setCentralWidget(form);
    return form;
}

void TestOrderFlow::Exec(const QString &sql, const QVariantList &params)
{
    m_server->DataModule()->ExecParamSQL(sql, params);
}

QVariant TestOrderFlow::Value(const QString &sql, const QVariantList &params) const
{
    // Takes the first column by whatever name the server gives it, so queries such as sum(Qty)
    // need no alias.
    auto rows = m_server->Query(sql, params);
    return rows->IsEmpty() ? QVariant() : rows->FieldValue(rows->FieldNames().value(0));
}

qint64 TestOrderFlow::AddGoods(const QString &code, int stock)
{
    Exec(QStringLiteral("insert into G_Goods (UserID, GoodsCode, GoodsName, Price, Stock) values (1001, ?, ?, 10, ?)"),
        { code, QStringLiteral("测试商品") + code, stock });
    // The key is assigned by the server, so it is read back by the code just inserted.
    return Value(QStringLiteral("select GoodsID from G_Goods where UserID = 1001 and GoodsCode = ?"), { code })
        .toLongLong();
}

qint64 TestOrderFlow::AddOrder(const QString &tid, const QString &status, const QVector<TLine> &lines)
{
    double payment = 0;
    for (const TLine &line : lines)
        payment += line.Amount;
    // Today at 23:59 with a rising second: the first order of a test gets 23:59:00, the second
    // 23:59:01. The %1 passes through the date format untouched and is filled by arg() with two
    // digits.
    const QString postTime = QDate::currentDate()
                                 .toString(QStringLiteral("yyyy-MM-dd 23:59:%1"))
                                 .arg(m_orderSecond++, 2, 10, QLatin1Char('0'));
    Exec(QStringLiteral(
             "insert into G_TradeList (UserID, ShopID, Tid, BuyerNick, ReceiverName, ReceiverAddress, Status, "
             "Payment, PostTime) values (1001, 1, ?, 'buyer', '收货人', '地址', ?, ?, ?)"),
        { tid, status, payment, postTime });
    // The lines need the TradeID, so the order goes in first. The lookup is by Tid alone, which
    // must therefore be unique on the server.
    const qint64 tradeId = Value(QStringLiteral("select TradeID from G_TradeList where Tid = ?"), { tid }).toLongLong();
    for (const TLine &line : lines)
        Exec(QStringLiteral(
                 "insert into G_TradeItem (UserID, TradeID, GoodsID, Qty, Price, Amount) values (1001, ?, ?, ?, ?, ?)"),
            { tradeId, line.GoodsID, line.Qty, line.Amount / line.Qty, line.Amount });
    return tradeId;
}

bool TestOrderFlow::Choose(QWidget *list, const QStringList &tids)
{
    // Relies on the Tid being shown in column 0, as Shows does.
    auto *view = list->findChild<QTableView *>(QStringLiteral("gridView"));
    // Rows left from an earlier choice would otherwise take part in the next button click.
    view->clearSelection();
    int found = 0;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        if (!tids.contains(index.data().toString()))
            continue;
        // Adds the whole row to what is selected already, so several orders end up chosen
        // together.
        view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // NoUpdate moves the current row without disturbing the selection. The last match stays
        // current, which gives the Enter key in the detail test its row.
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        ++found;
    }
    // False if an order is not on the page: three numbers with two rows found give 2 against 3,
    // and the caller's QVERIFY stops the test before any click.
    return found == tids.size();
}

bool TestOrderFlow::Shows(QWidget *list, const QString &tid)
{
    const QAbstractItemModel *rows = list->findChild<QTableView *>(QStringLiteral("gridView"))->model();
    for (int row = 0; row < rows->rowCount(); ++row)
        if (rows->index(row, 0).data().toString() == tid)
            return true;
    return false;
}

// Three orders reviewed at once while one of them was reviewed elsewhere meanwhile: the other two
// are done, the summary names the third and why, the queue no longer shows them.
void TestOrderFlow::reviewTakesEachChosenOrderAndNamesTheStaleOne()
{
    const qint64 goods = AddGoods(QStringLiteral("RV-1"), 10);
    for (const QString &tid : { QStringLiteral("RV-A"), QStringLiteral("RV-B"), QStringLiteral("RV-C") })
        AddOrder(tid, QStringLiteral("待审核"), { { goods, 1, 10 } });
    QWidget *list = OpenList(4003);
    QVERIFY(list);
    QVERIFY(Choose(list, { QStringLiteral("RV-A"), QStringLiteral("RV-B"), QStringLiteral("RV-C") }));
    // Done after the list has loaded and the rows are chosen, so the list still holds RV-B as 待审核
    // when the button is clicked. That makes it the stale order.
    Exec(QStringLiteral("update G_TradeList set Status = '已审核', ChangedBy = 'other' where Tid = 'RV-B'"));

    list->findChild<QPushButton *>(QStringLiteral("btnStep"))->click();

    // The box carries the whole summary with the order left out, the status bar only the count of
    // those done.
    QCOMPARE(m_boxWatch.Texts(), QStringList { QStringLiteral("已审核 2 单；1 单未处理：RV-B：订单已被他人修改") });
    QCOMPARE(StatusBarText(), QStringLiteral("已审核 2 单"));
    auto orders = m_server->Query(QStringLiteral("select Tid, Status, ReviewedBy, ReviewedAt from G_TradeList "
                                                 "where Tid like 'RV-%' order by Tid"));
    QCOMPARE(orders->RecordCount(), 3);
    for (orders->First(); !orders->Eof(); orders->Next()) {
        const QString tid = orders->FieldAsString(QStringLiteral("Tid"));
        QCOMPARE(orders->FieldAsString(QStringLiteral("Status")), QStringLiteral("已审核"));
        // RV-B must keep 'other': had the list written over the stale row, it would say admin
        // here.
        QCOMPARE(orders->FieldAsString(QStringLiteral("ReviewedBy")),
            tid == QStringLiteral("RV-B") ? QStringLiteral("other") : QStringLiteral("admin"));
        QVERIFY2(!orders->FieldIsNull(QStringLiteral("ReviewedAt")), qPrintable(tid));
        QVERIFY2(!Shows(list, tid), qPrintable(tid));
    }
}

// Three orders shipped at once: carrier and a tracking number each are asked first, nothing goes
// out while one is missing; the order whose article is short is refused whole, naming the article.
void TestOrderFlow::shipAsksTrackingAndMovesStock()
{
    // The stock is chosen so that the outcome does not depend on the order of shipping: SH-A and
    // SH-B need 5 of 10 shirts and the single scarce piece, while SH-C wants 5 of an article that
    // never has more than 1.
    const qint64 shirt = AddGoods(QStringLiteral("SH-1"), 10);
    const qint64 scarce = AddGoods(QStringLiteral("SH-2"), 1);
    const qint64 first = AddOrder(QStringLiteral("SH-A"), QStringLiteral("已审核"), { { shirt, 3, 30 } });
    const qint64 second
        = AddOrder(QStringLiteral("SH-B"), QStringLiteral("已审核"), { { shirt, 2, 20 }, { scarce, 1, 10 } });
    AddOrder(QStringLiteral("SH-C"), QStringLiteral("已审核"), { { scarce, 5, 50 } });
    const QString movesSql = QStringLiteral("select count(1) as Num from G_StockMove where MoveKind = '发货'");
    // Counts the whole table, which may hold moves from the server's own data, so later counts are
    // compared with this one and not with 0.
    const qint64 movesBefore = m_server->Count(movesSql);
    QWidget *list = OpenList(4004);
    QVERIFY(list);
    QVERIFY(Choose(list, { QStringLiteral("SH-A"), QStringLiteral("SH-B"), QStringLiteral("SH-C") }));

    QStringList refusals;
    int tableRows = -1;
    qint64 movesWhileAsking = -1;
    // The answer only collects values, and the checks follow after the click: a failing QCOMPARE
    // in here would leave just the lambda, not the test. Capturing locals by reference works
    // because the click returns only after the dialog has closed.
    WhenDialog([&](QDialog *dialog) {
        auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("tblTracking"));
        auto *message = dialog->findChild<QLabel *>(QStringLiteral("lblMessage"));
        tableRows = table ? table->rowCount() : -1;
        // A refused accept() leaves the dialog open and puts the reason in lblMessage, so the same
        // answer can read it and try again.
        dialog->accept(); // no carrier yet
        refusals << message->text();
        dialog->findChild<QComboBox *>(QStringLiteral("cbCarrier"))->setCurrentText(QStringLiteral("顺丰速运"));
        // Rows are found by their Tid and not by position, so the test does not depend on how the
        // dialog sorts them.
        for (int row = 0; table && row < table->rowCount(); ++row)
            if (table->item(row, 0)->text() != QStringLiteral("SH-B"))
                table->item(row, 1)->setText(QStringLiteral("SF-") + table->item(row, 0)->text());
        dialog->accept(); // SH-B has no tracking number
        refusals << message->text();
        // Counted after two refused attempts while the dialog is still open, to show that nothing
        // was shipped in part.
        movesWhileAsking = m_server->Count(movesSql);
        for (int row = 0; table && row < table->rowCount(); ++row)
            if (table->item(row, 0)->text() == QStringLiteral("SH-B"))
                table->item(row, 1)->setText(QStringLiteral("  SF-SH-B "));
        dialog->accept();
    });
    list->findChild<QPushButton *>(QStringLiteral("btnStep"))->click();

    QCOMPARE(tableRows, 3);
    QCOMPARE(
        refusals, (QStringList { QStringLiteral("请选择或填写快递公司"), QStringLiteral("请填写订单 SH-B 的运单号") }));
    QCOMPARE(movesWhileAsking, movesBefore);
    QCOMPARE(m_boxWatch.Texts().size(), 1);
    // Only the start and two key parts are compared, leaving the rest of the wording after the
    // order number free.
    QVERIFY2(m_boxWatch.Texts().constFirst().startsWith(QStringLiteral("已发货 2 单；1 单未处理：SH-C：")),
        qPrintable(m_boxWatch.Texts().constFirst()));
    QVERIFY2(m_boxWatch.Texts().constFirst().contains(QStringLiteral("库存不足"))
            && m_boxWatch.Texts().constFirst().contains(QStringLiteral("SH-2")),
        qPrintable(m_boxWatch.Texts().constFirst()));
    QCOMPARE(StatusBarText(), QStringLiteral("已发货 2 单"));

    auto shipped = m_server->Query(QStringLiteral("select Tid, Status, Carrier, TrackingNo, ShippedAt from G_TradeList "
                                                  "where Tid like 'SH-%' order by Tid"));
    const QStringList expectedStatus { QStringLiteral("已发货"), QStringLiteral("已发货"), QStringLiteral("已审核") };
    for (int i = 0; i < 3; ++i, shipped->Next()) {
        const QString tid = shipped->FieldAsString(QStringLiteral("Tid"));
        QCOMPARE(shipped->FieldAsString(QStringLiteral("Status")), expectedStatus.at(i));
        // The rows come sorted by Tid, so 0 and 1 are the shipped orders and 2 is SH-C, which must
        // have no carrier, number or date.
        const bool done = i < 2;
        QCOMPARE(shipped->FieldAsString(QStringLiteral("Carrier")), done ? QStringLiteral("顺丰速运") : QString());
        QCOMPARE(shipped->FieldAsString(QStringLiteral("TrackingNo")), done ? QStringLiteral("SF-") + tid : QString());
        QCOMPARE(shipped->FieldIsNull(QStringLiteral("ShippedAt")), !done);
    }
    // One move per line shipped, and the stock follows them.
    auto moves = m_server->Query(QStringLiteral("select TradeID, GoodsID, Qty from G_StockMove where MoveKind = '发货' "
                                                "and TradeID in (?, ?) order by TradeID, GoodsID"),
        { first, second });
    QCOMPARE(moves->RecordCount(), 3);
    // Over the whole table exactly three moves were added, so the refused SH-C left none.
    QCOMPARE(m_server->Count(movesSql), movesBefore + 3);
    // Matches the sorting of the query only because keys grow with insertion: first before second,
    // shirt before scarce. Creating them in another order above would break the comparison.
    const QVector<QVariantList> expectedMoves { { first, shirt, -3 }, { second, shirt, -2 }, { second, scarce, -1 } };
    for (const QVariantList &expected : expectedMoves) {
        QCOMPARE(moves->FieldValue(QStringLiteral("TradeID")).toLongLong(), expected.at(0).toLongLong());
        QCOMPARE(moves->FieldValue(QStringLiteral("GoodsID")).toLongLong(), expected.at(1).toLongLong());
        QCOMPARE(moves->FieldAsInteger(QStringLiteral("Qty")), expected.at(2).toInt());
        moves->Next();
    }
    // 10 - 3 - 2 = 5 shirts, and 1 - 1 = 0 of the scarce article, with nothing taken for SH-C.
    QCOMPARE(Value(QStringLiteral("select Stock from G_Goods where GoodsID = ?"), { shirt }).toInt(), 5);
    QCOMPARE(Value(QStringLiteral("select Stock from G_Goods where GoodsID = ?"), { scarce }).toInt(), 0);
    QCOMPARE(Value(QStringLiteral("select Note from G_TradeLog where TradeID = ? and ToStatus = '已发货'"), { first })
                 .toString(),
        QStringLiteral("顺丰速运 SF-SH-A"));
}

// One order shipped with a carrier of the operator's own and undone again; an order with goods
// back from the buyer cannot be undone, and says so.
void TestOrderFlow::undoShipBringsStockBackUnlessReturned()
{
    const qint64 goods = AddGoods(QStringLiteral("UN-1"), 10);
    const qint64 undone = AddOrder(QStringLiteral("UN-A"), QStringLiteral("已审核"), { { goods, 2, 20 } });
    const qint64 returned = AddOrder(QStringLiteral("UN-B"), QStringLiteral("已审核"), { { goods, 1, 10 } });
    // Ships UN-B by a plain update, without the dialog; the stock is expected to follow from the
    // server's rules.
    Exec(QStringLiteral("update G_TradeList set Status = '已发货', ChangedBy = 'admin' where TradeID = ?"),
        { returned });
    Exec(QStringLiteral(
             "insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, TradeID, TradeItemID, Operator, Reason) "
             "select 1001, GoodsID, 1, '退货入库', TradeID, TradeItemID, 'admin', '破损' from G_TradeItem where "
             "TradeID = ?"),
        { returned });
    // Checks the starting point: 10 - 1 shipped for UN-B + 1 returned = 10. UN-A has not taken
    // anything yet.
    QCOMPARE(Value(QStringLiteral("select Stock from G_Goods where GoodsID = ?"), { goods }).toInt(), 10);
    QWidget *list = OpenList(4004);
    QVERIFY(list);
    auto *undo = list->findChild<QPushButton *>(QStringLiteral("btnUndoShip"));
    QVERIFY(undo && undo->isHidden()); // the queue shows orders to ship, none to undo

    bool singleField = false;
    WhenDialog([&](QDialog *dialog) {
        // A single order is asked for in one line edit; the table of tracking numbers is for
        // several orders.
        singleField
            = dialog->findChild<QLineEdit *>(QStringLiteral("edtTrackingNo")) && !dialog->findChild<QTableWidget *>();
        // On a combo box that is not editable, setCurrentText only picks an entry that exists, so
        // a carrier outside the list needs the box to be editable.
        dialog->findChild<QComboBox *>(QStringLiteral("cbCarrier"))->setCurrentText(QStringLiteral("德邦快递"));
        if (auto *tracking = dialog->findChild<QLineEdit *>(QStringLiteral("edtTrackingNo")))
            tracking->setText(QStringLiteral("DB-1"));
        dialog->accept();
    });
    QVERIFY(Choose(list, { QStringLiteral("UN-A") }));
    list->findChild<QPushButton *>(QStringLiteral("btnStep"))->click();
    QVERIFY(singleField);
    // When all chosen orders go through, no summary box appears; a text here would be the reason
    // of a refusal.
    QVERIFY2(m_boxWatch.Texts().isEmpty(), qPrintable(m_boxWatch.Texts().join(u'/')));
    QCOMPARE(Value(QStringLiteral("select Carrier from G_TradeList where TradeID = ?"), { undone }).toString(),
        QStringLiteral("德邦快递"));
    // 10 - 2 for UN-A = 8.
    QCOMPARE(Value(QStringLiteral("select Stock from G_Goods where GoodsID = ?"), { goods }).toInt(), 8);

    // Shipped orders are not in the default queue, so the filter is switched and the query run
    // before they can be chosen.
    list->findChild<QComboBox *>(QStringLiteral("cbStatus"))->setCurrentText(QStringLiteral("已发货"));
    list->findChild<QPushButton *>(QStringLiteral("btnQuery"))->click();
    QVERIFY(!undo->isHidden());
    QVERIFY(Choose(list, { QStringLiteral("UN-A"), QStringLiteral("UN-B") }));
    undo->click();

    QCOMPARE(m_boxWatch.Texts().size(), 2); // the question, then the summary
    QVERIFY2(m_boxWatch.Texts().at(0).contains(QStringLiteral("撤销")), qPrintable(m_boxWatch.Texts().at(0)));
    QVERIFY2(m_boxWatch.Texts().at(1).startsWith(QStringLiteral("已撤销发货 1 单；1 单未处理：UN-B：")),
        qPrintable(m_boxWatch.Texts().at(1)));
    QVERIFY2(m_boxWatch.Texts().at(1).contains(QStringLiteral("已有退货")), qPrintable(m_boxWatch.Texts().at(1)));
    QCOMPARE(Value(QStringLiteral("select Status from G_TradeList where TradeID = ?"), { undone }).toString(),
        QStringLiteral("已审核"));
    QCOMPARE(Value(QStringLiteral("select Status from G_TradeList where TradeID = ?"), { returned }).toString(),
        QStringLiteral("已发货"));
    // 8 + 2 = 10: only UN-A's pieces come back, UN-B's shipment stands.
    QCOMPARE(Value(QStringLiteral("select Stock from G_Goods where GoodsID = ?"), { goods }).toInt(), 10);
    // The shipping moves of the order must cancel out, for example -2 and +2.
    QCOMPARE(
        Value(QStringLiteral("select sum(Qty) from G_StockMove where TradeID = ? and MoveKind = '发货'"), { undone })
            .toInt(),
        0);
    QVERIFY(!Shows(list, QStringLiteral("UN-A")));
}

// A return of part of an order: nothing without a reason or with nothing to return, a refund above
// what is left is refused, a line without an article takes no quantity; what goes through moves
// stock and ReturnedQty; a second return refused by the server (someone returned meanwhile)
// changes nothing at all.
void TestOrderFlow::returnTakesPartOfAnOrder()
{
    const qint64 shirt = AddGoods(QStringLiteral("RT-1"), 10);
    const qint64 cap = AddGoods(QStringLiteral("RT-2"), 10);
    // The three lines add up to a Payment of 30 + 20 + 5 = 55, the limit for refunds below. The
    // third has a null of 64-bit integer type in place of an article.
    const qint64 order = AddOrder(QStringLiteral("RT-A"), QStringLiteral("已审核"),
        { { shirt, 3, 30 }, { cap, 2, 20 }, { QVariant(QMetaType(QMetaType::LongLong)), 1, 5 } });
    // Ships the order through the server's rules, which leaves 7 shirts and 8 caps.
    Exec(QStringLiteral("update G_TradeList set Status = '已发货', ChangedBy = 'admin' where TradeID = ?"), { order });
    const QString stockSql = QStringLiteral("select Stock from G_Goods where GoodsID = ?");
    const QString returnedSql = QStringLiteral("select ReturnedQty from G_TradeItem where TradeID = ? and GoodsID = ?");
    QWidget *list = OpenList(4005);
    QVERIFY(list);
    QVERIFY(Choose(list, { QStringLiteral("RT-A") }));

    QStringList refusals;
    QString suggested;
    bool noArticleLocked = false;
    qint64 movesWhileRefused = -1;
    WhenDialog([&](QDialog *dialog) {
        const QList<QSpinBox *> quantities = dialog->findChildren<QSpinBox *>(QStringLiteral("spnReturnQty"));
        auto *refund = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("spnRefund"));
        auto *reason = dialog->findChild<QLineEdit *>(QStringLiteral("edtReason"));
        auto *message = dialog->findChild<QLabel *>(QStringLiteral("lblMessage"));
        // Leaves without touching the list out of range; the watch then rejects the dialog and
        // noArticleLocked, still false, fails the test after the click.
        if (quantities.size() != 3)
            return;
        // The limit of a line is what can still come back: 3 for the shirts, and 0 with the box
        // disabled for the line without an article.
        noArticleLocked
            = !quantities.at(2)->isEnabled() && quantities.at(2)->maximum() == 0 && quantities.at(0)->maximum() == 3;
        dialog->accept();
        refusals << message->text();
        // With the reason given, the next refusal is about the zero quantities and the zero
        // refund; one obstacle is removed at a time, so each attempt shows the next message.
        reason->setText(QStringLiteral("尺码不合适"));
        dialog->accept();
        refusals << message->text();
        quantities.at(0)->setValue(1);
        // Read right after the quantity changes: one shirt at 30 / 3 suggests 10.00.
        suggested = refund->text();
        // One cent above the 55.00 paid. setValue cuts to the box's maximum, so that maximum must
        // lie above the limit or this refusal could not be reached.
        refund->setValue(55.01);
        dialog->accept();
        refusals << message->text();
        movesWhileRefused = m_server->Count(
            QStringLiteral("select count(1) from G_StockMove where TradeID = ? and MoveKind = '退货入库'"), { order });
        refund->setValue(10);
        dialog->accept();
    });
    list->findChild<QPushButton *>(QStringLiteral("btnStep"))->click();

    QVERIFY(noArticleLocked);
    QCOMPARE(refusals,
        (QStringList { QStringLiteral("请填写退货原因"),
            QStringLiteral("本次退货数量均为 0，退款金额也为 0，没有要登记的内容"),
            QStringLiteral("退款金额不能超过可退金额 55.00 元") }));
    QCOMPARE(suggested, QStringLiteral("10.00 元"));
    QCOMPARE(movesWhileRefused, 0);
    QVERIFY2(m_boxWatch.Texts().isEmpty(), qPrintable(m_boxWatch.Texts().join(u'/')));
    QCOMPARE(StatusBarText(), QStringLiteral("已登记退货 RT-A，退款 10.00 元"));
    QCOMPARE(Value(QStringLiteral("select Status from G_TradeList where TradeID = ?"), { order }).toString(),
        QStringLiteral("已退货"));
    QCOMPARE(Value(QStringLiteral("select Refund from G_TradeList where TradeID = ?"), { order }).toDouble(), 10.0);
    QCOMPARE(Value(returnedSql, { order, shirt }).toInt(), 1);
    QCOMPARE(Value(returnedSql, { order, cap }).toInt(), 0);
    // The refund and the stock are booked apart: one shirt back raises the stock by one, while the
    // 10.00 is kept on the order.
    QCOMPARE(Value(stockSql, { shirt }).toInt(), 8); // 10 - 3 shipped + 1 back

    // Again (the queue shows 已发货; the order is 已退货 now): the cap returned meanwhile by someone
    // else makes the server refuse the second line, and the first goes back too.
    list->findChild<QComboBox *>(QStringLiteral("cbStatus"))->setCurrentText(QStringLiteral("已退货"));
    list->findChild<QPushButton *>(QStringLiteral("btnQuery"))->click();
    QVERIFY(Choose(list, { QStringLiteral("RT-A") }));
    QString serverRefusal;
    QString refundable;
    WhenDialog([&](QDialog *dialog) {
        const QList<QSpinBox *> quantities = dialog->findChildren<QSpinBox *>(QStringLiteral("spnReturnQty"));
        if (quantities.size() != 3)
            return;
        // Read before the other operator's return is written: 55.00 paid less 10.00 refunded
        // leaves 45.00.
        refundable = dialog->findChild<QLabel *>(QStringLiteral("lblOrder"))->text();
        // Written while the dialog is open, so its limits are out of date: it still allows two
        // caps, while the server already has both back.
        Exec(QStringLiteral("insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, TradeID, TradeItemID, Operator) "
                            "select 1001, GoodsID, 2, '退货入库', TradeID, TradeItemID, 'other' from G_TradeItem "
                            "where TradeID = ? and GoodsID = ?"),
            { order, cap });
        dialog->findChild<QLineEdit *>(QStringLiteral("edtReason"))->setText(QStringLiteral("再退"));
        // The shirt alone would be accepted (1 + 1 of 3); the cap is not (2 + 1 of 2). Only this
        // mix shows whether the first line is undone together with the second.
        quantities.at(0)->setValue(1);
        quantities.at(1)->setValue(1);
        // The server's refusal keeps the dialog open with the message in it; the watch rejects it
        // once the answer returns.
        dialog->accept();
        serverRefusal = dialog->findChild<QLabel *>(QStringLiteral("lblMessage"))->text();
    });
    list->findChild<QPushButton *>(QStringLiteral("btnStep"))->click();
    QVERIFY2(refundable.contains(QStringLiteral("最多可退 45.00 元")), qPrintable(refundable));
    QVERIFY2(serverRefusal.startsWith(QStringLiteral("保存失败："))
            && serverRefusal.contains(QStringLiteral("退货数量超过")),
        qPrintable(serverRefusal));
    // Still 1 and not 2, and the stock below still 8 and not 9: the shirt line was rolled back
    // with the cap. The cap's 2 are the other operator's.
    QCOMPARE(Value(returnedSql, { order, shirt }).toInt(), 1);
    QCOMPARE(Value(returnedSql, { order, cap }).toInt(), 2);
    QCOMPARE(Value(stockSql, { shirt }).toInt(), 8);
    QCOMPARE(Value(QStringLiteral("select Refund from G_TradeList where TradeID = ?"), { order }).toDouble(), 10.0);
}

// Cancelling asks a reason and a confirmation; orders already on their way are left out and named.
void TestOrderFlow::cancelAsksReasonAndConfirmation()
{
    const qint64 goods = AddGoods(QStringLiteral("CA-1"), 10);
    AddOrder(QStringLiteral("CA-A"), QStringLiteral("待审核"), { { goods, 1, 10 } });
    AddOrder(QStringLiteral("CA-B"), QStringLiteral("已审核"), { { goods, 1, 10 } });
    AddOrder(QStringLiteral("CA-C"), QStringLiteral("已发货"), { { goods, 1, 10 } });
    QWidget *list = OpenList(4001);
    QVERIFY(list);
    QVERIFY(list->findChild<QComboBox *>(QStringLiteral("cbStatus"))->findText(QStringLiteral("已取消")) >= 0);
    QVERIFY(Choose(list, { QStringLiteral("CA-A"), QStringLiteral("CA-B"), QStringLiteral("CA-C") }));

    QString refusal;
    // The second accept() waits in the confirmation box until m_boxWatch presses OK, so the box is
    // open while this answer is still running.
    WhenDialog([&](QDialog *dialog) {
        dialog->accept();
        refusal = dialog->findChild<QLabel *>(QStringLiteral("lblMessage"))->text();
        dialog->findChild<QLineEdit *>(QStringLiteral("edtReason"))->setText(QStringLiteral("买家不要了"));
        dialog->accept();
    });
    list->findChild<QPushButton *>(QStringLiteral("btnCancelOrder"))->click();

    QCOMPARE(refusal, QStringLiteral("请填写取消原因"));
    // The question counts 2 and not 3: CA-C is sorted out before the operator is asked, and named
    // only in the summary.
    QCOMPARE(m_boxWatch.Texts(),
        (QStringList { QStringLiteral("确定取消这 2 张订单吗？"),
            QStringLiteral("已取消 2 单；1 单未处理：CA-C：订单状态为“已发货”") }));
    // The left join keeps CA-C in the result although it has no log entry of a cancellation.
    auto orders
        = m_server->Query(QStringLiteral("select t.Tid, t.Status, t.StatusNote, l.Note from G_TradeList t "
                                         "left join G_TradeLog l on l.TradeID = t.TradeID and l.ToStatus = '已取消' "
                                         "where t.Tid like 'CA-%' order by t.Tid"));
    // The two blanks at the end of CA-C are meant: four parts are joined by blanks, and the last
    // two, StatusNote and Note, are empty.
    const QStringList expected { QStringLiteral("CA-A 已取消 买家不要了 买家不要了"),
        QStringLiteral("CA-B 已取消 买家不要了 买家不要了"), QStringLiteral("CA-C 已发货  ") };
    QStringList seen;
    for (orders->First(); !orders->Eof(); orders->Next())
        seen << QStringList { orders->FieldAsString(QStringLiteral("Tid")),
            orders->FieldAsString(QStringLiteral("Status")), orders->FieldAsString(QStringLiteral("StatusNote")),
            orders->FieldAsString(QStringLiteral("Note")) }
                    .join(u' ');
    QCOMPARE(seen, expected);
}

// Enter on a row opens the order's own window with its lines and history; asking again raises the
// same window; a change made in another list shows there at once.
void TestOrderFlow::detailShowsLinesAndHistoryAndFollowsChanges()
{
    const qint64 goods = AddGoods(QStringLiteral("DT-1"), 10);
    const qint64 order
        = AddOrder(QStringLiteral("DT-A"), QStringLiteral("待审核"), { { goods, 2, 20 }, { goods, 1, 12.5 } });
    // This one change of status is the single history entry expected below; creating the order is
    // not logged as one.
    Exec(QStringLiteral("update G_TradeList set Status = '已审核', ChangedBy = 'admin' where TradeID = ?"), { order });
    QWidget *list = OpenList(4001);
    QVERIFY(list);
    auto *view = list->findChild<QTableView *>(QStringLiteral("gridView"));
    QVERIFY(Choose(list, { QStringLiteral("DT-A") }));
    QTest::keyClick(view, Qt::Key_Return);

    // The detail window is a child of the list's main window and yet a window of its own, so it is
    // found from there and is destroyed with it.
    auto *detail = list->window()->findChild<QWidget *>(QStringLiteral("TfrmTradeDetail"));
    QVERIFY(detail && detail->isVisible() && detail->isWindow());
    QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("lblTid"))->text(), QStringLiteral("DT-A"));
    QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("lblStatus"))->text(), QStringLiteral("已审核"));
    QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("lblPayment"))->text(), QStringLiteral("32.50"));
    QVERIFY(detail->findChild<QLabel *>(QStringLiteral("lblReviewed"))->text().startsWith(QStringLiteral("admin ")));
    const QAbstractItemModel *lines
        = detail->findChild<QWidget *>(QStringLiteral("gridLines"))->findChild<QTableView *>()->model();
    // Both models are fetched once and used again after the change below, so a refresh must refill
    // the same model object and not put a new one in its place.
    const QAbstractItemModel *history
        = detail->findChild<QWidget *>(QStringLiteral("gridHistory"))->findChild<QTableView *>()->model();
    QCOMPARE(lines->rowCount(), 2);
    QCOMPARE(lines->index(1, 0).data().toString(), QStringLiteral("DT-1"));
    QCOMPARE(lines->index(1, 4).data().toString(), QStringLiteral("12.50"));
    QCOMPARE(history->rowCount(), 1);
    QCOMPARE(history->index(0, 1).data().toString(), QStringLiteral("待审核"));
    QCOMPARE(history->index(0, 2).data().toString(), QStringLiteral("已审核"));

    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(list->window()->findChildren<QWidget *>(QStringLiteral("TfrmTradeDetail")).size(), 1);

    // Cancelled in the review queue: the open window shows it.
    QWidget *queue = OpenList(4003);
    // DT-A is reviewed already and not in the default view of this queue, so the filter must be
    // changed first.
    queue->findChild<QComboBox *>(QStringLiteral("cbStatus"))->setCurrentText(QStringLiteral("已审核"));
    queue->findChild<QPushButton *>(QStringLiteral("btnQuery"))->click();
    QVERIFY(Choose(queue, { QStringLiteral("DT-A") }));
    WhenDialog([](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("edtReason"))->setText(QStringLiteral("缺货"));
        dialog->accept();
    });
    queue->findChild<QPushButton *>(QStringLiteral("btnCancelOrder"))->click();
    // Nothing is reloaded between the click and this check: the open window must have followed the
    // change by the time the click returns.
    QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("lblStatus"))->text(), QStringLiteral("已取消"));
    QCOMPARE(history->rowCount(), 2);
    // The newest entry comes last in the history, and its note is the reason typed in the dialog.
    QCOMPARE(history->index(1, 4).data().toString(), QStringLiteral("缺货"));
}

// A change made in one list: a list on screen shows it at once, a hidden one when it is shown.
void TestOrderFlow::hiddenListReloadsWhenShown()
{
    const qint64 goods = AddGoods(QStringLiteral("HL-1"), 10);
    AddOrder(QStringLiteral("HL-A"), QStringLiteral("待审核"), { { goods, 1, 10 } });
    QWidget *shown = OpenList(4003);
    QWidget *hidden = OpenList(4003);
    QWidget *acting = OpenList(4003);
    QVERIFY(shown && hidden && acting);
    // Only the first window is shown; the other two stay hidden, which is the difference under
    // test.
    m_hosts.front()->show();
    QVERIFY(Shows(shown, QStringLiteral("HL-A")) && Shows(hidden, QStringLiteral("HL-A")));

    QVERIFY(Choose(acting, { QStringLiteral("HL-A") }));
    acting->findChild<QPushButton *>(QStringLiteral("btnStep"))->click();
    QCOMPARE(StatusBarText(), QStringLiteral("已审核 1 单"));
    // The acting list reloads after its own action although its window is not shown either;
    // waiting to be shown applies to changes made elsewhere.
    QVERIFY(!Shows(acting, QStringLiteral("HL-A")));
    QVERIFY(!Shows(shown, QStringLiteral("HL-A")));
    // The old row is still there: this proves that the reload was put off, so that its vanishing
    // after show() means something.
    QVERIFY(Shows(hidden, QStringLiteral("HL-A")));
    // show() delivers the show event before it returns, so the next line can check at once without
    // running the event loop.
    hidden->window()->show();
    QVERIFY(!Shows(hidden, QStringLiteral("HL-A")));
}

QTEST_MAIN(TestOrderFlow)
#include "tst_orderflow.moc"
