// The plug-in contract: layout of the session record, slot order of IModuleManIntf, request
// texts, the result set and the local SQLite connection.
#include "VarnholtIntf.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cstddef>
#include <cstring>
#include <sqlite3.h>

namespace {
// Itanium C++ ABI: a pointer to a virtual member function holds 1 + the byte offset of its slot.
template <typename Pm>
std::ptrdiff_t VirtualSlot(Pm member)
{
    // Only the first word of the member pointer is copied. The this-adjustment that follows it in
    // this ABI has no bearing on the slot and is not read.
    std::ptrdiff_t raw = 0;
    std::memcpy(&raw, &member, sizeof raw);
    // With 8-byte pointers the function in slot 2 is stored as 1 + 2 * 8 = 17, and (17 - 1) / 8
    // gives 2 again.
    return (raw - 1) / std::ptrdiff_t(sizeof(void *));
}
} // namespace

// Each test builds its own records, sets and database files, so none relies on what another left
// behind. A slot ending in _data fills a table, and Qt Test runs the slot of the same name once
// for each of its rows.
class TestContract : public QObject
{
    Q_OBJECT
private slots:
    void globalConstLayout();
    void moduleManSlotOrder();
    void loginModuleSlotOrder();
    void requestDefaults();
    void loginLogText_data();
    void loginLogText();
    void loginLogFromSession();
    void dataSetFields();
    void dataSetFilter_data();
    void dataSetFilter();
    void dataSetFilterBounds_data();
    void dataSetFilterBounds();
    void localConnectionRoundTrip();
    void localConnectionDecimalColumns();
    void localConnectionErrors();
    void localConnectionOneStatement_data();
    void localConnectionOneStatement();
    void localConnectionRefusedTextKeepsNothing();
    void localConnectionBusyFailsAtOnce();
};

// The expected offsets are sums of type sizes, each adding what comes before the field. An
// inserted, removed or swapped field shows up as the first offset that no longer fits.
void TestContract::globalConstLayout()
{
    // offsetof is only sure to work on a standard-layout type. A virtual function added to the
    // record would stop the build here, before any offset is compared.
    static_assert(std::is_standard_layout_v<TGlobalConst>);
    // Modules read and write the record in place: field order and offsets must never move.
    const std::size_t ptr = sizeof(void *);
    const std::size_t str = sizeof(QString), list = sizeof(QStringList);
    QCOMPARE(offsetof(TGlobalConst, UserID), std::size_t(0));
    // UserID with its padding fills one pointer, and so does GroupID further down. Here that puts
    // UserName at 8, GroupID at 32 and AppPath at 40.
    QCOMPARE(offsetof(TGlobalConst, UserName), ptr);
    QCOMPARE(offsetof(TGlobalConst, GroupID), ptr + str);
    QCOMPARE(offsetof(TGlobalConst, AppPath), 2 * ptr + str);
    QCOMPARE(offsetof(TGlobalConst, LocalPageSize), 2 * ptr + 2 * str);
    QCOMPARE(offsetof(TGlobalConst, DefaultPrinter), 2 * ptr + 2 * str + 4);
    QCOMPARE(offsetof(TGlobalConst, PrintPreview), 2 * ptr + 2 * str + 5);
    // PrintPreview sits at 69 here, and the list starts at the next multiple of 8, which is 72.
    QCOMPARE(offsetof(TGlobalConst, ShareList), 3 * ptr + 2 * str);
    QCOMPARE(offsetof(TGlobalConst, UserRights), 3 * ptr + 2 * str + list);
    // The end of the two lists: 3 * 8 + 2 * 24 + 2 * 24 = 120 here. The three flags then take 120,
    // 121 and 122, and the first database pointer follows at 128.
    const std::size_t flags = 3 * ptr + 2 * str + 2 * list;
    QCOMPARE(offsetof(TGlobalConst, UseSubAccountSessionKey), flags);
    QCOMPARE(offsetof(TGlobalConst, Reserved), flags + 1);
    QCOMPARE(offsetof(TGlobalConst, ResetOnShow), flags + 2);
    QCOMPARE(offsetof(TGlobalConst, ConfigDB), flags + ptr);
    QCOMPARE(offsetof(TGlobalConst, LocalDB), flags + 2 * ptr);
    QCOMPARE(offsetof(TGlobalConst, InitDB), flags + 3 * ptr);
    // 152 here. This catches a field appended after InitDB, which none of the offsets above would
    // show.
    QCOMPARE(sizeof(TGlobalConst), flags + 4 * ptr);
    // On this platform: 8-byte pointers, 24-byte texts and lists.
    QCOMPARE(offsetof(TGlobalConst, InitDB), std::size_t(144));
}

