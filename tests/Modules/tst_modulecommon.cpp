// What the modules share: a server error reaches the shell's own error display when the shell
// offers one, and a box of the module's otherwise; the paging bar of module lists over a list
// server (the planner and its SQL alone: tst_keysetpaging).
#include "ModuleEnv.h"
#include "PagingBar.h"
#include "SqliteCore.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <sqlite3.h>

namespace {

// A stub whose shell calls do nothing. It lacks IShellErrorIntf, so it stands for a shell that
// cannot display errors itself, and ShellWithErrors adds just that interface to the same base.
class ModuleManWithoutErrors : public IModuleManIntf
{
public:
    IModuleIntf *GetModuleIntf(const QString &) override { return nullptr; }
    void OpenMenuById(qint32) override {}
    void ShowToolBarCfg() override {}
    QWidget *GetMenuForm(const char *, qint32) override { return nullptr; }
};

class ShellWithErrors final : public ModuleManWithoutErrors, public IShellErrorIntf
{
public:
    // The message is recorded before the answer is given, so shown also holds a message the shell
    // turned down. The "no main window yet" row relies on this: it expects the text in shown and
    // in a box as well. Returning false tells the caller that it still has to show the error.
    bool ShowShellError(const QString &message) override
    {
        shown.append(message);
        return mainWindowExists;
    }
    bool mainWindowExists = true;
    QStringList shown;
};

/// A list in an SQLite file, table T: K1 a time that several rows share, K2 the row's id, A what the
/// filter compares, V what the totals sum. Counts the totals it was asked for.
class ListServer : public IDataModuleIntf
{
public:
    explicit ListServer(const QString &path)
        : m_path(path), m_db(SqliteOpen(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 5000)) {}
    // pagingBarPagesByKeys owns a ForkingListServer through a unique_ptr to ListServer, so
    // destruction has to be virtual.
    virtual ~ListServer() = default;

