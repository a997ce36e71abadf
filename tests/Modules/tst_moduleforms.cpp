// The business module libraries as the shell loads them (InitModuleDLL, QueryMenuForm), over the
// real data module on a fresh embedded demo server.
#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include "DemoServer.h"
#include "MessageBoxWatch.h"

// Each test gets its own server through init() and cleanup(), so edits, inserted rows and recorded
// boxes do not carry over. The libraries are the exception: they stay loaded, and Module() points
// them at the current server each time.
class TestModuleForms : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyDemoEntryOpens();
    void orderListPagesAndTotals();
    void loginLogPagesWithCount();
    void reviewMovesOneOrderOn();
    void queueShowsEveryWaitingOrder_data();
    void queueShowsEveryWaitingOrder();
    void catalogueEditsThroughParameters_data();
    void catalogueEditsThroughParameters();
    void stockMoveNeedsAChosenArticle_data();
    void stockMoveNeedsAChosenArticle();
    void stockCountStartsEmptyAndAsks();
    void scannedCodePicksArticleAndCounts();
    void emptyListSaysWhy();
    void shopActionNeedsAChosenShop();
    void goodsSearchTakesWildcardsLiterally_data();
    void goodsSearchTakesWildcardsLiterally();
    void reportManWritesPdf();
    void serviceTitleNamesVersionAndServer();
    void shippedFilesFitDemoMenu();

private:
    /// Loads a module library of the build and initialises it as the shell does.
    QLibrary *Module(const QString &fileName);
    QWidget *Form(const QString &fileName, qint32 menuId);

    // Replaced for each test and each data row. Forms must be gone before that, which the tests
    // ensure by holding them in local unique_ptrs.
    std::unique_ptr<DemoServer> m_server;
    // Keeps the handles for the life of the test object. Destroying a QLibrary does not unload it,
    // so the code behind forms and queued events stays mapped.
    std::vector<std::unique_ptr<QLibrary>> m_libraries;
    TMessageBoxWatch m_boxWatch;   ///< a form that hits a server error shows a box: recorded and closed
};

void TestModuleForms::init()
{
    m_server = std::make_unique<DemoServer>();
    QVERIFY(m_server->DataModule());
    // The demo user whose data the tests query directly: the SQL below names UserID 1001, and a
    // different id here would make forms and expected counts disagree. The page size of 25 is
    // likewise assumed by the paging tests.
    m_server->session.UserID = 1001;
    m_server->session.UserName = QStringLiteral("admin");
    m_server->session.LocalPageSize = 25;
    m_boxWatch.Start();
}

// Runs after a failed test too. The watch is stopped before the server goes.
void TestModuleForms::cleanup()
{
    m_boxWatch.Stop();
    m_server.reset();
}

// Returns null if the library does not load or lacks its entry point. The pointer belongs to
// m_libraries and must not be deleted by the caller.
QLibrary *TestModuleForms::Module(const QString &fileName)
{
    auto library = std::make_unique<QLibrary>(qEnvironmentVariable("VARNHOLT_BUILD_DIR") + QStringLiteral("/bin/DLL/") + fileName);
    if (!library->load())
        return nullptr;
    auto initialise = reinterpret_cast<TInitModuleDLL>(library->resolve("InitModuleDLL"));
    if (!initialise)
        return nullptr;
    // Done on each call, even for a library loaded earlier: the server it was last given may have
    // been destroyed by cleanup() in the meantime.
    initialise(m_server->DataModule(), nullptr, &m_server->session, nullptr, nullptr, &m_server->moduleMan);
    m_libraries.push_back(std::move(library));
    return m_libraries.back().get();
}

// The caller owns the returned form. Null has two meanings, a library that could not be used or a
// menu entry that yields no form, so tests that need a form check it first.
QWidget *TestModuleForms::Form(const QString &fileName, qint32 menuId)
{
    QLibrary *library = Module(fileName);
    if (!library)
        return nullptr;
    auto query = reinterpret_cast<TQueryMenuForm>(library->resolve("QueryMenuForm"));
    return query ? query(menuId, qApp) : nullptr;
}

