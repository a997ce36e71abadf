// Export of lists to .xlsx and .csv: the cells as written, and the 导出 button of the module
// windows over the real data module (on PostgreSQL too when VARNHOLT_TEST_PG_URI is set). The
// order list holds more orders than two export chunks, with several orders to a moment so that
// ties straddle the chunk edges, on two pages of the grid; the files are read back with a real
// zip library (minizip, which libxlsxwriter writes with) and an RFC 4180 reader.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>

#include <unzip.h>

#include "DemoServer.h"
#include "MessageBoxWatch.h"
#include "ExportWriter.h"
#include "ListExport.h"
#include "ServerTestSupport.h"

namespace {

// First and last day of the queries, both included. LoadFixture puts three orders in each minute
// from the start of kFrom, and two days have 2880 minutes, so kOrders must not pass 8640 or the
// last orders would fall outside the range.
const QDate kFrom(2026, 3, 1);
const QDate kTo(2026, 3, 2);
/// More orders than two export chunks.
constexpr int kOrders = 2 * TListExport::kChunkRows + 37;
// Starts like a formula and also holds a comma and quotes, so its CSV field needs the leading
// apostrophe and the quoting together.
const QString kFormulaNick = QStringLiteral("=HYPERLINK(\"http://example.invalid\",\"点我\")");
// Comma, quotes and line break in one value: a reader that splits on any of them without minding
// the quotes gets a wrong number of fields or records.
const QString kAwkwardAddress = QStringLiteral("北京市, \"朝阳区\"\n3号楼");

// Used for the expected amounts and for those read back, so both sides are rounded in the same
// way.
QString Money(double amount)
{
    return QString::number(amount, 'f', 2);
}

/// A moment as the embedded server writes it; PostgreSQL hands a date-time.
QString MomentText(const QVariant &value)
{
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                                   : value.toString();
}

/// One entry of a zip file, empty when it is not there.
QByteArray ZipEntry(const QString &zipPath, const QString &entry)
{
    QByteArray data;
    unzFile zip = unzOpen64(QFile::encodeName(zipPath).constData());
    if (!zip)
        return data;
    // The last argument asks for a case-sensitive name match. Locating makes the entry current,
    // and the open and read calls then work on that entry.
    if (unzLocateFile(zip, entry.toUtf8().constData(), 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buffer[65536];
        int read = 0;
        // Ends at zero, the end of the entry, and also at a negative error code, in which case the
        // data read so far is returned.
        while ((read = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            data.append(buffer, read);
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return data;
}

/// The rows of a sheet of an .xlsx file, each cell as "text", "#number" (in its number format) or
/// "@date" (a number in a date format, read back as a date); "!formula" for a formula.
QVector<QStringList> SheetRows(const QString &path, int sheet = 1)
{
    // Number formats of the cell styles, by the style's index.
    QHash<int, QString> codes{{0, QString()}, {1, QStringLiteral("0")}, {2, QStringLiteral("0.00")}};
    // Holds the format of each xf in file order, because a cell names its style by that position
    // and not by the format's id.
    QStringList styleFormats;
    QXmlStreamReader styles(ZipEntry(path, QStringLiteral("xl/styles.xml")));
    // Styles hold xf elements outside cellXfs too. Counting those would shift the indexes and give
    // cells the wrong format.
    bool inCellXfs = false;
    while (!styles.atEnd()) {
        styles.readNext();
        if (styles.isStartElement() && styles.name() == QLatin1String("numFmt"))
            codes[styles.attributes().value(QLatin1String("numFmtId")).toInt()] =
                styles.attributes().value(QLatin1String("formatCode")).toString();
        else if (styles.name() == QLatin1String("cellXfs"))
            inCellXfs = styles.isStartElement();
        else if (inCellXfs && styles.isStartElement() && styles.name() == QLatin1String("xf"))
            styleFormats.append(codes.value(styles.attributes().value(QLatin1String("numFmtId")).toInt()));
    }
    QVector<QStringList> rows;
    QXmlStreamReader xml(ZipEntry(path, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)));
    // Set at a cell's start element and used when its f, v or t child arrives in a later step of
    // the loop.
    QString type, format;
    int column = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("row")) {
            rows.append(QStringList());
        } else if (xml.name() == QLatin1String("c")) {
            const QStringView ref = xml.attributes().value(QLatin1String("r"));
            // Turns the letters of the reference into a zero-based column, as base 26 with digits
            // 1 to 26: "AB12" gives 1 × 26 + 2 = 28, less one is 27. The digits are ignored.
            column = 0;
            for (qsizetype i = 0; i < ref.size() && ref.at(i).isLetter(); ++i)
                column = column * 26 + (ref.at(i).unicode() - u'A' + 1);
            --column;
            type = xml.attributes().value(QLatin1String("t")).toString();
            // A cell without a style attribute gives index 0, the first style.
            format = styleFormats.value(xml.attributes().value(QLatin1String("s")).toInt());
            // Empty cells may be missing from the file, so the gaps before this one are filled.
            // Empty cells at the end of a row stay missing, and the caller has to allow for that.
            while (rows.last().size() <= column)
                rows.last().append(QString());
        } else if (xml.name() == QLatin1String("f")) {
            // The formula element comes before its value, and the check below keeps the value from
            // replacing this mark.
            rows.last()[column] = QStringLiteral("!formula");
        } else if (xml.name() == QLatin1String("v") || xml.name() == QLatin1String("t")) {
            // Read before the formula check so that the reader moves past the text in either case.
            const QString value = xml.readElementText();
            QString &cell = rows.last()[column];
            if (cell.startsWith(u'!'))
                continue;
            // The element's text is taken as the cell's text, which fits strings stored in the
            // sheet itself. An index into a shared string table would come back as that bare
            // index.
            if (!type.isEmpty() && type != QLatin1String("n")) {
                cell = value;
            } else if (format.startsWith(QLatin1String("yyyy"))) {
                // Days since 1899-12-30, the time of day as the fraction.
                const qint64 seconds = qRound64(value.toDouble() * 86400);
                // Value 46082.375 gives 2026-03-01 09:00:00. The seconds were rounded first
                // because most times of day have no exact binary fraction and could otherwise come
                // out a second short.
                const QDateTime moment = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addSecs(seconds);
                // Decided by the number format and not by the value, so midnight in a date-time
                // column still shows its time.
                const bool withTime = format.contains(u'h');
                cell = u'@' + moment.toString(withTime ? QStringLiteral("yyyy-MM-dd hh:mm:ss") : QStringLiteral("yyyy-MM-dd"));
            } else if (format == QLatin1String("0.00")) {
                cell = u'#' + Money(value.toDouble());
            } else {
                // Fifteen digits keep whole numbers free of an exponent and hide the last-digit
                // noise of a double.
                cell = u'#' + QString::number(value.toDouble(), 'g', 15);
            }
        }
    }
    return rows;
}

/// The records of an RFC 4180 text: fields separated by ',', records ended by CRLF, quoted fields
/// with "" for a quote.
QVector<QStringList> CsvRecords(const QString &text)
{
    // Parsed with one flag, quoted, and no error reporting: malformed text shows up as records
    // that differ from the expected ones.
    QVector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes commas and line breaks are plain text. A doubled quote stands for one
            // quote and a single one ends the quoting, so "say ""hi""" yields say "hi".
            if (c != u'"')
                field += c;
            else if (i + 1 < text.size() && text.at(i + 1) == u'"')
                field += text.at(++i);
            else
                quoted = false;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            // Exchange hands over the field and leaves it empty for the next one, so two commas in
            // a row give an empty field.
            record.append(std::exchange(field, {}));
        } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            // Passes over the line feed of the pair. A carriage return or line feed on its own is
            // not a record end and stays in the field.
            ++i;
            record.append(std::exchange(field, {}));
            records.append(std::exchange(record, {}));
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !record.isEmpty())
        records.append(record << field);   // no CRLF at the end: shows as a record of its own
    return records;
}

