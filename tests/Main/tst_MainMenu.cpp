/*
 * Tests the two steps that turn menu rows into a menu, and the shortcut conversion beside them.
 * BuildMenuEntries picks the rows a group may see and drops headings and separators left without
 * use; TMainMenuBuilder then hangs the entries in a menu bar and lists those that open a module.
 * Both take an entry's depth from the length of its MenuSite. Small helpers build the input from
 * short text, so no database is needed, and Shape turns the finished tree back into text for
 * comparison.
 */
#include "MainMenuBuilder.h"
#include "MenuModel.h"
#include "VarnholtIntf.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

namespace {

// A menu row written as "MenuSite|MenuCaption|DLLName|RightID".
TDataSet::Row MenuRow(const QString &rowText, int id)
{
    const QStringList f = rowText.split(u'|');
    // The order must match the column names in MenuRows. "11|A1|m.dll|5" as the third row becomes
    // 3, m.dll, 0, 5, A1, 0, 11, 0 and no hint; parts left out become empty or 0.
    return {id, f.value(2), 0, f.value(3).toInt(), f.value(1), 0, f.value(0), 0, QString()};
}

std::unique_ptr<TDataSet> MenuRows(const QStringList &specs)
{
    QVector<TDataSet::Row> rows;
    for (int i = 0; i < specs.size(); ++i)
        rows.append(MenuRow(specs.at(i), i + 1));
    return std::make_unique<TDataSet>(
        QStringList{"MenuID", "DLLName", "ShowType", "RightID", "MenuCaption", "ImageIndex", "MenuSite", "ShortCut", "Hint"},
        rows);
}

std::unique_ptr<TDataSet> RightRows(const QList<int> &granted)
{
    QVector<TDataSet::Row> rows;
    // Every right is granted to user 1 in group 1, the group that the filtering cases pass.
    for (int right : granted)
        rows.append({1, 1, right});
    return std::make_unique<TDataSet>(QStringList{"UserID", "GroupID", "RightID"}, rows);
}

TMyMenuInfo Entry(const QString &site, const QString &caption, const QString &dll = QString(), qint32 shortCut = 0)
{
    TMyMenuInfo e;
    e.MenuSite = site;
    e.MenuCaption = caption;
    e.DLLName = dll;
    e.ShortCut = shortCut;
    // Only a filler; no check here looks at MenuID.
    e.MenuID = caption.size();
    return e;
}

// "A(B,C),D" for the tree of a menu bar or menu, by shown text.
QString Shape(const QList<QAction *> &actions)
{
    // Uses the action's text, so a caption's ampersand appears doubled. A menu's own items follow
    // in brackets, to any depth.
    QStringList parts;
    for (QAction *a : actions) {
        QString part = a->isSeparator() ? QStringLiteral("-") : a->text();
        if (a->menu())
            part += u'(' + Shape(a->menu()->actions()) + u')';
        parts.append(part);
    }
    return parts.join(u',');
}

} // namespace

class TestMainMenu : public QObject
{
    Q_OBJECT
private slots:
    void buildMenuEntries_data();
    void buildMenuEntries();
    void menuTreeShape_data();
    void menuTreeShape();
    void tagsCaptionsAndClicks();
    void separatorDrawnWithoutText();
    void shortCuts_data();
    void shortCuts();
};

