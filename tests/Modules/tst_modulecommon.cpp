// What the modules share: a server error reaches the shell's own error display when the shell
// offers one, and a box of the module's otherwise.
#include "ModuleEnv.h"

#include <QMessageBox>
#include <QTimer>
#include <QtTest>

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

} // namespace

class TestModuleCommon : public QObject
{
    Q_OBJECT
private slots:
    void serverErrorsGoToTheShell_data();
    void serverErrorsGoToTheShell();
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

QTEST_MAIN(TestModuleCommon)
#include "tst_modulecommon.moc"
