// Quick open: pinyin keys from the generated table, the index over a built menu (what is listed,
// how it is ranked), and Ctrl+K in the real main window, rights included.
#include "Main.h"
#include "WindowPart.h"
#include "MainWindowFixture.h"
#include "MenuItem.h"
#include "Pinyin.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTreeView>

namespace {

// Checks Quick Open in three steps: the pinyin key classes alone, the search index over a menu
// bar, and the popup inside a running main window. For the index tests, Entry makes the records,
// TMainMenuBuilder turns them into actions on a QMenuBar, and TQuickOpenIndex is built from that
// bar. Filter returns positions in the index, which Captions turns into texts in the same order,
// so each comparison covers ranking as well as content. The popup tests type into the search field
// and compare the resulting hits, the open child forms and the current tab.
TMyMenuInfo Entry(const char *site, const QString &caption, const QString &dll = QString(), qint32 shortCut = 0)
{
    TMyMenuInfo e;
    e.MenuSite = QString::fromLatin1(site);
    e.MenuCaption = caption;
    e.DLLName = dll;
    e.ShortCut = shortCut;
    return e;
}

// A menu with headings, a separator and an item without a module, none of which are listed.
const TMenuEntries &SampleMenu()
{
    // The site code carries the nesting: "AEB" lies under "AE", which lies under "A", so its path
    // reads "订单 > 处理". In 0x4053 the low byte 0x53 is the letter S and the 0x4000 bit is Ctrl,
    // which the index test expects as Ctrl+S.
    static const TMenuEntries entries{
        Entry("A", "订单"),
        Entry("AA", "订单查询", "Orders.dll", 0x4053),
        Entry("AB", "订单下载", "Orders.dll"),
        Entry("AC", "-"),
        Entry("AD", "退货单", "Orders.dll"),
        Entry("AE", "处理"),
        Entry("AEA", "说明", ""),
        Entry("AEB", "商品资料", "Goods.dll"),
        Entry("B", "库存查询", "Goods.dll"),
        Entry("C", "R&D", "Other.dll"),
        Entry("D", "采购入库", "Goods.dll"),
    };
    return entries;
}

// The text spelled with the usual reading of each character, and its initials.
std::pair<QByteArray, QByteArray> UsualSpelling(const TPinyinKey &key)
{
    // UnitBegin(unit) points at the first reading of a unit, so one dereference gives its whole
    // spelling and two give its first letter. A kept Latin letter or digit is a unit of its own
    // and adds the same character to both results: "R&D报表2" gives "rdbaobiao2" and "rdbb2".
    QByteArray full, initials;
    for (qsizetype unit = 0; unit < key.UnitCount(); ++unit) {
        full.append(*key.UnitBegin(unit));
        initials.append(**key.UnitBegin(unit));
    }
    return {full, initials};
}

// Keeps the order of the hits, because the callers compare ranking too.
QStringList Captions(const TQuickOpenIndex &index, const QList<int> &hits)
{
    QStringList captions;
    for (int hit : hits)
        captions.append(index.Entry(hit).Caption);
    return captions;
}

} // namespace

class TestQuickOpen : public QObject
{
    Q_OBJECT
private slots:
    void pinyinKeys_data();
    void pinyinKeys();
    void pinyinReadings_data();
    void pinyinReadings();
    void indexHoldsOpenableEntries();
    void filter_data();
    void filter();
    void filterPolyphonic_data();
    void filterPolyphonic();
    void ctrlKOpensThroughMenuClick();
    void onlyPermittedEntries_data();
    void onlyPermittedEntries();
};

void TestQuickOpen::pinyinKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("full");
    QTest::addColumn<QByteArray>("initials");
    QTest::newRow("订单查询") << "订单查询" << QByteArray("dingdanchaxun") << QByteArray("ddcx");
    QTest::newRow("ü typed as v") << "绿色" << QByteArray("lvse") << QByteArray("ls");
    QTest::newRow("letters and digits kept, lower case") << "R&D报表2" << QByteArray("rdbaobiao2") << QByteArray("rdbb2");
    QTest::newRow("punctuation and spaces left out") << "商品（新） 资料" << QByteArray("shangpinxinziliao")
                                                      << QByteArray("spxzl");
    // U+20000 takes two UTF-16 code units but is one character, so it must yield one reading and
    // one initial, not two.
    QTest::newRow("beyond the basic plane") << QString::fromUcs4(U"\U00020000") << QByteArray("he") << QByteArray("h");
    QTest::newRow("no Han character") << "¿?" << QByteArray() << QByteArray();
}