/// Hands every request to the module it wraps but offers no forks: lists then read on it alone.
class TWithoutForks final : public IDataModuleIntf
{
public:
    explicit TWithoutForks(IDataModuleIntf &module) : m_module(module) {}
    QString ServerName() const override { return m_module.ServerName(); }
    void OpenParamRequest(TOpenSQLRequest *request, const QVariantList &params) override { m_module.OpenParamRequest(request, params); }
    qint64 ExecParamSQL(const QString &sql, const QVariantList &params) override { return m_module.ExecParamSQL(sql, params); }
    void OpenRequest(TBaseOpenRequest *request) override { m_module.OpenRequest(request); }
    void ExecRequest(TBaseExecRequest *request) override { m_module.ExecRequest(request); }

private:
    // Held by reference, so the wrapped module must outlive this object; cleanup destroys the
    // wrapper first.
    IDataModuleIntf &m_module;
};

/// What a file must hold: the title, the captions and the rows, each cell as SheetRows gives it
/// ("#" numbers, "@" dates; the CSV holds the same without the mark).
struct TExpected
{
    QString Title;
    QStringList Captions;
    QVector<QStringList> Rows;
};

// Takes off the first character of a marked cell: "#12.50" becomes "12.50". It goes by that
// character alone, so the fixture must not contain texts that start with # or @.
QStringList Unmarked(const QStringList &cells)
{
    QStringList plain;
    for (const QString &cell : cells)
        plain.append(cell.startsWith(u'#') || cell.startsWith(u'@') ? cell.mid(1) : cell);
    return plain;
}

} // namespace

// The export tests share one path: StartServer makes a server and fills it, OpenList opens a
// module window and works out by direct SQL what its export must hold, ClickExport starts the
// export, and the file is then read back and compared. The first two tests exercise the cell and
// file writers on their own.
class TestListExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void csvFields_data();
    void csvFields();
    void xlsxGoesOnInAnotherSheet();
    void exportsTheWholeFilter_data();
    void exportsTheWholeFilter();
    void cancelledExportLeavesNoFile_data();
    void cancelledExportLeavesNoFile();

