// The login module against the real data module on a fresh embedded demo server, driven through
// its real dialogs.
#include "ReadOnlyPath.h"
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>
#include <functional>

#include <sys/stat.h>

#include "ChangePasswordDialog.h"
#include "DataGrid.h"
#include "DemoServer.h"
#include "HashRecipes.h"
#include "LastLogin.h"
#include "LoginCheck.h"
#include "LoginDialog.h"
#include "LoginModule.h"
#include "LoginThrottle.h"
#include "ModuleEnv.h"
#include "NavigateForm.h"
#include "PasswordHash.h"
#include "ServerTestSupport.h"
#include "ShopListWidget.h"

namespace {

// An encoded argon2 hash starts with its algorithm, version and cost: here argon2id, 19456 KiB of
// memory (19 × 1024), two passes and one lane. The salt and digest that follow differ from hash to
// hash, so the tests compare the start of the string and not the whole.
const QString kCurrentHashPrefix = QStringLiteral("$argon2id$v=19$m=19456,t=2,p=1$");

/// One attempt in the login dialog: fill the fields (null leaves a field as it is), press OK.
struct Attempt
{
    QString account;
    QString user;
    // Set on every attempt, even when null: a null password empties the field, whereas a null
    // account or user leaves its field untouched.
    QString password;
};

/// What the driver saw in the dialog.
struct DialogSeen
{
    QStringList messages;        ///< the message line after each attempt
    QString prefilledAccount;
    QString prefilledUser;
    bool namesReadOnly = false;
    QString operatorShown;       ///< the operator as plain text (unlocking), empty without
    bool nameFieldsVisible = true;
    QString lockNote;
    // Read at the end of the attempts while the dialog is still open. When an accepted attempt
    // closes the dialog first, the default stays.
    bool okEnabledAtEnd = true;
    // Set when the attempts ran out with the dialog still open, so the driver had to reject it.
    bool cancelled = false;
};

// The dialog must have a button box with the object name "buttonBox" that holds a standard OK
// button; neither lookup is checked here.
QPushButton *OkButton(QDialog *dialog)
{
    return dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
}

/// Fills the attempt's fields (null leaves a field as it is) and presses OK.
void Submit(TfrmLogin *dialog, const Attempt &attempt)
{
    // The test is isNull(), not isEmpty(): QString() leaves the field alone, while an empty but
    // non-null text would clear it. setText() also works on read-only fields, which the unlock
    // test uses to force another name into them.
    if (!attempt.account.isNull())
        dialog->findChild<QLineEdit *>(QStringLiteral("edtAccount"))->setText(attempt.account);
    if (!attempt.user.isNull())
        dialog->findChild<QLineEdit *>(QStringLiteral("edtUserName"))->setText(attempt.user);
    dialog->findChild<QLineEdit *>(QStringLiteral("edtPassword"))->setText(attempt.password);
    // click() runs the dialog's handler before it returns, but the password check goes on in a
    // worker, so callers can look at Checking() straight afterwards. On a disabled button click()
    // does nothing, so an attempt made while OK is disabled leaves the dialog as it was.
    OkButton(dialog)->click();
}

/// The password is checked on a worker thread and its result comes back through the event loop:
/// waits for it (or for the dialog to go); false when that takes too long.
bool WaitForCheck(const QPointer<TfrmLogin> &dialog)
{
    // qWaitFor() runs the event loop, which the worker's result needs in order to arrive. The
    // dialog may be destroyed meanwhile; the QPointer then turns null and is tested before it is
    // used. When no check is running this returns true at once.
    return QTest::qWaitFor([&] { return !dialog || !dialog->Checking(); }, 10000);
}

/// Runs the attempts in the next modal login dialog; when it is still open afterwards, presses
/// Cancel. Must be called before the call that shows the dialog.
void DriveLoginDialog(QVector<Attempt> attempts, DialogSeen *seen)
{
    // A zero timer fires once an event loop runs, which here is the loop of the modal dialog that
    // the caller opens next. The attempts are copied because the caller's list is gone by then;
    // seen is kept as a pointer and must live until the login call returns. An empty list just
    // records the opening state and cancels.
    QTimer::singleShot(0, [attempts, seen] {
        auto *dialog = qobject_cast<TfrmLogin *>(QApplication::activeModalWidget());
        if (!dialog)
            return;   // the test's own check on the result reports it
        auto *account = dialog->findChild<QLineEdit *>(QStringLiteral("edtAccount"));
        auto *user = dialog->findChild<QLineEdit *>(QStringLiteral("edtUserName"));
        auto *message = dialog->findChild<QLabel *>(QStringLiteral("lblMessage"));
        // Read before the first attempt, because Submit() overwrites the names.
        seen->prefilledAccount = account->text();
        seen->prefilledUser = user->text();
        seen->namesReadOnly = account->isReadOnly() && user->isReadOnly();
        // isVisibleTo() asks whether a field would show along with the dialog, whether or not the
        // dialog itself is on the screen. One visible field is enough for true, so false proves
        // that both are hidden.
        seen->nameFieldsVisible = account->isVisibleTo(dialog) || user->isVisibleTo(dialog);
        if (auto *shown = dialog->findChild<QLabel *>(QStringLiteral("lblFixedUserName")))
            seen->operatorShown = shown->text();
        if (auto *note = dialog->findChild<QLabel *>(QStringLiteral("lblLockNote")))
            seen->lockNote = note->text();
        // Waiting for the check runs the event loop, in which an accepted dialog can close or be
        // destroyed; the guard makes that visible to the loop below.
        QPointer<TfrmLogin> alive(dialog);
        for (const Attempt &attempt : attempts) {
            Submit(dialog, attempt);
            const bool checked = WaitForCheck(alive);
            // Must come before QVERIFY2, which returns from this lambda when it fails. Without the
            // reject the modal dialog would stay open and the test would hang in its login call.
            if (!checked)
                dialog->reject();
            QVERIFY2(checked, "the password check did not finish");
            // An accepted attempt closes the dialog and ends the run, so it leaves no message: two
            // attempts of which the second succeeds give one entry in messages.
            if (!alive || !dialog->isVisible())
                return;
            seen->messages.append(message->text());
        }
        // The button has to be read before reject() closes the dialog.
        seen->okEnabledAtEnd = OkButton(dialog)->isEnabled();
        seen->cancelled = true;
        dialog->reject();
    });
}

/// Runs action on the next modal widget of type W, then closes it if still open.
template <typename W>
void OnNextModal(std::function<void(W *)> action)
{
    // W must be a QObject type with its own meta-object, since qobject_cast selects the dialog. If
    // nothing modal is open when the timer fires, or a dialog of another type, the action is
    // skipped, and the caller notices by its own variables not having changed. The action may
    // capture the test's locals by reference as long as the timer fires before the test returns.
    QTimer::singleShot(0, [action] {
        auto *widget = qobject_cast<W *>(QApplication::activeModalWidget());
        if (!widget)
            return;
        // The action may accept the dialog or let it be destroyed, so it is closed here only if it
        // still exists and is visible. Closing it lets the modal call in the test return.
        QPointer<W> alive(widget);
        action(widget);
        if (alive && widget->isVisible())
            widget->close();
    });
}

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after every data row,
// so each row starts on a new server, session and module. A slot ending in _data fills the table
// for the test of the same name. The usual pattern is to queue a driver for the next modal dialog,
// then make the module call that opens it, then compare what the driver saw with the session and
// the server's tables.
class TestLoginModule : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startupLogin_data();
    void startupLogin();
    void groupRightsFillUserRights_data();
    void groupRightsFillUserRights();
    void cancelLeavesSessionAlone();
    void unlockKeepsNameFixed();
    void rememberedNamesNeverPassword();
    void startupTextPrefillsUser_data();
    void startupTextPrefillsUser();
    void repeatedFailuresSlowDown();
    void waitSurvivesRestart_data();
    void waitSurvivesRestart();
    void retryDelay_data();
    void retryDelay();
    void unreachableServerShownInDialog();
    void readOnlyServerShownAtLogin_data();
    void readOnlyServerShownAtLogin();
    void outdatedHashReplacedAfterGoodLogin_data();
    void outdatedHashReplacedAfterGoodLogin();
    void passwordSetDuringCheckWins();
    void dialogRespondsDuringCheck();
    void closingDuringCheckIsSafe_data();
    void closingDuringCheckIsSafe();
    void mustChangePasswordAskedAfterLogin();
    void serverChecksLogin();
    void loginNoticeShown();
    void shopListWritesThroughParameters();
    void navigationLinksOpenMenuEntries();
    void shippedNavigationPageLinksDemoMenu();
    void navigationPageShowsOnlyAllowedSteps_data();
    void navigationPageShowsOnlyAllowedSteps();

private:
    // Runs one complete startup login through the dialog and returns what the module reports.
    bool LoginAs(const QString &account, const QString &user, const QString &password);
    QString StoredHash(const QString &user) const;
    void SetStoredHash(const QString &user, const QString &hash);