void TestModuleForms::everyDemoEntryOpens()
{
    // Reads the menu from the database, so an entry added to the demo is tested without a change
    // here. Entries without a library have nothing to open.
    auto entries = m_server->Query(QStringLiteral("select MenuID, DLLName, ShowType from G_CfgMenuList where DLLName is not null order by MenuID"));
    // Guards against a query that returns little or nothing, with which the loop would pass
    // without testing much.
    QVERIFY(entries->RecordCount() > 20);
    for (entries->First(); !entries->Eof(); entries->Next()) {
        const qint32 menuId = entries->FieldAsInteger(QStringLiteral("MenuID"));
        const QString library = entries->FieldAsString(QStringLiteral("DLLName"));
        const QString what = QStringLiteral("%1 %2").arg(library).arg(menuId);
        // Asked twice: a module is initialised once per request and must cope.
        // The first form goes too: a list's totals may still arrive for it after this test.
        delete Form(library, menuId == 9002 ? 0 : menuId);
        std::unique_ptr<QWidget> form(Form(library, menuId));
        // This entry has the shell show its toolbar settings and returns no form. The first of the
        // two requests above asks for menu 0 in its place, so the shell must have been called
        // exactly once.
        if (menuId == 9002) {
            QVERIFY2(!form, qPrintable(what));
            QCOMPARE(m_server->moduleMan.toolBarCfgShown, 1);
            continue;
        }
        if (menuId == 9005) {   // the mail list has no server table yet
            QVERIFY(!form);
            continue;
        }
        QVERIFY2(form, qPrintable(what));
        // Placing and showing a form is left to the caller, so it has to arrive without a parent
        // and hidden.
        QVERIFY2(!form->parent() && !form->isVisible(), qPrintable(what));
        // The menu table and the library must agree: ShowType 1 stands for a dialog, and any other
        // value for a form that is not one.
        QCOMPARE(qobject_cast<QDialog *>(form.get()) != nullptr, entries->FieldAsInteger(QStringLiteral("ShowType")) == 1);
    }
    // A form may open and still have failed to read its data; the box that reports this is
    // recorded by the watch, and this check makes it count.
    QVERIFY2(m_boxWatch.Texts().isEmpty(), qPrintable(m_boxWatch.Texts().join(QStringLiteral(" / "))));
}

void TestModuleForms::orderListPagesAndTotals()
{
    std::unique_ptr<QWidget> form(Form(QStringLiteral("Orders.dll"), 4001));
    QVERIFY(form);
    auto *grid = form->findChild<QTableView *>();
    auto *total = form->findChild<QLabel *>(QStringLiteral("lblTotal"));
    auto *page = form->findChild<QLabel *>(QStringLiteral("lblPage"));
    const QString from = form->findChild<QDateEdit *>(QStringLiteral("dateFrom"))->date().toString(QStringLiteral("yyyy-MM-dd"));
    // The end date is included in the form, so the query takes the next midnight as an open end:
    // with 10 March chosen, PostTime has to be before 11 March 00:00:00, and orders late on the
    // 10th still count.
    const QString to = form->findChild<QDateEdit *>(QStringLiteral("dateTo"))->date().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    const qint64 expected = m_server->Count(QStringLiteral("select count(1) as Num from G_TradeList where UserID = 1001 and RecFlag = 1 "
                                                           "and PostTime >= ? and PostTime < ?"),
                                            {from + QStringLiteral(" 00:00:00"), to + QStringLiteral(" 00:00:00")});
    QVERIFY2(expected > 50, "the demo data set should hold more than two pages of orders in 30 days");
    QCOMPARE(grid->model()->rowCount(), 25);   // the page shows before the totals
    // The totals come after the page, hence the waiting. The word after the number matters in the
    // prefix: without it an expected 12 would also accept 120.
    QTRY_VERIFY2(total->text().startsWith(QStringLiteral("合计：%1 单").arg(expected)), qPrintable(total->text()));
    // Rounds up: 51 orders give 75 / 25 = 3 pages, and 75 orders give 99 / 25 = 3 as well.
    const int pages = int((expected + 24) / 25);
    QCOMPARE(page->text(), QStringLiteral("第 1 / %1 页").arg(pages));

    // Last page: the remainder; the next button is off there.
    QPushButton *next = nullptr;
    for (QPushButton *button : form->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("下一页"))
            next = button;
    QVERIFY(next);
    // Starts at 1 because page 1 is already shown; three pages take two clicks.
    for (int i = 1; i < pages; ++i)
        next->click();
    QCOMPARE(page->text(), QStringLiteral("第 %1 / %1 页").arg(pages));
    // What the full pages before it leave over: 1 row for 51 orders on three pages, but 25 for 75
    // orders, where the last page is full.
    QCOMPARE(grid->model()->rowCount(), int(expected - 25 * (pages - 1)));
    QVERIFY(!next->isEnabled());

    // The status filter narrows both the rows and the total.
    auto *status = form->findChild<QComboBox *>(QStringLiteral("cbStatus"));
    status->setCurrentText(QStringLiteral("已退货"));
    form->findChild<QPushButton *>(QStringLiteral("btnQuery"))->click();
    // Same user and dates as before plus the status, so a difference in the total can only come
    // from the filter.
    const qint64 returned = m_server->Count(QStringLiteral("select count(1) as Num from G_TradeList where UserID = 1001 and RecFlag = 1 "
                                                           "and Status = ? and PostTime >= ? and PostTime < ?"),
                                            {QStringLiteral("已退货"), from + QStringLiteral(" 00:00:00"), to + QStringLiteral(" 00:00:00")});
    QTRY_VERIFY2(total->text().startsWith(QStringLiteral("合计：%1 单").arg(returned)), qPrintable(total->text()));
    QVERIFY(m_boxWatch.Texts().isEmpty());
}