void TestQuickOpen::pinyinKeys()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, full);
    QFETCH(QByteArray, initials);
    // The key is a temporary that ends with this statement; the two byte arrays are copies of its
    // letters and stay valid.
    const auto [usualFull, usualInitials] = UsualSpelling(TPinyinKey(text));
    QCOMPARE(usualFull, full);
    QCOMPARE(usualInitials, initials);
}

void TestQuickOpen::pinyinReadings_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<QByteArrayList>("readings");
    // The usual reading first, then the others once each whatever their tones.
    QTest::newRow("行: xing, then hang, heng") << "行" << QByteArrayList{"xing", "hang", "heng"};
    QTest::newRow("长: a reading only one dictionary has") << "长" << QByteArrayList{"zhang", "chang"};
    // Readings that differ in tone alone fold into one spelling, so no entry of the list appears
    // twice.
    QTest::newRow("排: tones alike") << "排" << QByteArrayList{"pai", "bai"};
    QTest::newRow("not Han") << "a" << QByteArrayList{};
}

void TestQuickOpen::pinyinReadings()
{
    QFETCH(QString, character);
    QFETCH(QByteArrayList, readings);
    // Takes a whole code point rather than a UTF-16 unit. The text must not be empty, since at(0)
    // has no element to return then.
    const TPinyinReadings found(character.toUcs4().at(0));
    QByteArrayList spelled;
    for (qsizetype i = 0; i < found.Size(); ++i)
        spelled.append(found.At(i));
    QCOMPARE(spelled, readings);
}

void TestQuickOpen::indexHoldsOpenableEntries()
{
    QMenuBar bar;
    // The click handler does nothing because these tests never trigger an action.
    TMainMenuBuilder builder(&bar, [](QAction *) {});
    TMenuEntries infos;
    builder.Build(SampleMenu(), infos);
    // The index is given just the bar, so everything it lists has to come from the actions the
    // builder placed there.
    const TQuickOpenIndex index(bar);
    // An empty query returns the full index in menu order. Of the 11 sample records 7 remain: the
    // headings 订单 and 处理, the separator and 说明 with its empty module name drop out.
    QCOMPARE(Captions(index, index.Filter(QString())),
             (QStringList{"订单查询", "订单下载", "退货单", "商品资料", "库存查询", "R&D", "采购入库"}));
    QCOMPARE(index.Entry(0).Path, QStringLiteral("订单"));
    // The index stores the shortcut as display text in the platform's own form, so the expected
    // value goes through NativeText as well.
    QCOMPARE(index.Entry(0).Shortcut, QKeySequence(QStringLiteral("Ctrl+S")).toString(QKeySequence::NativeText));
    // Entry numbers count listed entries, not menu records: 商品资料 is the eighth record but entry 3.
    // Nested headings are joined with " > ", and an entry at the top level has an empty path.
    QCOMPARE(index.Entry(3).Path, QStringLiteral("订单 > 处理"));
    QCOMPARE(index.Entry(4).Path, QString());
    QCOMPARE(index.Entry(4).Shortcut, QString());
    // Builder item 0 is the heading 订单, so the first listed entry must hold the very action at
    // position 1.
    QCOMPARE(index.Entry(0).Item, builder.Items().at(1));
}