// A compiled module calls these functions by their position in the virtual table, not by name.
// Reordering the declarations, or inserting one between them, would make such a module call the
// wrong function without any error from the compiler or linker.
void TestContract::moduleManSlotOrder()
{
    QCOMPARE(VirtualSlot(&IModuleManIntf::GetModuleIntf), std::ptrdiff_t(0));
    QCOMPARE(VirtualSlot(&IModuleManIntf::OpenMenuById), std::ptrdiff_t(1));
    QCOMPARE(VirtualSlot(&IModuleManIntf::ShowToolBarCfg), std::ptrdiff_t(2));
    QCOMPARE(VirtualSlot(&IModuleManIntf::GetMenuForm), std::ptrdiff_t(3));
    // A virtual destructor would take two slots of its own, and declared first it would move
    // GetModuleIntf from 0 to 2. Without one, an object must not be deleted through a pointer to
    // this interface.
    QVERIFY(!std::has_virtual_destructor_v<IModuleManIntf>);
}

void TestContract::loginModuleSlotOrder()
{
    // After the base's two destructor slots: Login, CreateNavigateForm, PostLoginFirst, PostLoginSecond, ShopListAction.
    QCOMPARE(VirtualSlot(&ILoginModuleIntf::Login), std::ptrdiff_t(2));
    QCOMPARE(VirtualSlot(&ILoginModuleIntf::CreateNavigateForm), std::ptrdiff_t(3));
    QCOMPARE(VirtualSlot(&ILoginModuleIntf::PostLoginFirst), std::ptrdiff_t(4));
    QCOMPARE(VirtualSlot(&ILoginModuleIntf::PostLoginSecond), std::ptrdiff_t(5));
    QCOMPARE(VirtualSlot(&ILoginModuleIntf::ShopListAction), std::ptrdiff_t(6));
    // Slot 2 is the first one free after a virtual destructor, which takes two entries in this
    // ABI.
    QCOMPARE(VirtualSlot(&IServiceModuleIntf::GetTitleText), std::ptrdiff_t(2));
    // Only the distance is checked: ExecRequest must come directly after OpenRequest, wherever the
    // pair stands in the table.
    QCOMPARE(VirtualSlot(&IDataModuleIntf::ExecRequest) - VirtualSlot(&IDataModuleIntf::OpenRequest), std::ptrdiff_t(1));
}

void TestContract::requestDefaults()
{
    // A query request starts as plain SQL, with no result set attached until one is supplied.
    TOpenSQLRequest open;
    QVERIFY(!open.FIsFuncCall);
    QVERIFY(!open.FDataSet);
    const QString sql = QStringLiteral(" select CfgValue from g_cfgsys where UserID = 0 \t\t\tand x = 1");
    // The leading blank and the run of tabs are deliberate input: the text must come back
    // character for character, neither trimmed nor simplified.
    open.FSQL = sql;
    QCOMPARE(open.GetRequestText(), sql);

    TBaseExecRequest exec;
    QVERIFY(exec.FIsFuncCall);
    QCOMPARE(exec.FValue1 + exec.FValue2 + exec.FValue3, 0);
    QVERIFY(exec.FText1.isEmpty() && exec.FText2.isEmpty() && exec.FText3.isEmpty() && exec.FText4.isEmpty()
            && exec.FText5.isEmpty());
    // The base request has no function name of its own, so its text is empty even though it is
    // marked as a function call.
    QVERIFY(exec.GetRequestText().isEmpty());
}