    // Owns the data module, session and module manager that the module environment points to.
    // Replacing it therefore calls for a new SetModuleEnv().
    std::unique_ptr<DemoServer> m_server;
    // Declared after m_server, so by member order it is destroyed first.
    std::unique_ptr<TLoginModule> m_module;
};

void TestLoginModule::init()
{
    // The server comes first, because the environment takes pointers into it; the login module is
    // created once that environment is set. A missing data module ends the test here through
    // QVERIFY.
    m_server = std::make_unique<DemoServer>();
    QVERIFY(m_server->DataModule());
    SetModuleEnv(m_server->DataModule(), nullptr, &m_server->session, nullptr, nullptr, &m_server->moduleMan);
    m_module = std::make_unique<TLoginModule>();
}

void TestLoginModule::cleanup()
{
    // The reverse of init(): the environment drops its pointers while the objects behind them
    // still exist, then the module goes and the server last.
    SetModuleEnv(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    m_module.reset();
    m_server.reset();
}

bool TestLoginModule::LoginAs(const QString &account, const QString &user, const QString &password)
{
    DialogSeen seen;
    // The driver has to be queued before Login(), which blocks in the modal dialog. seen can be a
    // local because the driver finishes inside that call. The arguments of Login() are the
    // operator to unlock (empty here), true for a login or false for an unlock, and the startup
    // text.
    DriveLoginDialog({{account, user, password}}, &seen);
    return m_module->Login(QString(), true, QString());
}

QString TestLoginModule::StoredHash(const QString &user) const
{
    // Looks in account 1001, the demo account, so the operator's name alone picks the row. Tests
    // compare the text before and after a login to see whether the hash was rewritten.
    return m_server->Query(QStringLiteral("select PwdHash from G_SysUser where UserID = 1001 and UserName = ?"), {user})
        ->FieldAsString(QStringLiteral("PwdHash"));
}

void TestLoginModule::SetStoredHash(const QString &user, const QString &hash)
{
    // Writes straight to the table, past the login module, to plant a hash of a chosen recipe or
    // to act as another user changing it.
    m_server->DataModule()->ExecParamSQL(QStringLiteral("update G_SysUser set PwdHash = ? where UserID = 1001 and UserName = ?"),
                                         {hash, user});
}

void TestLoginModule::startupLogin_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("admin right password") << "demo" << "admin" << "admin123" << true;
    QTest::newRow("kefu right password") << "demo" << "kefu" << "kefu123" << true;
    QTest::newRow("wrong password") << "demo" << "admin" << "admin124" << false;
    // A valid password, but for a different operator: the check has to pair the name with its own
    // hash.
    QTest::newRow("other operator's password") << "demo" << "admin" << "kefu123" << false;
    QTest::newRow("unknown operator") << "demo" << "nobody" << "admin123" << false;
    QTest::newRow("unknown account") << "nodemo" << "admin" << "admin123" << false;
    QTest::newRow("name differs in case") << "demo" << "Admin" << "admin123" << false;
    // From here on the names and passwords carry quotes, comment marks and whole statements. Sent
    // as bound parameters they are plain text that matches no operator; spliced into the SQL they
    // could pass the check or delete rows, which the fingerprint comparison in the test would
    // show.
    QTest::newRow("hostile operator") << "demo" << "' or '1'='1" << "admin123" << false;
    QTest::newRow("hostile comment") << "demo" << "admin'--" << "x" << false;
    QTest::newRow("hostile account") << "demo' or '1'='1" << "admin" << "admin123" << false;
    QTest::newRow("hostile password") << "demo" << "admin" << "' or '1'='1" << false;
    QTest::newRow("statement in name") << "demo" << "x'); delete from G_SysUser; --" << "x" << false;
    QTest::newRow("1,000-character name: the log row keeps its first 20")
        << "demo" << QString(1000, u'操') << "x" << false;
}

void TestLoginModule::startupLogin()
{
    QFETCH(QString, account);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, accepted);

    // Taken before the dialog opens, as the state that a refused login has to leave behind once
    // its log row is removed.
    const QString before = m_server->TablesFingerprint();
    DialogSeen seen;
    DriveLoginDialog({{account, user, password}}, &seen);
    const bool result = m_module->Login(QString(), true, QString());

    QCOMPARE(result, accepted);
    QVERIFY(seen.nameFieldsVisible);   // at login the names are typed in
    QVERIFY(seen.lockNote.isEmpty());
    // A successful login may change the server's tables, so this branch checks the session and the
    // one log row and skips the fingerprint comparison.
    if (accepted) {
        QCOMPARE(m_server->session.UserID, 1001);
        QCOMPARE(m_server->session.UserName, user);
        QCOMPARE(m_server->Count(QStringLiteral("select count(1) as Num from G_SysLoginLog where Operator = ? and LogDetail = ?"),
                                 {user, QStringLiteral("登录")}),
                 1);
        return;
    }
    // One message for every refusal, naming nothing; the session stays as it was, and the one
    // change on the server is the login log's row for the failure, with the name as typed.
    QCOMPARE(seen.messages.value(0), WrongLoginMessage());
    QVERIFY(seen.cancelled);
    QCOMPARE(m_server->session.UserID, 0);
    QVERIFY(m_server->session.UserName.isEmpty());
    QVERIFY(m_server->session.UserRights.isEmpty());
    auto log = m_server->Query(QStringLiteral("select UserID, Operator, LogDetail from G_SysLoginLog"));
    QCOMPARE(log->RecordCount(), 1);
    // A known account is logged under its number even if the operator is wrong; an unknown account
    // has no number and is logged as 0.
    QCOMPARE(log->FieldAsInteger(QStringLiteral("UserID")), account == QLatin1String("demo") ? 1001 : 0);
    // The log holds at most 20 characters of the name: the row with 1,000 characters is stored as
    // its first 20, and a shorter name is stored whole.
    QCOMPARE(log->FieldAsString(QStringLiteral("Operator")), user.left(20));
    QCOMPARE(log->FieldAsString(QStringLiteral("LogDetail")), QStringLiteral("登录失败"));
    // Removes the one expected change, so that the fingerprint must match again; any other
    // difference in the tables fails the test.
    m_server->DataModule()->ExecParamSQL(QStringLiteral("delete from G_SysLoginLog"), {});
    QCOMPARE(m_server->TablesFingerprint(), before);
}