    /// rows rows, stored in an order that is neither by time nor by id.
    void Fill(int rows)
    {
        // K1 is stored as text. Its year-first, zero-padded format makes text order the same as
        // time order, which the descending sort in Ordered() needs.
        SqliteExecute(m_db.get(), QStringLiteral("create table T (K2 integer primary key, K1 text not null, A integer, V real)"));
        const QDateTime base(QDate(2026, 1, 1), QTime(8, 0));
        SqliteExecute(m_db.get(), QStringLiteral("begin"));
        for (int n = 0; n < rows; ++n) {
            // Multiplying by 37 walks through 0 to rows - 1 once each as long as rows has no
            // factor in common with 37, as with the 50 and 3 used here. With 37 rows each i would
            // be 0 and the second insert would break the primary key.
            const int i = (n * 37) % rows;
            // The time is the remainder of i * 11 divided by 3 as an integer, in minutes, so up to
            // three rows share one. With 50 rows, n = 1 gives i = 37: id 38, 407 % 50 = 7, 7 / 3 =
            // 2, hence 08:02:00, with A = 1 and V = 18.5. A = 2 falls on 16 of the 50 rows, and no
            // row reaches 3, which makes filter 3 the empty list.
            SqliteExecute(m_db.get(), QStringLiteral("insert into T (K2, K1, A, V) values (?, ?, ?, ?)"),
                          {i + 1, base.addSecs(60 * ((i * 11) % rows / 3)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                           i % 3, 0.5 * i});
        }
        SqliteExecute(m_db.get(), QStringLiteral("commit"));
    }
    /// The ids of the filter's rows newest first, as a page reads them.
    QList<qint64> Ordered(int filter)
    {
        QList<qint64> ids;
        // K2 breaks the ties in K1. Without it rows of the same minute could come in any order,
        // and comparing pages with slices of this list would mean nothing.
        auto rows = SqliteQuery(m_db.get(), QStringLiteral("select K2 from T where A >= ? order by K1 desc, K2 desc"), {filter});
        for (; !rows->Eof(); rows->Next())
            ids.append(rows->FieldValue(QStringLiteral("K2")).toLongLong());
        return ids;
    }
    double Sum(int filter)
    {
        // In SQL the sum over no rows is null; coalesce turns it into 0, the value the empty list
        // is compared with.
        return SqliteQuery(m_db.get(), QStringLiteral("select coalesce(sum(V), 0) as S from T where A >= ?"), {filter})
            ->FieldValue(QStringLiteral("S")).toDouble();
    }

    QString ServerName() const override { return QStringLiteral("list"); }
    void OpenParamRequest(TOpenSQLRequest *request, const QVariantList &params) override
    {
        // Runs on the caller's side of the request, before Answer(), so a request that is about to
        // be refused is observed too. Forked has its own OpenParamRequest and does not call this
        // hook.
        if (during)
            seen = during();
        Answer(m_db.get(), request, params);
    }
    qint64 ExecParamSQL(const QString &, const QVariantList &) override { return 0; }
    void OpenRequest(TBaseOpenRequest *) override {}
    void ExecRequest(TBaseExecRequest *) override {}

    // Refuses one request and clears itself in Answer(), so the request after it succeeds again.
    std::atomic<bool> failNext = false;
    std::function<int()> during;   ///< asked at every request; its answer kept in seen
    // Starts at -2 because the cursor hook answers -1 for "no override cursor"; a hook that never
    // ran can thus be told from one that saw no cursor.
    int seen = -2;
    // Atomic because forked reads reach Answer() from a thread other than the test's. It counts
    // answered totals only: a refused or cancelled one throws before the increment.
    std::atomic<int> totalsRead = 0;
    QStringList pageSql;

protected:
    // Tells the two kinds of read apart by the start of the SQL text alone. If the paging bar's
    // totals query began differently, it would be recorded as a page, hold would not stop it and
    // totalsRead would stay at 0.
    static bool IsTotals(const TOpenSQLRequest *request) { return request->FSQL.startsWith(QStringLiteral("select count(1)")); }
    // Shared by the main connection and the forks, which pass their own database handle while
    // counters and recorded SQL stay in the one server object. The refusal comes first, so a
    // refused request leaves neither a count nor a recorded statement.
    void Answer(sqlite3 *db, TOpenSQLRequest *request, const QVariantList &params)
    {
        if (failNext.exchange(false))
            throw ShellException(QStringLiteral("服务器拒绝"));
        if (IsTotals(request)) {
            ++totalsRead;
        } else {
            // Forked page reads may append while another thread is in here, and QStringList does
            // not guard itself against that.
            const std::lock_guard lock(m_pageSqlMutex);
            pageSql.append(request->FSQL);
        }
        request->FDataSet = SqliteQuery(db, request->FSQL, params);
    }

    // Kept so that each fork can open the same file on a connection of its own.
    QString m_path;
    SqliteHandle m_db;
    std::mutex m_pageSqlMutex;
};

/// The same list with second connections for the pages and the totals; while held, a totals read
/// (or with holdPages a page read) waits for Release() or its cancelling.
class ForkingListServer final : public ListServer, public IDataModuleForkIntf
{
public:
    using ListServer::ListServer;