void TestModuleForms::loginLogPagesWithCount()
{
    // One row more than a page of 25 for this account, and one of another account that must not count.
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // 26 rows are the smallest number that needs a second page at 25 a page, and that page then
    // holds a single row.
    for (int i = 0; i < 26; ++i)
        m_server->DataModule()->ExecParamSQL(
            QStringLiteral("insert into G_SysLoginLog (UserID, Operator, LogDetail, LogTime) values (?, ?, ?, ?)"),
            {1001, QStringLiteral("admin"), QStringLiteral("登录"), now});
    // If the form forgot to limit the log to the user, this row would raise the count in the label
    // to 27.
    m_server->DataModule()->ExecParamSQL(
        QStringLiteral("insert into G_SysLoginLog (UserID, Operator, LogDetail, LogTime) values (?, ?, ?, ?)"),
        {1002, QStringLiteral("other"), QStringLiteral("登录"), now});

    std::unique_ptr<QWidget> form(Form(QStringLiteral("System.dll"), 9006));
    QVERIFY(form);
    auto *grid = form->findChild<QTableView *>();
    auto *page = form->findChild<QLabel *>(QStringLiteral("lblPage"));
    auto *next = form->findChild<QPushButton *>(QStringLiteral("btnNextPage"));
    QVERIFY(grid && page && next);
    // Waits for the totals, since the page count and the number of entries are known only then.
    // Afterwards a click on the next button is checked directly.
    QTRY_COMPARE(page->text(), QStringLiteral("第 1 / 2 页，共 26 条"));
    QCOMPARE(grid->model()->rowCount(), 25);
    next->click();
    QCOMPARE(page->text(), QStringLiteral("第 2 / 2 页，共 26 条"));
    QCOMPARE(grid->model()->rowCount(), 1);
    QVERIFY(!next->isEnabled());
    QVERIFY(m_boxWatch.Texts().isEmpty());
}

