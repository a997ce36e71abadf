// Building the shortcut row from ToolBarCfg.ini against a fixture main menu.
#include "ImageList.h"
#include "MenuItem.h"
#include "ToolBarCfg.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {
// Menu tree of the fixture; "> " marks a submenu, indentation the depth.
//   采购 > 采购单(3) 查询(9) 报表(20) > 采购报表(5) R&D(12) 采购报表汇总明细查询统计(14)
//   销售 > 销售单(6) 查询(10) 工具栏(7) a,b(8) a(11)
//   订单(13)   (a top-level item with a module, no submenu)
QAction *AddItem(QWidget *menu, const QString &caption, int imageIndex)
{
    // The image index also serves as the item's identity in the tests: the two items called 查询
    // differ only by 9 and 10.
    QAction *action = NewMenuItem(caption, imageIndex, menu);
    menu->addAction(action);
    return action;
}

QMenu *AddSubmenu(QWidget *parent, const QString &caption, int imageIndex)
{
    QMenu *menu = NewSubMenu(caption, imageIndex, parent);
    // The parent lists the submenu through its menuAction, which is also what a search by caption
    // finds for an entry such as 报表.
    parent->addAction(menu->menuAction());
    return menu;
}

// The order of insertion is the order of the search, and the expected rows depend on it: 查询 must
// bind to image 9 under 采购, not to image 10 under 销售. Moving an item can therefore change which
// duplicate wins.
void BuildFixtureMenu(QMenuBar *bar)
{
    QMenu *purchase = AddSubmenu(bar, QStringLiteral("采购"), 1);
    AddItem(purchase, QStringLiteral("采购单"), 3);
    AddItem(purchase, QStringLiteral("查询"), 9);
    QMenu *reports = AddSubmenu(purchase, QStringLiteral("报表"), 20);
    AddItem(reports, QStringLiteral("采购报表"), 5);
    AddItem(reports, QStringLiteral("R&D"), 12);
    AddItem(reports, QStringLiteral("采购报表汇总明细查询统计"), 14);
    QMenu *sales = AddSubmenu(bar, QStringLiteral("销售"), 2);
    AddItem(sales, QStringLiteral("销售单"), 6);
    AddItem(sales, QStringLiteral("查询"), 10);
    AddItem(sales, QStringLiteral("工具栏"), 7);
    AddItem(sales, QStringLiteral("a,b"), 8);
    AddItem(sales, QStringLiteral("a"), 11);
    AddItem(bar, QStringLiteral("订单"), 13);
}

void ClearMenu(QMenuBar *bar)
{
    // The list is copied first because clear() empties the bar without deleting the actions, and
    // they could not be reached afterwards.
    const QList<QAction *> actions = bar->actions();
    bar->clear();
    for (QAction *action : actions) {
        // A submenu owns its menuAction, so deleting the menu removes both; deleting that action
        // as well would free it twice.
        if (action->menu())
            delete action->menu();
        else
            delete action;
    }
}

// 58 distinct pictures, so an icon can be traced back to its index.
std::unique_ptr<TImageList> MakeImages()
{
    auto images = std::make_unique<TImageList>();
    for (int i = 0; i < 58; ++i) {
        QPixmap p(16, 16);
        // The largest hue is 57 * 6 = 342, below the 360 where hues would start to repeat, so no
        // two pictures share a colour.
        p.fill(QColor::fromHsv(i * 6, 200, 200));
        images->Add(p);
    }
    return images;
}

// Puts the lines under the [Config] section as UTF-8, which the Chinese captions need. A test for
// another section has to write its bytes itself.
QByteArray Layout(const QStringList &lines)
{
    return (QStringLiteral("[Config]\n") + lines.join(u'\n') + u'\n').toUtf8();
}