void TestContract::loginLogText_data()
{
    QTest::addColumn<int>("userId");
    QTest::addColumn<QString>("oper");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("text");
    // Commas and brackets delimit the arguments of Func(...), so inside a value they are replaced:
    // a comma by [_DH_], an opening bracket by [_ZKH_], a closing one by [_YKH_].
    QTest::newRow("escaped") << 7 << "Li,Ming(2)" << "退出" << "Func(SysLoginLog_Edit,7,Li[_DH_]Ming[_ZKH_]2[_YKH_],退出)";
    QTest::newRow("empty texts") << 7 << "" << "" << "Func(SysLoginLog_Edit,7,,)";
    QTest::newRow("zero id") << 0 << "a" << "b" << "Func(SysLoginLog_Edit,0,a,b)";
    QTest::newRow("negative id") << -12 << "a" << "b" << "Func(SysLoginLog_Edit,-12,a,b)";
    // The operator is cut to 20 characters (25 letters become a to t) and the detail to 10 (12
    // characters become 0 to 9).
    QTest::newRow("cut before escape") << 1 << "abcdefghijklmnopqrstuvwxy" << "0123456789AB"
                                       << "Func(SysLoginLog_Edit,1,abcdefghijklmnopqrst,0123456789)";
    // Ten commas are within the limit of 10 and grow to 60 characters when escaped. Cutting after
    // escaping would keep one whole mark and 4 characters of the next.
    QTest::newRow("ten commas") << 1 << "x" << ",,,,,,,,,," << "Func(SysLoginLog_Edit,1,x," + QString("[_DH_]").repeated(10) + ")";
    // Square brackets are not escaped, so a value that already holds [_DH_] passes unchanged and
    // gives the same text as one with a comma in that place.
    QTest::newRow("already escaped") << 1 << "a[_DH_]b" << "[x]" << "Func(SysLoginLog_Edit,1,a[_DH_]b,[x])";
}

void TestContract::loginLogText()
{
    QFETCH(int, userId);
    QFETCH(QString, oper);
    QFETCH(QString, detail);
    QFETCH(QString, text);
    TReqSysLoginLog_Edit request;
    request.UserID = userId;
    request.Operator = oper;
    request.LogDetail = detail;
    QVERIFY(request.FIsFuncCall);
    QCOMPARE(request.GetRequestText(), text);
    // Decoding must undo encoding. The check does not depend on the table's row and simply repeats
    // with each one.
    QCOMPARE(DecodeFuncArg(EncodeFuncArg(QStringLiteral("a,(b)"))), QStringLiteral("a,(b)"));
}

void TestContract::loginLogFromSession()
{
    // Constructing the record is enough to make it the current session, as the next line shows by
    // comparing addresses.
    TGlobalConst session;
    QCOMPARE(SessionGlobalConst(), &session);
    session.UserID = 1001;
    session.UserName = QStringLiteral("张三");
    // The request takes user and name from the session while it is constructed, so the session
    // must be filled before this line. LogDetail has no source there and is left to the caller.
    TReqSysLoginLog_Edit request;
    QCOMPARE(request.UserID, 1001);
    QCOMPARE(request.Operator, QStringLiteral("张三"));
    QVERIFY(request.LogDetail.isEmpty());
}

