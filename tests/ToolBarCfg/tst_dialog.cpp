// The toolbar configuration dialog against the fixture data module: the two lists, the edits
// and what confirming writes to ToolBarCfg.ini.
#include "Global.h"
#include "TestProgramFolder.h"
#include "ToolBarCfg.h"

#include <QApplication>
#include <QPushButton>
#include <QStringEncoder>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {
// MenuID, caption, picture, MenuSite, RightID. Right 1..4 exist; user 7 of group 5 holds 1 and 3
// (2 is withdrawn: KeyValue '0'); user 8 of group 5 holds 4.
const char *const kFixtureSql[] = {
    "create table G_CfgMenuList (MenuID integer, DLLName text, ShowType integer, RightID integer, "
    "MenuCaption text, ImageIndex integer, MenuSite text, ShortCut integer, Hint text)",
    "create table g_cfgrightList (RightID integer, RightName text)",
    "create table G_CfgRightDetail (UserID integer, GroupID integer, RightID integer, KeyValue text)",
    "insert into G_CfgMenuList values (200, '', 0, 3, '销售', 2, '2', 0, '')",
    "insert into G_CfgMenuList values (101, 'P.dll', 0, 1, '采购单', 3, '11', 0, '')",
    "insert into G_CfgMenuList values (100, '', 0, 1, '采购', 1, '1', 0, '')",
    "insert into G_CfgMenuList values (102, 'P.dll', 0, 2, '采购退货', 4, '12', 0, '')",
    "insert into G_CfgMenuList values (201, 'S.dll', 0, 3, '销售单', 6, '21', 0, '')",
    "insert into G_CfgMenuList values (202, 'T.dll', 1, 4, '工具栏', 7, '22', 0, '')",
    "insert into g_cfgrightList values (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd')",
    "insert into G_CfgRightDetail values (7, 5, 1, '1'), (7, 5, 2, '0'), (7, 5, 3, '1'), (8, 5, 4, '1')",
};

// Expected left list for a user who sees the whole menu. The separator leads, then the captions
// follow in text order of MenuSite: '1', '11', '12', '2', '21', '22'. The fixture inserts its rows
// in another order, so the list comes out like this only if it was sorted.
const QStringList kAllMenus{"分隔符", "采购", "采购单", "采购退货", "销售", "销售单", "工具栏"};

// One program folder with the data module, its fixture tables and an image list, made anew by each
// test. The dialog keeps using man, images and the rebuild counter, so a test must declare its
// dialog after the Environment.
struct Environment
{
    Environment()
    {
        QVERIFY(folder.IsValid());
        QVERIFY(folder.Copy(QStringLiteral("DataModule.dll")));
        TLocalConnection db;
        db.Open(folder.FilePath(QStringLiteral("fixture.db")));
        for (const char *sql : kFixtureSql)
            db.ExecSQL(QString::fromUtf8(sql));
        // Made last, when the module and the filled database are already in the folder.
        man = std::make_unique<TGlobalMan>(folder.Path());
    }