struct Fixture
{
    Fixture()
    {
        BuildFixtureMenu(window.menuBar());
        auto *central = new QWidget(&window);
        auto *layout = new QVBoxLayout(central);
        coolBar = new TCoolBar(central);
        layout->addWidget(coolBar);
        layout->addStretch();
        window.setCentralWidget(central);
        window.resize(800, 600);
        // The window is shown because the tests check isVisible() and send mouse clicks to the
        // buttons.
        window.show();
        // Nothing is built yet. The tests write the layout file after this point, so the builder
        // has to read it in BuildToolBar and not here. Requests for the dialog are only counted.
        builder = std::make_unique<TToolBarBuilder>(*window.menuBar(), *coolBar, *images, LayoutPath(),
                                                    [this] { ++dialogRequests; });
    }
    QString LayoutPath() const { return dir.filePath(ToolBarLayout::FileName); }
    void WriteLayout(const QByteArray &bytes) const
    {
        QFile file(LayoutPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    TToolBar *Bar() const { return coolBar->ToolBar(); }
    QToolButton *Button(int i) const { return qobject_cast<QToolButton *>(Bar()->Button(i)); }
    // Searches below one top-level item only, so a test can choose between items with the same
    // caption: 采购 with 查询 gives image 9, 销售 with 查询 gives image 10. The result is null if either
    // caption is not found.
    QAction *Item(const QString &topLevel, const QString &caption) const
    {
        for (QAction *top : window.menuBar()->actions()) {
            if (MenuItemCaption(top) == topLevel) {
                QAction *found = nullptr;
                return FindMenuItemByCaption(top, caption, found) ? found : nullptr;
            }
        }
        return nullptr;
    }

    // One text per button: "|" a separator, "caption:image" a button, "?hint" when it has one,
    // "~" in front when hidden.
    QStringList Row() const
    {
        QStringList row;
        for (int i = 0; i < Bar()->ButtonCount(); ++i) {
            QString text;
            if (Bar()->IsSeparator(i)) {
                text = QStringLiteral("|");
            } else {
                const QToolButton *b = Button(i);
                const int image = b->property(ToolBarButtonProperty::ImageIndex).toInt();
                // The button text has its ampersands doubled so that they are not taken for a
                // mnemonic; undoing that lets the rows be written with the caption as stored,
                // R&D:12.
                text = UnescapeMnemonics(b->text()) + u':'
                       + QString::number(image);
                if (!b->toolTip().isEmpty())
                    text += u'?' + b->toolTip();
                // The icon shown is the picture of that index.
                if (b->icon().pixmap(16, 16).toImage() != images->Pixmap(image).toImage())
                    text += QStringLiteral("(wrong icon)");
            }
            // isHidden() tells whether the button itself was hidden. isVisible() would also be
            // false when merely the bar or the window is not shown.
            if (Bar()->Button(i)->isHidden())
                text.prepend(u'~');
            row.append(text);
        }
        return row;
    }

    QTemporaryDir dir;
    std::unique_ptr<TImageList> images = MakeImages();
    QMainWindow window;
    TCoolBar *coolBar = nullptr;
    // Declared after the images and the window, and so destroyed before them: the builder was
    // given references to the images, the menu bar and the cool bar.
    std::unique_ptr<TToolBarBuilder> builder;
    int dialogRequests = 0;
};

// The add button in the notation of Row(). It shows picture 57, the last of the 58, and its hint
// tells it apart from a menu button with the same caption.
const QString kAdd = QStringLiteral("新 增:57?点击新增快捷键");

// Width the row gives a lone button with this caption.
int NaturalWidth(const QString &caption)
{
    // Buttons in a row share the width of the widest, so a bar with a single button reports that
    // button's own width. It depends on the font in use, which is why the tests compute widths
    // instead of writing numbers.
    TToolBar bar;
    bar.AddButton(caption, MakeImages()->Icon(0));
    return bar.ButtonWidth();
}

// Room a row of buttons this wide must leave for the add button: the add button is as wide as
// the widest button, and never less than its own width or the margin.
int Reserve(int buttonWidth)
{
    return std::max({int(TToolBarBuilder::RightMargin), buttonWidth, NaturalWidth(QStringLiteral("新 增"))});
}
} // namespace

// Most tests write a layout, call BuildToolBar with a width and compare Row(), which shows
// captions, pictures, hints and hidden buttons at once. Each Fixture has its own directory, window
// and builder, so no test sees another's file.
class TestToolBarBuilder : public QObject
{
    Q_OBJECT
private slots:
    void captionIndexMatchesTreeSearch();
    void layout_data();
    void layout();
    void widthCut_data();
    void widthCut();
    void shrinkThenWiden();
    void addButtonInsideNarrowWindow_data();
    void addButtonInsideNarrowWindow();
    void hugeEntryKeysCostNothing_data();
    void hugeEntryKeysCostNothing();
    void menuButtonTriggersItsItem();
    void menuRebuildLeavesButtonIdle();
    void addButtonAndDoubleClickAskForDialog();
};

void TestToolBarBuilder::captionIndexMatchesTreeSearch()
{
    // The one-walk index must give what asking every top-level item in turn gives, also for a
    // caption it was not told about.
    QMenuBar bar;
    BuildFixtureMenu(&bar);
    // The list mixes captions that occur twice, captions of submenus and top-level items, one with
    // a comma, and one that no item has.
    const QStringList announced = {QStringLiteral("查询"), QStringLiteral("a"), QStringLiteral("a,b"),
                                   QStringLiteral("采购报表"), QStringLiteral("报表"), QStringLiteral("采购"),
                                   QStringLiteral("订单"), QStringLiteral("销售单"), QStringLiteral("R&D"),
                                   QStringLiteral("R&&D"), QStringLiteral("没有")};
    TMenuCaptionIndex index(bar, announced);
    for (const QString &caption : announced + QStringList{QStringLiteral("采购单")}) {
        QAction *expected = nullptr;
        // Stopping at the first hit defines the expected choice among duplicates: 查询 is found
        // under 采购 and 销售 is no longer asked.
        for (QAction *top : bar.actions()) {
            if (FindMenuItemByCaption(top, caption, expected))
                break;
        }
        QVERIFY2(index.Find(caption) == expected, qPrintable(caption));
    }
    // Fixes the actual item as well, because the index and the search could agree with each other
    // and both be wrong.
    QAction *first = nullptr;
    QVERIFY(FindMenuItemByCaption(bar.actions().at(0), QStringLiteral("查询"), first));
    QCOMPARE(MenuItemImageIndex(first), 9);
    QCOMPARE(index.Find(QStringLiteral("查询")), first);
}

// A null file means that none is written. An empty row means that both bars stay hidden, without
// even an add button; a positive count always brings the add button, as in the row with unknown
// captions.
void TestToolBarBuilder::layout_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("row");