private:
    // False means the test has already been skipped or failed, and the caller must return at once.
    bool StartServer();
    void LoadFixture();
    qint64 Exec(const QString &sql, const QVariantList &params = {});
    /// A module window of the library, initialised with the server (without forks when asked).
    QWidget *Form(const QString &fileName, qint32 menuId, bool forks = true);
    /// The window of list, queried as the expected figures say, and what its export must hold.
    QWidget *OpenList(const QString &list, bool forks, std::unique_ptr<QWidget> &form, TExpected *expected);
    /// Triggers 导出 → format of window, choosing path in the file dialog.
    static void ClickExport(QWidget *window, const QString &format, const QString &path);

    // Null unless a PostgreSQL address was given. It is declared before m_server and so destroyed
    // after it, which keeps the databases there while a server may use them.
    std::unique_ptr<TScratchServers> m_pg;
    std::unique_ptr<DemoServer> m_server;
    // Refers to m_server's data module and is made anew with each server.
    std::unique_ptr<TWithoutForks> m_withoutForks;
    // Kept for the whole run, as the windows run code from these libraries.
    std::vector<std::unique_ptr<QLibrary>> m_libraries;
    // Raised before use, so the first test to start a server works as account 8001.
    qint32 m_account = 8000;
    // Collects the texts of message boxes, so that an unexpected one can be reported as a failure.
    TMessageBoxWatch m_boxes;
};

void TestListExport::initTestCase()
{
    // The scratch server is set up once for the run. Without an address the PostgreSQL side is
    // left out and the embedded server alone is used.
    if (!PgTestUri().isEmpty()) {
        m_pg = std::make_unique<TScratchServers>(QStringLiteral("varnholt_export"));
        QVERIFY2(m_pg->SetUpError().isEmpty(), qPrintable(m_pg->SetUpError()));
    }
}

void TestListExport::init()
{
    m_boxes.Start();
}

void TestListExport::cleanup()
{
    m_boxes.Stop();
    // The wrapper goes before the server whose module it refers to.
    m_withoutForks.reset();
    m_server.reset();
}

// A decimals value of -1 means no fixed number of places; isDate marks a column whose texts are to
// be read as dates.
void TestListExport::csvFields_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("isDate");
    QTest::addColumn<QByteArray>("field");

    QTest::newRow("Chinese text") << QVariant(QStringLiteral("甲商品")) << -1 << false << QStringLiteral("甲商品").toUtf8();
    QTest::newRow("comma") << QVariant(QStringLiteral("a,b")) << -1 << false << QByteArray("\"a,b\"");
    QTest::newRow("quotes") << QVariant(QStringLiteral("say \"hi\"")) << -1 << false << QByteArray("\"say \"\"hi\"\"\"");
    QTest::newRow("line break") << QVariant(QStringLiteral("a\nb")) << -1 << false << QByteArray("\"a\nb\"");
    // Here and in the next cases a text whose first visible character could start a formula gets
    // an apostrophe in front, which makes a spreadsheet keep it as text.
    QTest::newRow("formula =") << QVariant(QStringLiteral("=1+1")) << -1 << false << QByteArray("'=1+1");
    QTest::newRow("formula +") << QVariant(QStringLiteral("+86 138")) << -1 << false << QByteArray("'+86 138");
    QTest::newRow("formula -") << QVariant(QStringLiteral("-2+3")) << -1 << false << QByteArray("'-2+3");
    QTest::newRow("formula @") << QVariant(QStringLiteral("@SUM(A1)")) << -1 << false << QByteArray("'@SUM(A1)");
    // Leading white space does not hide a formula, so the guard has to look past the tab.
    QTest::newRow("formula after a tab") << QVariant(QStringLiteral("\t=1")) << -1 << false << QByteArray("'\t=1");
    // The apostrophe goes in first and the result is then quoted, which puts it inside the outer
    // quotes.
    QTest::newRow("formula, quoted too") << QVariant(QStringLiteral("=A1,\"x\"")) << -1 << false << QByteArray("\"'=A1,\"\"x\"\"\"");
    // The type of the value decides and not its looks: the text -5 is guarded, while the number -5
    // in the next case is written bare and can be added up.
    QTest::newRow("text of digits in a text column") << QVariant(QStringLiteral("-5")) << -1 << false << QByteArray("'-5");
    QTest::newRow("negative whole number") << QVariant(qint64(-5)) << -1 << false << QByteArray("-5");
    QTest::newRow("amount") << QVariant(12.5) << 2 << false << QByteArray("12.50");
    QTest::newRow("negative amount") << QVariant(-0.5) << 2 << false << QByteArray("-0.50");
    // A column with decimals turns numeric text into a number, so the result is the same whether
    // the server sends text or a real.
    QTest::newRow("amount sent as text") << QVariant(QStringLiteral("12.5")) << 2 << false << QByteArray("12.50");
    // Large whole reals must be written out in full, without an exponent.
    QTest::newRow("whole number as a real") << QVariant(12000000.0) << -1 << false << QByteArray("12000000");
    QTest::newRow("fraction") << QVariant(0.1) << -1 << false << QByteArray("0.1");
    QTest::newRow("date-time text") << QVariant(QStringLiteral("2026-03-01 09:00:05")) << -1 << true << QByteArray("2026-03-01 09:00:05");
    QTest::newRow("date text") << QVariant(QStringLiteral("2026-03-01")) << -1 << true << QByteArray("2026-03-01");
    // A date-time value is recognised by its own type, even though the column is not marked as a
    // date.
    QTest::newRow("date-time value") << QVariant(QDateTime(QDate(2026, 3, 1), QTime(9, 0, 5))) << -1 << false
                                     << QByteArray("2026-03-01 09:00:05");
    // A total row can put a caption into a date column; what does not parse as a date stays text.
    QTest::newRow("no date in a date column") << QVariant(QStringLiteral("合计")) << -1 << true << QStringLiteral("合计").toUtf8();
    // Null gives an empty field, not 0.00, even in an amount column.
    QTest::newRow("null") << QVariant() << 2 << false << QByteArray();
}