    // One extra connection with its own cancel flag. It refers back to the server for counters,
    // gate and Answer(), so the server has to outlive each fork made from it.
    class Forked final : public IForkedDataModule, public IDataModuleIntf
    {
    public:
        explicit Forked(ForkingListServer &server)
            : m_server(server), m_db(SqliteOpen(server.m_path, SQLITE_OPEN_READONLY, 5000)) {}
        IDataModuleIntf &Module() override { return *this; }
        // Called while OpenParamRequest waits on another thread, hence the atomic flag. It only
        // raises the flag; the waiting read notices within about 5 ms and throws. cancels counts
        // the calls, whether or not a read was under way.
        void CancelRequest() override
        {
            m_cancelled = true;
            ++m_server.cancels;
        }
        QString ServerName() const override { return QStringLiteral("list"); }
        void OpenParamRequest(TOpenSQLRequest *request, const QVariantList &params) override
        {
            const bool totals = IsTotals(request);
            // Counted on arrival, before any waiting, so a test can wait until a count has really
            // started and only then cancel or release it.
            if (totals)
                ++m_server.forkedReads;
            const std::atomic<bool> &hold = totals ? m_server.hold : m_server.holdPages;
            // Waits in slices of 5 ms, and ends when the hold is lifted, the request is cancelled
            // or a permit is obtained. Waiting on the semaphore without a limit would leave a
            // cancelled read stuck until somebody called Release().
            while (hold && !m_cancelled && !m_server.gate.tryAcquire(1, 5)) {}
            // Checked after the loop whatever ended it, so a cancelled read never gets as far as
            // Answer(), even if a permit arrived at the same moment.
            if (m_cancelled)
                throw ShellException(QStringLiteral("已取消"));
            m_server.Answer(m_db.get(), request, params);
        }
        qint64 ExecParamSQL(const QString &, const QVariantList &) override { return 0; }
        void OpenRequest(TBaseOpenRequest *) override {}
        void ExecRequest(TBaseExecRequest *) override {}

    private:
        ForkingListServer &m_server;
        SqliteHandle m_db;
        std::atomic<bool> m_cancelled = false;
    };

    std::unique_ptr<IForkedDataModule> Fork() override { return std::make_unique<Forked>(*this); }
    // Hands out far more permits than a test uses and leaves hold and holdPages as they are. Reads
    // that start later take a leftover permit and pass as well, so after this call the hold no
    // longer stops anything in practice.
    void Release() { gate.release(1000); }

    std::atomic<bool> hold = false;
    std::atomic<bool> holdPages = false;
    std::atomic<int> forkedReads = 0;   ///< of the totals
    std::atomic<int> cancels = 0;
    QSemaphore gate;
};

} // namespace

class TestModuleCommon : public QObject
{
    Q_OBJECT
private slots:
    void serverErrorsGoToTheShell_data();
    void serverErrorsGoToTheShell();
    void pagingBarPagesByKeys_data();
    void pagingBarPagesByKeys();
    void pagingBarTotalsOffThread();
    void pagingBarSlowPageCanBeCancelled();
    void requestsShowTheWaitCursor();
};

void TestModuleCommon::serverErrorsGoToTheShell_data()
{
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("mainWindow");
    QTest::addColumn<bool>("ownBox");
    QTest::newRow("shell shows it") << true << true << false;
    QTest::newRow("no main window yet: own box") << true << false << true;
    QTest::newRow("shell without the interface: own box") << false << false << true;
}

void TestModuleCommon::serverErrorsGoToTheShell()
{
    QFETCH(bool, offered);
    QFETCH(bool, mainWindow);
    QFETCH(bool, ownBox);
    ShellWithErrors shell;
    shell.mainWindowExists = mainWindow;
    ModuleManWithoutErrors plain;
    // The environment takes plain pointers to locals of this test, so it is emptied again below,
    // before the checks: a failing QVERIFY returns at once and would leave the pointers dangling.
    SetModuleEnv(nullptr, nullptr, nullptr, nullptr, nullptr, offered ? static_cast<IModuleManIntf *>(&shell) : &plain);

    QStringList boxes;
    QTimer watch;
    // A message box runs its own event loop and would block the call under test for good. This
    // timer keeps firing inside that loop, notes the text and closes the box.
    connect(&watch, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxes.append(box->text());
            box->done(QMessageBox::Ok);
        }
    });
    watch.start(20);
    const bool ok = GuardedServerCall(nullptr, [] { throw ShellException(QStringLiteral("服务器拒绝")); });
    watch.stop();
    SetModuleEnv(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

    QVERIFY(!ok);
    // An offered shell is asked in both cases, with or without a main window; only its answer
    // decides whether a box follows.
    QCOMPARE(shell.shown, offered ? QStringList{QStringLiteral("服务器拒绝")} : QStringList{});
    QCOMPARE(boxes, ownBox ? QStringList{QStringLiteral("服务器拒绝")} : QStringList{});
}