void TestModuleForms::reviewMovesOneOrderOn()
{
    std::unique_ptr<QWidget> form(Form(QStringLiteral("Orders.dll"), 4003));
    QVERIFY(form);
    auto *grid = form->findChild<QTableView *>();
    QVERIFY(grid->model()->rowCount() > 0);
    // Counts the orders of all users, so the later check also notices an order of somebody else
    // being moved.
    const qint64 waitingBefore = m_server->Count(QStringLiteral("select count(1) as Num from G_TradeList where Status = '待审核'"));
    // A row the view made current by itself is no choice: nothing is reviewed.
    grid->selectionModel()->setCurrentIndex(grid->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    form->findChild<QPushButton *>(QStringLiteral("btnStep"))->click();
    QTRY_COMPARE(m_boxWatch.Texts(), QStringList{QStringLiteral("请选择一张“待审核”状态的订单")});
    QCOMPARE(m_server->Count(QStringLiteral("select count(1) as Num from G_TradeList where Status = '待审核'")), waitingBefore);

    // Unlike the call on the selection model above, the view's own setCurrentIndex also selects,
    // which is what a user's click does.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    // Remembered before the click, because the order leaves this list once its status has changed
    // and row 0 may then be another one.
    const QString tid = grid->model()->index(0, 0).data().toString();
    form->findChild<QPushButton *>(QStringLiteral("btnStep"))->click();

    QCOMPARE(m_server->Count(QStringLiteral("select count(1) as Num from G_TradeList where Status = '待审核'")), waitingBefore - 1);
    auto moved = m_server->Query(QStringLiteral("select Status from G_TradeList where Tid = ?"), {tid});
    QCOMPARE(moved->FieldAsString(QStringLiteral("Status")), QStringLiteral("已审核"));
    // Still the one message from the refused attempt, so the successful step added none.
    QCOMPARE(m_boxWatch.Texts().size(), 1);
}

void TestModuleForms::queueShowsEveryWaitingOrder_data()
{
    QTest::addColumn<int>("menuId");
    QTest::addColumn<QString>("status");
    QTest::newRow("订单审核") << 4003 << "待审核";
    QTest::newRow("发货管理") << 4004 << "已审核";
}

// A work queue shows every order still waiting, also those older than the usual date range; the
// dates can still be set.
void TestModuleForms::queueShowsEveryWaitingOrder()
{
    QFETCH(int, menuId);
    QFETCH(QString, status);
    // 90 days back lies well outside the 30 days the form's dates cover by default, so this order
    // separates the two totals below.
    const QString old = QDateTime::currentDateTime().addDays(-90).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QCOMPARE(m_server->DataModule()->ExecParamSQL(
                 QStringLiteral("insert into G_TradeList (UserID, ShopID, Tid, BuyerNick, ReceiverName, ReceiverAddress, Status, "
                                "Payment, PostTime, RecFlag) values (1001, 1, 'OLD-1', 'b', 'r', 'a', ?, 10, ?, 1)"),
                 {status, old}),
             1);
    const QString waitingSql = QStringLiteral("select count(1) as Num from G_TradeList where UserID = 1001 and RecFlag = 1 and Status = ?");
    const qint64 waiting = m_server->Count(waitingSql, {status});
    const qint64 recent = m_server->Count(waitingSql + QStringLiteral(" and PostTime >= ?"),
                                          {status, QDate::currentDate().addDays(-30).toString(QStringLiteral("yyyy-MM-dd 00:00:00"))});
    // Makes sure that the two expected totals differ; if they were equal, the form could ignore
    // the checkbox and still pass.
    QVERIFY(recent < waiting);

    std::unique_ptr<QWidget> form(Form(QStringLiteral("Orders.dll"), menuId));
    QVERIFY(form);
    auto *total = form->findChild<QLabel *>(QStringLiteral("lblTotal"));
    QTRY_VERIFY2(total->text().startsWith(QStringLiteral("合计：%1 单").arg(waiting)), qPrintable(total->text()));

    // Lifting "all dates" brings the form's own date range back into force, and the old order must
    // drop out of the total.
    form->findChild<QCheckBox *>(QStringLiteral("chkAllDates"))->setChecked(false);
    form->findChild<QPushButton *>(QStringLiteral("btnQuery"))->click();
    QTRY_VERIFY2(total->text().startsWith(QStringLiteral("合计：%1 单").arg(recent)), qPrintable(total->text()));
    QVERIFY(m_boxWatch.Texts().isEmpty());
}

void TestModuleForms::catalogueEditsThroughParameters_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("field");
    // An invalid QVariant means that the edit has to be refused; the test then expects false from
    // setData, the old value in the table and one message.
    QTest::addColumn<QVariant>("stored");

    // The quote and the SQL after it must end up in the name character for character. That works
    // only if the value travels as a parameter and is not pasted into the statement.
    QTest::newRow("name") << 1 << QVariant(QStringLiteral("新名称'; drop table G_Goods; --")) << "GoodsName"
                          << QVariant(QStringLiteral("新名称'; drop table G_Goods; --"));
    QTest::newRow("price") << 2 << QVariant(QStringLiteral("12.5")) << "Price" << QVariant(12.5);
    QTest::newRow("negative price refused") << 2 << QVariant(QStringLiteral("-1")) << "Price" << QVariant();
    QTest::newRow("empty name refused") << 1 << QVariant(QStringLiteral("  ")) << "GoodsName" << QVariant();
    // "@1": the code of the article in row 1.
    QTest::newRow("another article's code refused") << 0 << QVariant(QStringLiteral("@1")) << "GoodsCode" << QVariant();
}

void TestModuleForms::catalogueEditsThroughParameters()
{
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QString, field);
    QFETCH(QVariant, stored);

    std::unique_ptr<QWidget> form(Form(QStringLiteral("Goods.dll"), 5001));
    QVERIFY(form);
    QAbstractItemModel *model = form->findChild<QTableView *>()->model();
    const QString code = model->index(0, 0).data().toString();
    // A column name cannot be passed as a parameter, so it is inserted into the text; it comes
    // from the fixed rows above. The article itself is passed as one.
    const QString sql = QStringLiteral("select %1 from G_Goods where GoodsCode = ?").arg(field);
    const QVariant before = m_server->Query(sql, {code})->FieldValue(field);
    // Replaces "@1" by the code shown in row 1, which is not known until the form has loaded,
    // after the data rows were built. Other values pass unchanged, and an invalid one stays
    // invalid, so it still means "refused".
    const auto codeOfRow = [&](const QVariant &v) {
        const QString text = v.toString();
        return text.startsWith(u'@') ? QVariant(model->index(text.mid(1).toInt(), 0).data().toString()) : v;
    };
    value = codeOfRow(value);
    stored = codeOfRow(stored);

    QVERIFY(model->flags(model->index(0, column)) & Qt::ItemIsEditable);
    // setData has to report the outcome truthfully, since the view goes by it: true exactly when a
    // stored value is expected.
    QCOMPARE(model->setData(model->index(0, column), value), stored.isValid());
    const QVariant after = m_server->Query(sql, {code})->FieldValue(field);
    // Compared as text, because the type read from the database may differ from that of the test
    // data: 12.5 becomes "12.5" either way.
    QCOMPARE(after.toString(), (stored.isValid() ? stored : before).toString());
    QVERIFY(m_server->Count(QStringLiteral("select count(1) as Num from G_Goods")) > 10);
    QCoreApplication::processEvents();   // the refusal's message is queued
    // An expected 0 would be met at once, before a queued message could show up; the event
    // processing just before gives it the chance to appear.
    QTRY_COMPARE(m_boxWatch.Texts().size(), stored.isValid() ? 0 : 1);
}