void TestContract::dataSetFields()
{
    // The column names mix upper and lower case on purpose, and the cells cover an integer, a
    // text, a numeric text and a null.
    TDataSet set({QStringLiteral("MenuID"), QStringLiteral("menucaption"), QStringLiteral("Hint")},
                 {{qint64(7), QStringLiteral("订单"), QVariant()}, {qint64(8), QStringLiteral("42"), QStringLiteral("h")}});
    QVERIFY(!set.IsEmpty());
    // The set stands on its first row right after construction, and field names match in any case.
    QCOMPARE(set.FieldAsInteger(QStringLiteral("menuid")), 7);
    QCOMPARE(set.FieldAsString(QStringLiteral("MENUID")), QStringLiteral("7"));
    QCOMPARE(set.FieldAsString(QStringLiteral("MenuCaption")), QStringLiteral("订单"));
    // A null cell reads as an empty text and as 0, whereas a text that is no number throws when
    // read as an integer.
    QCOMPARE(set.FieldAsString(QStringLiteral("Hint")), QString());
    QCOMPARE(set.FieldAsInteger(QStringLiteral("Hint")), 0);
    QVERIFY_THROWS_EXCEPTION(ShellException, set.FieldAsInteger(QStringLiteral("MenuCaption")));
    QVERIFY_THROWS_EXCEPTION(ShellException, set.FieldAsString(QStringLiteral("Nope")));
    set.Next();
    QCOMPARE(set.FieldAsInteger(QStringLiteral("MenuCaption")), 42);
    // The second Next() leaves the last row. Eof() is then true and reading a field throws, until
    // First() puts the set back on a row.
    set.Next();
    QVERIFY(set.Eof());
    QVERIFY_THROWS_EXCEPTION(ShellException, set.FieldAsString(QStringLiteral("Hint")));
    set.First();
    QCOMPARE(set.FieldAsInteger(QStringLiteral("MenuID")), 7);

    // By position, looked up once: the same values and the same errors.
    const int caption = set.FieldIndex(QStringLiteral("MENUCAPTION"));
    QCOMPARE(caption, 1);
    QCOMPARE(set.FieldAsString(caption), QStringLiteral("订单"));
    QVERIFY_THROWS_EXCEPTION(ShellException, set.FieldAsInteger(caption));
    // FieldValue keeps a null recognisable, which the text and integer readers turn into "" and 0.
    QVERIFY(set.FieldValue(set.FieldIndex(QStringLiteral("Hint"))).isNull());
    QVERIFY_THROWS_EXCEPTION(ShellException, set.FieldIndex(QStringLiteral("Nope")));
    // Three columns give positions 0 to 2, so both 3 and -1 must throw rather than reach outside
    // the row.
    QVERIFY_THROWS_EXCEPTION(ShellException, set.FieldValue(3));
    QVERIFY_THROWS_EXCEPTION(ShellException, set.FieldAsString(-1));
    set.Next();
    // A position belongs to the column, not to the row: the value looked up on the first row still
    // serves after Next().
    QCOMPARE(set.FieldAsInteger(caption), 42);
    set.First();

    // A set with columns but no rows is at its end from the start, so the usual loop over Eof()
    // runs its body zero times.
    TDataSet empty({QStringLiteral("a")}, {});
    QVERIFY(empty.IsEmpty());
    QVERIFY(empty.Eof());
}

// Each row pairs a filter with the CfgValue texts expected from the four records in dataSetFilter,
// in record order.
void TestContract::dataSetFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("values");
    QTest::newRow("one key") << " CfgKey = 'sysTitle' " << QStringList{"标题"};
    QTest::newRow("no match") << " CfgKey = 'none' " << QStringList{};
    // Values are compared with their case, unlike field names, which the next row writes in lower
    // case.
    QTest::newRow("case of value counts") << " CfgKey = 'SYSTITLE' " << QStringList{};
    QTest::newRow("field name any case") << "cfgkey='a'" << QStringList{"1", "3"};
    QTest::newRow("and") << "CfgKey = 'a' and UserID = 0" << QStringList{"1"};
    QTest::newRow("or") << "CfgKey = 'a' or CfgKey = 'sysTitle'" << QStringList{"1", "标题", "3"};
    // The brackets matter: where "and" binds tighter than "or", the same text without them would
    // accept every 'a' and return 1 and 3. With them UserID must be 5 for both keys, which leaves
    // 3.
    QTest::newRow("brackets") << "(CfgKey = 'a' or CfgKey = 'b') and UserID = 5" << QStringList{"3"};
    QTest::newRow("doubled quote") << "CfgKey = 'O''Brien'" << QStringList{"q"};
    QTest::newRow("not equal") << "CfgKey <> 'a'" << QStringList{"标题", "q"};
}