void TestModuleCommon::pagingBarPagesByKeys_data()
{
    QTest::addColumn<bool>("fork");            // totals on a second connection, or after the page on the same one
    QTest::addColumn<QStringList>("steps");    // next / prev / first / last click the buttons; wait (for the totals),
                                               // a number (page field, 1-based), filter=N (a new query), reload, fail
    QTest::addColumn<int>("filter");           // the filter the list ends with
    // Counted from 0, as TPagingBar::Page() does, while the label and the page field count from 1:
    // page 3 goes with "第 4 / 8 页".
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("buttons");      // 首页 上一页 下一页 末页 enabled: "1" or "0" each
    // Turning pages must not count again, so it stays at 1 there; a new filter or a reload makes
    // it 2. Those rows wait before the second query, because a forked count still running could be
    // cancelled before it is answered and the number would then vary.
    QTest::addColumn<int>("totalsRead");
    QTest::addColumn<int>("errors");

    // 50 rows by pages of 7: 8 pages, the last holding one; filter 2 keeps 16 rows (7, 7, 2).
    for (const bool fork : {true, false}) {
        // newRow returns a reference, which a lambda with a deduced return type would turn into a
        // copy, and QTestData cannot be copied; hence the pointer. The suffix keeps the row names
        // of the two rounds apart.
        const auto row = [&](const char *name) { return &QTest::newRow(qPrintable(QString::fromLatin1(name) + (fork ? u" (forked)"_qs : u""_qs))); };
        *row("first page") << fork << QStringList{} << 0 << 0 << u"第 1 / 8 页，共 50 条"_qs << u"0011"_qs << 1 << 0;
        *row("next across ties in time") << fork << QStringList{u"next"_qs, u"next"_qs, u"next"_qs} << 0 << 3
                                        << u"第 4 / 8 页，共 50 条"_qs << u"1111"_qs << 1 << 0;
        *row("next, next, previous") << fork << QStringList{u"next"_qs, u"next"_qs, u"prev"_qs} << 0 << 1
                                    << u"第 2 / 8 页，共 50 条"_qs << u"1111"_qs << 1 << 0;
        *row("last holds the remainder") << fork << QStringList{u"wait"_qs, u"last"_qs} << 0 << 7 << u"第 8 / 8 页，共 50 条"_qs
                                        << u"1100"_qs << 1 << 0;
        *row("previous from the last") << fork << QStringList{u"wait"_qs, u"last"_qs, u"prev"_qs} << 0 << 6
                                      << u"第 7 / 8 页，共 50 条"_qs << u"1111"_qs << 1 << 0;
        *row("back to the first") << fork << QStringList{u"wait"_qs, u"last"_qs, u"prev"_qs, u"first"_qs} << 0 << 0
                                 << u"第 1 / 8 页，共 50 条"_qs << u"0011"_qs << 1 << 0;
        *row("jump forward") << fork << QStringList{u"wait"_qs, u"next"_qs, u"6"_qs} << 0 << 5 << u"第 6 / 8 页，共 50 条"_qs
                            << u"1111"_qs << 1 << 0;
        *row("jump back from the last") << fork << QStringList{u"wait"_qs, u"last"_qs, u"3"_qs} << 0 << 2
                                       << u"第 3 / 8 页，共 50 条"_qs << u"1111"_qs << 1 << 0;
        *row("jump past the end is the last") << fork << QStringList{u"wait"_qs, u"99"_qs} << 0 << 7
                                             << u"第 8 / 8 页，共 50 条"_qs << u"1100"_qs << 1 << 0;
        *row("jump before the totals") << fork << QStringList{u"4"_qs} << 0 << 3 << u"第 4 / 8 页，共 50 条"_qs << u"1111"_qs
                                      << 1 << 0;
        *row("page clicks count once") << fork << QStringList{u"next"_qs, u"next"_qs, u"prev"_qs, u"first"_qs, u"next"_qs}
                                      << 0 << 1 << u"第 2 / 8 页，共 50 条"_qs << u"1111"_qs << 1 << 0;
        *row("a new filter starts at its first page") << fork << QStringList{u"next"_qs, u"next"_qs, u"wait"_qs, u"filter=2"_qs} << 2 << 0
                                                     << u"第 1 / 3 页，共 16 条"_qs << u"0011"_qs << 2 << 0;
        *row("last of the new filter") << fork << QStringList{u"wait"_qs, u"filter=2"_qs, u"wait"_qs, u"last"_qs} << 2 << 2
                                      << u"第 3 / 3 页，共 16 条"_qs << u"1100"_qs << 2 << 0;
        *row("reload keeps the page and counts again") << fork << QStringList{u"wait"_qs, u"next"_qs, u"reload"_qs} << 0 << 1
                                                      << u"第 2 / 8 页，共 50 条"_qs << u"1111"_qs << 2 << 0;
        *row("empty list") << fork << QStringList{u"wait"_qs, u"filter=3"_qs} << 3 << 0 << u"第 1 / 1 页，共 0 条"_qs << u"0000"_qs << 2 << 0;
        *row("a refused read keeps the page shown") << fork << QStringList{u"next"_qs, u"fail"_qs, u"next"_qs} << 0 << 1
                                                   << u"第 2 / 8 页，共 50 条"_qs << u"1111"_qs << 1 << 1;
    }
}