void TestModuleForms::stockMoveNeedsAChosenArticle_data()
{
    QTest::addColumn<int>("menuId");
    // The signed effect of a quantity of 2: receiving adds it to the stock, and returning goods to
    // the supplier takes it away.
    QTest::addColumn<int>("change");
    QTest::newRow("入库") << 1001 << 2;
    QTest::newRow("采购退货") << 1002 << -2;
}

// The view's own current row (it takes the first on focus) is no choice: nothing moves until an
// article is chosen, and then only that one.
void TestModuleForms::stockMoveNeedsAChosenArticle()
{
    QFETCH(int, menuId);
    QFETCH(int, change);
    const QString sumSql = QStringLiteral("select sum(Stock) as Num from G_Goods where UserID = 1001");
    // The sum over the user's articles reveals a movement wherever it lands, not only on the
    // article looked at.
    const qint64 before = m_server->Count(sumSql);
    std::unique_ptr<QWidget> form(Form(QStringLiteral("Goods.dll"), menuId));
    QVERIFY(form);
    auto *view = form->findChild<QTableView *>();
    form->findChild<QSpinBox *>(QStringLiteral("spnQuantity"))->setValue(2);
    view->selectionModel()->setCurrentIndex(view->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    auto *move = form->findChild<QPushButton *>(QStringLiteral("btnMoveStock"));
    move->click();
    QTRY_COMPARE(m_boxWatch.Texts(), QStringList{QStringLiteral("请先选择一个商品")});
    QCOMPARE(m_server->Count(sumSql), before);

    const QString code = view->model()->index(1, 0).data().toString();
    const QString stockSql = QStringLiteral("select Stock as Num from G_Goods where UserID = 1001 and GoodsCode = ?");
    const qint64 stock = m_server->Count(stockSql, {code});
    // Row 1 and not row 0, so a form that simply took the first article would be found out.
    view->selectRow(1);
    move->click();
    QCOMPARE(m_server->Count(stockSql, {code}), stock + change);
    // The chosen article changed by this amount and so did the sum, which leaves no net change for
    // the others.
    QCOMPARE(m_server->Count(sumSql), before + change);
}

void TestModuleForms::stockCountStartsEmptyAndAsks()
{
    std::unique_ptr<QWidget> form(Form(QStringLiteral("Goods.dll"), 5004));
    auto *dialog = qobject_cast<QDialog *>(form.get());
    QVERIFY(dialog);
    auto *goods = dialog->findChild<QComboBox *>(QStringLiteral("cbGoods"));
    auto *quantity = dialog->findChild<QSpinBox *>(QStringLiteral("spnQuantity"));
    // Starting without an article and with a blank quantity prevents a count from being posted for
    // whichever article happens to come first.
    QCOMPARE(goods->currentIndex(), -1);
    QVERIFY(quantity->text().trimmed().isEmpty());
    const QString sumSql = QStringLiteral("select sum(Stock) as Num from G_Goods where UserID = 1001");
    const qint64 before = m_server->Count(sumSql);

    // Enter alone posts nothing: no article, then no quantity.
    dialog->accept();
    goods->setCurrentIndex(0);
    dialog->accept();
    QCOMPARE(m_server->Count(sumSql), before);
    QVERIFY(m_boxWatch.Texts().isEmpty());

    // Each entry of the list carries its details as data, with the stock as the second element.
    const qint64 stock = goods->currentData().toList().at(1).toLongLong();
    // The dialog takes the counted quantity and posts the difference: with 10 in stock, 13 is
    // entered, and the question names +3.
    quantity->setValue(int(stock + 3));
    dialog->accept();   // the question is answered OK by the box watch
    QCOMPARE(m_boxWatch.Texts().size(), 1);
    QVERIFY2(m_boxWatch.Texts().at(0).contains(QStringLiteral("盘点差异 +3")), qPrintable(m_boxWatch.Texts().at(0)));
    QCOMPARE(m_server->Count(sumSql), before + 3);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
}

// A scanner types a code and Enter: the article is chosen, each further scan of it counts one
// more; an unknown code is said and leaves the choice and the quantity as they were.
void TestModuleForms::scannedCodePicksArticleAndCounts()
{
    // Sets the text in one go and then sends the real key, because Return is what makes the form
    // look the code up.
    const auto scan = [](QWidget *window, const QString &code) {
        auto *field = window->findChild<QLineEdit *>(QStringLiteral("edtScan"));
        field->setFocus();
        field->setText(code);
        QTest::keyClick(field, Qt::Key_Return);
    };
    std::unique_ptr<QWidget> form(Form(QStringLiteral("Goods.dll"), 1001));
    QVERIFY(form);
    auto *view = form->findChild<QTableView *>();
    auto *quantity = form->findChild<QSpinBox *>(QStringLiteral("spnQuantity"));
    // Asks for selected rows and not for the current index, in line with the rule that only a
    // selected article counts as chosen.
    const auto chosenCode = [&] {
        const QModelIndexList rows = view->selectionModel()->selectedRows();
        return rows.isEmpty() ? QString() : view->model()->index(rows.first().row(), 0).data().toString();
    };
    scan(form.get(), QStringLiteral("6900000000103"));   // SP0003's barcode
    QCOMPARE(chosenCode(), QStringLiteral("SP0003"));
    // The first scan chooses the article and already stands for one piece; the next scan of the
    // same article adds to it, whichever of its two codes is used.
    QCOMPARE(quantity->value(), 1);
    scan(form.get(), QStringLiteral("SP0003"));   // its product code names it too
    QCOMPARE(quantity->value(), 2);
    scan(form.get(), QStringLiteral("0000"));
    QTRY_COMPARE(m_boxWatch.Texts().size(), 1);
    QVERIFY2(m_boxWatch.Texts().at(0).contains(QStringLiteral("没有条码或商品编码为“0000”的商品")), qPrintable(m_boxWatch.Texts().at(0)));
    QCOMPARE(chosenCode(), QStringLiteral("SP0003"));
    QCOMPARE(quantity->value(), 2);

    // In the count, each scan is one piece counted; Enter in the scan field posts nothing.
    std::unique_ptr<QWidget> count(Form(QStringLiteral("Goods.dll"), 5004));
    auto *dialog = qobject_cast<QDialog *>(count.get());
    QVERIFY(dialog);
    // In a dialog Return can also press the default button, so the number of stock movements is
    // noted to show that three scans do not post the count.
    const qint64 moves = m_server->Count(QStringLiteral("select count(1) as Num from G_StockMove"));
    for (int i = 0; i < 3; ++i)
        scan(dialog, QStringLiteral("6900000000105"));
    QVERIFY(dialog->findChild<QComboBox *>(QStringLiteral("cbGoods"))->currentText().startsWith(QStringLiteral("SP0005")));
    QCOMPARE(dialog->findChild<QSpinBox *>(QStringLiteral("spnQuantity"))->value(), 3);
    QCOMPARE(m_server->Count(QStringLiteral("select count(1) as Num from G_StockMove")), moves);
}

void TestModuleForms::emptyListSaysWhy()
{
    std::unique_ptr<QWidget> form(Form(QStringLiteral("Goods.dll"), 5001));
    QVERIFY(form);
    form->resize(800, 500);
    // The form has to be shown because isVisible() is false for any child of a hidden window.
    // isHidden() looks only at the label's own state.
    form->show();
    auto *empty = form->findChild<QLabel *>(QStringLiteral("lblEmpty"));
    QVERIFY(empty && empty->isHidden());   // the demo has articles
    auto *search = form->findChild<QLineEdit *>(QStringLiteral("edtSearch"));
    search->setText(QStringLiteral("没有这种商品"));
    // Raises the field's signal directly, so the search does not depend on keyboard focus or an
    // active window.
    emit search->returnPressed();
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->text(), QStringLiteral("没有符合条件的商品 — 调整查找条件"));
    search->clear();
    emit search->returnPressed();
    QVERIFY(empty->isHidden());
}

