// The toolbar in the real main window: built from the layout file against the menu the window
// loads, pressing a button chooses its menu item, and the module manager's call opens the
// dialog whose confirmation rebuilds the row.
#include "Global.h"
#include "WindowPart.h"
#include "MainForm.h"
#include "ModuleMan.h"
#include "TestProgramFolder.h"
#include "MenuItem.h"
#include "ToolBarCfg.h"

#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {
// Rights 0 and 1 both exist, so each menu row has a matching right. The caption R&D is there for
// its '&', which a button would otherwise take as a shortcut mark.
const char *const kFixtureSql[] = {
    "create table G_CfgMenuList (MenuID integer, DLLName text, ShowType integer, RightID integer, "
    "MenuCaption text, ImageIndex integer, MenuSite text, ShortCut integer, Hint text)",
    "create table g_cfgrightList (RightID integer, RightName text)",
    "create table G_CfgRightDetail (UserID integer, GroupID integer, RightID integer, KeyValue text, RecFlag integer)",
    "insert into G_CfgMenuList values (100, '', 0, 0, '采购', 1, '1', 0, '')",
    "insert into G_CfgMenuList values (101, 'P.dll', 0, 1, '采购单', 3, '11', 0, '')",
    "insert into G_CfgMenuList values (200, '', 0, 0, '销售', 2, '2', 0, '')",
    "insert into G_CfgMenuList values (201, 'S.dll', 0, 1, 'R&D', 12, '21', 0, '')",
    "insert into G_CfgMenuList values (202, 'S.dll', 0, 1, '工具栏', 7, '22', 0, '')",
    "insert into g_cfgrightList values (0, 'none'), (1, 'a')",
    "create table g_cfgsys (UserID integer, CfgKey text, CfgValue text, RecFlag integer)",
};

// Shown texts of the row ("|" a separator, "~" a hidden button), '&&' read back as '&'.
QStringList Row(const TToolBar *bar)
{
    QStringList row;
    for (int i = 0; i < bar->ButtonCount(); ++i) {
        // Asks for the separator first, because only the other items are read as tool buttons with
        // a text.
        QString text = bar->IsSeparator(i)
            ? QStringLiteral("|")
            : UnescapeMnemonics(qobject_cast<QToolButton *>(bar->Button(i))->text());
        // isHidden tells whether the button itself was hidden; isVisible would also be false when
        // just the window around it is not shown.
        if (bar->Button(i)->isHidden())
            text.prepend(u'~');
        row.append(text);
    }
    return row;
}
} // namespace

// Both tests share one window and one layout file, and Qt Test runs them in the order declared.
// The second removes the separator that the first expects, so they must not be swapped.
class TestToolBarInMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void rowFollowsTheLoadedMenu();
    void moduleOpensDialogAndConfirmRebuilds();

private:
    // Folder, man and window are declared in the order they depend on each other, so destruction
    // runs the opposite way.
    std::unique_ptr<TestProgramFolder> m_folder;
    std::unique_ptr<TGlobalMan> m_man;
    std::unique_ptr<TfrmMain> m_window;
};