void TestModuleCommon::pagingBarPagesByKeys()
{
    QFETCH(bool, fork);
    QFETCH(QStringList, steps);
    QFETCH(int, filter);
    QFETCH(int, page);
    QFETCH(QString, label);
    QFETCH(QString, buttons);
    QFETCH(int, totalsRead);
    QFETCH(int, errors);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.db"));
    std::unique_ptr<ListServer> server = fork ? std::make_unique<ForkingListServer>(path) : std::make_unique<ListServer>(path);
    server->Fill(50);
    TGlobalConst session;
    session.LocalPageSize = 7;
    ShellWithErrors shell;
    SetModuleEnv(server.get(), nullptr, &session, nullptr, nullptr, &shell);
    // Declared after the server, session and shell but before the bar. On any exit, a failed check
    // included, the bar goes first with the environment still set, then the environment is
    // emptied, and only then do the objects it points to die.
    const auto clearEnv = qScopeGuard([] { SetModuleEnv(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); });

    int shownFilter = 0;
    // The bar calls this to get its query, and shownFilter is captured by reference, so a filter
    // step only has to change the variable and call Requery(). K2 comes first among the columns
    // because the RowsRead handler takes the id from column 0.
    TPagingBar bar(TPagingBar::TLabel::PageAndCount, [&]() -> TPagedQuery {
        return {.Columns = QStringLiteral("K2, K1, A"), .From = QStringLiteral("T"), .Filter = QStringLiteral("A >= ?"),
                .Params = {shownFilter}, .OrderKeys = {QStringLiteral("T.K1"), QStringLiteral("K2")},
                .ExtraTotals = QStringLiteral("sum(V) as S")};
    });
    QList<qint64> shown;
    // No real sum is negative, so a TotalsRead signal that never came shows up as -1 in the
    // comparison.
    double sumRead = -1;
    connect(&bar, &TPagingBar::RowsRead, this, [&](const TDataSet &set) {
        shown.clear();
        for (const TDataSet::Row &row : set.AllRows())
            shown.append(row.at(0).toLongLong());
    });
    connect(&bar, &TPagingBar::TotalsRead, this, [&](const TDataSet &set) { sumRead = set.FieldValue(QStringLiteral("S")).toDouble(); });
    const QStringList names{u"btnFirstPage"_qs, u"btnPrevPage"_qs, u"btnNextPage"_qs, u"btnLastPage"_qs};
    QList<QPushButton *> button;
    for (const QString &name : names)
        button.append(bar.findChild<QPushButton *>(name));
    auto *pageLabel = bar.findChild<QLabel *>(QStringLiteral("lblPage"));
    auto *pageEdit = bar.findChild<QLineEdit *>(QStringLiteral("edtPage"));
    // The children are found by object name; a renamed one gives null here instead of a crash in
    // the steps.
    QVERIFY(!button.contains(nullptr) && pageLabel && pageEdit);

    QVERIFY(bar.Requery());
    for (const QString &step : steps) {
        bool number = false;
        step.toInt(&number);
        if (step == u"next"_qs)
            button[2]->click();
        else if (step == u"prev"_qs)
            button[1]->click();
        else if (step == u"first"_qs)
            button[0]->click();
        else if (step == u"last"_qs)
            button[3]->click();
        else if (step == u"wait"_qs)
            QTRY_VERIFY(bar.TotalKnown());
        else if (step == u"reload"_qs)
            QVERIFY(bar.Reload());
        else if (step == u"fail"_qs)
            server->failNext = true;
        else if (step.startsWith(u"filter="_qs)) {
            // Skips the seven characters of "filter=": "filter=2" gives 2.
            shownFilter = step.mid(7).toInt();
            QVERIFY(bar.Requery());
        } else if (number) {
            // Goes through the field and the Return key as a user would. Rows such as "99" check
            // that the bar itself limits the number to the last page.
            pageEdit->setText(step);
            QTest::keyClick(pageEdit, Qt::Key_Return);
        } else
            QFAIL(qPrintable(step));
    }
    // Totals of a forked read arrive through the event loop, which this macro keeps running; the
    // label and the button states checked below depend on them.
    QTRY_VERIFY(bar.TotalKnown());

    const QList<qint64> ordered = server->Ordered(filter);
    QCOMPARE(bar.Page(), page);
    // The expected page is cut from the full order: page 7 is mid(49, 7), which yields the one id
    // left of 50, and for the empty list mid gives an empty list. After a refused read, shown
    // still holds the rows of the page before it.
    QCOMPARE(shown, ordered.mid(page * 7, 7));
    QCOMPARE(bar.Total(), ordered.size());
    QCOMPARE(sumRead, server->Sum(filter));
    QCOMPARE(pageLabel->text(), label);
    QString enabled;
    // Follows the order of names, first, previous, next, last, so "0011" means the first of
    // several pages.
    for (QPushButton *b : button)
        enabled += b->isEnabled() ? u'1' : u'0';
    QCOMPARE(enabled, buttons);
    QCOMPARE(int(server->totalsRead), totalsRead);
    QCOMPARE(shell.shown.size(), errors);
    // Values only as parameters; no page but a jump skips rows.
    for (const QString &sql : std::as_const(server->pageSql)) {
        QVERIFY2(!sql.contains(QStringLiteral("'")), qPrintable(sql));
        // An offset is accepted only if the steps contain a number, that is, a jump by the page
        // field. Reading the last page, 49 rows into the list, therefore has to do without one.
        QVERIFY2(!sql.contains(QStringLiteral(" offset ")) || std::any_of(steps.begin(), steps.end(), [](const QString &s) {
                     bool n = false;
                     s.toInt(&n);
                     return n;
                 }),
                 qPrintable(sql));
    }
}