void TestModuleForms::shopActionNeedsAChosenShop()
{
    std::unique_ptr<QWidget> form(Form(QStringLiteral("Shops.dll"), 9001));
    QVERIFY(form);
    auto *view = form->findChild<QTableView *>();
    QVERIFY(view && view->model()->rowCount() > 0);
    // RecFlag is 1 for a live shop, so the sum is their number, and switching one off lowers it by
    // 1.
    const QString liveSql = QStringLiteral("select sum(RecFlag) as Num from G_CfgShopList where UserID = 1001");
    const qint64 live = m_server->Count(liveSql);
    // Current but not selected, as in the stock test: the button must ask for a choice and leave
    // the shops alone.
    view->selectionModel()->setCurrentIndex(view->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    auto *toggle = form->findChild<QPushButton *>(QStringLiteral("btnToggleShop"));
    toggle->click();
    QTRY_COMPARE(m_boxWatch.Texts(), QStringList{QStringLiteral("请先选择一个店铺")});
    QCOMPARE(m_server->Count(liveSql), live);
    view->selectRow(0);
    toggle->click();
    QCOMPARE(m_server->Count(liveSql), live - 1);   // the first shop of the demo is live
}

void TestModuleForms::goodsSearchTakesWildcardsLiterally_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("codes");
    // In a SQL LIKE pattern, % stands for any text and _ for any one character. Unescaped, "50%"
    // would also find W.3, whose name starts with 500, and "A_B" would find the AxB in it.
    QTest::newRow("percent") << "50%" << QStringList{"W%1"};
    QTest::newRow("lone percent") << "%" << QStringList{"W%1"};
    QTest::newRow("underscore") << "A_B" << QStringList{"W_2"};
    QTest::newRow("lone underscore") << "_" << QStringList{"W_2"};
    // Escaping needs a character of its own, which then has to be escaped too. Taken as an escape,
    // the ! in "1!2" would vanish and the pattern would look for 12.
    QTest::newRow("escape character") << "1!2" << QStringList{"W!4"};
    QTest::newRow("plain text still matches inside") << "折扣" << QStringList{"W%1", "W.3"};
}