void TestToolBarInMainWindow::initTestCase()
{
    m_folder = std::make_unique<TestProgramFolder>();
    QVERIFY(m_folder->Copy(QStringLiteral("DataModule.dll")));
    TLocalConnection db;
    db.Open(m_folder->FilePath(QStringLiteral("fixture.db")));
    for (const char *sql : kFixtureSql)
        db.ExecSQL(QString::fromUtf8(sql));
    // Written before the window exists, since the row is built from this file when the window
    // comes up.
    QVERIFY(m_folder->WriteFile(ToolBarLayout::FileName,
                                QStringLiteral("[Config]\nBtnCount=4\n0=采购单,101\n1=分隔符,0\n2=R&D,201\n3=工具栏,202\n")
                                    .toUtf8()));
    m_man = std::make_unique<TGlobalMan>(m_folder->Path());
    // The local configuration table has to be there before the main window is created.
    m_man->GetGlobalConst()->ConfigDB->ExecSQL(QStringLiteral("create table LocalCfg (CfgKey text, CfgValue text)"));

    m_window.reset(TfrmBase::Create<TfrmMain>(*m_man));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestToolBarInMainWindow::cleanupTestCase()
{
    // The window goes first because it was created on the object that the next line destroys.
    m_window.reset();
    m_man.reset();
}

void TestToolBarInMainWindow::rowFollowsTheLoadedMenu()
{
    TfrmMain &w = *m_window;
    // Built by the resize that shows the maximised window, against the menu its show loaded.
    const QStringList row{"采购单", "|", "R&D", "新 增", "新 增"};
    // Retries, as the row is built while events are handled. Entry 3, 工具栏, is not expected under
    // its caption, and two 新 增 buttons end the row here and in the next test.
    QTRY_COMPARE(Row(Part<TToolBar>(&w, QStringLiteral("ToolBar1"))), row);
    QVERIFY(Part<TCoolBar>(&w, QStringLiteral("CoolBar1"))->isVisible());

    QAction *purchase = nullptr;
    for (QAction *item : w.MenuItems()) {
        if (MenuItemCaption(item) == QStringLiteral("采购单"))
            purchase = item;
    }
    // Stops here if the menu was not loaded, before the null action reaches the spy.
    QVERIFY(purchase);
    QSignalSpy chosen(purchase, &QAction::triggered);
    // Button 0 is entry 0 of the layout, 采购单. Pressing it must trigger the action of the menu
    // itself, which the spy watches.
    QTest::mouseClick(Part<TToolBar>(&w, QStringLiteral("ToolBar1"))->Button(0), Qt::LeftButton);
    QTRY_COMPARE(chosen.count(), 1);

}

void TestToolBarInMainWindow::moduleOpensDialogAndConfirmRebuilds()
{
    TfrmMain &w = *m_window;
    QString rightList;
    // The call below blocks until the dialog closes, so the work is queued first and runs in the
    // dialog's own loop. The parent check proves that the dialog was opened on the main window.
    QTimer::singleShot(0, this, [&rightList, &w] {
        auto *dialog = qobject_cast<TfrmToolBarCfg *>(QApplication::activeModalWidget());
        if (!dialog || dialog->parentWidget() != &w)
            return;
        QStringList names;
        for (const TToolBarRow &r : dialog->RightRows().Rows())
            names.append(r.Name);
        rightList = names.join(u',');
        // Remove the separator, confirm.
        auto *list = dialog->findChild<QTreeView *>(QStringLiteral("cxtlRightList"));
        // Row 1 is the separator, between 采购单 and R&D.
        list->setCurrentIndex(list->model()->index(1, 0));
        dialog->findChild<QPushButton *>(QStringLiteral("cxbtnRightToLeft"))->click();
        dialog->findChild<QPushButton *>(QStringLiteral("cxbtnOK"))->click();
    });
    m_man->GetModuleMan()->ShowToolBarCfg();
    QCOMPARE(rightList, QStringLiteral("采购单,分隔符,R&D,工具栏"));
    // Compared without retrying: the row must already be rebuilt when the call returns.
    QCOMPARE(Row(Part<TToolBar>(&w, QStringLiteral("ToolBar1"))), (QStringList{"采购单", "R&D", "新 增", "新 增"}));
    QFile file(m_folder->FilePath(ToolBarLayout::FileName));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Entries are numbered anew without a gap: R&D moves from key 2 to 1 and 工具栏 from 3 to 2, and
    // the old key 3 is gone.
    QCOMPARE(QString::fromUtf8(file.readAll()),
             QStringLiteral("[Config]\nBtnCount=3\n0=采购单,101\n1=R&D,201\n2=工具栏,202\n"));
}

// QTEST_MAIN sets up the QApplication that widgets need. The moc include has to follow because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestToolBarInMainWindow)
#include "tst_mainwindow.moc"