    QString LayoutPath() const { return folder.FilePath(ToolBarLayout::FileName); }
    void WriteLayout(const QByteArray &bytes) const { QVERIFY(folder.WriteFile(ToolBarLayout::FileName, bytes)); }
    // The marker text keeps a missing file apart from an empty one, so a test can prove that no
    // file was created.
    QByteArray LayoutBytes() const
    {
        QFile file(LayoutPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
    }
    // Loads the lists by calling FormShow directly, without showing a window, so tests that only
    // read the rows need no visible dialog. The callback counts toolbar rebuilds in this object.
    std::unique_ptr<TfrmToolBarCfg> OpenDialog()
    {
        auto dialog = std::make_unique<TfrmToolBarCfg>(*man, &images, LayoutPath(), [this] { ++rebuilds; });
        dialog->FormShow();
        return dialog;
    }

    // Members are destroyed in reverse order, so man goes before the folder it was opened on.
    TestProgramFolder folder;
    std::unique_ptr<TGlobalMan> man;
    TImageList images;
    int rebuilds = 0;
};

QByteArray Gb18030(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder(text);
}

// Gives the exact bytes of a UTF-8 layout file, ending in a newline: Layout({"BtnCount=1",
// "0=采购单,101"}) is "[Config]\nBtnCount=1\n0=采购单,101\n". The result is never null, which the tests
// rely on to tell a file from no file.
QByteArray Layout(const QStringList &lines)
{
    return (QStringLiteral("[Config]\n") + lines.join(u'\n') + u'\n').toUtf8();
}

QStringList Names(const TToolBarRowModel &rows)
{
    QStringList names;
    for (const TToolBarRow &row : rows.Rows())
        names.append(row.Name);
    return names;
}

// "name:id:image" per row.
QStringList Described(const TToolBarRowModel &rows)
{
    QStringList described;
    for (const TToolBarRow &row : rows.Rows())
        described.append(QStringLiteral("%1:%2:%3").arg(row.Name).arg(row.MenuID).arg(row.ImageIndex));
    return described;
}

// Finds a list by its object name, so the names used here must match those the dialog sets.
QTreeView *List(QWidget *dialog, const char *name)
{
    return dialog->findChild<QTreeView *>(QLatin1String(name));
}

// Runs a few edits as a user would: each step focuses a row and presses a button.
//   "add:<left row>", "remove:<right row>", "up:<right row>", "down:<right row>"
void RunSteps(TfrmToolBarCfg *dialog, const QStringList &steps)
{
    for (const QString &step : steps) {
        const QString op = step.section(u':', 0, 0);
        // The row counts in the list as it stands when the step runs, so earlier steps shift it:
        // after "remove:0" the former row 1 is row 0.
        const int row = step.section(u':', 1).toInt();
        const bool left = op == QLatin1String("add");
        QTreeView *list = List(dialog, left ? "cxtlLeftList" : "cxtlRightList");
        list->setCurrentIndex(list->model()->index(row, 0));
        // A step name other than add, remove or up falls through to the move down button.
        const char *button = op == QLatin1String("add")      ? "cxbtnLeftToRight"
                             : op == QLatin1String("remove") ? "cxbtnRightToLeft"
                             : op == QLatin1String("up")     ? "cxbtnMoveUp"
                                                             : "cxbtnMoveDown";
        QTest::mouseClick(dialog->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
    }
}
} // namespace

// Each test builds its own Environment, so the tests share no state and can run singly or in any
// order.
class TestToolBarDialog : public QObject
{
    Q_OBJECT
private slots:
    void availableMenus_data();
    void availableMenus();
    void chosenButtons_data();
    void chosenButtons();
    void editAndConfirm_data();
    void editAndConfirm();
    void doubleClickAddsAndRemoves();
    void writeErrorKeepsDialogOpen();
    void showToolBarCfg();
    void loadErrorsEscapeBeforeShowing();
};

void TestToolBarDialog::availableMenus_data()
{
    QTest::addColumn<int>("userId");
    QTest::addColumn<int>("groupId");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("left");

    // User 7 lacks rights 2 and 4 in the detail table, yet the full menu is expected: for group 0
    // the query joins the list of existing rights and does not look at the user. The SQL is
    // compared to the letter, including the double space after "where" and the space at the end.
    QTest::newRow("group 0")
        << 7 << 0
        << "select a.MenuCaption, a.MenuID, a.ImageIndex from G_CfgMenuList a, g_cfgrightList b where  "
           "a.RightID = b.RightID order by MenuSite "
        << kAllMenus;
    // Rights 1 and 3 give menus 100, 101, 200 and 201. Menu 102 needs the withdrawn right 2, and
    // 202 needs right 4, which only user 8 holds.
    QTest::newRow("other group")
        << 7 << 5
        << "select a.MenuCaption, a.MenuID, a.ImageIndex from G_CfgMenuList a, g_cfgrightdetail b where "
           "b.UserID = 7 and b.GroupID = 5 and b.KeyValue = '1' and a.RightID = b.RightID order by MenuSite "
        << QStringList{"分隔符", "采购", "采购单", "销售", "销售单"};
}

void TestToolBarDialog::availableMenus()
{
    QFETCH(int, userId);
    QFETCH(int, groupId);
    QFETCH(QString, sql);
    QFETCH(QStringList, left);
    Environment env;
    // Set before the dialog loads, because the query text is built from both values.
    env.man->GetGlobalConst()->UserID = userId;
    env.man->GetGlobalConst()->GroupID = groupId;
    auto dialog = env.OpenDialog();
    // Compares the whole call log, so a second query would fail the test as well as a differently
    // worded one.
    QCOMPARE(env.folder.ReadLog(QStringLiteral("datamodule-calls.txt")), QStringList{QStringLiteral("Open\t") + sql});
    QCOMPARE(Names(dialog->LeftRows()), left);
    // Row 2 is the same entry in both data rows, after the separator and 采购. It checks that
    // identifier and image arrive with the caption.
    QCOMPARE(dialog->LeftRows().Row(2), (TToolBarRow{QStringLiteral("采购单"), 101, 3}));
    QVERIFY(dialog->RightRows().Rows().empty());
    QVERIFY(!dialog->Modified());
}

void TestToolBarDialog::chosenButtons_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("right");
    QTest::addColumn<QStringList>("left");