void TestModuleForms::goodsSearchTakesWildcardsLiterally()
{
    QFETCH(QString, search);
    QFETCH(QStringList, codes);
    const QString insert = QStringLiteral("insert into G_Goods (UserID, GoodsCode, GoodsName, Price, Stock) values (1001, ?, ?, 1, 1)");
    // W.3 is the decoy: its name fits both "50%" and "A_B" if they are read as patterns, but
    // contains neither of them literally.
    const QList<QStringList> goods = {{"W%1", "50%折扣"}, {"W_2", "A_B"}, {"W.3", "500折扣 AxB"}, {"W!4", "1!2"}};
    for (const QStringList &row : goods)
        QCOMPARE(m_server->DataModule()->ExecParamSQL(insert, {row.at(0), row.at(1)}), 1);

    std::unique_ptr<QWidget> form(Form(QStringLiteral("Goods.dll"), 5001));
    QVERIFY(form);
    auto *edit = form->findChild<QLineEdit *>(QStringLiteral("edtSearch"));
    QVERIFY(edit);
    edit->setText(search);
    emit edit->returnPressed();
    QAbstractItemModel *model = form->findChild<QTableView *>()->model();
    QStringList found;
    for (int row = 0; row < model->rowCount(); ++row)
        found.append(model->index(row, 0).data().toString());
    // Sorted so that the list's own order does not matter; the expected codes in the data rows
    // therefore have to be written in sorted order, "W%1" before "W.3".
    found.sort();
    QCOMPARE(found, codes);
    QVERIFY2(m_boxWatch.Texts().isEmpty(), qPrintable(m_boxWatch.Texts().join(QStringLiteral(" / "))));
}

void TestModuleForms::reportManWritesPdf()
{
    QLibrary reportLib(qEnvironmentVariable("VARNHOLT_BUILD_DIR") + QStringLiteral("/bin/DLL/ReportMan.dll"));
    // resolve() loads the library on first use, so a missing file also ends up as a null pointer
    // in the check below.
    auto initReport = reinterpret_cast<InitServiceLibFn>(reportLib.resolve("InitReportMan"));
    auto queryReport = reinterpret_cast<QueryReportManFn>(reportLib.resolve("QueryInterFace"));
    QVERIFY(initReport && queryReport);
    // Set before the library receives the session, so the print call further down takes the
    // preview path.
    m_server->session.PrintPreview = true;
    initReport(qApp, m_server->DataModule(), &m_server->session);
    IReportManIntf *reportMan = queryReport();
    QVERIFY(reportMan);

    std::unique_ptr<QWidget> form(Form(QStringLiteral("Orders.dll"), 4001));
    QAbstractItemModel *model = form->findChild<QTableView *>()->model();
    const QString pdf = m_server->Folder() + QStringLiteral("/orders.pdf");
    QVERIFY(reportMan->ExportModelPdf(model, QStringLiteral("订单查询"), pdf));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Each PDF starts with these five characters, which shows that a document was written and not
    // just an empty file.
    QVERIFY(file.read(5) == "%PDF-");
    QVERIFY(file.size() > 2000);
    // The folder does not exist, so the file cannot be created; this has to be reported as false.
    QVERIFY(!reportMan->ExportModelPdf(model, QStringLiteral("x"), m_server->Folder() + QStringLiteral("/missing/dir/x.pdf")));

    // With preview on, printing shows the preview; closing it prints nothing.
    bool previewShown = false;
    // Has to be set up before PrintModel, which does not return while the preview is open. The
    // timer fires inside the preview's event loop and closes it; if no dialog is open by then,
    // previewShown stays false and the test fails.
    QTimer::singleShot(0, [&] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            previewShown = dialog->inherits("QPrintPreviewDialog");
            dialog->reject();
        }
    });
    // False because the preview was rejected and nothing was printed.
    QVERIFY(!reportMan->PrintModel(model, QStringLiteral("订单查询"), form.get()));
    QVERIFY(previewShown);
}

