// The module manager against real module libraries: one item per request, the initialisation
// arguments and their order, partial exports, missing libraries and names that are not plain.
#include "Global.h"
#include "ModuleMan.h"
#include "TestProgramFolder.h"

#include <QWidget>
#include <QtTest>
#include <dlfcn.h>
#include <memory>

namespace {
// Runs the module manager against libraries copied into a temporary program folder and checks what
// it loads, calls and keeps. Each test installs the libraries it needs, builds an Environment on
// the folder, requests forms or interfaces, then compares the manager's items with the calls the
// libraries recorded. The folder is declared before the Environment, so the manager is destroyed
// while its folder still exists. Tests that need a main window pass a FakeMainWindow to SetShell
// and take it back with a null pointer before the fake goes out of scope.
struct Environment
{
    explicit Environment(const TestProgramFolder &folder) : man(std::make_unique<TGlobalMan>(folder.Path())) {}
    TModuleMan *Modules() const { return man->GetModuleMan(); }
    std::unique_ptr<TGlobalMan> man;
};

// Stands in for the main window and records what arrives through the shell interface. Its image
// list is a real member, so a test can compare the address a module receives with the address of
// images.
class FakeMainWindow : public IShellServices
{
public:
    void OpenMenuById(qint32 menuId) override { opened.append(menuId); }
    void ShowToolBarCfg() override { ++toolBarDialogs; }
    TImageList *MainImageList() override { return &images; }
    void ShowError(const QString &message) override { errors.append(message); }
    QList<qint32> opened;
    QStringList errors;
    int toolBarDialogs = 0;
    TImageList images;
};

// Keeps the recorded order, so positions in the result can be checked as a sequence.
QStringList WithPrefix(const QStringList &calls, const QString &prefix)
{
    QStringList result;
    for (const QString &c : calls)
        if (c.startsWith(prefix))
            result.append(c);
    return result;
}
} // namespace

class TestModuleMan : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row. The variables belong to the
    // whole process, so a value set by one test would otherwise change how the module's
    // initialisation behaves in the next.
    void init()
    {
        qunsetenv("VARNHOLT_TEST_INIT_OPENS_MENU");
        qunsetenv("VARNHOLT_TEST_INIT_SHOWS_ERROR");
    }
    void everyRequestMakesAnItem();
    void firstRequestLoadsServicesInOrder();
    void missingLibraryThenPresent();
    void partialExports();
    void callbacksNeedAMainWindow();
    void moduleErrorsGoToTheMainWindow();
    void nameThatIsNoPlainFile_data();
    void nameThatIsNoPlainFile();
    void doLogin();
};

void TestModuleMan::everyRequestMakesAnItem()
{
    TestProgramFolder folder;
    // Recording is switched on before the first request, so the calls made while loading are
    // included.
    folder.RecordCallsHere();
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("ModuleFull.dll")), QStringLiteral("DLL/ModuleFull.dll")));
    Environment env(folder);
    // The caller owns the returned form. Both pointers are declared after env, so the forms are
    // destroyed before the manager that loaded their code.
    std::unique_ptr<QWidget> a(env.Modules()->GetMenuForm("ModuleFull.dll", 4002));
    std::unique_ptr<QWidget> b(env.Modules()->GetMenuForm("ModuleFull.dll", 4003));
    QVERIFY(a && b);
    QCOMPARE(a->objectName(), QStringLiteral("ModuleFull4002"));
    QCOMPARE(env.Modules()->Items().size(), std::size_t(2));
    // Two items exist but they share one library handle: the system loader returns the same handle
    // when a library that is already loaded is opened again.
    QCOMPARE(env.Modules()->Items()[0]->Lib.Handle(), env.Modules()->Items()[1]->Lib.Handle());
    QCOMPARE(env.Modules()->Items()[0]->LibPath, folder.Path() + QStringLiteral("/DLL/ModuleFull.dll"));
    const QStringList calls = WithPrefix(folder.RecordedCalls(), QStringLiteral("ModuleFull"));
    // Two requests give four calls, Init and then QueryMenuForm for each. Initialisation is
    // therefore repeated per request, even when the library is already in memory.
    QCOMPARE(calls.size(), 4);
    QVERIFY(calls[0].startsWith(QStringLiteral("ModuleFull|Init|")));
    QCOMPARE(calls[1], QStringLiteral("ModuleFull|QueryMenuForm|4002|app"));
    QVERIFY(calls[2].startsWith(QStringLiteral("ModuleFull|Init|")));
    QCOMPARE(calls[3], QStringLiteral("ModuleFull|QueryMenuForm|4003|app"));
}

