// What the modules share: a server error reaches the shell's own error display when the shell
// offers one, and a box of the module's otherwise; the paging of module lists.
#include "ModuleEnv.h"
#include "PageWindow.h"
#include "PagingBar.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <limits>

namespace {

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
    bool ShowShellError(const QString &message) override
    {
        shown.append(message);
        return mainWindowExists;
    }
    bool mainWindowExists = true;
    QStringList shown;
};

/// A list of Total rows: answers the count query and a page query by its limit and offset, and
/// keeps what it was asked.
class ListServer final : public IDataModuleIntf
{
public:
    QString ServerName() const override { return QStringLiteral("list"); }
    void OpenParamRequest(TOpenSQLRequest *request, const QVariantList &params) override
    {
        if (failNext) {
            failNext = false;
            throw ShellException(QStringLiteral("服务器拒绝"));
        }
        if (request->FSQL.startsWith(QStringLiteral("select count(1)"))) {
            totalsSql = request->FSQL;
            totalsParams = params;
            request->FDataSet = std::make_unique<TDataSet>(QStringList{QStringLiteral("Num"), QStringLiteral("S")},
                                                           QVector<TDataSet::Row>{{total, 12.5}});
            return;
        }
        pageSql = request->FSQL;
        pageParams = params;
        const qint64 limit = params.value(params.size() - 2).toLongLong();
        const qint64 offset = params.value(params.size() - 1).toLongLong();
        QVector<TDataSet::Row> rows;
        for (qint64 row = offset; row < qMin(total, offset + limit); ++row)
            rows.append(TDataSet::Row{row});
        request->FDataSet = std::make_unique<TDataSet>(QStringList{QStringLiteral("ID")}, rows);
    }
    qint64 ExecParamSQL(const QString &, const QVariantList &) override { return 0; }
    void OpenRequest(TBaseOpenRequest *) override {}
    void ExecRequest(TBaseExecRequest *) override {}

    qint64 total = 0;
    bool failNext = false;
    QString totalsSql, pageSql;
    QVariantList totalsParams, pageParams;
};

} // namespace

class TestModuleCommon : public QObject
{
    Q_OBJECT
private slots:
    void serverErrorsGoToTheShell_data();
    void serverErrorsGoToTheShell();
    void pageWindowClampsAndCounts_data();
    void pageWindowClampsAndCounts();
    void pagingBarReadsAndShows_data();
    void pagingBarReadsAndShows();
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
    SetModuleEnv(nullptr, nullptr, nullptr, nullptr, nullptr, offered ? static_cast<IModuleManIntf *>(&shell) : &plain);

    QStringList boxes;
    QTimer watch;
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
    QCOMPARE(shell.shown, offered ? QStringList{QStringLiteral("服务器拒绝")} : QStringList{});
    QCOMPARE(boxes, ownBox ? QStringList{QStringLiteral("服务器拒绝")} : QStringList{});
}

void TestModuleCommon::pageWindowClampsAndCounts_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("limit");
    QTest::addColumn<qint64>("offset");
    constexpr int intMax = std::numeric_limits<int>::max();

    QTest::newRow("empty list: one page") << qint64(0) << 0 << 30 << 0 << 1 << 30 << qint64(0);
    QTest::newRow("empty list, later page wanted") << qint64(0) << 3 << 30 << 0 << 1 << 30 << qint64(0);
    QTest::newRow("one row") << qint64(1) << 0 << 30 << 0 << 1 << 30 << qint64(0);
    QTest::newRow("exact multiple, last page") << qint64(60) << 1 << 30 << 1 << 2 << 30 << qint64(30);
    QTest::newRow("one more than a multiple") << qint64(61) << 2 << 30 << 2 << 3 << 30 << qint64(60);
    QTest::newRow("past the last page") << qint64(61) << 9 << 30 << 2 << 3 << 30 << qint64(60);
    QTest::newRow("before the first page") << qint64(61) << -1 << 30 << 0 << 3 << 30 << qint64(0);
    QTest::newRow("page size below one counts as one") << qint64(5) << 2 << 0 << 2 << 5 << 1 << qint64(2);
    QTest::newRow("negative count is empty") << qint64(-5) << 1 << 30 << 0 << 1 << 30 << qint64(0);
    QTest::newRow("more pages than an int holds") << std::numeric_limits<qint64>::max() << intMax << 1 << intMax - 1
                                                  << intMax << 1 << qint64(intMax - 1);
}

