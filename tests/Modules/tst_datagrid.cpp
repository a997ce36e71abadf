// The grid every list and report shows its rows in: numbers on the right with their decimals,
// columns as wide as their contents, the widest text column taking the room left (up to its
// longest text), and the printed table keeping the figures on the right.
#include "DataGrid.h"
#include "ReportMan.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QtTest>

namespace {

// Checks how rows become grid cells, column widths and printed HTML, using one small order list
// throughout. OrderRows supplies the values, OrderColumns the captions and formats, and the Column
// enum names the positions in both; the three must keep the same order. The cell and print tests
// read TDataSetModel directly, while the width test shows a TDataGrid and resizes it in stages.
// This long address makes the receiver address the widest text column, which the width test relies
// on.
const QString kAddress = QStringLiteral("浙江省杭州市西湖区文三路一百二十八号华星时代广场东楼十九层一九零八室");

// An order list: number, receiver, address, status, amount, quantity, time.
std::unique_ptr<TDataSet> OrderRows()
{
    QVector<TDataSet::Row> rows;
    // The amount 128.5 has one decimal, so "128.50" in a cell proves that the column's format was
    // applied.
    rows.append({QStringLiteral("0012"), QStringLiteral("张三"), kAddress, QStringLiteral("待审核"), 128.5, qint64(3),
                 QStringLiteral("2026-12-01 09:30:00")});
    // Here the amount is the integer 7, not a floating point number, and must still be shown as
    // "7.00".
    rows.append({QStringLiteral("0013"), QStringLiteral("李四"), QStringLiteral("上海"), QStringLiteral("已发货"), 7, qint64(12),
                 QStringLiteral("2026-12-02 10:00:00")});
    // Null values for name, amount and quantity test that an empty cell keeps the alignment of its
    // column.
    rows.append({QStringLiteral("0014"), QVariant(), QStringLiteral("北京"), QStringLiteral("已发货"), QVariant(), QVariant(),
                 QStringLiteral("2026-12-03 11:15:00")});
    return std::make_unique<TDataSet>(
        QStringList{"Tid", "ReceiverName", "ReceiverAddress", "Status", "Payment", "Num", "PostTime"}, std::move(rows));
}

QVector<TGridColumn> OrderColumns()
{
    // The 2 in the amount column sets its number of decimals. The quantity column sets none, so 12
    // is shown as it is.
    return {{QStringLiteral("Tid"), QStringLiteral("订单号")},
            {QStringLiteral("ReceiverName"), QStringLiteral("收货人")},
            {QStringLiteral("ReceiverAddress"), QStringLiteral("收货地址")},
            {QStringLiteral("Status"), QStringLiteral("状态")},
            {QStringLiteral("Payment"), QStringLiteral("金额"), false, 2},
            {QStringLiteral("Num"), QStringLiteral("数量")},
            {.Field = QStringLiteral("PostTime"), .Caption = QStringLiteral("下单时间"), .IsDate = true}};
}

// ColumnCount stays last, so that its value is the number of columns and can serve as a loop
// bound.
enum Column { Tid, Receiver, Address, Status, Payment, Num, PostTime, ColumnCount };

// Sums all seven order columns, so it suits views built from OrderColumns, not the three-column
// report.
int TotalWidth(const QTableView *view)
{
    int total = 0;
    for (int column = 0; column < ColumnCount; ++column)
        total += view->columnWidth(column);
    return total;
}

} // namespace

class TestDataGrid : public QObject
{
    Q_OBJECT
private slots:
    void cellsReadAsFigures_data();
    void cellsReadAsFigures();
    void columnsFitTheirContents();
    void printKeepsFiguresRight();
};

void TestDataGrid::cellsReadAsFigures_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("right");
    QTest::newRow("an amount: two decimals, on the right") << int(Payment) << 0 << "128.50" << true;
    QTest::newRow("a whole amount gets its decimals too") << int(Payment) << 1 << "7.00" << true;
    QTest::newRow("no amount: empty, still on the right") << int(Payment) << 2 << "" << true;
    QTest::newRow("a count: as it is, on the right") << int(Num) << 1 << "12" << true;
    // The value is a string, so its leading zeros must survive and it stays on the left; treated
    // as a number it would read 12.
    QTest::newRow("a number written as text stays text") << int(Tid) << 0 << "0012" << false;
    QTest::newRow("a text") << int(Address) << 1 << "上海" << false;
    QTest::newRow("a time") << int(PostTime) << 0 << "2026-12-01 09:30:00" << false;
}