// Each value as one CSV field: numbers and dates as a spreadsheet reads them, texts quoted where
// they must be and never run as a formula.
void TestListExport::csvFields()
{
    QFETCH(QVariant, value);
    QFETCH(int, decimals);
    QFETCH(bool, isDate);
    QFETCH(QByteArray, field);
    // The column's two names do not matter here; decimals and isDate steer the conversion.
    QCOMPARE(CsvField(ExportCell(value, {QStringLiteral("F"), QStringLiteral("F"), decimals, isDate})), field);
}

// Past the rows a sheet holds, the rows go on in a new sheet that starts with the captions.
void TestListExport::xlsxGoesOnInAnotherSheet()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.xlsx"));
    const QVector<TExportColumn> columns{{QStringLiteral("N"), QStringLiteral("序号")}, {QStringLiteral("T"), QStringLiteral("文字")}};
    {
        // The last argument is the number of rows a sheet may hold, title and captions included.
        // With 4, the first sheet takes the title, the captions and 2 rows, and the second the
        // captions and the other 3.
        const auto writer = OpenExportWriter(TExportFormat::Xlsx, path, QStringLiteral("标题"), columns, 4);
        for (int n = 1; n <= 5; ++n)
            writer->WriteRow({ExportCell(n, columns[0]), ExportCell(QStringLiteral("第%1行").arg(n), columns[1])});
        // Finish completes the file and the block then destroys the writer, so the file is closed
        // before it is read back.
        writer->Finish();
    }
    QCOMPARE(SheetRows(path, 1), (QVector<QStringList>{{"标题"}, {"序号", "文字"}, {"#1", "第1行"}, {"#2", "第2行"}}));
    // The title is not repeated on the second sheet, which leaves room there for one more data
    // row.
    QCOMPARE(SheetRows(path, 2), (QVector<QStringList>{{"序号", "文字"}, {"#3", "第3行"}, {"#4", "第4行"}, {"#5", "第5行"}}));
}

bool TestListExport::StartServer()
{
    // Taken from the running test's data, so a test that calls this needs a backend column.
    QFETCH(QString, backend);
    if (backend == kPostgreSql) {
        if (!m_pg)
            QTest::qSkip("VARNHOLT_TEST_PG_URI is not set", __FILE__, __LINE__);
        // QTest::qSkip records the skip and can come back here, so this function has to leave by
        // itself. The QSKIP macro ends in a bare return and does not fit a function that returns
        // bool.
        if (!m_pg)
            return false;
        m_server = std::make_unique<DemoServer>(m_pg->Uri(kPostgreSql));
    } else {
        m_server = std::make_unique<DemoServer>();
    }
    if (!m_server->DataModule()) {
        QTest::qFail("no data module", __FILE__, __LINE__);
        return false;
    }
    // Made for every server, after the data module is known to exist; Form decides which of the
    // two a window gets.
    m_withoutForks = std::make_unique<TWithoutForks>(*m_server->DataModule());
    // An account of its own for each test: the PostgreSQL database is shared by all of them.
    m_server->session.UserID = ++m_account;
    m_server->session.UserName = QStringLiteral("admin");
    LoadFixture();
    // A failed check inside LoadFixture returns from LoadFixture alone, so the outcome is picked
    // up here.
    return !QTest::currentTestFailed();
}

qint64 TestListExport::Exec(const QString &sql, const QVariantList &params)
{
    return m_server->DataModule()->ExecParamSQL(sql, params);
}

