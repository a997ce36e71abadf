// The program's own icon on the window and tray, and 帮助 → 关于 in the real main window: version,
// server, account and operator of the session.
#include "AboutDialog.h"
#include "Main.h"
#include "MainWindowFixture.h"
#include "ShellApplication.h"
#include "WindowPart.h"

#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>

class TestAbout : public QObject
{
    Q_OBJECT
private slots:
    void programIconAtEverySize();
    void aboutNamesTheSession_data();
    void aboutNamesTheSession();
};

void TestAbout::programIconAtEverySize()
{
    const QList<QSize> sizes = ShellApplication::ProgramIcon().availableSizes();
    // Each size must exist as an image of its own; a scaled one would not be listed.
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QStringLiteral("no %1 px icon").arg(size)));
    QVERIFY(!ShellApplication::ProgramIcon().pixmap(16).isNull());

    MainWindowFixture f;
    TfrmMain *form = f.Start();
    // Equal size lists stand for the same icon.
    QCOMPARE(Part<QSystemTrayIcon>(form, QStringLiteral("TrayIcon1"))->icon().availableSizes(), sizes);
}

void TestAbout::aboutNamesTheSession_data()
{
    QTest::addColumn<bool>("accountTable");
    QTest::addColumn<QString>("account");
    QTest::newRow("account by name") << true << QStringLiteral("演示公司");
    // Without G_Account the dialog falls back to the session's UserID, which the fixture sets to
    // 1.
    QTest::newRow("server without the account table: its number") << false << QStringLiteral("1");
}

void TestAbout::aboutNamesTheSession()
{
    QFETCH(bool, accountTable);
    QFETCH(QString, account);
    MainWindowFixture f;
    if (accountTable) {
        f.Fixture(QStringLiteral("create table G_Account (UserID integer primary key, AccountName text)"));
        // The second account is there to show that the name is chosen by UserID and is not just
        // any row.
        f.Fixture(QStringLiteral("insert into G_Account values (1, '演示公司'), (2, '别家')"));
    }
    // Starts after G_Account is filled, so the program meets the same tables throughout its run.
    TfrmMain *form = f.Start();
    // 帮助 sits beside the shell's 系统 button.
    auto *help = Part<QToolButton>(form, QStringLiteral("btnHelpMenu"));
    QCOMPARE(help->text(), QStringLiteral("帮助"));
    QCOMPARE(help->parentWidget(), Part<QToolButton>(form, QStringLiteral("btnSystemMenu"))->parentWidget());
    QAction *about = help->menu()->actions().value(0);
    QVERIFY(about);
    QCOMPARE(about->text(), QStringLiteral("关于"));

    QStringList shown;
    QTimer watch;   // the dialog is modal: read and close it from the event loop it runs
    watch.setInterval(10);
    // Ticks find no dialog until it is up, so the check repeats every 10 ms. The labels are read
    // before accept(), as the dialog may be gone afterwards.
    connect(&watch, &QTimer::timeout, form, [&shown, &watch] {
        auto *dialog = qobject_cast<TfrmAbout *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stops first, so that shown is filled once only.
        watch.stop();
        shown.append(dialog->windowTitle());
        for (const char *name : {"lblVersion", "lblServer", "lblAccount", "lblOperator"})
            shown.append(dialog->findChild<QLabel *>(QLatin1String(name))->text());
        dialog->accept();
    });
    // Must run before the trigger, which may not return until the dialog closes.
    watch.start();
    about->trigger();
    // Waits as well for a dialog that opens without blocking trigger().
    QTRY_VERIFY(!shown.isEmpty());
    QCOMPARE(shown, (QStringList{"关于", QStringLiteral(VARNHOLT_VERSION), "fixture", account, "tester"}));
}

QTEST_MAIN(TestAbout)
#include "tst_About.moc"