void TestLoginModule::groupRightsFillUserRights_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("groupId");
    QTest::addColumn<QStringList>("rights");

    QTest::newRow("kefu, group 2") << "kefu" << "kefu123" << 2
                                   << QStringList{"40010", "40020", "40030", "40040", "60010", "90010", "90020"};
    // The empty list stands for "every right the server lists"; the test reads the expected values
    // from the table.
    QTest::newRow("admin, group 0: every right") << "admin" << "admin123" << 0 << QStringList();
}

void TestLoginModule::groupRightsFillUserRights()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, groupId);
    QFETCH(QStringList, rights);

    QVERIFY(LoginAs(QStringLiteral("demo"), user, password));
    QCOMPARE(m_server->session.GroupID, groupId);
    // The lists are compared in order, so the expected rights are read sorted by RightID. The
    // check for more than 7 makes sure that group 0 gets more than the seven rights of the kefu
    // row, and that the query did not come back empty.
    if (rights.isEmpty()) {
        auto all = m_server->Query(QStringLiteral("select RightID from g_cfgrightList order by RightID"));
        for (all->First(); !all->Eof(); all->Next())
            rights.append(all->FieldAsString(QStringLiteral("RightID")));
        QVERIFY(rights.size() > 7);
    }
    QCOMPARE(m_server->session.UserRights, rights);
}

void TestLoginModule::cancelLeavesSessionAlone()
{
    // A value that no login sets. With the default 0, a cancel that reset the session would go
    // unnoticed.
    m_server->session.UserID = 77;
    // Presses the real Cancel button, whereas DriveLoginDialog() ends with reject(). The counts
    // below show that cancelling neither touches the session nor writes a log row.
    QTimer::singleShot(0, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    });
    QVERIFY(!m_module->Login(QString(), true, QString()));
    QCOMPARE(m_server->session.UserID, 77);
    QCOMPARE(m_server->Count(QStringLiteral("select count(1) as Num from G_SysLoginLog")), 0);
}

void TestLoginModule::unlockKeepsNameFixed()
{
    QVERIFY(LoginAs(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("admin123")));

    // The fields are read-only; even text forced into them cannot switch the operator.
    DialogSeen seen;
    // The first attempt forces kefu and kefu's valid password into the fields and must fail,
    // because the password is checked against admin. The second leaves the forced names in place
    // and gives admin's password, which succeeds: the operator comes from the Login() argument and
    // not from the fields.
    DriveLoginDialog({{QStringLiteral("demo"), QStringLiteral("kefu"), QStringLiteral("kefu123")},
                      {QString(), QString(), QStringLiteral("admin123")}},
                     &seen);
    QVERIFY(m_module->Login(QStringLiteral("admin"), false, QString()));
    QVERIFY(seen.namesReadOnly);
    // The operator is plain text, and the dialog says what cancelling does.
    QVERIFY(!seen.nameFieldsVisible);
    QCOMPARE(seen.operatorShown, QStringLiteral("admin"));
    QVERIFY2(seen.lockNote.contains(QStringLiteral("取消将退出程序")), qPrintable(seen.lockNote));
    QCOMPARE(seen.prefilledUser, QStringLiteral("admin"));
    QCOMPARE(seen.prefilledAccount, QStringLiteral("demo"));
    // One message for two attempts: the first was refused, the second closed the dialog.
    QCOMPARE(seen.messages, QStringList{WrongLoginMessage()});
    QCOMPARE(m_server->session.UserName, QStringLiteral("admin"));
    QCOMPARE(m_server->session.GroupID, 0);

    DialogSeen refused;
    DriveLoginDialog({{QString(), QString(), QStringLiteral("wrong")}}, &refused);
    QVERIFY(!m_module->Login(QStringLiteral("admin"), false, QString()));
    QVERIFY(refused.cancelled);
    // Both wrong attempts are logged for the fixed operator, whatever the fields said.
    QCOMPARE(m_server->Count(QStringLiteral("select count(1) as Num from G_SysLoginLog where UserID = 1001 and "
                                            "Operator = ? and LogDetail = ?"),
                             {QStringLiteral("admin"), QStringLiteral("解锁失败")}),
             2);
}

void TestLoginModule::rememberedNamesNeverPassword()
{
    QVERIFY(LoginAs(QStringLiteral("demo"), QStringLiteral("kefu"), QStringLiteral("kefu123")));
    // A successful login stores the account and operator in the local configuration database,
    // which outlives the dialog.
    const TLastLogin last = ReadLastLogin(m_server->session.ConfigDB);
    QCOMPARE(last.accountName, QStringLiteral("demo"));
    QCOMPARE(last.userName, QStringLiteral("kefu"));
    // Goes through every stored value, not just the two names, so a password saved under any key
    // would be found. The key is printed on failure to show where.
    auto all = m_server->session.ConfigDB->OpenQuery(QStringLiteral("select CfgKey, CfgValue from LocalCfg"));
    for (const TDataSet::Row &row : all->AllRows())
        QVERIFY2(!row.value(1).toString().contains(QLatin1String("kefu123")), qPrintable(row.value(0).toString()));

    DialogSeen seen;
    // No attempts: the driver reads the prefilled fields and cancels, which is why Login() must
    // return false.
    DriveLoginDialog({}, &seen);
    QVERIFY(!m_module->Login(QString(), true, QString()));
    QCOMPARE(seen.prefilledAccount, QStringLiteral("demo"));
    QCOMPARE(seen.prefilledUser, QStringLiteral("kefu"));
}

void TestLoginModule::startupTextPrefillsUser_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("user");

    QTest::newRow("none") << "" << "";
    QTest::newRow("separate") << "--user kefu" << "kefu";
    QTest::newRow("equals") << "-x --user=admin -y" << "admin";
    QTest::newRow("no value") << "--user" << "";
    // "--username" begins with "--user" but is another option, so matching by prefix alone would
    // wrongly prefill kefu.
    QTest::newRow("other option") << "--username kefu" << "";
    QTest::newRow("password ignored") << "--password admin123 --user kefu" << "kefu";
}