void TestMainMenu::buildMenuEntries_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<int>>("granted");
    QTest::addColumn<QStringList>("expected");

    // Even the leading separator stays, which the filter for other groups would drop.
    QTest::newRow("group 0 takes every row, rights ignored")
        << 0 << QStringList{"1|-||0", "1|A||0", "11|A1|m.dll|5", "2|B||0"} << QList<int>{}
        << QStringList{"-", "A", "A1", "B"};
    // A1 needs right 5 and only 6 is granted, so A has nothing under it when B arrives at the same
    // depth, and A is removed then.
    QTest::newRow("heading of denied items goes when the next heading comes")
        << 1 << QStringList{"1|A||0", "11|A1|m.dll|5", "2|B||0", "21|B1|m.dll|6"} << QList<int>{6}
        << QStringList{"B", "B1"};
    // Removal works upwards: without x, A1 is empty, and without A1 so is A.
    QTest::newRow("emptied sub-heading takes its top-level heading along")
        << 1 << QStringList{"1|A||0", "11|A1||0", "111|x|m.dll|5", "2|B||0", "21|y|m.dll|6"} << QList<int>{6}
        << QStringList{"B", "y"};
    // The first separator follows heading A and goes, the two after x shrink to one, and the last
    // has nothing after it.
    QTest::newRow("separators after a heading, a separator and at the end")
        << 1 << QStringList{"1|A||0", "11|-||0", "111|x|m.dll|6", "11|-||0", "11|-||0", "11|y|m.dll|6", "2|-||0"}
        << QList<int>{6} << QStringList{"A", "x", "-", "y"};
    // A library makes the row an item like others, whatever its caption, so the rule for trailing
    // separators does not apply.
    QTest::newRow("trailing separator with a library stays")
        << 1 << QStringList{"1|A||0", "11|x|m.dll|6", "2|-|m.dll|0"} << QList<int>{6}
        << QStringList{"A", "x", "-"};
    QTest::newRow("separator ending a sub-menu stays when the rows go up a level")
        << 1 << QStringList{"1|A||0", "11|x|m.dll|6", "11|-||0", "2|B||0", "21|y|m.dll|6"} << QList<int>{6}
        << QStringList{"A", "x", "-", "B", "y"};
    // Of two separators in a row the first is kept, even though the second sits a level higher.
    QTest::newRow("separator ending a sub-menu stays before a shallower separator")
        << 1 << QStringList{"1|A||0", "11|x|m.dll|6", "11|-||0", "1|-||0", "2|B||0", "21|y|m.dll|6"} << QList<int>{6}
        << QStringList{"A", "x", "-", "B", "y"};
    QTest::newRow("separator at the start is dropped")
        << 1 << QStringList{"1|-||0", "1|A||0", "11|x|m.dll|6"} << QList<int>{6} << QStringList{"A", "x"};
    // Two blanks are not an empty name, so x counts as an item and keeps A. B loses its only item
    // and no later heading follows, so the end of the rows has to remove it.
    QTest::newRow("blank library name is no heading; last heading dropped")
        << 1 << QStringList{"1|A||0", "11|x|  |6", "2|B||0", "21|y|m.dll|7"} << QList<int>{6}
        << QStringList{"A", "x"};
    QTest::newRow("no rights keeps items that need none")
        << 1 << QStringList{"1|A||0", "11|x|m.dll|5", "11|free|m.dll|0"} << QList<int>{} << QStringList{"A", "free"};
    // A needed right of -1 passes just as 0 does, while y still needs 3 although right 0 is
    // granted.
    QTest::newRow("granted right 0 grants nothing more")
        << 1 << QStringList{"1|A||0", "11|x|m.dll|-1", "11|y|m.dll|3"} << QList<int>{0} << QStringList{"A", "x"};
    QTest::newRow("no rows") << 1 << QStringList{} << QList<int>{1} << QStringList{};
}

void TestMainMenu::buildMenuEntries()
{
    QFETCH(int, group);
    QFETCH(QStringList, rows);
    QFETCH(QList<int>, granted);
    QFETCH(QStringList, expected);

    const auto menu = MenuRows(rows);
    const auto rights = RightRows(granted);
    QStringList captions;
    for (const TMyMenuInfo &e : BuildMenuEntries(*menu, *rights, group))
        captions.append(e.MenuCaption);
    QCOMPARE(captions, expected);
}

void TestMainMenu::menuTreeShape_data()
{
    QTest::addColumn<QStringList>("sites");
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("fails");

    QTest::newRow("empty") << QStringList{} << QString() << false;
    QTest::newRow("1 2 2 1 2") << QStringList{"a", "aa", "ab", "b", "ba"} << "E0(E1,E2),E3(E4)" << false;
    // The parent is the latest entry one level up, whatever its letters: "bbb" has depth 3 and the
    // latest entry of depth 2 is "aa", so E4 lands beside E2.
    QTest::newRow("1 2 3 1 3: parent 2 is still the old one")
        << QStringList{"a", "aa", "aaa", "b", "bbb"} << "E0(E1(E2,E4)),E3" << false;
    QTest::newRow("top-level leaf") << QStringList{"a", "b"} << "E0,E1" << false;
    QTest::newRow("first entry skips a level") << QStringList{"aa", "b"} << QString() << true;
    // Depth 4 has no entry of depth 3 to hang from. Build throws there, keeps E0 and E1 and never
    // reaches "b".
    QTest::newRow("skip keeps what came before") << QStringList{"a", "aa", "aaaa", "b"} << "E0(E1)" << true;
    QTest::newRow("depth 0") << QStringList{"a", ""} << "E0" << true;
}

void TestMainMenu::menuTreeShape()
{
    QFETCH(QStringList, sites);
    QFETCH(QString, shape);
    QFETCH(bool, fails);

    QMenuBar bar;
    // This action and the stale info below must be gone after Build, also when it throws.
    bar.addAction(QStringLiteral("placeholder"));
    TMainMenuBuilder builder(&bar, [](QAction *) {});
    TMenuEntries entries;
    // Each entry has a library, so each one placed is openable and the two counts compared at the
    // end must agree.
    for (int i = 0; i < sites.size(); ++i)
        entries.append(Entry(sites.at(i), QStringLiteral("E%1").arg(i), QStringLiteral("m.dll")));
    TMenuEntries infos{Entry("x", "stale")};
    bool threw = false;
    try {
        builder.Build(entries, infos);
    } catch (const ShellException &) {
        threw = true;
    }
    QCOMPARE(threw, fails);
    QCOMPARE(Shape(bar.actions()), shape);
    QCOMPARE(infos.size(), builder.Items().size());   // only the placed entries are openable
}

