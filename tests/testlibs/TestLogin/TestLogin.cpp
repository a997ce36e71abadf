/*
 * Plays the login module for tests: it logs the calls the host makes and fills the host's session
 * record from environment variables. InitModuleDLL has to come first, because it stores the
 * TGlobalConst pointer that both the log path and the session fields depend on.
 * QueryModuleInterFace then hands out the one module object, whose Login either refuses or writes
 * the user data straight into the host's record.
 */
#include "TestLogin.h"

#include "CallLog.h"
#include "VarnholtIntf.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>
#include <QWidget>

namespace {

TGlobalConst *g_globalConst = nullptr;

void Record(const QString &operation, const QStringList &args = {})
{
    // Without a TGlobalConst there is no folder to write to, so the call is dropped silently.
    // AppPath is joined to the file name as it stands and must already end in a separator.
    if (g_globalConst)
        AppendCallLine(g_globalConst->AppPath + QStringLiteral("login-calls.txt"), operation, args);
}

QString EnvText(const char *name, const QString &fallback)
{
    // A variable that is set but empty still beats the fallback: an empty VARNHOLT_TEST_USER_ID
    // gives UserID 0, not 1.
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : fallback;
}

class TestNavigateForm final : public QWidget, public INavigateView
{
public:
    TestNavigateForm()
    {
        setObjectName(QStringLiteral("TestNavigateForm"));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("navigation"), this));
    }

    void NavigateUrl(const QUrl &url) override
    {
        Record(QStringLiteral("NavigateUrl"), {url.toString()});
        // The first call finds no such property and starts from an empty list.
        setProperty("navigatedUrls", property("navigatedUrls").toStringList() << url.toString());
    }
};

class TestLoginModule final : public ILoginModuleIntf
{
public:
    bool Login(const QString &userName, bool startup, const QString &text) override
    {
        Record(QStringLiteral("Login"), {userName, startup ? QStringLiteral("1") : QStringLiteral("0"), text});
        // What a login dialog would leave in sight of the main window's contents.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            // The property stays unset when no frmMain exists, which differs from false.
            if (auto *window = qobject_cast<QMainWindow *>(top); window && window->objectName() == QLatin1String("frmMain"))
                qApp->setProperty("testLoginSawMainContents", window->isVisible() && window->centralWidget()->isVisible());
        }
        // The texts are looked up at this moment, so they show which translators are installed by
        // the time of login.
        if (startup)   // what the standard buttons of a login dialog would read now
            Record(QStringLiteral("ButtonTexts"), {QCoreApplication::translate("QPlatformTheme", "OK"),
                                                   QCoreApplication::translate("QPlatformTheme", "Cancel")});
        // Refusal returns before the session record is touched, so its earlier values stay.
        if (qEnvironmentVariable("VARNHOLT_TEST_LOGIN_RESULT") == QLatin1String("0"))
            return false;
        if (g_globalConst) {
            g_globalConst->UserID = EnvText("VARNHOLT_TEST_USER_ID", QStringLiteral("1")).toInt();
            g_globalConst->UserName = EnvText("VARNHOLT_TEST_USER_NAME", QStringLiteral("tester"));
            g_globalConst->GroupID = EnvText("VARNHOLT_TEST_GROUP_ID", QStringLiteral("1")).toInt();
            const QString rights = EnvText("VARNHOLT_TEST_USER_RIGHTS", QString());
            // Splitting an empty string would give a list with one empty entry, so no rights is
            // handled apart; "a,b" gives two entries.
            g_globalConst->UserRights = rights.isEmpty() ? QStringList() : rights.split(u',');
        }
        return true;
    }

    QWidget *CreateNavigateForm() override
    {
        Record(QStringLiteral("CreateNavigateForm"));
        return new TestNavigateForm;
    }

    void PostLoginFirst() override { Record(QStringLiteral("PostLoginFirst")); }
    void PostLoginSecond() override { Record(QStringLiteral("PostLoginSecond")); }
    void ShopListAction(qint32 action) override { Record(QStringLiteral("ShopListAction"), {QString::number(action)}); }
};

} // namespace

VARNHOLT_MODULE_EXPORT void InitModuleDLL(IDataModuleIntf *, TImageList *, TGlobalConst *globalConst, ICacheManIntf *,
                                          IReportManIntf *, IModuleManIntf *)
{
    g_globalConst = globalConst;
    Record(QStringLiteral("InitModuleDLL"));
}

VARNHOLT_MODULE_EXPORT IModuleIntf *QueryModuleInterFace()
{
    // Built on the first query and shared by later ones; the library owns it, so callers must not
    // delete it.
    static TestLoginModule module;
    return &module;
}