void TestModuleCommon::pageWindowClampsAndCounts()
{
    QFETCH(qint64, total);
    QFETCH(int, wanted);
    QFETCH(int, size);
    QFETCH(int, page);
    QFETCH(int, pageCount);
    QFETCH(int, limit);
    QFETCH(qint64, offset);
    const TPageWindow window = TPageWindow::Of(total, wanted, size);
    QCOMPARE(window.Page, page);
    QCOMPARE(window.PageCount, pageCount);
    QCOMPARE(window.Limit, limit);
    QCOMPARE(window.Offset, offset);
}

void TestModuleCommon::pagingBarReadsAndShows_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("sessionPageSize");   // 0: no session
    QTest::addColumn<bool>("withCount");
    QTest::addColumn<QStringList>("steps");     // next / prev click the buttons; first, last, a number, fail, total=N, filter=N, reload
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("prevOn");
    QTest::addColumn<bool>("nextOn");
    QTest::addColumn<int>("rows");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("errors");

    QTest::newRow("empty list") << qint64(0) << 25 << true << QStringList{} << "第 1 / 1 页，共 0 条" << false << false << 0
                                << qint64(0) << 0;
    QTest::newRow("one row") << qint64(1) << 25 << true << QStringList{} << "第 1 / 1 页，共 1 条" << false << false << 1
                             << qint64(0) << 0;
    QTest::newRow("first of two") << qint64(50) << 25 << true << QStringList{} << "第 1 / 2 页，共 50 条" << false << true
                                  << 25 << qint64(0) << 0;
    QTest::newRow("exact multiple: the last page is full") << qint64(50) << 25 << true << QStringList{u"next"_qs}
                                                            << "第 2 / 2 页，共 50 条" << true << false << 25 << qint64(25) << 0;
    QTest::newRow("one more than a multiple: the last holds one")
        << qint64(51) << 25 << true << QStringList{u"last"_qs} << "第 3 / 3 页，共 51 条" << true << false << 1 << qint64(50) << 0;
    QTest::newRow("between first and last both buttons on")
        << qint64(51) << 25 << true << QStringList{u"next"_qs, u"next"_qs, u"prev"_qs} << "第 2 / 3 页，共 51 条" << true << true
        << 25 << qint64(25) << 0;
    QTest::newRow("back to the first") << qint64(51) << 25 << true << QStringList{u"last"_qs, u"first"_qs}
                                       << "第 1 / 3 页，共 51 条" << false << true << 25 << qint64(0) << 0;
    QTest::newRow("a page past the end is the last") << qint64(51) << 25 << true << QStringList{u"9"_qs}
                                                     << "第 3 / 3 页，共 51 条" << true << false << 1 << qint64(50) << 0;
    QTest::newRow("a page before the start is the first") << qint64(51) << 25 << true << QStringList{u"-4"_qs}
                                                          << "第 1 / 3 页，共 51 条" << false << true << 25 << qint64(0) << 0;
    QTest::newRow("the list shrank under the last page") << qint64(51) << 25 << true
                                                         << QStringList{u"last"_qs, u"total=20"_qs, u"reload"_qs}
                                                         << "第 1 / 1 页，共 20 条" << false << false << 20 << qint64(0) << 0;
    QTest::newRow("page size 30 without a session") << qint64(61) << 0 << true << QStringList{u"last"_qs}
                                                    << "第 3 / 3 页，共 61 条" << true << false << 1 << qint64(60) << 0;
    QTest::newRow("page only") << qint64(61) << 30 << false << QStringList{u"next"_qs} << "第 2 / 3 页" << true << true << 30
                               << qint64(30) << 0;
    QTest::newRow("a refused read keeps the page shown")
        << qint64(51) << 25 << true << QStringList{u"next"_qs, u"fail"_qs, u"next"_qs} << "第 2 / 3 页，共 51 条" << true << true
        << 25 << qint64(25) << 1;
    QTest::newRow("the filter as it stands at the read") << qint64(51) << 25 << true << QStringList{u"filter=9"_qs, u"next"_qs}
                                                         << "第 2 / 3 页，共 51 条" << true << true << 25 << qint64(25) << 0;
}