void TestContract::dataSetFilter()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, values);
    TDataSet set({QStringLiteral("UserID"), QStringLiteral("CfgKey"), QStringLiteral("CfgValue")},
                 {{qint64(0), QStringLiteral("a"), QStringLiteral("1")},
                  {qint64(0), QStringLiteral("sysTitle"), QStringLiteral("标题")},
                  {qint64(5), QStringLiteral("a"), QStringLiteral("3")},
                  {qint64(0), QStringLiteral("O'Brien"), QStringLiteral("q")}});
    // Setting the text and switching the filter on are separate steps.
    set.SetFilter(filter);
    set.SetFiltered(true);
    QStringList seen;
    for (set.First(); !set.Eof(); set.Next())
        seen.append(set.FieldAsString(QStringLiteral("CfgValue")));
    QCOMPARE(seen, values);
    // IsEmpty() answers for the filtered view, while switching the filter off brings all four
    // records back into the count.
    QCOMPARE(set.IsEmpty(), values.isEmpty());
    set.SetFiltered(false);
    QCOMPARE(set.RecordCount(), 4);
}

void TestContract::dataSetFilterBounds_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("accepted");
    const QString term = QStringLiteral("CfgKey = 'a'");
    // Nesting depth and chain length are tested apart. The accepted and refused sizes lie far
    // apart, so the exact limits may move between them without breaking the test.
    QTest::newRow("100 brackets") << QString(100, u'(') + term + QString(100, u')') << true;
    QTest::newRow("100000 brackets") << QString(100000, u'(') + term + QString(100000, u')') << false;
    QTest::newRow("100000 open brackets") << QString(100000, u'(') << false;
    QStringList terms(10000, term);
    QTest::newRow("10000 comparisons") << terms.join(QStringLiteral(" or ")) << true;
    terms = QStringList(200000, term);
    QTest::newRow("200000 comparisons") << terms.join(QStringLiteral(" and ")) << false;
}

// A hostile filter is refused with the filter error instead of exhausting the stack.
void TestContract::dataSetFilterBounds()
{
    QFETCH(QString, filter);
    QFETCH(bool, accepted);
    TDataSet set({QStringLiteral("CfgKey")}, {{QStringLiteral("a")}, {QStringLiteral("b")}});
    // The text is set outside the try block, so a refusal has to come from SetFiltered(true); an
    // exception raised here would end the test.
    set.SetFilter(filter);
    QString error;
    try {
        set.SetFiltered(true);
    } catch (const ShellException &e) {
        error = e.Message();
    }
    // The message is cut to 80 characters because a filter here can be hundreds of thousands of
    // characters long.
    QVERIFY2(error.isEmpty() == accepted, qPrintable(error.left(80)));
    if (accepted)
        QCOMPARE(set.RecordCount(), 1);
}

void TestContract::localConnectionRoundTrip()
{
    // Blanks and Chinese characters in the folder name check that the path reaches SQLite in the
    // right encoding.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/程序 folder XXXXXX"));
    QVERIFY(dir.isValid());
    TLocalConnection db;
    db.Open(dir.filePath(QStringLiteral("config.db")));
    db.ExecSQL(QStringLiteral("create table LocalCfg (CfgKey text, CfgValue text)"));
    // Doubled quotes inside an SQL literal stand for one quote each, so the stored value is 中文
    // '值'.
    db.ExecSQL(QStringLiteral("insert into LocalCfg values ('k', '中文 ''值''')"));
    // The placeholders are filled in order. The column is text, so SQLite stores the 12 as '12',
    // and FieldAsInteger turns it back into a number.
    db.ExecSQL(QStringLiteral("insert into LocalCfg values (?, ?)"), {QStringLiteral("n"), 12});
    auto rows = db.OpenQuery(QStringLiteral("select CfgValue from LocalCfg order by CfgKey"));
    QCOMPARE(rows->RecordCount(), 2);
    QCOMPARE(rows->FieldAsString(QStringLiteral("cfgvalue")), QStringLiteral("中文 '值'"));
    rows->Next();
    QCOMPARE(rows->FieldAsInteger(QStringLiteral("CfgValue")), 12);
}