    // A null byte array stands for "write no file"; the test checks isNull, not isEmpty.
    QTest::newRow("no file") << QByteArray() << QStringList() << kAllMenus;
    // The caption comes from the file, but image 6 comes from menu 201, since the file stores no
    // image. A listed menu leaves the left list.
    QTest::newRow("matched by identifier, listed under the stored caption")
        << Layout({"BtnCount=2", "0=旧名称,201", "1=采购单,101"})
        << QStringList{"旧名称:201:6", "采购单:101:3"}
        << QStringList{"分隔符", "采购", "采购退货", "销售", "工具栏"};
    // Both "abc" and an empty identifier read as 0, the separator's identifier. The separator
    // stays on the left however often it is used, so the left list is still complete.
    QTest::newRow("separators, and a non-numeric identifier matches the separator")
        << Layout({"BtnCount=3", "0=分隔符,0", "1=备注,abc", "2=分隔符,"})
        << QStringList{"分隔符:0:0", "备注:0:0", "分隔符:0:0"} << kAllMenus;
    // The first entry takes 201 out of the left list, and the second one is dropped.
    QTest::newRow("duplicate identifiers: only the first is listed")
        << Layout({"BtnCount=2", "0=销售单,201", "1=销售单,201"})
        << QStringList{"销售单:201:6"} << QStringList{"分隔符", "采购", "采购单", "采购退货", "销售", "工具栏"};
    // The count is the largest int. Loading has to go by the keys present, because trying each
    // number below the count would take about two billion lookups.
    QTest::newRow("corrupt huge count lists the keys there are")
        << Layout({"BtnCount=2147483647", "0=采购单,101"}) << QStringList{"采购单:101:3"}
        << QStringList{"分隔符", "采购", "采购退货", "销售", "销售单", "工具栏"};
    // 4294967296 is 2 to the power of 32, which would become 0 if cut to 32 bits. The one entry
    // listed shows that the count is not cut that way.
    QTest::newRow("count past the int range lists the keys there are")
        << Layout({"BtnCount=4294967296", "0=采购单,101"}) << QStringList{"采购单:101:3"}
        << QStringList{"分隔符", "采购", "采购退货", "销售", "销售单", "工具栏"};
    // Keys sort as numbers, not by their place in the file: 0, 20000000, 2147483646. Key
    // 2147483647 equals the count and so is not below it, which leaves 采购退货 on the left.
    QTest::newRow("huge keys: only the keys there are, in key order")
        << Layout({"BtnCount=2147483647", "20000000=销售单,201", "2147483647=采购退货,102", "2147483646=工具栏,202",
                   "0=采购单,101"})
        << QStringList{"采购单:101:3", "销售单:201:6", "工具栏:202:7"}
        << QStringList{"分隔符", "采购", "采购退货", "销售"};
    // The blank after "201" at the end of a value is dropped too, and tabs count as blanks.
    QTest::newRow("blanks around = are dropped")
        << Layout({"BtnCount = 2", "0 = 销售单,201 ", "1\t=\t采购单,101"})
        << QStringList{"销售单:201:6", "采购单:101:3"}
        << QStringList{"分隔符", "采购", "采购退货", "销售", "工具栏"};
    // Key 0 names no menu, key 1 has no caption and key 2 is missing, but the gap does not stop
    // the reading before key 3. Menu 101 stays on the left, as its entry was not taken.
    QTest::newRow("unknown identifier, empty caption, missing key dropped")
        << Layout({"BtnCount=4", "0=没有,999", "1=,101", "3=采购退货,102"})
        << QStringList{"采购退货:102:4"} << QStringList{"分隔符", "采购", "采购单", "销售", "销售单", "工具栏"};
}