    QTest::newRow("no file") << QByteArray() << QStringList();
    QTest::newRow("count 0") << Layout({"BtnCount=0", "0=采购单,1"}) << QStringList();
    QTest::newRow("count negative") << Layout({"BtnCount=-2", "0=采购单,1"}) << QStringList();
    QTest::newRow("count not a number") << Layout({"BtnCount=two", "0=采购单,1"}) << QStringList();
    QTest::newRow("count in another section") << QByteArray("[Other]\nBtnCount=1\n0=x,1\n") << QStringList();
    // Keys 0 to 2 are looked up and the missing 1 is passed over, so it leaves no gap in the row
    // and does not end the reading.
    QTest::newRow("missing middle key")
        << Layout({"BtnCount=3", "0=采购单,1", "2=销售单,2"}) << QStringList{"采购单:3", "销售单:6", kAdd};
    // The key must be written as the plain number: "07" is not taken for key 7, although 7 lies
    // below the count.
    QTest::newRow("corrupt huge count reads the keys there are")
        << Layout({"BtnCount=2147483647", "0=采购单,1", "07=销售单,2"}) << QStringList{"采购单:3", kAdd};
    // 2147483648 is one more than a 32-bit int holds. It must count as very large and not wrap to
    // a negative number, which would hide the row.
    QTest::newRow("count past the int range reads the keys there are")
        << Layout({"BtnCount=2147483648", "0=采购单,1", "1=销售单,2"}) << QStringList{"采购单:3", "销售单:6", kAdd};
    QTest::newRow("count of 30 digits reads the keys there are")
        << Layout({"BtnCount = +999999999999999999999999999999", "0=采购单,1"}) << QStringList{"采购单:3", kAdd};
    // A number too small for an int stays negative, with the same result as -2 above.
    QTest::newRow("count far below the int range")
        << Layout({"BtnCount=-99999999999", "0=采购单,1"}) << QStringList();
    QTest::newRow("keys beyond the count are not read")
        << Layout({"BtnCount=1", "0=采购单,1", "1=销售单,2"}) << QStringList{"采购单:3", kAdd};
    // The caption alone makes a separator, so 0 and 77 after the comma give the same result. An
    // entry without a comma and one with an empty caption give no button.
    QTest::newRow("separators whatever their identifier, no comma, comma first")
        << Layout({"BtnCount=4", "0=分隔符,0", "1=分隔符,77", "2=采购单", "3=,1"}) << QStringList{"|", "|", kAdd};
    // 采购, 销售 and 订单 are in the menu, but only items below the top level can become shortcuts.
    QTest::newRow("top-level captions and unknown captions give nothing")
        << Layout({"BtnCount=4", "0=采购,1", "1=销售,2", "2=订单,3", "3=没有,4"}) << QStringList{kAdd};
    // The picture comes from the menu item found, not from the number in the file: "查询,1" shows 9
    // and "报表,5" shows 20. A submenu below the top level is a valid target too.
    QTest::newRow("duplicates bind the first item in menu order")
        << Layout({"BtnCount=3", "0=查询,1", "1=查询,1", "2=报表,5"}) << QStringList{"查询:9", "查询:9", "报表:20"} + QStringList{kAdd};
    // "a,b,8" is read as caption "a", so it binds to the item with image 11 and not to the item
    // "a,b" with image 8.
    QTest::newRow("caption with a comma is cut at the first comma")
        << Layout({"BtnCount=1", "0=a,b,8"}) << QStringList{"a:11", kAdd};
    QTest::newRow("ampersand shown as stored")
        << Layout({"BtnCount=1", "0=R&D,12"}) << QStringList{"R&D:12", kAdd};
    QTest::newRow("blanks around = are dropped")
        << Layout({"BtnCount = 3", "0 = 采购单,1", "1\t=\t销售单,2\t", "2 =分隔符,0 "})
        << QStringList{"采购单:3", "销售单:6", "|", kAdd};
    // The menu button has image 7 and no hint, so it cannot be confused with the add button at the
    // end.
    QTest::newRow("the item 工具栏 is shown as 新 增")
        << Layout({"BtnCount=2", "0=工具栏,7", "1=分隔符,0"}) << QStringList{"新 增:7", "|", kAdd};
}