// Two shops; kOrders orders in the range, three to a moment, a formula-like buyer and an address
// with a comma, quotes and a line break among them, and orders just outside the range; three
// articles with stock moves, one of them out.
void TestListExport::LoadFixture()
{
    const qint32 account = m_server->session.UserID;
    for (const QString &name : {QStringLiteral("旗舰店"), QStringLiteral("折扣店")})
        QCOMPARE(Exec(QStringLiteral("insert into G_CfgShopList (UserID, ShopName, ShopPlatform) values (?, ?, 'test')"),
                      {account, name}),
                 1);
    auto shops = m_server->Query(QStringLiteral("select ShopID from G_CfgShopList where UserID = ? order by ShopID"), {account});
    // Two shops, in id order, because the orders below alternate between them by index.
    QCOMPARE(shops->AllRows().size(), 2);

    struct TOrder
    {
        QString Tid, Nick, Address, PostTime;
        double Payment;
    };
    QVector<TOrder> orders;
    // Midnight at the start of the range, so the first three orders also test its lower bound.
    const QDateTime start(kFrom, QTime(0, 0));
    for (int i = 0; i < kOrders; ++i) {
        // Order 7, for example, is T00007 from the formula-like buyer, placed at 00:02:00 because
        // 7 / 3 = 2, with an amount of 7 × 1.25 + 0.5 = 9.25. The amounts are multiples of 0.25,
        // which a double holds exactly, so the totals do not depend on the order of adding.
        orders.append({QStringLiteral("T%1").arg(i, 5, 10, QLatin1Char('0')),
                       i % 500 == 7 ? kFormulaNick : QStringLiteral("买家%1").arg(i % 13),
                       i % 700 == 3 ? kAwkwardAddress : QStringLiteral("地址%1").arg(i % 17),
                       start.addSecs(60 * (i / 3)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), (i % 97) * 1.25 + 0.5});
    }
    // One second before the range starts.
    orders.append({QStringLiteral("OUT1"), QStringLiteral("买家"), QStringLiteral("地址"), QStringLiteral("2026-02-28 23:59:59"), 9.99});
    // Exactly at the end of the range, which is exclusive; a query using "<=" would let it in.
    orders.append({QStringLiteral("OUT2"), QStringLiteral("买家"), QStringLiteral("地址"), QStringLiteral("2026-03-03 00:00:00"), 9.99});
    // Many rows to a statement: a few statements rather than thousands.
    constexpr int kBatch = 500;
    for (int first = 0; first < orders.size(); first += kBatch) {
        QStringList marks;
        QVariantList params;
        // The last batch is shorter when the number of orders is not a multiple of kBatch.
        for (int i = first; i < qMin<int>(first + kBatch, orders.size()); ++i) {
            const TOrder &order = orders.at(i);
            marks.append(QStringLiteral("(?, ?, ?, ?, '收货人', ?, '待审核', ?, ?)"));
            // Seven values a row, in the order of the marks and the column list, so up to 3500 to
            // a statement. A greater kBatch has to stay within what both servers accept as bound
            // values.
            params << account << shops->AllRows().at(i % 2).at(0) << order.Tid << order.Nick << order.Address << order.Payment
                   << order.PostTime;
        }
        Exec(QStringLiteral("insert into G_TradeList (UserID, ShopID, Tid, BuyerNick, ReceiverName, ReceiverAddress, Status, "
                            "Payment, PostTime) values ")
                 + marks.join(QStringLiteral(", ")),
             params);
    }
    // Counts the two orders outside the range too, and so proves that they exist to be filtered
    // out.
    QCOMPARE(m_server->Count(QStringLiteral("select count(1) as Num from G_TradeList where UserID = ?"), {account}), qint64(orders.size()));

    // B01 has no reorder point, which must export as an empty cell. The name of C01 lacks 商品, so
    // the search in the goods list leaves it out.
    const QList<QVariantList> goods = {{"A01", "甲商品", 10.0, 5}, {"B01", "乙商品", 12.5, QVariant()}, {"C01", "丙配件", 8.0, 2}};
    for (const QVariantList &article : goods) {
        QCOMPARE(Exec(QStringLiteral("insert into G_Goods (UserID, GoodsCode, GoodsName, Price, ReorderPoint) values (?, ?, ?, ?, ?)"),
                      {account, article.at(0), article.at(1), article.at(2), article.at(3)}),
                 1);
    }
    const QVariant a01 = m_server->Query(QStringLiteral("select GoodsID from G_Goods where UserID = ? and GoodsCode = 'A01'"), {account})
                             ->FieldValue(QStringLiteral("GoodsID"));
    // The balance after a move is not supplied; the expected rows read it back from the table.
    const QString move = QStringLiteral("insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, Operator, Reason) "
                                        "values (?, ?, ?, ?, 'admin', ?)");
    QCOMPARE(Exec(move, {account, a01, 50, QStringLiteral("采购入库"), QStringLiteral("进货")}), 1);
    // A negative quantity and a reason that looks like a formula: the number has to stay a number
    // and the reason has to stay text.
    QCOMPARE(Exec(move, {account, a01, -2, QStringLiteral("报损"), QStringLiteral("=破损")}), 1);
    QCOMPARE(Exec(move, {account, a01, 5, QStringLiteral("采购入库"), QStringLiteral("补货, 第二批")}), 1);
}

// Returns null when the library does not load or lacks an entry point. On success the caller owns
// the window.
QWidget *TestListExport::Form(const QString &fileName, qint32 menuId, bool forks)
{
    // VARNHOLT_BUILD_DIR must name the build folder, or the library is not found.
    auto library = std::make_unique<QLibrary>(qEnvironmentVariable("VARNHOLT_BUILD_DIR") + QStringLiteral("/bin/DLL/") + fileName);
    if (!library->load())
        return nullptr;
    auto initialise = reinterpret_cast<TInitModuleDLL>(library->resolve("InitModuleDLL"));
    auto query = reinterpret_cast<TQueryMenuForm>(library->resolve("QueryMenuForm"));
    if (!initialise || !query)
        return nullptr;
    IDataModuleIntf *module = forks ? m_server->DataModule() : static_cast<IDataModuleIntf *>(m_withoutForks.get());
    // Has to come before the window is asked for, since the window works on the module and session
    // handed over here.
    initialise(module, nullptr, &m_server->session, nullptr, nullptr, &m_server->moduleMan);
    m_libraries.push_back(std::move(library));
    return query(menuId, qApp);
}