void TestModuleCommon::pagingBarTotalsOffThread()
{
    QTemporaryDir dir;
    ForkingListServer server(dir.filePath(QStringLiteral("list.db")));
    server.Fill(50);
    // Set before the first query, so that its count is sure to be stopped.
    server.hold = true;
    TGlobalConst session;
    session.LocalPageSize = 7;
    ShellWithErrors shell;
    SetModuleEnv(&server, nullptr, &session, nullptr, nullptr, &shell);
    const auto clearEnv = qScopeGuard([] { SetModuleEnv(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); });

    int filter = 0;
    TPagingBar bar(TPagingBar::TLabel::PageOnly, [&]() -> TPagedQuery {
        return {.Columns = QStringLiteral("K2, K1"), .From = QStringLiteral("T"), .Filter = QStringLiteral("A >= ?"),
                .Params = {filter}, .OrderKeys = {QStringLiteral("K1"), QStringLiteral("K2")}};
    });
    int rowsRead = -1, pending = 0;
    QList<qint64> totals;
    connect(&bar, &TPagingBar::RowsRead, this, [&](const TDataSet &set) { rowsRead = set.RecordCount(); });
    connect(&bar, &TPagingBar::TotalsPending, this, [&] { ++pending; });
    connect(&bar, &TPagingBar::TotalsRead, this, [&](const TDataSet &set) { totals.append(set.FieldValue(QStringLiteral("Num")).toLongLong()); });
    auto *pageLabel = bar.findChild<QLabel *>(QStringLiteral("lblPage"));

    // The page is there while the count is still held on the server.
    QVERIFY(bar.GoFirst());
    QCOMPARE(rowsRead, 7);
    // Waits until the count has reached the server. Without this the new filter below might cancel
    // a read that had not yet begun, and the test would prove less.
    QTRY_COMPARE(int(server.forkedReads), 1);
    QVERIFY(!bar.TotalKnown());
    QCOMPARE(pageLabel->text(), QStringLiteral("第 1 页，计算中…"));
    QVERIFY(bar.GoNext());   // paging goes on meanwhile
    QCOMPARE(pageLabel->text(), QStringLiteral("第 2 页，计算中…"));

    // A new filter cancels the count still running; only the new one's totals arrive.
    filter = 2;
    QVERIFY(bar.Requery());
    // The cancelling happens within Requery() itself, so it is checked without waiting. Two
    // announcements of pending totals follow from two queries; GoNext() adds none.
    QCOMPARE(int(server.cancels), 1);
    QCOMPARE(pending, 2);
    QTRY_COMPARE(int(server.forkedReads), 2);
    server.Release();
    QTRY_VERIFY(bar.TotalKnown());
    // Only the 16 rows with A = 2 are reported. The first count, which would have said 50, was
    // cancelled, so it delivers nothing and, having thrown before Answer(), is missing from
    // totalsRead as well.
    QCOMPARE(totals, QList<qint64>{16});
    QCOMPARE(bar.Total(), 16);
    QCOMPARE(pageLabel->text(), QStringLiteral("第 1 / 3 页"));
    QCOMPARE(int(server.totalsRead), 1);
    // A cancelled read ends in an exception on the server's side, and this must not appear to the
    // user as an error.
    QVERIFY(shell.shown.isEmpty());
}