void TestModuleCommon::pagingBarReadsAndShows()
{
    QFETCH(qint64, total);
    QFETCH(int, sessionPageSize);
    QFETCH(bool, withCount);
    QFETCH(QStringList, steps);
    QFETCH(QString, label);
    QFETCH(bool, prevOn);
    QFETCH(bool, nextOn);
    QFETCH(int, rows);
    QFETCH(qint64, offset);
    QFETCH(int, errors);

    ListServer server;
    server.total = total;
    TGlobalConst session;
    session.LocalPageSize = sessionPageSize;
    ShellWithErrors shell;
    SetModuleEnv(&server, nullptr, sessionPageSize ? &session : nullptr, nullptr, nullptr, &shell);
    const int limit = sessionPageSize ? sessionPageSize : 30;

    int filter = 7;
    TPagingBar bar(withCount ? TPagingBar::TLabel::PageAndCount : TPagingBar::TLabel::PageOnly, [&]() -> TPagedQuery {
        return {QStringLiteral("ID"), QStringLiteral(" from T where A = ?"), {filter}, {QStringLiteral("K1"), QStringLiteral("K2")},
                QStringLiteral("sum(V) as S")};
    });
    int rowsRead = -1;
    qint64 totalsRead = -1;
    double sumRead = 0;
    connect(&bar, &TPagingBar::RowsRead, this, [&](const TDataSet &set) { rowsRead = set.RecordCount(); });
    connect(&bar, &TPagingBar::TotalsRead, this, [&](const TDataSet &set) {
        totalsRead = set.FieldValue(QStringLiteral("Num")).toLongLong();
        sumRead = set.FieldValue(QStringLiteral("S")).toDouble();
    });
    auto *prev = bar.findChild<QPushButton *>(QStringLiteral("btnPrevPage"));
    auto *next = bar.findChild<QPushButton *>(QStringLiteral("btnNextPage"));
    auto *page = bar.findChild<QLabel *>(QStringLiteral("lblPage"));
    QVERIFY(prev && next && page);
    QCOMPARE(prev->text(), QStringLiteral("上一页"));
    QCOMPARE(next->text(), QStringLiteral("下一页"));
    QVERIFY(!bar.TotalKnown());

    QVERIFY(bar.GoFirst());
    for (const QString &step : steps) {
        bool number = false;
        const int wanted = step.toInt(&number);
        if (step == u"next"_qs)
            next->click();
        else if (step == u"prev"_qs)
            prev->click();
        else if (step == u"first"_qs)
            bar.GoFirst();
        else if (step == u"last"_qs)
            bar.GoLast();
        else if (step == u"reload"_qs)
            bar.Reload();
        else if (step == u"fail"_qs)
            server.failNext = true;
        else if (step.startsWith(u"total="_qs))
            server.total = step.mid(6).toLongLong();
        else if (step.startsWith(u"filter="_qs))
            filter = step.mid(7).toInt();
        else if (number)
            bar.GoToPage(wanted);
        else
            QFAIL(qPrintable(step));
    }
    SetModuleEnv(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

    QCOMPARE(page->text(), label);
    QCOMPARE(prev->isEnabled(), prevOn);
    QCOMPARE(next->isEnabled(), nextOn);
    QCOMPARE(rowsRead, rows);
    QCOMPARE(totalsRead, server.total);
    QCOMPARE(sumRead, 12.5);
    QVERIFY(bar.TotalKnown());
    QCOMPARE(bar.Total(), server.total);
    QCOMPARE(bar.Page(), int(offset / limit));
    QCOMPARE(shell.shown.size(), errors);
    // Values only as parameters, the filter's first, the window's last; newest first by every key.
    QCOMPARE(server.totalsSql, QStringLiteral("select count(1) as Num, sum(V) as S from T where A = ?"));
    QCOMPARE(server.totalsParams, QVariantList{filter});
    QCOMPARE(server.pageSql, QStringLiteral("select ID from T where A = ? order by K1 desc, K2 desc limit ? offset ?"));
    QCOMPARE(server.pageParams, (QVariantList{filter, limit, offset}));
}

QTEST_MAIN(TestModuleCommon)
#include "tst_modulecommon.moc"