QWidget *TestListExport::OpenList(const QString &list, bool forks, std::unique_ptr<QWidget> &form, TExpected *expected)
{
    const qint32 account = m_server->session.UserID;
    const QString from = kFrom.toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    // Start of the day after kTo, used with "<", so that the whole last day counts: 2026-03-03
    // 00:00:00 for a range ending on March 2.
    const QString to = kTo.addDays(1).toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    const auto queryDates = [](QWidget *window) {
        // Not every window has this box. Where it exists it is cleared first, so that the two
        // dates take effect.
        if (auto *allDates = window->findChild<QCheckBox *>(QStringLiteral("chkAllDates")))
            allDates->setChecked(false);
        window->findChild<QDateEdit *>(QStringLiteral("dateFrom"))->setDate(kFrom);
        window->findChild<QDateEdit *>(QStringLiteral("dateTo"))->setDate(kTo);
        window->findChild<QPushButton *>(QStringLiteral("btnQuery"))->click();
    };
    if (list == QLatin1String("orders")) {
        // Sorted like the list. The id is needed as second key because three orders share each
        // moment, and without it their order would be open.
        auto rows = m_server->Query(QStringLiteral("select t.Tid, s.ShopName, t.BuyerNick, t.ReceiverName, t.ReceiverAddress, t.Status, "
                                                   "t.Payment, t.PostTime from G_TradeList t join G_CfgShopList s on s.ShopID = t.ShopID "
                                                   "where t.UserID = ? and t.PostTime >= ? and t.PostTime < ? "
                                                   "order by t.PostTime desc, t.TradeID desc"),
                                    {account, from, to});
        double amount = 0;
        for (const TDataSet::Row &row : rows->AllRows()) {
            // Cells are marked by the type the sheet must give them: "#" for the amount, "@" for
            // the moment, none for texts.
            expected->Rows.append({row.at(0).toString(), row.at(1).toString(), row.at(2).toString(), row.at(3).toString(),
                                   row.at(4).toString(), row.at(5).toString(), u'#' + Money(row.at(6).toDouble()),
                                   u'@' + MomentText(row.at(7))});
            amount += row.at(6).toDouble();
        }
        // The count and amount cover the whole filter and not the page in the grid.
        expected->Title = QStringLiteral("订单查询（2026-03-01 至 2026-03-02，状态：全部）共 %1 单，金额 %2 元").arg(rows->AllRows().size()).arg(Money(amount));
        expected->Captions = QStringList{"订单号", "店铺", "买家", "收货人", "收货地址", "状态", "金额", "下单时间"};
        // Two pages in the grid.
        m_server->session.LocalPageSize = int(expected->Rows.size() + 1) / 2;
        // The page size was put into the session before the window is made. It is half the rows
        // rounded up, so 37 rows would give 19 to a page and two pages.
        form.reset(Form(QStringLiteral("Orders.dll"), 4001, forks));
        if (!form)
            return nullptr;
        // The expected title starts with the window's title, so it is set here.
        form->setWindowTitle(QStringLiteral("订单查询"));
        form->findChild<QComboBox *>(QStringLiteral("cbStatus"))->setCurrentText(QStringLiteral("全部"));
        queryDates(form.get());
        auto *page = form->findChild<QLabel *>(QStringLiteral("lblPage"));
        // The list loads while events run, so this waits until the label shows the first of two
        // pages; a timeout counts as failure.
        if (!QTest::qWaitFor([page] { return page->text().startsWith(QStringLiteral("第 1 / 2 页")); }))
            return nullptr;
        return form.get();
    }
    if (list == QLatin1String("journal")) {
        auto moves = m_server->Query(QStringLiteral("select m.MoveKind, m.Qty, m.BalanceAfter, m.Reason, m.Operator, m.MoveTime "
                                                    "from G_StockMove m join G_Goods g on g.GoodsID = m.GoodsID "
                                                    "where g.UserID = ? and g.GoodsCode = 'A01' order by m.MoveTime, m.MoveID"),
                                     {account});
        for (const TDataSet::Row &row : moves->AllRows())
            expected->Rows.append({row.at(0).toString(), u'#' + row.at(1).toString(), u'#' + row.at(2).toString(), row.at(3).toString(),
                                   row.at(4).toString(), u'@' + MomentText(row.at(5))});
        expected->Title = QStringLiteral("库存流水（A01 甲商品）共 %1 条").arg(expected->Rows.size());
        expected->Captions = QStringList{"类型", "数量", "结存", "订单号/原因", "操作员", "时间"};
        // Three moves at two to a page, so the journal too has rows the grid does not show.
        m_server->session.LocalPageSize = 2;
        form.reset(Form(QStringLiteral("Goods.dll"), 5002, forks));
        if (!form)
            return nullptr;
        // The journal opens for the selected article, and A01 is the first row of the goods list.
        form->findChild<QTableView *>()->selectRow(0);
        form->findChild<QPushButton *>(QStringLiteral("btnJournal"))->click();
        // The journal is a child of the goods window. The pointer returned is therefore not the
        // one form owns, and form must be kept alive while it is used.
        return form->findChild<QWidget *>(QStringLiteral("TfrmStockJournal"));
    }
    if (list == QLatin1String("goods")) {
        // The search leaves one article out.
        auto goods = m_server->Query(QStringLiteral("select GoodsCode, GoodsName, Price, Stock, ReorderPoint from G_Goods "
                                                    "where UserID = ? and GoodsName like '%商品%' order by GoodsCode"),
                                     {account});
        // A missing reorder point becomes an empty string without a mark, unlike a zero, which
        // would be "#0".
        for (const TDataSet::Row &row : goods->AllRows())
            expected->Rows.append({row.at(0).toString(), row.at(1).toString(), u'#' + Money(row.at(2).toDouble()),
                                   u'#' + row.at(3).toString(), row.at(4).isNull() ? QString() : u'#' + row.at(4).toString()});
        expected->Title = QStringLiteral("商品资料（查找：商品）共 %1 条").arg(expected->Rows.size());
        expected->Captions = QStringList{"商品编码", "商品名称", "单价", "库存", "预警点"};
        form.reset(Form(QStringLiteral("Goods.dll"), 5001, forks));
        if (!form)
            return nullptr;
        form->setWindowTitle(QStringLiteral("商品资料"));
        auto *search = form->findChild<QLineEdit *>(QStringLiteral("edtSearch"));
        search->setText(QStringLiteral("商品"));
        // Sends the signal that Enter would send, so the search runs without a key event.
        emit search->returnPressed();
        return form.get();
    }
    // The sales by status: every order of the range is 待审核.
    double amount = 0;
    qint64 count = 0;
    auto orders = m_server->Query(QStringLiteral("select Payment from G_TradeList where UserID = ? and PostTime >= ? and PostTime < ?"),
                                  {account, from, to});
    for (const TDataSet::Row &row : orders->AllRows()) {
        amount += row.at(0).toDouble();
        ++count;
    }
    expected->Title = QStringLiteral("销售统计（2026-03-01 至 2026-03-02）");
    expected->Captions = QStringList{"状态", "订单数", "金额"};
    // With a single status in the range, its row and the total row carry the same figures.
    expected->Rows = {{QStringLiteral("待审核"), u'#' + QString::number(count), u'#' + Money(amount)},
                      {QStringLiteral("合计"), u'#' + QString::number(count), u'#' + Money(amount)}};
    form.reset(Form(QStringLiteral("Orders.dll"), 2001, forks));
    if (!form)
        return nullptr;
    form->setWindowTitle(QStringLiteral("销售统计"));
    queryDates(form.get());
    return form.get();
}