void TestModuleCommon::pagingBarSlowPageCanBeCancelled()
{
    QTemporaryDir dir;
    ForkingListServer server(dir.filePath(QStringLiteral("list.db")));
    server.Fill(50);
    TGlobalConst session;
    session.LocalPageSize = 7;
    ShellWithErrors shell;
    SetModuleEnv(&server, nullptr, &session, nullptr, nullptr, &shell);
    const auto clearEnv = qScopeGuard([] { SetModuleEnv(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); });

    TPagingBar bar(TPagingBar::TLabel::PageOnly, [&]() -> TPagedQuery {
        return {.Columns = QStringLiteral("K2, K1"), .From = QStringLiteral("T"), .Filter = QStringLiteral("A >= ?"),
                .Params = {0}, .OrderKeys = {QStringLiteral("K1"), QStringLiteral("K2")}};
    });
    QList<qint64> shown;
    connect(&bar, &TPagingBar::RowsRead, this, [&](const TDataSet &set) {
        shown.clear();
        for (const TDataSet::Row &row : set.AllRows())
            shown.append(row.at(0).toLongLong());
    });
    auto *pageLabel = bar.findChild<QLabel *>(QStringLiteral("lblPage"));
    auto *cancel = bar.findChild<QPushButton *>(QStringLiteral("btnCancelLoad"));
    QVERIFY(pageLabel && cancel);
    const QList<qint64> ordered = server.Ordered(0);
    // Cursor shapes count from 0, so -1 can stand for "no override cursor" without clashing with
    // one.
    const auto cursor = [] { return QGuiApplication::overrideCursor() ? int(QGuiApplication::overrideCursor()->shape()) : -1; };

    // A page that comes at once is shown when the call returns.
    QVERIFY(bar.GoFirst());
    QCOMPARE(shown, ordered.mid(0, 7));
    QVERIFY(!bar.Loading());
    QCOMPARE(cursor(), -1);
    QVERIFY(cancel->isHidden());

    // A slow one leaves the window working and shows that it loads; 取消 drops it and keeps the
    // page shown before.
    server.holdPages = true;
    // True here means that the load was started, not that the rows are there; Loading() tells the
    // difference.
    QVERIFY(bar.GoNext());
    QVERIFY(bar.Loading());
    QCOMPARE(shown, ordered.mid(0, 7));
    QVERIFY(pageLabel->text().endsWith(QStringLiteral("，加载中…")));
    QCOMPARE(cursor(), int(Qt::BusyCursor));
    QVERIFY(!cancel->isHidden());
    // Only the difference is compared, so a cancel made earlier for another reason would not
    // disturb the check.
    const int cancelsBefore = server.cancels;
    cancel->click();
    QVERIFY(!bar.Loading());
    QCOMPARE(int(server.cancels), cancelsBefore + 1);
    QCOMPARE(cursor(), -1);
    QVERIFY(cancel->isHidden());
    QVERIFY(!pageLabel->text().contains(QStringLiteral("加载中")));
    // Gives the dropped read time to notice its cancelling and finish, so that a result delivered
    // late would be caught by the two checks that follow.
    QTest::qWait(50);
    QCOMPARE(shown, ordered.mid(0, 7));
    QCOMPARE(bar.Page(), 0);

    // Another slow one arrives in its time, on a new connection; the window was free meanwhile.
    QVERIFY(bar.GoNext());
    QVERIFY(bar.Loading());
    server.Release();
    QTRY_VERIFY(!bar.Loading());
    QCOMPARE(shown, ordered.mid(7, 7));
    QCOMPARE(bar.Page(), 1);
    QCOMPARE(cursor(), -1);
    QVERIFY(shell.shown.isEmpty());
}