void TestLoginModule::startupTextPrefillsUser()
{
    QFETCH(QString, text);
    QFETCH(QString, user);
    // Tests the parsing by itself first; the dialog below then shows that the result reaches the
    // user field. The configuration is new for each row, so no remembered name can fill the field
    // when the text gives none.
    QCOMPARE(UserNameFromStartupText(text), user);

    DialogSeen seen;
    DriveLoginDialog({}, &seen);
    // The result does not matter here, as the driver cancels the dialog.
    m_module->Login(QString(), true, text);
    QCOMPARE(seen.prefilledUser, user);
}

void TestLoginModule::repeatedFailuresSlowDown()
{
    DialogSeen seen;
    DriveLoginDialog({{QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("a")},
                      {QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("b")},
                      {QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("admin123")}},
                     &seen);
    // The third attempt, with the right password, comes too soon and is not even tried.
    QVERIFY(!m_module->Login(QString(), true, QString()));
    // The dialog stayed open after all three attempts, the right password included. The first
    // failure costs nothing, the second starts a wait of 1000 ms, and the third attempt falls
    // inside it.
    QCOMPARE(seen.messages.size(), 3);
    QVERIFY(!seen.okEnabledAtEnd);
    QVERIFY(seen.messages.at(1).contains(QStringLiteral("秒后再试")));
    QCOMPARE(m_server->session.UserID, 0);
}

void TestLoginModule::waitSurvivesRestart_data()
{
    QTest::addColumn<bool>("prefilled");
    QTest::newRow("names remembered from the last run") << true;
    QTest::newRow("names typed again") << false;
}

void TestLoginModule::waitSurvivesRestart()
{
    QFETCH(bool, prefilled);
    const QString demo = QStringLiteral("demo"), admin = QStringLiteral("admin");
    DialogSeen first;
    // Two failures are needed, since the first one brings no wait.
    DriveLoginDialog({{demo, admin, QStringLiteral("wrong-pw-1")}, {demo, admin, QStringLiteral("wrong-pw-2")}}, &first);
    QVERIFY(!m_module->Login(QString(), true, QString()));
    QVERIFY(!first.okEnabledAtEnd);
    // With the names stored, the second dialog opens with them already in its fields, and the
    // attempt fills in the same text again, which is no change. The wait must hold for names
    // present from the start as well as for names just typed.
    if (prefilled)
        WriteLastLogin(m_server->session.ConfigDB, {demo, admin});

    // The program is closed and started again: a new module over the same config.db. The right
    // password comes too soon and is not even tried.
    m_module = std::make_unique<TLoginModule>();
    // The new module has no memory of the failures, so the wait it enforces can come only from the
    // configuration database.
    DialogSeen second;
    DriveLoginDialog({{demo, admin, QStringLiteral("admin123")}}, &second);
    QVERIFY(!m_module->Login(QString(), true, QString()));
    QVERIFY2(second.messages.value(0).contains(QStringLiteral("秒后再试")), qPrintable(second.messages.value(0)));
    QVERIFY(!second.okEnabledAtEnd);
    QCOMPARE(m_server->session.UserID, 0);
    QCOMPARE(m_server->Count(QStringLiteral("select count(1) as Num from G_SysLoginLog where LogDetail = ?"),
                             {QStringLiteral("登录")}),
             0);

    // Names and a count only: no password of any attempt is stored.
    auto stored = m_server->session.ConfigDB->OpenQuery(QStringLiteral("select * from LoginFailure"));
    // Two failures give one row, because the table keeps a count for the names and not an entry
    // for each attempt.
    QCOMPARE(stored->RecordCount(), 1);
    // Checks each column of that row. "pw-" occurs in both wrong passwords, so one search covers
    // them.
    for (const QVariant &value : stored->AllRows().value(0))
        QVERIFY2(!value.toString().contains(QLatin1String("pw-")) && !value.toString().contains(QLatin1String("admin123")),
                 qPrintable(value.toString()));

    // Another operator of the account is not held back.
    QVERIFY(LoginAs(demo, QStringLiteral("kefu"), QStringLiteral("kefu123")));

    // Once the wait is over the right password works, and the count is cleared.
    QTest::qWait(1100);
    m_module = std::make_unique<TLoginModule>();
    QVERIFY(LoginAs(demo, admin, QStringLiteral("admin123")));
    // Success removes the row, so the next typing error is a free first failure again.
    QCOMPARE(m_server->session.ConfigDB->OpenQuery(QStringLiteral("select * from LoginFailure"))->RecordCount(), 0);
}

void TestLoginModule::retryDelay_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("delayMs");
    QTest::newRow("none yet") << 0 << 0;
    QTest::newRow("first failure is free") << 1 << 0;
    QTest::newRow("second") << 2 << 1000;
    QTest::newRow("third doubles") << 3 << 2000;
    // The wait doubles from 1000 ms at the second failure: six failures would give 16000, and
    // seven would give 32000, which the cap cuts to 30000.
    QTest::newRow("capped") << 7 << 30000;
    // Plain doubling would overflow an int long before 1000 failures, so the cap has to hold
    // without computing the full power.
    QTest::newRow("stays capped") << 1000 << 30000;
}

void TestLoginModule::retryDelay()
{
    QFETCH(int, failures);
    QFETCH(int, delayMs);
    QCOMPARE(LoginRetryDelayMs(failures), delayMs);
}

void TestLoginModule::unreachableServerShownInDialog()
{
    // Nothing listens on port 1; the data module's error must land in the dialog.
    m_server = std::make_unique<DemoServer>(QStringLiteral("postgresql://127.0.0.1:1/shop?connect_timeout=2"));
    QVERIFY(m_server->DataModule());
    // The environment still points into the server that was just replaced, so it must be set again
    // before the module is used.
    SetModuleEnv(m_server->DataModule(), nullptr, &m_server->session, nullptr, nullptr, &m_server->moduleMan);
    DialogSeen seen;
    DriveLoginDialog({{QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("admin123")}}, &seen);
    QVERIFY(!m_module->Login(QString(), true, QString()));
    // Compares the start of the message only; the driver's own error text may follow and can vary.
    QVERIFY2(seen.messages.value(0).startsWith(QStringLiteral("无法连接服务器")), qPrintable(seen.messages.value(0)));
    QVERIFY(seen.okEnabledAtEnd);   // a server failure is no wrong attempt
}

void TestLoginModule::readOnlyServerShownAtLogin_data()
{
    // SQLite writes its journal next to the database file, so a folder without write permission
    // blocks changes even if the file itself is writable. Hence the two cases.
    QTest::addColumn<bool>("folderReadOnly");
    QTest::newRow("server file read-only") << false;
    QTest::newRow("server folder read-only") << true;
}