void TestModuleMan::firstRequestLoadsServicesInOrder()
{
    TestProgramFolder folder;
    folder.RecordCallsHere();
    for (const char *lib : {"DataModule.dll", "CacheMan.dll", "ReportMan.dll", "ModuleFull.dll"})
        QVERIFY(folder.Install(TestProgramFolder::StartupLib(QString::fromLatin1(lib)), QStringLiteral("DLL/") + QString::fromLatin1(lib)));
    Environment env(folder);
    FakeMainWindow mainWindow;
    // The first request runs without a shell, so Init gets a null image list; the second, after
    // SetShell, gets the address of the fake's list. The other five arguments must be the same
    // both times.
    QVERIFY(env.Modules()->GetModuleIntf(QStringLiteral("ModuleFull.dll")));
    env.Modules()->SetShell(&mainWindow);
    QVERIFY(env.Modules()->GetModuleIntf(QStringLiteral("ModuleFull.dll")));
    env.Modules()->SetShell(nullptr);
    // The six places are data module, image list, constants, cache manager, report manager and
    // module manager, in the order in which Init receives them.
    const QString args = QStringLiteral("|%1|%2|%3|%4|%5|%6");
    // Writes an address as a decimal number, the form in which the module records its arguments.
    const auto ptr = [](const void *p) { return QString::number(quintptr(p)); };
    // The getters are called before the record is read. Each service library still appears once in
    // the expected list, so asking again must return the existing object and not load it anew.
    const QString before = args.arg(ptr(env.man->GetDataModule()), ptr(nullptr), ptr(env.man->GetGlobalConst()),
                                    ptr(env.man->GetCacheMan()), ptr(env.man->GetReportMan()), ptr(env.Modules()));
    const QString after = args.arg(ptr(env.man->GetDataModule()), ptr(&mainWindow.images), ptr(env.man->GetGlobalConst()),
                                   ptr(env.man->GetCacheMan()), ptr(env.man->GetReportMan()), ptr(env.Modules()));
    // Report library first (bringing in the data module), then the cache library, then the module.
    QCOMPARE(folder.RecordedCalls(),
             (QStringList{QStringLiteral("DataModule|QueryInterFace"),
                          QStringLiteral("ReportMan|Init|app=set|data=set|const=set"),
                          QStringLiteral("ReportMan|QueryInterFace"),
                          QStringLiteral("CacheMan|Init|app=set|data=set|const=set"),
                          QStringLiteral("CacheMan|QueryInterFace"),
                          QStringLiteral("ModuleFull|Init") + before,
                          QStringLiteral("ModuleFull|QueryModuleInterFace"),
                          QStringLiteral("ModuleFull|Init") + after,
                          QStringLiteral("ModuleFull|QueryModuleInterFace")}));
}

void TestModuleMan::missingLibraryThenPresent()
{
    TestProgramFolder folder;
    Environment env(folder);
    QVERIFY(!env.Modules()->GetModuleIntf(QStringLiteral("ModuleFull.dll")));
    // A failed request also leaves an item, with its library not loaded.
    QCOMPARE(env.Modules()->Items().size(), std::size_t(1));
    QVERIFY(!env.Modules()->Items()[0]->Lib.IsLoaded());
    // The library appears after the first failure. The next request must find it, so a failure may
    // not be remembered for that name.
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("ModuleFull.dll")), QStringLiteral("DLL/ModuleFull.dll")));
    auto *service = env.Modules()->GetModuleIntfAs<IServiceModuleIntf>(QStringLiteral("ModuleFull.dll"));
    QVERIFY(service);
    QCOMPARE(service->GetTitleText(), QStringLiteral("ModuleFull"));
    // Asked as a login module, the same library is "not there".
    QVERIFY(!env.Modules()->GetModuleIntfAs<ILoginModuleIntf>(QStringLiteral("ModuleFull.dll")));
    // One item each for the failed request, the successful one and the one refused for its type.
    QCOMPARE(env.Modules()->Items().size(), std::size_t(3));
}

void TestModuleMan::partialExports()
{
    TestProgramFolder folder;
    folder.RecordCallsHere();
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("ModuleFormOnly.dll")), QStringLiteral("DLL/ModuleFormOnly.dll")));
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("ModuleNoInit.dll")), QStringLiteral("DLL/ModuleNoInit.dll")));
    Environment env(folder);
    // A library without an Init export still delivers its form: the record below shows
    // QueryMenuForm with no Init before it.
    std::unique_ptr<QWidget> form(env.Modules()->GetMenuForm("ModuleFormOnly.dll", 1));
    QVERIFY(form);
    // This library exports no interface function, so the result is null and the record gains no
    // line.
    QVERIFY(!env.Modules()->GetModuleIntf(QStringLiteral("ModuleFormOnly.dll")));
    QVERIFY(env.Modules()->GetModuleIntf(QStringLiteral("ModuleNoInit.dll")));
    QCOMPARE(folder.RecordedCalls(), (QStringList{QStringLiteral("ModuleFormOnly|QueryMenuForm|1|app"),
                                                  QStringLiteral("ModuleNoInit|QueryModuleInterFace")}));
}