// Returns once the file dialog is closed; the export itself may still be running then.
void TestListExport::ClickExport(QWidget *window, const QString &format, const QString &path)
{
    // Set up before the action is triggered, because the modal dialog blocks there. The timer
    // fires in the dialog's own event loop and answers it from inside.
    QTimer::singleShot(0, window, [path] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            dialog->selectFile(path);
            static_cast<QDialog *>(dialog)->accept();   // QFileDialog hides it
        }
    });
    auto *button = window->findChild<QPushButton *>(QStringLiteral("btnExport"));
    // A failed check here leaves just this function; the test goes on and then fails on its own
    // checks.
    QVERIFY(button && button->menu());
    QAction *action = button->menu()->findChild<QAction *>(format == QLatin1String("xlsx") ? QStringLiteral("actExportXlsx")
                                                                                          : QStringLiteral("actExportCsv"));
    QVERIFY(action);
    action->trigger();
}

void TestListExport::exportsTheWholeFilter_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("forks");
    // The backends come from the test support, so these three cases run once for each of them.
    for (const QString &backend : Backends()) {
        QTest::newRow(qPrintable(backend + QStringLiteral("/订单查询 xlsx"))) << backend << "orders" << "xlsx" << true;
        QTest::newRow(qPrintable(backend + QStringLiteral("/订单查询 csv"))) << backend << "orders" << "csv" << true;
        QTest::newRow(qPrintable(backend + QStringLiteral("/库存流水 csv"))) << backend << "journal" << "csv" << true;
    }
    // Without forks the list has to read on the module itself, a separate path that must produce
    // the same file.
    QTest::newRow("sqlite/订单查询 csv, no forks") << kSqlite << "orders" << "csv" << false;
    QTest::newRow("sqlite/库存流水 xlsx, no forks") << kSqlite << "journal" << "xlsx" << false;
    QTest::newRow("sqlite/商品资料 xlsx") << kSqlite << "goods" << "xlsx" << true;
    QTest::newRow("sqlite/销售统计 csv") << kSqlite << "report" << "csv" << true;
}