void TestContract::localConnectionDecimalColumns()
{
    // SQLite keeps 12.00 in a numeric column as the integer 12: such a column reads as reals
    // throughout, whatever each cell holds; other columns keep the stored type.
    QTemporaryDir dir;
    TLocalConnection db;
    db.Open(dir.filePath(QStringLiteral("money.db")));
    // Two columns with a decimal type, one integer column and one without a declared type, to tell
    // the rule's two sides apart.
    db.ExecSQL(QStringLiteral("create table m (n numeric(12,2), d DECIMAL(10), i integer, u)"));
    db.ExecSQL(QStringLiteral("insert into m values (12, '7.00', 5, 3), (12.5, null, 6, 4)"));
    auto rows = db.OpenQuery(QStringLiteral("select n, d, i, u, n * 2 as twice from m order by i"));
    // The text '7.00' comes back as the real 7.0, and the null stays null. The product has no
    // declared type and keeps what SQLite computed: 12 * 2 is the integer 24, 12.5 * 2 the real
    // 25.0.
    const QVector<TDataSet::Row> expected = {{12.0, 7.0, qint64(5), qint64(3), qint64(24)},
                                             {12.5, QVariant(), qint64(6), qint64(4), 25.0}};
    QCOMPARE(rows->AllRows().size(), expected.size());
    for (qsizetype r = 0; r < expected.size(); ++r) {
        for (qsizetype c = 0; c < expected[r].size(); ++c) {
            const QVariant &got = rows->AllRows()[r][c];
            // The type is compared as well, since QVariant treats an integer 12 and a real 12.0 as
            // equal.
            QVERIFY2(got.typeId() == expected[r][c].typeId() && got == expected[r][c],
                     qPrintable(QStringLiteral("row %1 column %2: %3 %4").arg(r).arg(c).arg(got.typeName(), got.toString())));
        }
    }
}

void TestContract::localConnectionErrors()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.db"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The content has no SQLite header. SQLite's own open call does not read the file yet, so the
    // expected error requires Open to go on and touch the content.
    file.write(QByteArray(4096, 'x'));
    file.close();
    TLocalConnection db;
    try {
        db.Open(path);
        QFAIL("a file that is no database opened");
    } catch (const ShellException &e) {
        // Which file failed, then SQLite's own words.
        QCOMPARE(e.Message(), QStringLiteral("无法打开数据库文件 %1：file is not a database").arg(path));
    }
    // A failed Open must not leave a half-open connection behind.
    QVERIFY(!db.Connected());

    TLocalConnection good;
    good.Open(dir.filePath(QStringLiteral("ok.db")));
    try {
        good.ExecSQL(QStringLiteral("select * from missing"));
        QFAIL("a missing table was not reported");
    } catch (const ShellException &e) {
        QCOMPARE(e.Message(), QStringLiteral("数据库错误：no such table: missing"));
    }
    QVERIFY_THROWS_EXCEPTION(ShellException, good.ExecSQL(QStringLiteral("create table a(x); create table b(y)")));
}

// Whatever follows the first statement may be only blanks, semicolons and comments. Anything else
// counts as a second statement, whether or not it could run.
void TestContract::localConnectionOneStatement_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("accepted");
    const QString one = QStringLiteral("insert into t values (1)");
    QTest::newRow("plain") << one << true;
    QTest::newRow("semicolon") << one + u';' << true;
    QTest::newRow("trailing line comment") << one + QStringLiteral("; -- the first row") << true;
    QTest::newRow("line comment, no semicolon") << one + QStringLiteral(" -- the first row") << true;
    QTest::newRow("trailing block comment") << one + QStringLiteral(";/* the first row */ ") << true;
    // SQLite lets a block comment run to the end of the text, so a missing end mark is no error.
    QTest::newRow("unterminated block comment") << one + QStringLiteral("; /* the first") << true;
    QTest::newRow("semicolons and comments") << one + QStringLiteral(";; -- a\t;") << true;
    // Looking for a bare semicolon would split this text in the middle of its literal.
    QTest::newRow("';' and '--' in a literal") << QStringLiteral("insert into t values ('; -- x')") << true;
    QTest::newRow("two statements") << one + u';' + one << false;
    QTest::newRow("second after a comment") << one + QStringLiteral("; /* c */ ") + one << false;
    QTest::newRow("second after empty ones") << one + QStringLiteral(";;  ;") + one << false;
    // The line break ends the comment, so what follows is a live statement.
    QTest::newRow("second on the next line") << one + QStringLiteral("; -- c\n") + one << false;
    // The refusal must be the one-statement error, not a syntax error; the row below asks the same
    // for a missing table.
    QTest::newRow("second that does not parse") << one + QStringLiteral("; insert into") << false;
    QTest::newRow("second on a missing table") << one + QStringLiteral("; insert into nowhere values (2)") << false;
    // SQLite stops reading at a NUL character and would see only the first statement, so the rest
    // has to be noticed by other means.
    QTest::newRow("text after a NUL") << one + QChar(0) + QStringLiteral("; drop table t") << false;
}