// Expected lists are in ranking order. For the query "c", 采购入库 comes first although it is last in
// the menu, because its pinyin starts with c; the others contain a c further in and follow in menu
// order.
void TestQuickOpen::filter_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("hits");
    QTest::newRow("initials") << "ddcx" << QStringList{"订单查询"};
    QTest::newRow("full pinyin") << "dingdanchaxun" << QStringList{"订单查询"};
    QTest::newRow("start of the full pinyin") << "dingdan" << QStringList{"订单查询", "订单下载"};
    QTest::newRow("upper case and blanks") << " DDXZ " << QStringList{"订单下载"};
    QTest::newRow("caption") << "查询" << QStringList{"订单查询", "库存查询"};
    QTest::newRow("start of the caption first") << "退货" << QStringList{"退货单"};
    QTest::newRow("inside the caption, menu order") << "单" << QStringList{"订单查询", "订单下载", "退货单"};
    // 单 reads dan, but also chan and shan.
    QTest::newRow("prefixes before inner matches")
        << "c" << QStringList{"采购入库", "订单查询", "订单下载", "退货单", "库存查询"};
    // 订单下载 is found through the reading chan of 单: its initials can then be d-c-x-z, which contain
    // "cx". The other two contain it as d-d-c-x and k-c-c-x.
    QTest::newRow("inner initials") << "cx" << QStringList{"订单查询", "订单下载", "库存查询"};
    QTest::newRow("Latin caption") << "r&d" << QStringList{"R&D"};
    // The key leaves the ampersand out, so "rd" matches the key of "R&D" where the caption itself
    // would not match.
    QTest::newRow("Latin letters as typed") << "rd" << QStringList{"R&D"};
    // A query with a Han character is compared with captions alone, so the x is not taken as the
    // initial of 下.
    QTest::newRow("mixed Han and letters: caption only") << "订单x" << QStringList{};
    QTest::newRow("nothing") << "xyz" << QStringList{};
    // "chuli" spells the heading 处理, which has no module to open.
    QTest::newRow("headings are not entries") << "chuli" << QStringList{};
}

void TestQuickOpen::filter()
{
    QFETCH(QString, query);
    QFETCH(QStringList, hits);
    QMenuBar bar;
    TMainMenuBuilder builder(&bar, [](QAction *) {});
    TMenuEntries infos;
    builder.Build(SampleMenu(), infos);
    const TQuickOpenIndex index(bar);
    QCOMPARE(Captions(index, index.Filter(query)), hits);
}

void TestQuickOpen::filterPolyphonic_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("hits");
    QTest::newRow("other reading") << "paihang" << QStringList{"排行榜", "店铺销售排行"};
    QTest::newRow("usual reading") << "paixing" << QStringList{"排行榜", "店铺销售排行"};
    QTest::newRow("initials of the other reading") << "phb" << QStringList{"排行榜"};
    QTest::newRow("initials of the usual reading") << "pxb" << QStringList{"排行榜"};
    // The initials of 店铺销售排行 are d-p-x-s-p-h when 行 is read hang, so "sph" matches at the end.
    QTest::newRow("inside, other reading") << "sph" << QStringList{"店铺销售排行"};
    // A match may start in the middle of a syllable: "angzhang" begins after the h of "hang" in
    // "yinhangzhanghu".
    QTest::newRow("begins inside a reading") << "angzhang" << QStringList{"银行账户"};
    // 行 can be hang or xing, but one match may not use both in a row; the same holds for the
    // initials "phx" below.
    QTest::newRow("each character one reading at a time") << "paihangxing" << QStringList{};
    QTest::newRow("initials keep the order") << "phx" << QStringList{};
    QTest::newRow("several polyphonic characters") << "yinhangzhanghu" << QStringList{"银行账户"};
}

void TestQuickOpen::filterPolyphonic()
{
    QFETCH(QString, query);
    QFETCH(QStringList, hits);
    QMenuBar bar;
    TMainMenuBuilder builder(&bar, [](QAction *) {});
    TMenuEntries infos;
    // The heading 报表 has no module, so it can never be among the hits.
    builder.Build({Entry("A", "报表"), Entry("AA", "排行榜", "Orders.dll"), Entry("AB", "银行账户", "Orders.dll"),
                   Entry("AC", "店铺销售排行", "Orders.dll")},
                  infos);
    const TQuickOpenIndex index(bar);
    QCOMPARE(Captions(index, index.Filter(query)), hits);
}