void TestToolBarBuilder::layout()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, row);
    Fixture f;
    if (!file.isNull())
        f.WriteLayout(file);
    // 5000 leaves enough room for all of these rows, so no button is cut here.
    f.builder->BuildToolBar(5000);
    QCOMPARE(f.Row(), row);
    const bool shown = !row.isEmpty();
    QCOMPARE(f.coolBar->isVisible(), shown);
    QCOMPARE(f.Bar()->isVisible(), shown);
    for (int i = 1; i < f.Bar()->ButtonCount(); ++i) {
        // The next button starts at left plus width. QRect::right() would be one less and is not
        // the right value to compare with.
        const QRect a = f.Bar()->ButtonRect(i - 1), b = f.Bar()->ButtonRect(i);
        QVERIFY2(b.left() == a.left() + a.width() && b.top() == 0, "buttons are placed left to right");
    }
}

void TestToolBarBuilder::widthCut_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("row");

    const QString purchase = QStringLiteral("采购单"), sales = QStringLiteral("销售单");
    const int first = NaturalWidth(purchase);
    // The width rows below rest on both captions being equally wide; otherwise the second button
    // would widen the first and move the limits.
    QVERIFY(NaturalWidth(sales) == first);
    // One pixel short of the limit. If button and reserve were both 60, 120 would keep the button
    // and 119 hides it.
    QTest::newRow("narrower than the first button plus the add button")
        << QStringList{"0=采购单,1", "1=销售单,2"} << first + Reserve(first) - 1 << QStringList{"~采购单:3", kAdd};
    // The first button that does not fit is hidden but remains in the row, and reading stops
    // there: 查询 does not appear, not even hidden.
    QTest::newRow("first leaves exactly room for the add button, second does not")
        << QStringList{"0=采购单,1", "1=销售单,2", "2=查询,3"} << first + Reserve(first)
        << QStringList{"采购单:3", "~销售单:6", kAdd};
    QTest::newRow("separators are never cut")
        << QStringList{"0=分隔符,0", "1=分隔符,0"} << 10 << QStringList{"|", "|", kAdd};
    // The button fits when it is added, but the separator after it takes SeparatorWidth from the
    // room, which is then one pixel short. So the button has to be tested again at the end, and it
    // gives way rather than the separator.
    QTest::newRow("trailing separator pushes the last button out")
        << QStringList{"0=采购单,1", "1=分隔符,0"} << first + Reserve(first) + TToolBar::SeparatorWidth - 1
        << QStringList{"~采购单:3", "|", kAdd};

    // A wide button widens the ones before it (and the add button): they are tested again.
    const int narrow = NaturalWidth(QStringLiteral("a"));
    const int wide = NaturalWidth(QStringLiteral("采购报表汇总明细查询统计"));
    QVERIFY2(wide > Reserve(narrow) + 50, "the fixture needs a caption much wider than \"a\"");
    const QStringList pair{"0=a,1", "1=采购报表汇总明细查询统计,2", "2=销售单,3"};
    // "a" fits at first, as narrow + Reserve(narrow) is at most 2 * Reserve(narrow). The long
    // caption then raises the shared width to wide, so "a" needs 2 * wide including the add
    // button, which is more than there is, and it is hidden too.
    QTest::newRow("widened predecessor past the edge is hidden too")
        << pair << 2 * Reserve(narrow) << QStringList{"~a:11", "~采购报表汇总明细查询统计:14", kAdd};
    // After the widening "a" ends at wide and leaves exactly wide for the add button, so it stays.
    // The long button would end at 2 * wide and leave nothing, so it goes.
    QTest::newRow("widened predecessor still inside stays")
        << pair << 2 * wide << QStringList{"a:11", "~采购报表汇总明细查询统计:14", kAdd};
}