void TestModuleCommon::requestsShowTheWaitCursor()
{
    QTemporaryDir dir;
    ListServer server(dir.filePath(QStringLiteral("list.db")));
    server.Fill(3);
    SetModuleEnv(&server, nullptr, nullptr, nullptr, nullptr, nullptr);
    const auto clearEnv = qScopeGuard([] { SetModuleEnv(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); });
    QVERIFY(!QGuiApplication::overrideCursor());
    // Looks at the cursor from inside the request, the only moment at which it should be changed.
    server.during = [] { return QGuiApplication::overrideCursor() ? int(QGuiApplication::overrideCursor()->shape()) : -1; };
    OpenParamQuery(QStringLiteral("select K2 from T"), {});
    QCOMPARE(server.seen, int(Qt::WaitCursor));
    QVERIFY(!QGuiApplication::overrideCursor());
    // Also when the server refuses.
    server.failNext = true;
    // The exception leaves OpenParamQuery by another path than a normal return. Override cursors
    // form a stack in Qt, so one not taken off here would stay for the whole application.
    QVERIFY_THROWS_EXCEPTION(ShellException, OpenParamQuery(QStringLiteral("select K2 from T"), {}));
    QVERIFY(!QGuiApplication::overrideCursor());
}

// The tests create widgets, which need the QApplication this macro sets up. The moc file is
// included after it because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(TestModuleCommon)
#include "tst_modulecommon.moc"