void TestQuickOpen::ctrlKOpensThroughMenuClick()
{
    MainWindowFixture f;
    TfrmMain *form = f.Start();
    form->activateWindow();
    // The shortcut reaches the form through key events, so the window must be active before Ctrl+K
    // is sent.
    QVERIFY(QTest::qWaitForWindowActive(form));
    QTest::keyClick(form, Qt::Key_K, Qt::ControlModifier);
    TQuickOpen *popup = form->QuickOpen();
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(popup->SearchField()->text(), QString());
    QTest::keyClicks(popup->SearchField(), QStringLiteral("cke"));
    // The hit must be the menu's own action, not a copy, so that opening it runs the ordinary menu
    // click. The letters c-k-e are the initials of 窗口二.
    QCOMPARE(popup->Hits(), QList<QAction *>{f.Item(QStringLiteral("窗口二"))});
    QCOMPARE(popup->HitList()->model()->index(0, 1).data().toString(), QStringLiteral("订单"));
    QTest::keyClick(popup->SearchField(), Qt::Key_Return);
    QVERIFY(!popup->isVisible());
    // One child form was open before, so the new one is the second, at index 1.
    QCOMPARE(form->ChildForms().size(), 2);
    QCOMPARE(form->ChildForms().at(1)->windowTitle(), QStringLiteral("窗口二"));

    // Again, by Down and Enter: the entry already open is brought forward, not opened twice.
    Part<TPageControl>(form, QStringLiteral("cxpgcMain"))->TabBar()->setCurrentIndex(0);
    // The earlier search ended with "cke" in the field. The hits expected for "ck" also show that
    // this text no longer counts after reopening.
    popup->Popup();
    QTest::keyClicks(popup->SearchField(), QStringLiteral("ck"));
    QStringList listed;
    for (QAction *item : popup->Hits())
        listed.append(MenuItemCaption(item));
    // 窗口一 twice (two entries of the menu), then 模态窗口 (mtck), whose initials hold "ck" inside.
    QCOMPARE(listed, (QStringList{"窗口一", "窗口二", "窗口三", "窗口一", "模态窗口"}));
    // Down is sent to the search field, not to the list, and still moves the selection from the
    // first hit to the second, 窗口二.
    QTest::keyClick(popup->SearchField(), Qt::Key_Down);
    QTest::keyClick(popup->SearchField(), Qt::Key_Return);
    QCOMPARE(form->ChildForms().size(), 2);
    // The test switched to tab 0 beforehand, so index 1 here proves that the open form was brought
    // forward.
    QCOMPARE(Part<TPageControl>(form, QStringLiteral("cxpgcMain"))->TabBar()->currentIndex(), 1);

    // Text that matches nothing says so; Enter then opens nothing.
    popup->Popup();
    auto *noMatch = popup->findChild<QLabel *>(QStringLiteral("QuickOpenNoMatch"));
    // The null test comes first because findChild returns null when no label has that name.
    QVERIFY(noMatch && noMatch->isHidden());
    QTest::keyClicks(popup->SearchField(), QStringLiteral("zzzq"));
    QVERIFY(popup->Hits().isEmpty());
    QVERIFY(noMatch->isVisible());
    QCOMPARE(noMatch->text(), QStringLiteral("没有匹配的功能"));
    QTest::keyClick(popup->SearchField(), Qt::Key_Return);
    QCOMPARE(form->ChildForms().size(), 2);

    popup->Popup();
    // Reopening must clear the message left by the failed search.
    QVERIFY(noMatch->isHidden());
    QTest::keyClick(popup->SearchField(), Qt::Key_Escape);
    QVERIFY(!popup->isVisible());
    QCOMPARE(form->ChildForms().size(), 2);
}

void TestQuickOpen::onlyPermittedEntries_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QStringList>("hits");
    // Group 1 holds rights 10..13, group 2 only 10 and 20 (子账号授权).
    QTest::newRow("group 1") << 1 << QStringList{"拒绝关闭"};
    QTest::newRow("group 2") << 2 << QStringList{"子账号授权"};
}

void TestQuickOpen::onlyPermittedEntries()
{
    QFETCH(int, group);
    QFETCH(QStringList, hits);
    MainWindowFixture f;
    TfrmMain *form = f.Start(group);
    TQuickOpen *popup = form->QuickOpen();
    popup->Popup();
    QStringList found;
    // Both queries run for both groups, so an entry listed without the right to it would add a
    // caption and fail the comparison. "jjgb" are the initials of 拒绝关闭 and "zzhsq" those of 子账号授权.
    for (const char *query : {"jjgb", "zzhsq"}) {
        popup->SearchField()->setText(QString::fromLatin1(query));
        for (QAction *item : popup->Hits())
            found.append(MenuItemCaption(item));
    }
    QCOMPARE(found, hits);
    popup->hide();
}

// Creates the application object before the tests run, which widgets need. The moc file is
// included below because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestQuickOpen)
#include "tst_QuickOpen.moc"