void TestToolBarDialog::chosenButtons()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, right);
    QFETCH(QStringList, left);
    Environment env;
    if (!file.isNull())
        env.WriteLayout(file);
    auto dialog = env.OpenDialog();
    QCOMPARE(Described(dialog->RightRows()), right);
    QCOMPARE(Names(dialog->LeftRows()), left);
    // Dropping unusable entries while loading does not count as a change, so confirming straight
    // away would leave the file alone.
    QVERIFY(!dialog->Modified());
}

void TestToolBarDialog::editAndConfirm_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QByteArray>("after");

    // Shared start for several rows: menus 101 and 201 are on the right, and leftOfTwo is what
    // remains on the left.
    const QByteArray two = Layout({"BtnCount=2", "0=采购单,101", "1=销售单,201"});
    const QStringList leftOfTwo{"分隔符", "采购", "采购退货", "销售", "工具栏"};
    QTest::newRow("no change writes nothing") << two << QStringList() << leftOfTwo << two;
    // Here before is null while after is the marker text, so the two differ. It is the empty step
    // list that makes the test expect no rebuild.
    QTest::newRow("no change and no file creates none") << QByteArray() << QStringList() << kAllMenus
                                                        << QByteArray("<no file>");
    QTest::newRow("move up on the first and down on the last change nothing")
        << two << QStringList{"up:0", "down:1"} << leftOfTwo << two;
    // The steps give separator, separator, 采购单, separator, as the separator stays at left row 0
    // and 采购单 at row 2. Saving drops one leading separator, so three entries are written and one
    // separator still leads.
    QTest::newRow("separator added twice, leading one dropped once")
        << QByteArray() << QStringList{"add:0", "add:0", "add:2", "add:0"}
        << QStringList{"分隔符", "采购", "采购退货", "销售", "销售单", "工具栏"}
        << Layout({"BtnCount=3", "0=分隔符,0", "1=采购单,101", "2=分隔符,0"});
    // The entry goes behind 工具栏, not back to the place its MenuSite would give it.
    QTest::newRow("removed entry returns to the end of the left list")
        << two << QStringList{"remove:0"} << QStringList{"分隔符", "采购", "采购退货", "销售", "工具栏", "采购单"}
        << Layout({"BtnCount=1", "0=销售单,201"});
    // The order goes from 101, 201, 202 to 201, 101, 202 after the first step, and to 201, 202,
    // 101 after the second.
    QTest::newRow("move down then up")
        << Layout({"BtnCount=3", "0=采购单,101", "1=销售单,201", "2=工具栏,202"})
        << QStringList{"down:0", "up:2"} << QStringList{"分隔符", "采购", "采购退货", "销售"}
        << Layout({"BtnCount=3", "0=销售单,201", "1=工具栏,202", "2=采购单,101"});
    // Only two rows are listed, since 999 is unknown, yet key 2 goes too because it lies below the
    // old count of 3. Removing from the bottom up puts 销售单 before 采购单 on the left.
    QTest::newRow("remove all: count 0, old keys gone, the rest of the file kept")
        << QByteArray("; mine\n[Config]\nBtnCount=3\n0=采购单,101\n1=销售单,201\n2=没有,999\nOther=1\n\n[Win]\nk=v\n")
        << QStringList{"remove:1", "remove:0"} << QStringList{"分隔符", "采购", "采购退货", "销售", "工具栏", "销售单", "采购单"}
        << QByteArray("; mine\n[Config]\nBtnCount=0\nOther=1\n\n[Win]\nk=v\n");
    // "007" is neither listed nor removed: a key with leading zeros is not an entry key. The new
    // entry 0 is written behind the lines that were kept.
    QTest::newRow("huge keys: entries below the count removed, the one beyond kept")
        << Layout({"BtnCount=2147483647", "20000000=销售单,201", "2147483646=工具栏,202", "2147483647=x,1", "007=y,1"})
        << QStringList{"remove:1"} << QStringList{"分隔符", "采购", "采购单", "采购退货", "销售", "工具栏"}
        << Layout({"BtnCount=1", "2147483647=x,1", "007=y,1", "0=销售单,201"});
    // 2147483648 is one more than the largest int, so each key an int can hold lies below it and
    // 2147483646 must go as well.
    QTest::newRow("count past the int range: every entry key removed")
        << Layout({"BtnCount=2147483648", "0=采购单,101", "1=销售单,201", "2147483646=工具栏,202"})
        << QStringList{"remove:2"} << QStringList{"分隔符", "采购", "采购退货", "销售", "工具栏"}
        << Layout({"BtnCount=2", "0=采购单,101", "1=销售单,201"});
    // The comment and the [窗口] section are re-encoded along with the entries, so the file never
    // mixes two encodings. The new entries stay inside [Config], ahead of the next section.
    QTest::newRow("a GB18030 file is saved as UTF-8 as a whole")
        << Gb18030(QStringLiteral("; 我的工具栏\n[Config]\nBtnCount=1\n0=销售单,201\n[窗口]\n位置=左\n"))
        << QStringList{"add:1"} << QStringList{"分隔符", "采购单", "采购退货", "销售", "工具栏"}
        << QStringLiteral("; 我的工具栏\n[Config]\nBtnCount=2\n0=销售单,201\n1=采购,100\n[窗口]\n位置=左\n").toUtf8();
    QTest::newRow("blanks around = : the entry is rewritten plainly")
        << Layout({"BtnCount = 1", "0 = 销售单,201"}) << QStringList{"add:1"}
        << QStringList{"分隔符", "采购单", "采购退货", "销售", "工具栏"}
        << Layout({"BtnCount=2", "0=销售单,201", "1=采购,100"});
    // 旧名称 moves from key 1 to key 0 because the entry before it was dropped. Key 5 is not below
    // the old count of 2, so it is left as a foreign line.
    QTest::newRow("stale entries dropped, keys beyond the old count kept")
        << Layout({"BtnCount=2", "0=没有,999", "1=旧名称,201", "5=stray,1"}) << QStringList{"add:1"}
        << QStringList{"分隔符", "采购单", "采购退货", "销售", "工具栏"}
        << Layout({"BtnCount=2", "5=stray,1", "0=旧名称,201", "1=采购,100"});
}