void TestLoginModule::readOnlyServerShownAtLogin()
{
    // By the mode bits, so that it holds for root too, who may write anything.
    QFETCH(bool, folderReadOnly);
    QCOMPARE(m_server->Count(QStringLiteral("select count(1) as Num from G_SysLoginLog")), 0);   // builds the file
    // The test works on a copy in a folder of its own, so the mode bits of the demo server's
    // folder stay untouched.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("server.db"));
    QVERIFY(QFile::copy(m_server->Folder() + QStringLiteral("/server.db"), file));
    // Declared after dir, so it goes out of scope first, while the folder still exists.
    ReadOnlyPath readOnly(folderReadOnly ? dir.path() : file);
    QVERIFY(readOnly.Ok());
    m_server = std::make_unique<DemoServer>(QStringLiteral("sqlite:") + file);
    QVERIFY(m_server->DataModule());
    SetModuleEnv(m_server->DataModule(), nullptr, &m_server->session, nullptr, nullptr, &m_server->moduleMan);

    DialogSeen seen;
    DriveLoginDialog({{QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("admin123")}}, &seen);
    // The password is right, yet the login is refused, because nothing done afterwards could be
    // saved.
    QVERIFY(!m_module->Login(QString(), true, QString()));
    QVERIFY2(seen.messages.value(0).contains(QStringLiteral("服务器数据库文件只读，任何修改都无法保存")),
             qPrintable(seen.messages.value(0)));
    QVERIFY(seen.okEnabledAtEnd);   // no wrong attempt
    QCOMPARE(m_server->session.UserID, 0);
    QCOMPARE(m_server->Count(QStringLiteral("select count(1) as Num from G_SysLoginLog")), 0);
}

void TestLoginModule::outdatedHashReplacedAfterGoodLogin_data()
{
    QTest::addColumn<QString>("hash");   // null: the seeded demo hash
    QTest::addColumn<bool>("outdated");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("unlock");

    const QString right = QStringLiteral("kefu123"), wrong = QStringLiteral("kefu124");
    // Computed once and shared by three rows, as each hash at this cost takes noticeable time and
    // memory.
    const QString interactive = HashWithRecipe(right, kInteractiveRecipe);
    QTest::newRow("seeded demo hash is current, login") << QString() << false << right << false;
    QTest::newRow("64 MiB, login") << interactive << true << right << false;
    // Outdated by its algorithm: the memory is the current 19 MiB (19 × 1024 × 1024 bytes), but it
    // is argon2i. libsodium accepts no fewer than three passes for argon2i, hence the 3.
    QTest::newRow("argon2i, unlock") << HashWithRecipe(right, {crypto_pwhash_ALG_ARGON2I13, 3, 19 * 1024 * 1024}) << true
                                     << right << true;
    // An empty recipe means the current defaults. It differs from the null hash of the first row,
    // which keeps the value the demo server was seeded with.
    QTest::newRow("current parameters, login") << HashWithRecipe(right, {}) << false << right << false;
    QTest::newRow("64 MiB, wrong password") << interactive << true << wrong << false;
    QTest::newRow("64 MiB, wrong password at unlock") << interactive << true << wrong << true;
}

void TestLoginModule::outdatedHashReplacedAfterGoodLogin()
{
    QFETCH(QString, hash);
    QFETCH(bool, outdated);
    QFETCH(QString, password);
    QFETCH(bool, unlock);
    const QString demo = QStringLiteral("demo"), kefu = QStringLiteral("kefu");
    const bool good = password == QLatin1String("kefu123");

    // This login must come before the hash is planted. In the other order it would already replace
    // an outdated hash, and the unlock would find nothing to do.
    if (unlock)
        QVERIFY(LoginAs(demo, kefu, QStringLiteral("kefu123")));   // the session to unlock
    if (!hash.isNull())
        SetStoredHash(kefu, hash);
    const QString before = StoredHash(kefu);
    // Confirms that the row's hash is what its name claims before the login is tested with it.
    QCOMPARE(PasswordNeedsRehash(before), outdated);

    DialogSeen seen;
    // For an unlock the names stay null, since the dialog has them fixed; a login types both.
    DriveLoginDialog({{unlock ? QString() : demo, unlock ? QString() : kefu, password}}, &seen);
    QCOMPARE(m_module->Login(unlock ? kefu : QString(), !unlock, QString()), good);
    const QString after = StoredHash(kefu);
    // Nothing may be rewritten if the password was wrong, because it must not become the stored
    // one, or if the hash is already current. Each new hash gets a random salt, so even a rewrite
    // of the same password would show as a different text.
    if (!good || !outdated) {
        QCOMPARE(after, before);
        return;
    }
    QVERIFY2(after.startsWith(kCurrentHashPrefix), qPrintable(after));
    // The prefix proves the recipe; this proves that the new hash was made from the password typed
    // in.
    QVERIFY(VerifyPassword(password, after));
    // The new hash serves the next login and stays.
    QVERIFY(LoginAs(demo, kefu, password));
    QCOMPARE(StoredHash(kefu), after);
}

void TestLoginModule::passwordSetDuringCheckWins()
{
    const QString kefu = QStringLiteral("kefu");
    // An outdated hash, so that the completed login has a reason to write a new one.
    SetStoredHash(kefu, HashWithRecipe(QStringLiteral("kefu123"), kInteractiveRecipe));
    // Computed before the dialog opens, so that only a quick update remains to be done while the
    // check is running.
    const QString reset = HashWithRecipe(QStringLiteral("Reset-by-admin-1"), {});
    OnNextModal<TfrmLogin>([&](TfrmLogin *dialog) {
        // Submit() returns with the check under way, and its result can arrive only through the
        // event loop, which next runs in WaitForCheck(). The reset below therefore always falls
        // between the lookup of the old hash and the completion of the login.
        Submit(dialog, {QStringLiteral("demo"), kefu, QStringLiteral("kefu123")});
        // While the password is checked, an administrator sets a new one.
        SetStoredHash(kefu, reset);
        QVERIFY(WaitForCheck(dialog));
    });
    QVERIFY(m_module->Login(QString(), true, QString()));   // right when it was looked up
    QCOMPARE(StoredHash(kefu), reset);                     // but the outdated hash is not written over the new one
}