void TestDataGrid::cellsReadAsFigures()
{
    QFETCH(int, column);
    QFETCH(int, row);
    QFETCH(QString, shown);
    QFETCH(bool, right);
    TDataSetModel model(OrderColumns());
    // The data set is a temporary that is gone after this statement, so the model must hold what
    // it needs for the reads below.
    model.SetRows(*OrderRows());
    const QModelIndex index = model.index(row, column);
    QCOMPARE(index.data().toString(), shown);
    // A cell without an alignment yields 0 here, which counts as not on the right.
    const auto alignment = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
    QCOMPARE(bool(alignment & Qt::AlignRight), right);
    // The caption stands over its figures.
    const auto header = Qt::Alignment(model.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
    QCOMPARE(bool(header & Qt::AlignRight), right);
}

void TestDataGrid::columnsFitTheirContents()
{
    TDataGrid grid(OrderColumns());
    grid.resize(2000, 300);
    grid.show();
    grid.SetRows(*OrderRows());
    // Lets pending layout and resize events run, so the widths read below are final.
    QCoreApplication::processEvents();
    QTableView *view = grid.View();
    QCOMPARE(grid.FillColumn(), int(Address));

    // Wide: the address in full, every other column as wide as its contents, the rest empty.
    QVector<int> wide(ColumnCount);
    for (int column = 0; column < ColumnCount; ++column)
        wide[column] = view->columnWidth(column);
    QVERIFY2(wide[Address] > TDataGrid::kWidestColumn
                 && wide[Address] >= view->fontMetrics().horizontalAdvance(kAddress),
             qPrintable(QStringLiteral("the address column is %1 wide").arg(wide[Address])));
    // At least 500 pixels must stay empty: the address column stops growing at its longest text
    // and does not fill the window.
    QVERIFY2(TotalWidth(view) < view->viewport()->width() - 500,
             qPrintable(QStringLiteral("the columns take %1 of %2").arg(TotalWidth(view)).arg(view->viewport()->width())));
    // Fitting a column that already fits changes nothing, so any difference from the stored width
    // means it was too wide or too narrow.
    for (int column : {int(Payment), int(Num), int(PostTime)}) {
        view->resizeColumnToContents(column);
        QCOMPARE(view->columnWidth(column), wide[column]);
    }
    QVERIFY(!view->horizontalHeader()->stretchLastSection());

    // Narrow: the address keeps a readable width and the grid scrolls; the others keep theirs.
    grid.resize(400, 300);
    QCoreApplication::processEvents();
    // Too little room is left, so the address shrinks to kWidestColumn and no further; the scroll
    // bar's range below confirms that the columns overflow the view.
    QCOMPARE(view->columnWidth(Address), TDataGrid::kWidestColumn);
    for (int column = 0; column < ColumnCount; ++column) {
        if (column != Address)
            QCOMPARE(view->columnWidth(column), wide[column]);
    }
    QVERIFY(view->horizontalScrollBar()->maximum() > 0);

    // In between: the address takes exactly the room the others leave.
    const int others = TotalWidth(view) - view->columnWidth(Address);
    // Forty pixels above the lower limit puts the address between its two bounds, where its width
    // must follow the room left.
    const int room = TDataGrid::kWidestColumn + 40;
    // The grid is wider than its viewport by frame and header, so it is changed by the viewport's
    // shortfall instead of being set directly. If the viewport is 380 and 900 is needed, the grid
    // grows by 520.
    grid.resize(grid.width() + (others + room - view->viewport()->width()), 300);
    QCoreApplication::processEvents();
    QCOMPARE(view->viewport()->width(), others + room);
    QCOMPARE(view->columnWidth(Address), room);

    // A report (a name and its figures, no long text): nothing pulls the figures away.
    TDataGrid report({{QStringLiteral("ReceiverName"), QStringLiteral("店铺")},
                      {QStringLiteral("Num"), QStringLiteral("订单数")},
                      {QStringLiteral("Payment"), QStringLiteral("金额"), false, 2}});
    report.resize(1400, 300);
    report.show();
    report.SetRows(*OrderRows());
    QCoreApplication::processEvents();
    QTableView *reportView = report.View();
    const int used = reportView->columnWidth(0) + reportView->columnWidth(1) + reportView->columnWidth(2);
    // The three columns must stay under 400 of the 1400 pixels, so short names do not cause the
    // fill column to stretch.
    QVERIFY2(used < 400, qPrintable(QStringLiteral("the report's columns take %1 px").arg(used)));
}

void TestDataGrid::printKeepsFiguresRight()
{
    TDataSetModel model(OrderColumns());
    model.SetRows(*OrderRows());
    const QString html = ModelToHtml(model, QStringLiteral("订单"));
    // The comparisons match whole tags, so they also fix the attribute's exact spelling. Text
    // columns must have plain tags with no align attribute, as the last two checks show.
    QVERIFY2(html.contains(QStringLiteral("<th align=\"right\">金额</th>")), qPrintable(html));
    QVERIFY2(html.contains(QStringLiteral("<td align=\"right\">128.50</td>")), qPrintable(html));
    QVERIFY2(html.contains(QStringLiteral("<td align=\"right\">12</td>")), qPrintable(html));
    QVERIFY2(html.contains(QStringLiteral("<th>收货地址</th>")), qPrintable(html));
    QVERIFY2(html.contains(QStringLiteral("<td>0012</td>")), qPrintable(html));
}

// Creates the application object that the grid widgets need before any test function runs.
QTEST_MAIN(TestDataGrid)
#include "tst_datagrid.moc"