void TestToolBarBuilder::widthCut()
{
    QFETCH(QStringList, entries);
    QFETCH(int, width);
    QFETCH(QStringList, row);
    Fixture f;
    f.WriteLayout(Layout(QStringList{QStringLiteral("BtnCount=%1").arg(entries.size())} + entries));
    // width is the row's room; the builder is given the band's.
    f.builder->BuildToolBar(width + f.coolBar->RowInset());
    QCOMPARE(f.Row(), row);
}

// One builder is used for all widths. Each build must start from the file again and not from the
// shortened row, or the hidden buttons would not come back at the end.
void TestToolBarBuilder::shrinkThenWiden()
{
    Fixture f;
    f.WriteLayout(Layout({"BtnCount=4", "0=采购单,1", "1=销售单,2", "2=查询,3", "3=采购单,4"}));
    const QStringList full{"采购单:3", "销售单:6", "查询:9", "采购单:3", kAdd};
    f.builder->BuildToolBar(5000);
    QCOMPARE(f.Row(), full);
    const int w = NaturalWidth(QStringLiteral("采购单"));
    // The third caption must not be wider than w, or it would widen the whole row and the
    // multiples of w below would be wrong.
    QVERIFY(NaturalWidth(QStringLiteral("查询")) <= w);

    // The third button no longer leaves room for the add button: it goes, and so does everything after it.
    f.builder->BuildToolBar(3 * w + Reserve(w) - 1 + f.coolBar->RowInset());
    QCOMPARE(f.Row(), (QStringList{"采购单:3", "销售单:6", "~查询:9", kAdd}));
    // One pixel more and the third button stays. The fourth would need 4 * w plus the reserve, so
    // now it is the one hidden.
    f.builder->BuildToolBar(3 * w + Reserve(w) + f.coolBar->RowInset());
    QCOMPARE(f.Row(), (QStringList{"采购单:3", "销售单:6", "查询:9", "~采购单:3", kAdd}));
    f.builder->BuildToolBar(5000);
    QCOMPARE(f.Row(), full);
}