void TestLoginModule::dialogRespondsDuringCheck()
{
    // The slowest hash the server may hold.
    SetStoredHash(QStringLiteral("kefu"), HashWithRecipe(QStringLiteral("kefu123"), kInteractiveRecipe));
    // Recorded in the dialog and checked after Login() returns. A failing QVERIFY inside the
    // action would leave only the action, not the test.
    bool checkingAfterOk = false, okDisabled = false, waitCursor = false, fieldsReadOnly = false;
    int ticksWhileHashing = 0;
    OnNextModal<TfrmLogin>([&](TfrmLogin *dialog) {
        QPointer<TfrmLogin> alive(dialog);
        // The dialog's thread keeps serving timers while a worker computes the hash.
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // Counts a tick only while the pool has a busy thread. Checking() alone stays true
            // until the result has been delivered, so it would also count time in which no hash is
            // computed.
            if (alive && alive->Checking() && QThreadPool::globalInstance()->activeThreadCount() > 0)
                ++ticksWhileHashing;
        });
        ticker.start(1);
        Submit(dialog, {QStringLiteral("demo"), QStringLiteral("kefu"), QStringLiteral("kefu123")});
        // These are read straight after the click, before any event is handled, so they show that
        // OK itself switched the dialog to its waiting state.
        checkingAfterOk = dialog->Checking();
        okDisabled = !OkButton(dialog)->isEnabled();
        waitCursor = QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        fieldsReadOnly = dialog->findChild<QLineEdit *>(QStringLiteral("edtUserName"))->isReadOnly()
                         && dialog->findChild<QLineEdit *>(QStringLiteral("edtPassword"))->isReadOnly();
        dialog->accept();   // Return pressed again: no second attempt
        QVERIFY(WaitForCheck(alive));
    });
    QVERIFY(m_module->Login(QString(), true, QString()));

    QVERIFY2(checkingAfterOk, "OK waited for the password check");
    QVERIFY(okDisabled);
    QVERIFY(waitCursor);
    QVERIFY(fieldsReadOnly);
    QVERIFY2(ticksWhileHashing > 0, "no timer fired while the password was hashed");
    QVERIFY(!QGuiApplication::overrideCursor());
    // One log row: the second accept() did not start another check.
    QCOMPARE(m_server->Count(QStringLiteral("select count(1) as Num from G_SysLoginLog")), 1);
}

void TestLoginModule::closingDuringCheckIsSafe_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel button") << "cancel";
    QTest::newRow("window closed") << "close";
    QTest::newRow("dialog destroyed") << "destroy";
}

void TestLoginModule::closingDuringCheckIsSafe()
{
    QFETCH(QString, how);
    const QString demo = QStringLiteral("demo"), kefu = QStringLiteral("kefu");
    // The slow recipe keeps the worker busy while the dialog is closed.
    SetStoredHash(kefu, HashWithRecipe(QStringLiteral("kefu123"), kInteractiveRecipe));
    const QString before = StoredHash(kefu);
    QVERIFY(PasswordNeedsRehash(before));   // a late completion would replace it

    // Declared before the dialog, which is therefore destroyed first and cannot outlive the
    // throttle it was given.
    TLoginThrottle throttle;
    throttle.SetDatabase(m_server->session.ConfigDB);
    int completions = 0;
    // The completion step counts its calls and then does the real work, so a late result would
    // show both in the counter and in the stored hash, the log and the session.
    TfrmLogin::Steps steps{&LookupByAccount, [&](const TLoginLookup &lookup, const TLoginProof &check) {
                               ++completions;
                               return CompleteLogin(lookup, check);
                           }};
    // Built directly and opened with show(), not through Login(): the test keeps ownership and can
    // destroy the dialog in the middle of a check, which a modal call would not allow.
    auto dialog = std::make_unique<TfrmLogin>(steps, throttle);
    dialog->show();
    Submit(dialog.get(), {demo, kefu, QStringLiteral("kefu123")});
    QVERIFY(dialog->Checking());
    if (how == QLatin1String("cancel"))
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    else if (how == QLatin1String("close"))
        dialog->close();
    else
        dialog.reset();
    // Checked before the event loop runs again: closing or destroying the dialog must give the
    // cursor back itself and not leave that to the worker's result.
    QVERIFY(!QGuiApplication::overrideCursor());
    // Null only in the "destroy" case, where there is no dialog left to ask.
    if (dialog) {
        QVERIFY(!dialog->isVisible());
        QVERIFY(!dialog->Checking());
    }

    // The worker ends later; its result changes nothing.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
    QCOMPARE(completions, 0);
    QCOMPARE(StoredHash(kefu), before);
    QCOMPARE(m_server->Count(QStringLiteral("select count(1) as Num from G_SysLoginLog")), 0);
    QCOMPARE(m_server->session.ConfigDB->OpenQuery(QStringLiteral("select * from LoginFailure"))->RecordCount(), 0);
    QCOMPARE(m_server->session.UserID, 0);

    // Nothing is left behind: the next dialog logs in.
    QVERIFY(LoginAs(demo, kefu, QStringLiteral("kefu123")));
}

void TestLoginModule::mustChangePasswordAskedAfterLogin()
{
    QVERIFY(LoginAs(QStringLiteral("demo"), QStringLiteral("kefu"), QStringLiteral("kefu123")));
    m_module->PostLoginFirst();   // not due: no dialog, returns at once
    m_server->DataModule()->ExecParamSQL(QStringLiteral("update G_SysUser set MustChangePwd = 1 where UserName = ?"),
                                         {QStringLiteral("kefu")});

    QString firstMessage;
    // Two tries in one dialog: "short" is refused for its length and leaves the dialog open, then
    // a longer password is accepted. The old password is entered once, so the refusal must not
    // clear that field.
    OnNextModal<TChangePasswordDialog>([&](TChangePasswordDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("edtOldPassword"))->setText(QStringLiteral("kefu123"));
        dialog->findChild<QLineEdit *>(QStringLiteral("edtNewPassword"))->setText(QStringLiteral("short"));
        dialog->findChild<QLineEdit *>(QStringLiteral("edtRepeatPassword"))->setText(QStringLiteral("short"));
        dialog->accept();
        // Read before the second accept(), which closes the dialog.
        firstMessage = dialog->findChild<QLabel *>(QStringLiteral("lblMessage"))->text();
        dialog->findChild<QLineEdit *>(QStringLiteral("edtNewPassword"))->setText(QStringLiteral("kefu-new-1"));
        dialog->findChild<QLineEdit *>(QStringLiteral("edtRepeatPassword"))->setText(QStringLiteral("kefu-new-1"));
        dialog->accept();
    });
    m_module->PostLoginFirst();

    QVERIFY2(firstMessage.contains(QStringLiteral("至少")), qPrintable(firstMessage));
    // The query selects the flag itself, so the 0 here is its value: the change has cleared the
    // demand for a new password.
    QCOMPARE(m_server->Count(QStringLiteral("select MustChangePwd from G_SysUser where UserName = ?"), {QStringLiteral("kefu")}), 0);
    QVERIFY2(StoredHash(QStringLiteral("kefu")).startsWith(kCurrentHashPrefix), qPrintable(StoredHash(QStringLiteral("kefu"))));
    QVERIFY(LoginAs(QStringLiteral("demo"), QStringLiteral("kefu"), QStringLiteral("kefu-new-1")));
    // The old password must stop working; a change that merely cleared the flag would pass the
    // checks on the flag.
    QVERIFY(!LoginAs(QStringLiteral("demo"), QStringLiteral("kefu"), QStringLiteral("kefu123")));
}