void TestToolBarDialog::editAndConfirm()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, left);
    QFETCH(QByteArray, after);
    Environment env;
    if (!before.isNull())
        env.WriteLayout(before);
    auto dialog = env.OpenDialog();
    // Shown so that the check for a hidden window after OK means something.
    dialog->show();
    RunSteps(dialog.get(), steps);
    QCOMPARE(Names(dialog->LeftRows()), left);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cxbtnOK")), Qt::LeftButton);
    // Compares bytes rather than parsed values, so comments, line order and encoding are covered
    // too.
    QCOMPARE(env.LayoutBytes(), after);
    // The toolbar is rebuilt exactly when the file was written.
    QCOMPARE(env.rebuilds, steps.isEmpty() || before == after ? 0 : 1);
    QVERIFY(!dialog->isVisible());
    // OK accepts the dialog even when there was nothing to write.
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
}

void TestToolBarDialog::doubleClickAddsAndRemoves()
{
    Environment env;
    auto dialog = env.OpenDialog();
    dialog->show();
    // The rows must be laid out before visualRect can give a usable position.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QTreeView *left = List(dialog.get(), "cxtlLeftList");
    QTreeView *right = List(dialog.get(), "cxtlRightList");
    const auto doubleClickRow = [](QTreeView *list, int row) {
        const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
        // The plain click comes first, as with a real mouse: the view reports a double click only
        // on the row that was pressed before. Events go to the viewport, whose coordinates
        // visualRect uses.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    };
    doubleClickRow(left, 2);
    QCOMPARE(Names(dialog->RightRows()), QStringList{"采购单"});
    QVERIFY(dialog->Modified());
    doubleClickRow(right, 0);
    QVERIFY(dialog->RightRows().Rows().empty());
    QCOMPARE(Names(dialog->LeftRows()).last(), QStringLiteral("采购单"));
}

void TestToolBarDialog::writeErrorKeepsDialogOpen()
{
    Environment env;
    // The folder "missing" does not exist, so loading finds no layout and starts empty, while
    // saving fails.
    TfrmToolBarCfg dialog(*env.man, &env.images, env.folder.FilePath(QStringLiteral("missing/ToolBarCfg.ini")),
                          [&env] { ++env.rebuilds; });
    dialog.FormShow();
    dialog.show();
    // Without a change, confirming would not write and so could not fail.
    RunSteps(&dialog, {"add:2"});
    // Calls the handler directly, because an exception must not travel through Qt's event
    // delivery, as it would after a simulated click.
    QVERIFY_THROWS_EXCEPTION(TIniFileError, dialog.cxbtnOKClick());
    QVERIFY(dialog.isVisible());
    QCOMPARE(env.rebuilds, 0);
}

void TestToolBarDialog::showToolBarCfg()
{
    Environment env;
    env.WriteLayout(Layout({"BtnCount=1", "0=采购单,101"}));
    QString seen;
    // ShowToolBarCfg blocks in a modal loop, so the timer is set beforehand and fires inside that
    // loop. If no dialog is found, seen stays empty and the comparison below fails.
    QTimer::singleShot(0, this, [&seen] {
        auto *dialog = qobject_cast<TfrmToolBarCfg *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = dialog->windowTitle() + u' ' + QString::number(dialog->width()) + u'x'
               + QString::number(dialog->height()) + u' ' + QString::number(dialog->RightRows().rowCount());
        // Makes a change first, so that closing has something to discard.
        RunSteps(dialog, {"add:0"});
        dialog->close();   // closing without confirming saves nothing
    });
    QWidget parent;
    ShowToolBarCfg(*env.man, &parent, &env.images, [&env] { ++env.rebuilds; });
    QCOMPARE(seen, QStringLiteral("设置工具栏 560x365 1"));
    QCOMPARE(env.LayoutBytes(), Layout({"BtnCount=1", "0=采购单,101"}));
    QCOMPARE(env.rebuilds, 0);
    // The dialog must be destroyed on return, not left behind as a child of the parent window.
    QVERIFY(parent.findChildren<TfrmToolBarCfg *>().isEmpty());
}

void TestToolBarDialog::loadErrorsEscapeBeforeShowing()
{
    Environment env;
    TLocalConnection db;
    db.Open(env.folder.FilePath(QStringLiteral("fixture.db")));
    // With this table in the fixture database, opening a query fails with the message stored in
    // it.
    db.ExecSQL(QStringLiteral("create table FailOpen (Message text)"));
    db.ExecSQL(QStringLiteral("insert into FailOpen values ('连接已断开')"));
    QWidget parent;
    bool shown = false;
    // Records whether a modal window was up when events were first handled. It stays false only if
    // the error came before the dialog was shown.
    QTimer::singleShot(0, this, [&shown] { shown = QApplication::activeModalWidget() != nullptr; });
    try {
        ShowToolBarCfg(*env.man, &parent, &env.images, {});
        QFAIL("no error");
    } catch (const ShellException &e) {
        QCOMPARE(e.Message(), QStringLiteral("连接已断开"));
    }
    // Lets the timer fire now, while the variable it refers to still exists and before the flag is
    // checked.
    QCoreApplication::processEvents();
    QVERIFY(!shown);
    QVERIFY(parent.findChildren<TfrmToolBarCfg *>().isEmpty());

    // No data module at all is an error with its own message.
    QVERIFY(QFile::remove(env.folder.FilePath(QStringLiteral("DLL/DataModule.dll"))));
    // The first object has already used the module, so a new one is made on the folder without it.
    env.man = std::make_unique<TGlobalMan>(env.folder.Path());
    QVERIFY_THROWS_EXCEPTION(ShellException, ShowToolBarCfg(*env.man, &parent, &env.images, {}));
}

QTEST_MAIN(TestToolBarDialog)
#include "tst_dialog.moc"