// The rows differ in what sets the common width: equal captions, captions narrower than the add
// button, a wide caption that widens earlier buttons late, and separators that take room but are
// not cut.
void TestToolBarBuilder::addButtonInsideNarrowWindow_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("equal buttons") << QStringList{"0=采购单,1", "1=销售单,2", "2=查询,3", "3=订单,4", "4=采购单,5"};
    QTest::newRow("narrow buttons") << QStringList{"0=a,1", "1=a,2", "2=a,3", "3=a,4", "4=a,5", "5=a,6"};
    QTest::newRow("a wide button late") << QStringList{"0=a,1", "1=查询,2", "2=a,3", "3=采购报表汇总明细查询统计,4"};
    QTest::newRow("separators between") << QStringList{"0=a,1", "1=分隔符,0", "2=查询,2", "3=分隔符,0", "4=a,3"};
}

void TestToolBarBuilder::addButtonInsideNarrowWindow()
{
    // Built for the band's width in a narrow main window, as the main window does, the add
    // button must end inside the band, whatever the width.
    QFETCH(QStringList, entries);
    Fixture f;
    f.WriteLayout(Layout(QStringList{QStringLiteral("BtnCount=%1").arg(entries.size())} + entries));
    // Small steps move the edge through many positions within a button, so the cut falls at
    // different places in the row.
    for (int windowWidth = 150; windowWidth <= 520; windowWidth += 3) {
        f.window.resize(windowWidth, 300);
        // The layout passes the new window size on to the cool bar while events are processed;
        // without this the old width would be read below.
        QCoreApplication::processEvents();
        // The row is narrower than the band by RowInset(). BuildToolBar expects the band's width,
        // which is why other tests add the inset to the room they want.
        QCOMPARE(f.Bar()->width(), f.coolBar->width() - f.coolBar->RowInset());
        f.builder->BuildToolBar(f.coolBar->width());
        const QString why = QStringLiteral("window %1, row %2: %3")
                                .arg(windowWidth)
                                .arg(f.Bar()->width())
                                .arg(f.Row().join(u' '));
        // The add button comes last in the row, behind any hidden button.
        const QToolButton *add = f.Button(f.Bar()->ButtonCount() - 1);
        QVERIFY2(add->toolTip() == QStringLiteral("点击新增快捷键") && add->isVisible(), qPrintable(why));
        // The position is converted to the band's coordinates for the first check, while the
        // second uses geometry(), which is relative to the row.
        const QRect inBand(add->mapTo(f.coolBar, QPoint(0, 0)), add->size());
        QVERIFY2(f.coolBar->contentsRect().contains(inBand), qPrintable(why));
        QVERIFY2(add->geometry().right() < f.Bar()->width(), qPrintable(why));
    }
}

void TestToolBarBuilder::hugeEntryKeysCostNothing_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("row");
    QTest::newRow("key 20000000") << QStringList{"0=采购单,1", "20000000=x,1"} << QStringList{"采购单:3", kAdd};
    QTest::newRow("key 2147483646") << QStringList{"2147483646=销售单,2"} << QStringList{"销售单:6", kAdd};
    // A count of 2147483647 admits keys from 0 to 2147483646, so this key is just past the end and
    // only 查询 remains.
    QTest::newRow("key 2147483647 is beyond the count")
        << QStringList{"2147483647=销售单,2", "1=查询,1"} << QStringList{"查询:9", kAdd};
    // Keys are ordered as numbers, so 7 comes before 2147483646 although it stands later in the
    // file. "07", "-1" and "+3" are not accepted as keys.
    QTest::newRow("keys in key order, not file order")
        << QStringList{"2147483646=销售单,2", "7=查询,1", "07=订单,1", "-1=采购单,1", "+3=采购单,1"}
        << QStringList{"查询:9", "销售单:6", kAdd};
}