void TestModuleMan::callbacksNeedAMainWindow()
{
    TestProgramFolder folder;
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("ModuleFull.dll")), QStringLiteral("DLL/ModuleFull.dll")));
    Environment env(folder);
    FakeMainWindow mainWindow;
    // A module calling back from its initialisation before any main window exists: nothing happens.
    qputenv("VARNHOLT_TEST_INIT_OPENS_MENU", "1");
    // Init runs and asks for a menu, but without a shell the request is dropped and not kept for
    // later.
    env.Modules()->GetModuleIntf(QStringLiteral("ModuleFull.dll"));
    env.Modules()->ShowToolBarCfg();
    env.Modules()->SetShell(&mainWindow);
    // Init runs again on this request, now with a shell, and its call reaches the fake.
    env.Modules()->GetModuleIntf(QStringLiteral("ModuleFull.dll"));
    env.Modules()->ShowToolBarCfg();
    env.Modules()->SetShell(nullptr);
    // Exactly one entry shows that the earlier call was neither delivered late nor repeated; the
    // dialog count below shows the same for ShowToolBarCfg.
    QCOMPARE(mainWindow.opened, QList<qint32>{4002});
    QCOMPARE(mainWindow.toolBarDialogs, 1);
}

void TestModuleMan::moduleErrorsGoToTheMainWindow()
{
    TestProgramFolder folder;
    folder.RecordCallsHere();
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("ModuleFull.dll")), QStringLiteral("DLL/ModuleFull.dll")));
    Environment env(folder);
    FakeMainWindow mainWindow;
    qputenv("VARNHOLT_TEST_INIT_SHOWS_ERROR", "1");
    env.Modules()->GetModuleIntf(QStringLiteral("ModuleFull.dll"));   // no main window: the module shows it itself
    env.Modules()->SetShell(&mainWindow);
    // The same module now finds a shell and records "shown", where the first request recorded "not
    // shown". The fake holds one message, from this second request.
    env.Modules()->GetModuleIntf(QStringLiteral("ModuleFull.dll"));
    env.Modules()->SetShell(nullptr);
    QCOMPARE(WithPrefix(folder.RecordedCalls(), QStringLiteral("ModuleFull|ShowShellError")),
             (QStringList{QStringLiteral("ModuleFull|ShowShellError|not shown"),
                          QStringLiteral("ModuleFull|ShowShellError|shown")}));
    QCOMPARE(mainWindow.errors, QStringList{QStringLiteral("服务器拒绝")});
}

void TestModuleMan::nameThatIsNoPlainFile_data()
{
    QTest::addColumn<QString>("name");
    // Taken literally, this name leads from DLL/ to the copy installed beside it, so the file
    // exists and the refusal must come from the name.
    QTest::newRow("parent folder") << "../ModuleFull.dll";
    QTest::newRow("absolute path") << "@/ModuleFull.dll";   // @ = the program folder
    // On Linux a backslash is an ordinary character in a file name. The test installs a file with
    // exactly this name inside DLL/, so the refusal cannot come from an absent file.
    QTest::newRow("backslash") << "sub\\ModuleFull.dll";
    QTest::newRow("dot") << ".";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("empty") << "";
}

void TestModuleMan::nameThatIsNoPlainFile()
{
    QFETCH(QString, name);
    TestProgramFolder folder;
    folder.RecordCallsHere();
    // The library sits beside DLL/, not in it: a server row must not reach it.
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("ModuleFull.dll")), QStringLiteral("ModuleFull.dll")));
    QVERIFY(folder.Install(TestProgramFolder::StartupLib(QStringLiteral("ModuleFull.dll")), QStringLiteral("DLL/sub\\ModuleFull.dll")));
    // The folder's path is known only at run time, so the data row carries @ as a placeholder. The
    // other names contain no @ and stay as they are.
    name.replace(u'@', folder.Path());
    Environment env(folder);
    QVERIFY(!env.Modules()->GetModuleIntf(name));
    // The temporary byte array lives until the end of the statement, long enough for the call to
    // read the pointer.
    QVERIFY(!env.Modules()->GetMenuForm(name.toUtf8().constData(), 1));
    QVERIFY(!env.Modules()->LastLoadError().isEmpty());
    // An empty record shows that no function of the installed libraries was called, not even Init.
    QVERIFY(folder.RecordedCalls().isEmpty());
    // Refused names count as well: one item for the interface request and one for the form
    // request.
    QCOMPARE(env.Modules()->Items().size(), std::size_t(2));
}

void TestModuleMan::doLogin()
{
    TestProgramFolder folder;
    Environment env(folder);
    // The folder holds no libraries at all, so the login has no module to run and must return
    // false.
    QVERIFY(!env.man->DoLogin(QString(), true, QStringLiteral("--user x")));   // no login module: refused
}

QTEST_MAIN(TestModuleMan)
#include "tst_moduleman.moc"