void TestModuleForms::serviceTitleNamesVersionAndServer()
{
    QLibrary *library = Module(QStringLiteral("Service.dll"));
    QVERIFY(library);
    auto query = reinterpret_cast<TQueryModuleInterFace>(library->resolve("QueryModuleInterFace"));
    // The library hands out a general module interface; the cast finds out whether the object
    // behind it offers the title as well, and gives null if not.
    auto *service = dynamic_cast<IServiceModuleIntf *>(query());
    QVERIFY(service);
    const QString title = service->GetTitleText();
    QVERIFY2(title.startsWith(QStringLiteral("V1.")), qPrintable(title));
    // The server name is taken from the data module and not written out here, so the title must
    // show the connection actually in use.
    QVERIFY2(title.contains(m_server->DataModule()->ServerName()), qPrintable(title));
}

void TestModuleForms::shippedFilesFitDemoMenu()
{
    const QString bin = qEnvironmentVariable("VARNHOLT_BUILD_DIR") + QStringLiteral("/bin/");

    // Toolbar pictures: 58 of 16x16, none blank; every menu ImageIndex has one.
    TImageList toolBar;
    QVERIFY(toolBar.LoadStrip(bin + QStringLiteral("Images/ToolBar.png")));
    QCOMPARE(toolBar.Count(), 58);
    for (int i = 0; i < toolBar.Count(); ++i) {
        const QImage image = toolBar.Pixmap(i).toImage();
        int opaque = 0;
        // Counts the pixels that are more than half opaque. A 16x16 picture has 256, and more than
        // 20 of them are required, so a few stray dots do not pass as a picture.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 128;
        QVERIFY2(opaque > 20, qPrintable(QStringLiteral("picture %1 is (nearly) blank").arg(i)));
    }
    // The 58 pictures are numbered 0 to 57, so an index from 0 to 56 has one. A null index
    // satisfies neither comparison and is not counted.
    QCOMPARE(m_server->Count(QStringLiteral("select count(1) as Num from G_CfgMenuList where ImageIndex < 0 or ImageIndex > 56")), 0);
    TImageList shared;
    QVERIFY(shared.LoadStrip(bin + QStringLiteral("ImgRes.dat")));
    QVERIFY(shared.Count() > 0);

    // The starting toolbar names menu entries by their exact caption and id.
    QFile ini(bin + QStringLiteral("ToolBarCfg.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    // Windows line ends leave a carriage return on each line after this split, which is why the
    // parts are trimmed before they are compared.
    const QStringList lines = QString::fromUtf8(ini.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0).trimmed(), QStringLiteral("[Config]"));
    // Stays at -1 if the file has no BtnCount line, and the comparison after the loop then fails.
    int count = -1;
    bool separator = false;
    for (const QString &line : lines.mid(1)) {
        const QString key = line.section(u'=', 0, 0).trimmed();
        const QString value = line.section(u'=', 1).trimmed();
        if (key == QLatin1String("BtnCount")) {
            count = value.toInt();
            continue;
        }
        // A value has the form "caption,id". Both parts must match the same menu entry below, so
        // an entry that was renamed or renumbered is noticed.
        const QString caption = value.section(u',', 0, 0);
        const int menuId = value.section(u',', 1).toInt();
        // A separator is no menu entry and would fail the lookup; it is marked by the id 0.
        if (caption == QStringLiteral("分隔符")) {
            separator = menuId == 0;
            continue;
        }
        QVERIFY2(m_server->Count(QStringLiteral("select count(1) as Num from G_CfgMenuList where MenuID = ? and MenuCaption = ? "
                                                "and DLLName is not null"),
                                 {menuId, caption}) == 1,
                 qPrintable(line));
    }
    // Two lines are not buttons, the section head and BtnCount itself. Separators do count: a file
    // of 12 lines has to say 10.
    QCOMPARE(count, int(lines.size()) - 2);
    QVERIFY(separator);

    // The alert sound: an uncompressed PCM wave of a fraction of a second or more.
    QFile wav(bin + QStringLiteral("Voice/NewTrade.wav"));
    QVERIFY(wav.open(QIODevice::ReadOnly));
    // 44 bytes is the length of the plain header of a PCM wave file, with the sound data following
    // directly.
    const QByteArray header = wav.read(44);
    QVERIFY(header.startsWith("RIFF") && header.mid(8, 8) == "WAVEfmt ");
    // The format is a 16-bit number with the low byte first: bytes 1 and 0 give 1. The quint8
    // casts keep a byte above 127 from turning negative in the sum.
    QCOMPARE(quint8(header.at(20)) | (quint8(header.at(21)) << 8), 1);   // PCM
    QVERIFY(wav.size() > 10000);
}

QTEST_MAIN(TestModuleForms)
#include "tst_moduleforms.moc"