void TestToolBarBuilder::hugeEntryKeysCostNothing()
{
    // With a corrupt count, the work follows the keys the file holds: one large key neither
    // freezes the row nor throws.
    QFETCH(QStringList, entries);
    QFETCH(QStringList, row);
    Fixture f;
    f.WriteLayout(Layout(QStringList{QStringLiteral("BtnCount=2147483647")} + entries));
    // The limit is generous for a slow machine, yet far too short for trying some two billion keys
    // one after another.
    QElapsedTimer timer;
    timer.start();
    try {
        f.builder->BuildToolBar(5000);
    } catch (const std::exception &e) {
        QFAIL(qPrintable(QStringLiteral("escaped: ") + QString::fromLocal8Bit(e.what())));
    }
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms").arg(timer.elapsed())));
    QCOMPARE(f.Row(), row);
}

// Two buttons may stand for the same item, and each must trigger it. The count is waited for, so
// the item may be triggered after the click has returned.
void TestToolBarBuilder::menuButtonTriggersItsItem()
{
    Fixture f;
    f.WriteLayout(Layout({"BtnCount=2", "0=查询,1", "1=查询,1"}));
    f.builder->BuildToolBar(5000);
    QAction *item = f.Item(QStringLiteral("采购"), QStringLiteral("查询"));
    QSignalSpy triggered(item, &QAction::triggered);
    QTest::mouseClick(f.Button(0), Qt::LeftButton);
    QTRY_COMPARE(triggered.count(), 1);
    QTest::mouseClick(f.Button(1), Qt::LeftButton);
    QTRY_COMPARE(triggered.count(), 2);
    QCOMPARE(f.dialogRequests, 0);
}

void TestToolBarBuilder::menuRebuildLeavesButtonIdle()
{
    Fixture f;
    f.WriteLayout(Layout({"BtnCount=1", "0=销售单,2"}));
    f.builder->BuildToolBar(5000);
    // Follows the button without keeping it alive, so the test can tell when the rebuild deletes
    // it.
    QPointer<QToolButton> stale = f.Button(0);

    // Deletes the item the button was bound to and builds a new one with the same caption. The old
    // button must ignore the click and not look the new item up by its caption.
    ClearMenu(f.window.menuBar());
    BuildFixtureMenu(f.window.menuBar());
    QAction *fresh = f.Item(QStringLiteral("销售"), QStringLiteral("销售单"));
    QSignalSpy triggered(fresh, &QAction::triggered);
    QTest::mouseClick(stale, Qt::LeftButton);
    // Gives a delayed trigger time to arrive; without the wait a count of 0 would prove nothing.
    QTest::qWait(20);
    QCOMPARE(triggered.count(), 0);

    f.builder->BuildToolBar(5000);
    // No events have run since the rebuild, so the old buttons must be deleted within BuildToolBar
    // itself.
    QVERIFY(stale.isNull());
    QTest::mouseClick(f.Button(0), Qt::LeftButton);
    QTRY_COMPARE(triggered.count(), 1);
}

void TestToolBarBuilder::addButtonAndDoubleClickAskForDialog()
{
    Fixture f;
    f.WriteLayout(Layout({"BtnCount=1", "0=采购单,1"}));
    f.builder->BuildToolBar(5000);
    QToolButton *add = f.Button(1);
    QCOMPARE(add->toolTip(), QStringLiteral("点击新增快捷键"));
    QVERIFY(f.Button(0)->toolTip().isEmpty());
    QTest::mouseClick(add, Qt::LeftButton);
    // Asked for after the click has been handled, not inside it.
    QCOMPARE(f.dialogRequests, 0);
    QTRY_COMPARE(f.dialogRequests, 1);

    // Rectangle of the add button, the last in the row. The double click lands 20 pixels to its
    // right, on the empty part of the bar, which must ask for the dialog as well.
    const QRect buttons = f.Bar()->ButtonRect(1);
    QTest::mouseDClick(f.Bar(), Qt::LeftButton, {}, QPoint(buttons.right() + 20, buttons.center().y()));
    QTRY_COMPARE(f.dialogRequests, 2);
}

QTEST_MAIN(TestToolBarBuilder)
#include "tst_builder.moc"