void TestContract::localConnectionOneStatement()
{
    QFETCH(QString, sql);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    TLocalConnection db;
    db.Open(dir.filePath(QStringLiteral("one.db")));
    // Each row of the table gets a fresh database, so the count at the end is 0 or 1 from this one
    // call alone.
    db.ExecSQL(QStringLiteral("create table t (x)"));
    QString error;
    try {
        db.ExecSQL(sql);
    } catch (const ShellException &e) {
        error = e.Message();
    }
    QVERIFY2(error.isEmpty() == accepted, qPrintable(error));
    if (!accepted)
        QVERIFY2(error.startsWith(QStringLiteral("一次只能执行一条 SQL 语句")), qPrintable(error));
    // A refused text runs nothing, not even its first statement.
    QCOMPARE(db.OpenQuery(QStringLiteral("select count(*) as n from t"))->FieldAsInteger(QStringLiteral("n")),
             accepted ? 1 : 0);
}

void TestContract::localConnectionRefusedTextKeepsNothing()
{
    // A refused text must not leave its prepared first statement with the connection.
    QTemporaryDir dir;
    TLocalConnection db;
    db.Open(dir.filePath(QStringLiteral("keep.db")));
    // The exception is expected and dropped here; only the memory it leaves behind is of interest.
    const auto refuse = [&db] {
        try {
            db.ExecSQL(QStringLiteral("select 1 as a, 2 as b; select 3"));
        } catch (const ShellException &) {
        }
    };
    // The first rounds let caches and buffers reach their steady size, so the measurement below
    // sees only what keeps growing.
    for (int i = 0; i < 20; ++i)
        refuse();
    const sqlite3_int64 before = sqlite3_memory_used();
    QVERIFY(before > 0);   // SQLite counts its memory in this build
    for (int i = 0; i < 500; ++i)
        refuse();
    const sqlite3_int64 grown = sqlite3_memory_used() - before;
    // 32768 bytes over 500 rounds allow about 65 bytes each, far less than a prepared statement
    // takes, while leaving room for small fluctuations.
    QVERIFY2(grown < 32 * 1024, qPrintable(QStringLiteral("%1 bytes kept").arg(grown)));
}

void TestContract::localConnectionBusyFailsAtOnce()
{
    // Declared before the connection and so destroyed after it: the database is closed by the time
    // the folder is removed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.db"));
    TLocalConnection db;
    db.Open(path);
    db.ExecSQL(QStringLiteral("create table t (x)"));
    // Another connection holds the write lock: our statement must fail at once, not wait.
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    // "begin exclusive" takes the lock immediately and holds it until the rollback. A plain
    // "begin" would lock nothing before its first access.
    QCOMPARE(sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
    QElapsedTimer timer;
    timer.start();
    try {
        db.ExecSQL(QStringLiteral("insert into t values (1)"));
        QFAIL("a locked database was written");
    } catch (const ShellException &e) {
        QCOMPARE(e.Message(), QStringLiteral("数据库错误：database is locked"));
    }
    // The bound would expose a busy timeout of a second or more, even if the message were right in
    // the end.
    QVERIFY(timer.elapsed() < 1000);
    sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

// Runs with a QCoreApplication only, so these tests need no display.
QTEST_GUILESS_MAIN(TestContract)
#include "tst_contract.moc"