// Every row of the filter, in the list's order, under the title with the filter and the totals
// and the captions as the grid shows them; numbers and dates as such, texts never formulas.
void TestListExport::exportsTheWholeFilter()
{
    QFETCH(QString, list);
    QFETCH(QString, format);
    QFETCH(bool, forks);
    if (!StartServer())
        return;
    std::unique_ptr<QWidget> form;
    TExpected expected;
    QWidget *window = OpenList(list, forks, form, &expected);
    QVERIFY(window);
    QVERIFY2(m_boxes.Texts().isEmpty(), qPrintable(m_boxes.Texts().join(QStringLiteral(" / "))));
    // Noted before the export, to compare afterwards.
    const int shownRows = window->findChild<QTableView *>()->model()->rowCount();
    // Guards the test itself: the export must need more than two chunks and the grid must show
    // part of the rows, or a file made from the grid's page would pass.
    if (list == QLatin1String("orders"))
        QVERIFY(expected.Rows.size() > 2 * TListExport::kChunkRows && shownRows < expected.Rows.size());

    const QString path = m_server->Folder() + QStringLiteral("/列表.") + format;
    ClickExport(window, format, path);
    // The export lives as a child object named listExport while it runs, so its disappearance
    // marks the end.
    QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<QObject *>(QStringLiteral("listExport")), 20000);
    QVERIFY2(m_boxes.Texts().isEmpty(), qPrintable(m_boxes.Texts().join(QStringLiteral(" / "))));
    QVERIFY(QFileInfo::exists(path));
    // The temporary file starts with a dot and counts as hidden, so Hidden is needed to notice one
    // left behind.
    QCOMPARE(QDir(m_server->Folder()).entryList({QStringLiteral(".列表*")}, QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(window->findChild<QTableView *>()->model()->rowCount(), shownRows);   // the grid keeps its page

    if (format == QLatin1String("xlsx")) {
        const QVector<QStringList> rows = SheetRows(path);
        // Title and captions make two rows more than the data. A wrong count ends the test here,
        // before rows are read by index.
        QVERIFY2(rows.size() == expected.Rows.size() + 2, qPrintable(QString::number(rows.size())));
        QCOMPARE(rows.at(0), QStringList{expected.Title});
        QCOMPARE(rows.at(1), expected.Captions);
        for (int i = 0; i < expected.Rows.size(); ++i) {
            QStringList cells = rows.at(i + 2);
            while (cells.size() < expected.Rows.at(i).size())
                cells.append(QString());   // an empty cell at the end is left out
            QCOMPARE(cells, expected.Rows.at(i));
        }
        return;
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The byte order mark tells spreadsheet programs that the file is UTF-8; it is cut off before
    // the text is parsed.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QVector<QStringList> records = CsvRecords(QString::fromUtf8(bytes.mid(3)));
    QVERIFY2(records.size() == expected.Rows.size() + 2, qPrintable(QString::number(records.size())));
    QCOMPARE(records.at(0), QStringList{expected.Title});
    QCOMPARE(records.at(1), expected.Captions);
    // Records whether the data really held such a text, so that the guard cannot go untested
    // unnoticed.
    bool formulaSeen = false;
    for (int i = 0; i < expected.Rows.size(); ++i) {
        QStringList cells = Unmarked(expected.Rows.at(i));
        // Texts a spreadsheet would run as a formula are kept text by a leading '.
        for (QString &cell : cells) {
            if (cell.startsWith(u'=')) {
                cell.prepend(u'\'');
                formulaSeen = true;
            }
        }
        QCOMPARE(records.at(i + 2), cells);
    }
    // Orders have the formula-like buyer and the journal has the reason =破损; the sales report has
    // neither.
    QCOMPARE(formulaSeen, list == QLatin1String("orders") || list == QLatin1String("journal"));
}

// One case for each way of exporting: with forks a worker reads the rows, without them the reading
// goes on in steps.
void TestListExport::cancelledExportLeavesNoFile_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("forks");
    QTest::newRow("on a worker, xlsx") << kSqlite << "xlsx" << true;
    QTest::newRow("in steps, csv") << kSqlite << "csv" << false;
}

// 取消 in the progress dialog, at any time before the export is done, leaves neither the file nor
// its temporary one.
void TestListExport::cancelledExportLeavesNoFile()
{
    QFETCH(QString, format);
    QFETCH(bool, forks);
    if (!StartServer())
        return;
    std::unique_ptr<QWidget> form;
    TExpected expected;
    // The order list is the long one, so there is still work to do when the cancel button is
    // clicked.
    QWidget *window = OpenList(QStringLiteral("orders"), forks, form, &expected);
    QVERIFY(window);
    const QString path = m_server->Folder() + QStringLiteral("/取消.") + format;
    ClickExport(window, format, path);
    // The progress dialog has to exist as soon as triggering returns, before any further events
    // run.
    auto *progress = window->findChild<QProgressDialog *>(QStringLiteral("dlgExportProgress"));
    QVERIFY(progress && progress->findChild<QPushButton *>());
    progress->findChild<QPushButton *>()->click();   // 取消 (QProgressDialog::cancel() would not tell the export)
    // A worker still under way removes its file when it stops.
    const QDir folder(m_server->Folder());
    // The pattern fits the chosen file and the temporary one, whose name has a dot in front.
    QTRY_COMPARE_WITH_TIMEOUT(folder.entryList({QStringLiteral("*取消*")}, QDir::Files | QDir::Hidden), QStringList(), 20000);
    QTRY_VERIFY(!window->findChild<QObject *>(QStringLiteral("listExport")));
    // The window must be ready for another export after the cancel.
    QVERIFY(window->findChild<QPushButton *>(QStringLiteral("btnExport"))->isEnabled());
    // Lets events run a little longer, so that a file put in place late would still be caught by
    // the next check.
    QTest::qWait(100);
    QVERIFY(!QFileInfo::exists(path));
    // A cancel is the user's own choice and must not bring up a message.
    QVERIFY2(m_boxes.Texts().isEmpty(), qPrintable(m_boxes.Texts().join(QStringLiteral(" / "))));
}

// The module windows and the file dialog are widgets, so a full application object is needed.
QTEST_MAIN(TestListExport)
#include "tst_listexport.moc"