void TestLoginModule::serverChecksLogin()
{
    if (PgTestUri().isEmpty())
        QSKIP("VARNHOLT_TEST_PG_URI is not set");
    const TScratchServers servers(QStringLiteral("loginmodule"));
    const QString uri = servers.Uri(kPostgreSql);
    QVERIFY2(!uri.isEmpty(), qPrintable(servers.SetUpError()));
    // Login roles belong to the whole cluster: a name of this run's own.
    const QString account = QStringLiteral("lm%1").arg(QCoreApplication::applicationPid());
    const QString cashier = QStringLiteral("cashier");
    // The account has to exist before an operator can be added to it. The operator's password goes
    // in as the command's input, ended by a newline, and not among its arguments.
    for (const auto &[args, input] : std::initializer_list<std::pair<QStringList, QByteArray>>{
             {{QStringLiteral("add-account"), QStringLiteral("3001"), account}, {}},
             {{QStringLiteral("add-operator"), QStringLiteral("3001"), cashier, QStringLiteral("--group"), QStringLiteral("0")}, "Cash-Pass-1\n"}}) {
        const TAdminRun run = RunAdmin(QStringList{QStringLiteral("--uri"), uri} + args, input);
        QVERIFY2(run.exitCode == 0, run.err.constData());
    }
    // The database role behind the operator; currentRole() is compared with it later to see under
    // which identity the requests run.
    const QString role = OperatorRoleOf(uri, account, cashier);
    QVERIFY(!role.isEmpty());

    m_server = std::make_unique<DemoServer>(uri);
    QVERIFY(m_server->DataModule());
    SetModuleEnv(m_server->DataModule(), nullptr, &m_server->session, nullptr, nullptr, &m_server->moduleMan);
    // Asks the server and not the session, so it shows the identity that the connection really
    // has.
    const auto currentRole = [&] { return m_server->Query(QStringLiteral("select current_user as Name"))->FieldAsString(QStringLiteral("Name")); };
    const auto logRows = [&](const QString &detail) {
        return m_server->Count(QStringLiteral("select count(1) as Num from G_SysLoginLog where Operator = ? and LogDetail = ?"),
                               {cashier, detail});
    };

    // A wrong password is the server's refusal: the one message, counted by the dialog.
    DialogSeen refused;
    DriveLoginDialog({{account, cashier, QStringLiteral("Cash-Pass-X")}}, &refused);
    QVERIFY(!m_module->Login(QString(), true, QString()));
    QCOMPARE(refused.messages.value(0), WrongLoginMessage());
    QCOMPARE(m_server->session.ConfigDB->OpenQuery(QStringLiteral("select * from LoginFailure"))->RecordCount(), 1);
    QCOMPARE(m_server->session.UserID, 0);

    // The right one: every later request runs as the operator, who sees the own account only.
    QVERIFY(LoginAs(account, cashier, QStringLiteral("Cash-Pass-1")));
    QCOMPARE(m_server->session.UserID, 3001);
    QCOMPARE(m_server->session.UserName, cashier);
    QVERIFY(m_server->session.UserRights.size() > 7);   // group 0: every right
    QCOMPARE(currentRole(), role);
    QCOMPARE(m_server->Count(QStringLiteral("select count(1) as Num from G_TradeList where UserID = 1001")), 0);
    QCOMPARE(logRows(QStringLiteral("登录")), 1);

    // Unlocking asks the server again; the refusal is logged through the operator's connection.
    DialogSeen unlock;
    DriveLoginDialog({{QString(), QString(), QStringLiteral("Cash-Pass-X")}, {QString(), QString(), QStringLiteral("Cash-Pass-1")}}, &unlock);
    QVERIFY(m_module->Login(cashier, false, QString()));
    // As with the demo server, the wrong password gives one message and the right one closes the
    // dialog. Both tries are logged, as the next two lines check.
    QCOMPARE(unlock.messages, QStringList{WrongLoginMessage()});
    QCOMPARE(logRows(QStringLiteral("解锁失败")), 1);
    QCOMPARE(logRows(QStringLiteral("解锁")), 1);

    // Changing the own password: the old one is proved by the server, the new one set there.
    QStringList changeMessages;
    OnNextModal<TChangePasswordDialog>([&](TChangePasswordDialog *dialog) {
        const auto fill = [dialog](const QString &old, const QString &fresh) {
            dialog->findChild<QLineEdit *>(QStringLiteral("edtOldPassword"))->setText(old);
            dialog->findChild<QLineEdit *>(QStringLiteral("edtNewPassword"))->setText(fresh);
            dialog->findChild<QLineEdit *>(QStringLiteral("edtRepeatPassword"))->setText(fresh);
            dialog->accept();
        };
        // The wrong old password must leave the dialog open with a message. The second call fills
        // all three fields again and closes it.
        fill(QStringLiteral("Cash-Pass-X"), QStringLiteral("Cash-Pass-2"));
        changeMessages.append(dialog->findChild<QLabel *>(QStringLiteral("lblMessage"))->text());
        fill(QStringLiteral("Cash-Pass-1"), QStringLiteral("Cash-Pass-2"));
    });
    TChangePasswordDialog change(3001, cashier, false);
    QCOMPARE(change.exec(), int(QDialog::Accepted));
    QCOMPARE(changeMessages, QStringList{QStringLiteral("原密码不正确")});
    // An empty error means that the role can log in. Together with the next line this shows on the
    // server itself that the new password replaced the old.
    QCOMPARE(PgLoginError(uri, role, "Cash-Pass-2"), QString());
    QVERIFY(!PgLoginError(uri, role, "Cash-Pass-1").isEmpty());
    QCOMPARE(currentRole(), role);   // reconnects with the new password

    // A disabled operator is refused (the role may no longer log in), nothing changes hands, and
    // the session that was still open is ended by the server.
    PgExecute(uri, QStringLiteral("update G_SysUser set RecFlag = 0 where UserID = 3001 and UserName = 'cashier'"));
    // Cleared by hand, as the session still holds 3001 from the earlier login; if the refused
    // login set it, the check below would fail.
    m_server->session.UserID = 0;
    DialogSeen disabled;
    DriveLoginDialog({{account, cashier, QStringLiteral("Cash-Pass-2")}}, &disabled);
    QVERIFY(!m_module->Login(QString(), true, QString()));
    QCOMPARE(disabled.messages.value(0), WrongLoginMessage());
    QCOMPARE(m_server->session.UserID, 0);
    // The query runs on the connection opened before the operator was disabled. The server has
    // ended it, and reconnecting as that role is refused, so the request ends with the reconnect
    // error.
    QCOMPARE(ErrorOf([&] { currentRole(); }), kReconnectFailedMessage);
}

void TestLoginModule::loginNoticeShown()
{
    QVERIFY(LoginAs(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("admin123")));
    // The expected text comes from the server, so the test does not depend on the wording of the
    // demo notice.
    const QString expected = m_server->Query(QStringLiteral("select CfgValue from G_CfgSys where CfgKey = 'LoginNotice'"))
                                 ->FieldAsString(QStringLiteral("CfgValue"));
    QVERIFY(!expected.isEmpty());
    QString shown;
    OnNextModal<QMessageBox>([&](QMessageBox *box) { shown = box->text(); });
    m_module->PostLoginSecond();
    QCOMPARE(shown, expected);

    m_server->DataModule()->ExecParamSQL(QStringLiteral("update G_CfgSys set RecFlag = 0 where CfgKey = 'LoginNotice'"), {});
    shown.clear();
    bool boxShown = false;
    OnNextModal<QMessageBox>([&](QMessageBox *) { boxShown = true; });
    m_module->PostLoginSecond();
    // No dialog opens, so the queued timer has not fired yet. It must run before the test returns,
    // because its action refers to the local boxShown.
    QCoreApplication::processEvents();   // let the pending check run outside any dialog
    QVERIFY(!boxShown);
}