void TestMainMenu::tagsCaptionsAndClicks()
{
    QMenuBar bar;
    QList<QAction *> clicked;
    TMainMenuBuilder builder(&bar, [&](QAction *item) { clicked.append(item); });
    // Six entries cover the kinds of item: heading, module, separator, blank library and a module
    // directly on the bar.
    TMenuEntries entries{Entry("a", "Purchase & Sales"), Entry("aa", "订单", "Orders.dll", 0x4053),
                         Entry("ab", "-"),             Entry("ac", "blank", "  "),
                         Entry("ad", "商品", "Goods.dll"), Entry("b", "顶层", "Top.dll")};
    entries[1].Hint = QStringLiteral("打开订单");
    entries[1].ImageIndex = 7;
    TMenuEntries infos;
    builder.Build(entries, infos);

    QCOMPARE(Shape(bar.actions()), QStringLiteral("Purchase && Sales(订单,-,blank,商品),顶层"));
    const QList<QAction *> &items = builder.Items();
    QCOMPARE(MenuItemCaption(items.at(0)), QStringLiteral("Purchase & Sales"));
    QList<int> tags;
    for (QAction *item : items)
        tags.append(MenuItemTag(item));
    // A tag is the position in infos counted from 1, and 0 means nothing to open. 商品 has tag 2, so
    // its data is infos.at(1).
    QCOMPARE(tags, (QList<int>{0, 1, 0, 0, 2, 3}));
    QCOMPARE(infos.size(), 3);
    QCOMPARE(infos.at(1).MenuCaption, QStringLiteral("商品"));
    QCOMPARE(infos.at(1).DLLName, QStringLiteral("Goods.dll"));
    QCOMPARE(items.at(1)->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(items.at(1)->statusTip(), QStringLiteral("打开订单"));
    QCOMPARE(MenuItemImageIndex(items.at(1)), 7);
    QVERIFY(items.at(2)->isSeparator());

    items.at(3)->trigger();   // blank library: no action
    items.at(1)->trigger();
    items.at(5)->trigger();   // an item of the bar itself opens its module
    QCOMPARE(clicked, (QList<QAction *>{items.at(1), items.at(5)}));

    // Building again replaces the earlier menu, so no entries means an empty bar and an empty
    // list.
    builder.Build({}, infos);
    QVERIFY(bar.actions().isEmpty());
    QVERIFY(infos.isEmpty());
}

// Some Qt styles draw a separator's text as a section title, so the caption "-" must not end up in
// the action's text.
void TestMainMenu::separatorDrawnWithoutText()
{
    QMenuBar bar;
    TMainMenuBuilder builder(&bar, [](QAction *) {});
    TMenuEntries infos;
    builder.Build({Entry("a", "A"), Entry("aa", "x", "m.dll"), Entry("ab", "-"), Entry("ac", "y", "m.dll")}, infos);
    QMenu *built = builder.Items().at(0)->menu();
    QVERIFY(built);
    // Drawn exactly as a menu with a plain separator.
    QMenu plain;
    plain.addAction(QStringLiteral("x"));
    plain.addSeparator();
    plain.addAction(QStringLiteral("y"));
    // Neither menu is ever shown, so each is given its natural size by hand before it is drawn.
    for (QMenu *menu : {built, &plain})
        menu->resize(menu->sizeHint());
    // Checked before the pictures, so that a difference in layout is reported as such.
    QCOMPARE(built->size(), plain.size());
    QVERIFY2(built->grab().toImage() == plain.grab().toImage(), "the separator is drawn with something on it");
    QVERIFY(builder.Items().at(2)->text().isEmpty());
}

void TestMainMenu::shortCuts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("keys");
    // The codes hold the key in the low byte and the modifiers above it: 0x2000 Shift, 0x4000
    // Ctrl, 0x8000 Alt. 0xC024 is thus Ctrl and Alt with 0x24, Home.
    QTest::newRow("none") << 0 << QString();
    QTest::newRow("Ctrl+S") << 0x4053 << "Ctrl+S";
    // Only the low 16 bits count: 0x14053 becomes 0x4053.
    QTest::newRow("high bits dropped") << 0x14053 << "Ctrl+S";
    QTest::newRow("Shift+F5") << 0x2074 << "Shift+F5";
    QTest::newRow("Alt+X") << 0x8058 << "Alt+X";
    QTest::newRow("Ctrl+Shift+Del") << 0x602E << "Ctrl+Shift+Del";
    QTest::newRow("F12") << 0x7B << "F12";
    QTest::newRow("Ctrl+5") << 0x4035 << "Ctrl+5";
    QTest::newRow("Return") << 0x0D << "Return";
    QTest::newRow("Ctrl+Alt+Home") << 0xC024 << "Ctrl+Alt+Home";
}

void TestMainMenu::shortCuts()
{
    QFETCH(int, code);
    QFETCH(QString, keys);
    // PortableText spells keys the same on every platform and in every language, so the expected
    // names stay fixed.
    QCOMPARE(ShortCutToKeySequence(code).toString(QKeySequence::PortableText), keys);
}

QTEST_MAIN(TestMainMenu)
#include "tst_MainMenu.moc"