void TestLoginModule::shopListWritesThroughParameters()
{
    QVERIFY(LoginAs(QStringLiteral("demo"), QStringLiteral("admin"), QStringLiteral("admin123")));
    const QString hostile = QStringLiteral("店'); delete from G_CfgShopList; --");
    // Stays -1 if the shop list never opens, which the comparison with 3 then reports.
    int rowsShown = -1;
    OnNextModal<QDialog>([&](QDialog *dialog) {
        auto *list = dialog->findChild<TShopListWidget *>();
        QVERIFY(list);
        rowsShown = list->Grid()->Model()->rowCount();
        list->AddShop(hostile, QStringLiteral("淘宝"));
        list->Reload();
        // The new shop is the last row: three shops become four, so its index is 4 - 1 = 3.
        const int added = list->Grid()->Model()->rowCount() - 1;
        list->RenameShop(0, QStringLiteral("  改名后的旗舰店  "));
        list->SetShopLive(added, false);
        // A name of blanks is empty once trimmed and must be refused with an exception, leaving
        // the name set just above in place.
        QVERIFY_THROWS_EXCEPTION(ShellException, list->RenameShop(0, QStringLiteral("   ")));
    });
    m_module->ShopListAction(0);

    QCOMPARE(rowsShown, 3);
    auto shops = m_server->Query(QStringLiteral("select ShopName, RecFlag from G_CfgShopList where UserID = 1001 order by ShopID"));
    // Three shops plus the new one. Had the statement inside the shop name been run, the table
    // would be empty.
    QCOMPARE(shops->RecordCount(), 4);
    QCOMPARE(shops->FieldAsString(QStringLiteral("ShopName")), QStringLiteral("改名后的旗舰店"));
    const TDataSet::Row last = shops->AllRows().last();
    // The name comes back character for character, so it was stored as data and not altered.
    QCOMPARE(last.value(0).toString(), hostile);
    QCOMPARE(last.value(1).toInt(), 0);
}

void TestLoginModule::navigationLinksOpenMenuEntries()
{
    // The form is handed over without a parent and hidden: the caller owns it, here through the
    // unique_ptr, and decides where and when it is shown.
    std::unique_ptr<QWidget> form(m_module->CreateNavigateForm());
    QVERIFY(form);
    QVERIFY(!form->isVisible());
    QVERIFY(!form->parent());
    // A cast from the widget to the interface it also implements; it gives null if the form does
    // not.
    auto *view = dynamic_cast<INavigateView *>(form.get());
    QVERIFY(view);

    const QString page = m_server->Folder() + QStringLiteral("/nav.html");
    QFile file(page);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html><body><a href=\"menu:4002\">订单下载</a> <a href=\"menu:x\">bad</a></body></html>");
    file.close();
    view->NavigateUrl(QUrl::fromLocalFile(page));
    auto *browser = form->findChild<QTextBrowser *>();
    QVERIFY(browser->toPlainText().contains(QStringLiteral("订单下载")));
    view->NavigateUrl(QUrl(QStringLiteral("http://example.invalid/")));   // not shown here
    // The address is not a local page, so the view ignores it and the page loaded before stays.
    QCOMPARE(browser->source(), QUrl::fromLocalFile(page));

    // Emitting the signal stands in for a click on the link. Of the three targets only 4002 is a
    // usable menu number: "x" is no number and -3 is negative, so neither reaches the module
    // manager.
    emit browser->anchorClicked(QUrl(QStringLiteral("menu:4002")));
    emit browser->anchorClicked(QUrl(QStringLiteral("menu:x")));
    emit browser->anchorClicked(QUrl(QStringLiteral("menu:-3")));
    QCOMPARE(m_server->moduleMan.openedMenus, QVector<qint32>{4002});
}

void TestLoginModule::shippedNavigationPageLinksDemoMenu()
{
    QFile file(QStringLiteral(VARNHOLT_SOURCE_DIR "/resources/Navi/xiaoshou.html"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    static const QRegularExpression link(QStringLiteral("href=\"menu:(\\d+)\""));
    QSet<qint32> linked;
    // Collected in a set, so a menu entry linked several times on the page is checked once.
    for (auto it = link.globalMatch(html); it.hasNext();)
        linked.insert(it.next().captured(1).toInt());
    // The workflow: download, review, shipping, returns.
    for (qint32 id : {4002, 4003, 4004, 4005})
        QVERIFY2(linked.contains(id), qPrintable(QString::number(id)));
    for (qint32 id : std::as_const(linked))
        QVERIFY2(m_server->Count(QStringLiteral("select count(1) as Num from G_CfgMenuList where MenuID = ? and DLLName is not null"), {id}) == 1,
                 qPrintable(QStringLiteral("menu:%1 is no demo menu entry with a module").arg(id)));
}

void TestLoginModule::navigationPageShowsOnlyAllowedSteps_data()
{
    QTest::addColumn<QList<qint32>>("forbidden");
    QTest::newRow("all allowed") << QList<qint32>{};
    QTest::newRow("a middle step") << QList<qint32>{4004};
    // 2001 lies outside the steps 4002 to 4005, so forbidding it removes a link but no step and no
    // arrow.
    QTest::newRow("the last step and a query") << QList<qint32>{4005, 2001};
    QTest::newRow("the first two") << QList<qint32>{4002, 4003};
}

void TestLoginModule::navigationPageShowsOnlyAllowedSteps()
{
    QFETCH(QList<qint32>, forbidden);
    QFile file(QStringLiteral(VARNHOLT_SOURCE_DIR "/resources/Navi/xiaoshou.html"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString page = TfrmNavigate::WithoutForbiddenSteps(QString::fromUtf8(file.readAll()), QSet<qint32>(forbidden.begin(), forbidden.end()));
    for (qint32 id : {4001, 4002, 4003, 4004, 4005, 2001, 2002, 6001})
        QCOMPARE(page.contains(QStringLiteral("menu:%1\"").arg(id)), !forbidden.contains(id));
    // Arrows only between the steps shown.
    const qsizetype steps = page.count(QStringLiteral("class=\"step\""));
    // Without 4004 three steps and two arrows remain; without 4002 and 4003 it is two steps and
    // one arrow. An arrow left over at either end or in a gap breaks this count.
    QCOMPARE(page.count(QStringLiteral("class=\"arrow\"")), steps - 1);
    // Only forbidden numbers from 4002 to 4005 reduce the steps: for 4005 and 2001 the result is 4
    // - 1 = 3.
    QCOMPARE(steps, 4 - std::count_if(forbidden.begin(), forbidden.end(), [](qint32 id) { return id >= 4002 && id <= 4005; }));
}

// Supplies main() with the application object that the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestLoginModule)
#include "tst_loginmodule.moc"
