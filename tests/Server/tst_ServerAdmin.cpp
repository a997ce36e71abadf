// VarnholtAdmin run as a process against both back ends; results read through DataModule.dll.
#include "ServerTestSupport.h"

#include "DataSet.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <sodium.h>

namespace {


// Runs the admin program as a child process and then checks what it left behind: rows read through
// the data module, and PostgreSQL logins tried with the passwords it was given. initTestCase()
// builds an embedded database and, if a test server is configured, a PostgreSQL one, and the tests
// share both. Most tests run once for each back end and skip the PostgreSQL row when it is absent.
// The slots run in declared order, and this matters: later ones change rows and login roles that
// earlier ones expect as the demo data left them. The helper here tells whether a password fits a
// stored hash.
bool HashMatches(const QString &hash, const QByteArray &password)
{
    // libsodium returns 0 for a match. Salt and cost are read from the hash string itself, so a
    // hash made with other settings can still be verified.
    return crypto_pwhash_str_verify(hash.toLatin1().constData(), password.constData(), password.size()) == 0;
}

} // namespace

// A macro and not a function, because QFETCH must declare variables in the test itself and QSKIP
// must return from it. It leaves backend, module and uri for the test to use. The lookup with
// count() comes before at(), which would throw for a back end that was not set up. The module
// pointer is borrowed; m_modules keeps ownership.
#define FETCH_SERVER()                                                                                            \
    QFETCH(QString, backend);                                                                                     \
    if (!m_modules.count(backend))                                                                                \
        QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");                                                      \
    IDataModuleIntf *module = m_modules.at(backend).get();                                                        \
    const QString uri = m_uris.at(backend);

// Holds the connections and scratch databases that all the tests use. demoPasswords() and
// refusedOperators() must stay ahead of upgradeSchemaKeepsRows(): on PostgreSQL that upgrade gives
// the demo operators login roles, which empties their PwdHash and sets MustChangePwd. Tests that
// need exact counts or a special starting state make their own account or database.
class TestServerAdmin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void demoPasswords_data();
    void demoPasswords();
    void addAndResetOperator_data() { BackendAxis(); }
    void addAndResetOperator();
    void loginRoles();
    void tenantIsolation_data();
    void tenantIsolation();
    void commandLineErrors_data();
    void commandLineErrors();
    void refusedOperators_data() { BackendAxis(); }
    void refusedOperators();
    void grant_data() { BackendAxis(); }
    void grant();
    void initSchemaTwice_data() { BackendAxis(); }
    void initSchemaTwice();
    void upgradeSchemaKeepsRows_data() { BackendAxis(); }
    void upgradeSchemaKeepsRows();
    void upgradeGivesLoginRoles_data();
    void upgradeGivesLoginRoles();
    void generateOrders_data() { BackendAxis(); }
    void generateOrders();
    void generateOrdersRefused_data();
    void generateOrdersRefused();

private:
    QStringList IndexNames(IDataModuleIntf *module, const QString &backend);
    /// The server's plan of sql, one text: SQLite's "explain query plan" details or PostgreSQL's EXPLAIN.
    QString Plan(IDataModuleIntf *module, const QString &backend, const QString &sql, const QVariantList &params);
    static void BackendAxis();
    std::unique_ptr<TDataSet> Rows(IDataModuleIntf *module, const QString &sql, const QVariantList &params);
    static TAdminRun Admin(const QString &uri, QStringList args, const QByteArray &input = {});

    // Declared ahead of m_modules so that it is destroyed after them: the handles come from this
    // library and must be gone before it is.
    TDataModuleLibrary m_library;
    // Home of the embedded database file, removed with the object.
    QTemporaryDir m_dir;
    std::unique_ptr<TScratchServers> m_servers;
    // Keyed by back end. A missing PostgreSQL key is how the tests know that no server was
    // configured and that they should skip.
    std::map<QString, QString> m_uris;
    // One open module for each entry of m_uris, kept through all tests; a session setting changed
    // by one test would therefore reach the next.
    std::map<QString, TDataModuleLibrary::Handle> m_modules;
    // Set once tenantIsolation() has created its second account and both operators, so its many
    // rows do not create them again.
    bool m_tenantsReady = false;
};

// Shared data function for tests whose only axis is the back end. It lists what Backends() names,
// configured or not; FETCH_SERVER() does the skipping.
void TestServerAdmin::BackendAxis()
{
    QTest::addColumn<QString>("backend");
    for (const QString &backend : Backends())
        QTest::newRow(qPrintable(backend)) << backend;
}

TAdminRun TestServerAdmin::Admin(const QString &uri, QStringList args, const QByteArray &input)
{
    // Prepending the value first and the option second gives "--uri <uri> <command> ...".
    args.prepend(uri);
    args.prepend(QStringLiteral("--uri"));
    return RunAdmin(args, input);
}

// Runs a query with its ? marks filled from params in order. The data set is moved out of the
// request, so it stays usable after the local request is gone.
std::unique_ptr<TDataSet> TestServerAdmin::Rows(IDataModuleIntf *module, const QString &sql, const QVariantList &params)
{
    TOpenSQLRequest request(sql);
    module->OpenParamRequest(&request, params);
    return std::move(request.FDataSet);
}

// Order matters here: the schema must exist before a module opens the database, and m_uris must be
// complete before the loop that opens one module per entry. If a check fails, Qt Test runs none of
// the tests.
void TestServerAdmin::initTestCase()
{
    // sodium_init() gives 0 the first time and 1 when the library is already initialised; only a
    // negative result is a failure.
    QVERIFY(sodium_init() >= 0);
    QVERIFY2(m_library.IsLoaded(), qPrintable(m_library.Error()));
    // The embedded file is built by the admin command here, not by the data module.
    const QString sqliteUri = QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("admin.db"));
    const TAdminRun init = Admin(sqliteUri, {QStringLiteral("init-schema"), QStringLiteral("--demo")});
    QVERIFY2(init.exitCode == 0, init.err.constData());
    m_uris[kSqlite] = sqliteUri;
    m_servers = std::make_unique<TScratchServers>(QStringLiteral("varnholt_admin"));
    QVERIFY2(m_servers->SetUpError().isEmpty(), qPrintable(m_servers->SetUpError()));
    // An empty URI means that no test server was named. Leaving the key out, and not storing an
    // empty one, is what makes the PostgreSQL cases skip.
    if (!m_servers->Uri(kPostgreSql).isEmpty())
        m_uris[kPostgreSql] = m_servers->Uri(kPostgreSql);
    for (const auto &[backend, uri] : m_uris)
        m_modules[backend] = m_library.Create(uri);
}

void TestServerAdmin::cleanupTestCase()
{
    // The modules go first, so no connection is still open on a scratch database when its owner is
    // destroyed.
    m_modules.clear();
    m_servers.reset();
}

void TestServerAdmin::demoPasswords_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("groupId");
    for (const QString &backend : Backends()) {
        QTest::addRow("%s: admin", qPrintable(backend)) << backend << "admin" << QByteArray("admin123") << 0;
        QTest::addRow("%s: kefu", qPrintable(backend)) << backend << "kefu" << QByteArray("kefu123") << 2;
    }
}

void TestServerAdmin::demoPasswords()
{
    FETCH_SERVER();
    QFETCH(QString, userName);
    QFETCH(QByteArray, password);
    QFETCH(int, groupId);
    // Operator names belong to an account, so both UserID and UserName are needed to pick one row.
    auto user = Rows(module, QStringLiteral("select * from G_SysUser where UserID = 1001 and UserName = ?"), {userName});
    QCOMPARE(user->RecordCount(), 1);
    QCOMPARE(user->FieldAsInteger(QStringLiteral("GroupID")), groupId);
    const QString hash = user->FieldAsString(QStringLiteral("PwdHash"));
    QVERIFY2(hash.startsWith(QStringLiteral("$argon2id$")), qPrintable(hash));
    QVERIFY(HashMatches(hash, password));
    // One character more must be refused. Without this, a check that accepts everything would pass
    // the line above.
    QVERIFY(!HashMatches(hash, password + "x"));
}

// Follows one operator from creation to password reset. The password is given as a line of input
// and then proved by use: by verifying the hash on the embedded server, by logging in on
// PostgreSQL.
void TestServerAdmin::addAndResetOperator()
{
    FETCH_SERVER();
    const QString name = QStringLiteral("wang_") + backend;
    TAdminRun run = Admin(uri, {QStringLiteral("add-operator"), QStringLiteral("1001"), name, QStringLiteral("--group"), QStringLiteral("2")},
                          "Secret-1\n");
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The embedded server keeps a hash; on PostgreSQL the login role holds the password and the row none.
    const bool onPg = backend == kPostgreSql;
    // Asked for once, because the role name depends only on database, account name and operator
    // name, and a reset must keep the same role.
    const QString role = onPg ? OperatorRoleOf(uri, QStringLiteral("demo"), name) : QString();
    auto user = Rows(module, QStringLiteral("select * from G_SysUser where UserID = 1001 and UserName = ?"), {name});
    QCOMPARE(user->RecordCount(), 1);
    QCOMPARE(user->FieldAsInteger(QStringLiteral("GroupID")), 2);
    // Whoever adds an operator sets a password to keep, so no change is demanded. A reset gives a
    // temporary one, and the flag is 1 further down.
    QCOMPARE(user->FieldAsInteger(QStringLiteral("MustChangePwd")), 0);
    if (onPg) {
        QVERIFY2(user->FieldValue(QStringLiteral("PwdHash")).isNull(), qPrintable(user->FieldAsString(QStringLiteral("PwdHash"))));
        // PgLoginError() gives an empty text when the login works, so comparing with an empty
        // string prints the server's reason on failure.
        QCOMPARE(PgLoginError(uri, role, "Secret-1"), QString());
    } else {
        QVERIFY(HashMatches(user->FieldAsString(QStringLiteral("PwdHash")), "Secret-1"));
        // Pins the cost of new hashes: 19456 KiB, which is 19 MiB of memory, two passes and one
        // lane. A change of these settings has to be made here as well.
        QVERIFY2(user->FieldAsString(QStringLiteral("PwdHash")).startsWith(QStringLiteral("$argon2id$v=19$m=19456,t=2,p=1$")),
                 qPrintable(user->FieldAsString(QStringLiteral("PwdHash"))));
    }
    // The program may print progress or errors, but the password must be on neither stream.
    QVERIFY(!run.out.contains("Secret-1") && !run.err.contains("Secret-1"));

    // This input ends in CR LF, the one above in LF alone. Both must be cut off: a carriage return
    // left in the password would make the checks with plain Other-2 fail.
    run = Admin(uri, {QStringLiteral("reset-password"), QStringLiteral("1001"), name}, "Other-2\r\n");
    QVERIFY2(run.exitCode == 0, run.err.constData());
    user = Rows(module, QStringLiteral("select * from G_SysUser where UserID = 1001 and UserName = ?"), {name});
    QCOMPARE(user->FieldAsInteger(QStringLiteral("MustChangePwd")), 1);
    if (onPg) {
        QVERIFY2(user->FieldValue(QStringLiteral("PwdHash")).isNull(), qPrintable(user->FieldAsString(QStringLiteral("PwdHash"))));
        QCOMPARE(PgLoginError(uri, role, "Other-2"), QString());
    } else {
        QVERIFY(HashMatches(user->FieldAsString(QStringLiteral("PwdHash")), "Other-2"));
        // The new hash replaces the old one, so the earlier password stops working at once.
        QVERIFY(!HashMatches(user->FieldAsString(QStringLiteral("PwdHash")), "Secret-1"));
    }
}

// Two halves: what can be told of role names without a server, then real logins on PostgreSQL. The
// skip stands between them, so the first half also runs where no server is configured.
void TestServerAdmin::loginRoles()
{
    // The name follows from the database's name without a connection and tells nothing of the
    // company or the operator; the same names in another database give another role. The role
    // logs in with SCRAM.
    const QString name = QStringLiteral("李 \"四\"; drop role x");
    // The embedded database has no login roles, so asking for a role name there is an error.
    QVERIFY(RunAdmin({QStringLiteral("--uri"), QStringLiteral("sqlite:x.db"), QStringLiteral("role-name"), QStringLiteral("demo"), name})
                .exitCode != 0);
    // Port 1 is a place where nothing is expected to answer; the command succeeds only if it does
    // not try to connect.
    const QString offline = QStringLiteral("postgresql://127.0.0.1:1/varnholt_a");
    const TAdminRun roleName = RunAdmin({QStringLiteral("--uri"), offline, QStringLiteral("role-name"), QStringLiteral("demo"), name});
    QVERIFY2(roleName.exitCode == 0, roleName.err.constData());
    const QString role = QString::fromUtf8(roleName.out).trimmed();
    // That is "vh", 8 hex digits, an underscore and 16 more, 27 characters in all. It fits
    // PostgreSQL's limit of 63 bytes however long the operator's name is, and being lower case it
    // needs no quotes in SQL.
    static const QRegularExpression opaque(QStringLiteral("^vh[0-9a-f]{8}_[0-9a-f]{16}$"));
    QVERIFY2(opaque.match(role).hasMatch(), qPrintable(role));
    QVERIFY(OperatorRoleOf(QStringLiteral("postgresql://127.0.0.1:1/varnholt_b"), QStringLiteral("demo"), name) != role);
    // A trailing space makes another operator, so names must not be trimmed before the role name
    // is worked out.
    QVERIFY(OperatorRoleOf(offline, QStringLiteral("demo"), name + u' ') != role);
    // The first 11 characters are "vh", the 8 digits and the underscore. They stay the same for
    // another account in the same database.
    QCOMPARE(OperatorRoleOf(offline, QStringLiteral("demo2"), name).left(11), role.left(11));   // the database's prefix
    QVERIFY(RunAdmin({QStringLiteral("--uri"), offline, QStringLiteral("role-name"), QStringLiteral("demo"), QString()}).exitCode != 0);

    if (!m_uris.count(kPostgreSql))
        QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");
    const QString uri = m_uris.at(kPostgreSql);
    const QString ownRole = OperatorRoleOf(uri, QStringLiteral("demo"), name);
    TAdminRun run = Admin(uri, {QStringLiteral("add-operator"), QStringLiteral("1001"), name, QStringLiteral("--group"),
                                QStringLiteral("2")}, "Role-Pass-1\n");
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(PgLoginError(uri, ownRole, "Role-Pass-1"), QString());
    // A server set to trust every connection would pass the line above with any password. This one
    // shows that the password is really asked for.
    QVERIFY(PgLoginError(uri, ownRole, "Role-Pass-x").contains(QStringLiteral("password authentication failed")));

    // The server keeps a SCRAM verifier, never the password.
    auto verifier = Rows(m_modules.at(kPostgreSql).get(), QStringLiteral("select rolpassword from pg_authid where rolname = ?"), {ownRole});
    QCOMPARE(verifier->RecordCount(), 1);
    const QString stored = verifier->FieldAsString(QStringLiteral("rolpassword"));
    QVERIFY2(stored.startsWith(QStringLiteral("SCRAM-SHA-256$")) && !stored.contains(QStringLiteral("Role-Pass")), qPrintable(stored));

    run = Admin(uri, {QStringLiteral("reset-password"), QStringLiteral("1001"), name}, "Role-Pass-2\n");
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Checked along with the new password: a reset must end the old one and not merely add
    // another.
    QVERIFY(!PgLoginError(uri, ownRole, "Role-Pass-1").isEmpty());
    QCOMPARE(PgLoginError(uri, ownRole, "Role-Pass-2"), QString());
}

void TestServerAdmin::tenantIsolation_data()
{
    // What an operator of account 1003 gets from rows of account 1001, and whether the same
    // statement reaches rows for an operator of 1001 (the policies do not simply refuse all).
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("other");   // for the operator of 1003: a value, or "denied"
    // True where the operator of 1001 must get a value above 0 from the same statement. False
    // means that this side is not tried.
    QTest::addColumn<bool>("ownSeesRows");
    // Reading is not refused but filtered: row-level security hides the other account's rows and
    // the count is 0, without an error.
    for (const char *table : {"G_TradeList", "G_Goods", "G_CfgShopList", "G_SysLoginLog", "G_Account", "G_SysUser",
                              "G_CfgRightDetail", "G_CfgRightGroup"}) {
        QTest::addRow("read %s", table) << QStringLiteral("select count(*) from %1 where UserID = 1001").arg(QLatin1String(table))
                                        << QStringLiteral("0") << (qstrcmp(table, "G_SysLoginLog") != 0);   // no demo log rows
    }
    QTest::newRow("read account settings") << QStringLiteral("select count(*) from G_CfgSys where UserID = 1001") << "0" << false;
    // Sets a column to itself, so the data stays as it is and only the number of rows reached
    // tells the two operators apart.
    QTest::newRow("change every order") << QStringLiteral("update G_TradeList set BuyerNick = BuyerNick where UserID = 1001") << "0" << true;
    QTest::newRow("delete goods") << QStringLiteral("delete from G_Goods where UserID = 1001") << "denied" << false;
    // Writing a row for another account raises an error where reading only hides rows, so "denied"
    // is expected here. The operator of 1001 may do the same insert.
    QTest::newRow("insert into another account")
        << QStringLiteral("insert into G_CfgShopList (UserID, ShopName) values (1001, 'x')") << "denied" << true;
    // The table itself can be counted, as a row above shows; it is this one column that operators
    // may not read.
    QTest::newRow("read password hashes") << QStringLiteral("select PwdHash from G_SysUser") << "denied" << false;
    QTest::newRow("read role table") << QStringLiteral("select count(*) from G_OperatorRole") << "denied" << false;
    QTest::newRow("write rights") << QStringLiteral("update G_CfgRightDetail set KeyValue = '1'") << "denied" << false;
    QTest::newRow("add a menu row") << QStringLiteral("insert into G_CfgMenuList (MenuID, MenuSite) values (-5, 'A')") << "denied" << false;
}

// Logs in as an operator of account 1003 and runs the row's statement, which aims at rows of
// account 1001 or at tables that operators may not touch. Where the row asks for it, an operator
// of 1001 then runs the same statement.
void TestServerAdmin::tenantIsolation()
{
    QFETCH(QString, sql);
    QFETCH(QString, other);
    QFETCH(bool, ownSeesRows);
    if (!m_uris.count(kPostgreSql))
        QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");
    const QString uri = m_uris.at(kPostgreSql);
    if (!m_tenantsReady) {
        // Gives an empty text on success and the program's error output otherwise, so a failed
        // QCOMPARE shows the reason.
        const auto run = [&](QStringList args, const QByteArray &input = {}) {
            const TAdminRun result = Admin(uri, std::move(args), input);
            return result.exitCode == 0 ? QString() : QString::fromUtf8(result.err);
        };
        QCOMPARE(run({QStringLiteral("add-account"), QStringLiteral("1003"), QStringLiteral("tenant-b")}), QString());
        // Both operators are put in group 0, the group of the demo admin, so the limits are shown
        // to hold for that group too.
        QCOMPARE(run({QStringLiteral("add-operator"), QStringLiteral("1003"), QStringLiteral("zhou"), QStringLiteral("--group"),
                      QStringLiteral("0")}, "Zhou-Pass-1\n"), QString());
        QCOMPARE(run({QStringLiteral("add-operator"), QStringLiteral("1001"), QStringLiteral("sun"), QStringLiteral("--group"),
                      QStringLiteral("0")}, "Sun-Pass-1\n"), QString());
        // Set last: a failed step above returns from the test and leaves it false, so the next row
        // does not go on as if the accounts were there.
        m_tenantsReady = true;
    }

    QString value;
    const QString error = PgLoginError(uri, OperatorRoleOf(uri, QStringLiteral("tenant-b"), QStringLiteral("zhou")), "Zhou-Pass-1", sql, &value);
    // PostgreSQL has two wordings: "permission denied" for a missing privilege and "row-level
    // security" for a written row that the policy refuses.
    if (other == QLatin1String("denied"))
        QVERIFY2(error.contains(QStringLiteral("permission denied")) || error.contains(QStringLiteral("row-level security")),
                 qPrintable(error + value));
    else
        QVERIFY2(error.isEmpty() && value == other, qPrintable(error + u'|' + value));

    // Without this half, a policy that hides every row from everyone would pass as isolation.
    if (ownSeesRows) {
        const QString ownError = PgLoginError(uri, OperatorRoleOf(uri, QStringLiteral("demo"), QStringLiteral("sun")), "Sun-Pass-1", sql, &value);
        QVERIFY2(ownError.isEmpty() && value.toInt() > 0, qPrintable(ownError + u'|' + value));
    }
}

void TestServerAdmin::commandLineErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");   // stdout on success, else stderr after the program name
    // Help that was asked for exits with 0. The same usage text for a missing command exits with
    // 2, which tells it from the errors with code 1.
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("用法：VarnholtAdmin [--uri <uri>] <命令>");
    QTest::newRow("no command") << QStringList{} << 2 << QStringLiteral("用法：VarnholtAdmin [--uri <uri>] <命令>");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate"), QStringLiteral("init-schema")} << 1
                                    << QStringLiteral("未知的选项：frobnicate（见 --help）");
    // --demo is a plain switch; a value attached to it is reported and not dropped.
    QTest::newRow("flag with a value") << QStringList{QStringLiteral("init-schema"), QStringLiteral("--demo=yes")} << 1
                                       << QStringLiteral("选项 --demo 不带取值（见 --help）");
    // The option stands last, so there is no next argument to take as its value.
    QTest::newRow("option without its value") << QStringList{QStringLiteral("grant"), QStringLiteral("1001"), QStringLiteral("5"),
                                                             QStringLiteral("40010"), QStringLiteral("--group-name")}
                                              << 1 << QStringLiteral("选项 --group-name 缺少取值（见 --help）");
    QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")} << 1 << QStringLiteral("未知的命令“frobnicate”（见 --help）");
    QTest::newRow("too few arguments") << QStringList{QStringLiteral("add-account"), QStringLiteral("1002")} << 1
                                       << QStringLiteral("add-account 的参数太少（见 --help）");
    QTest::newRow("id not a number") << QStringList{QStringLiteral("add-account"), QStringLiteral("x12"), QStringLiteral("acme")} << 1
                                     << QStringLiteral("UserID 必须是整数：x12");
    QTest::newRow("operator without group") << QStringList{QStringLiteral("add-operator"), QStringLiteral("1001"), QStringLiteral("li")}
                                            << 1 << QStringLiteral("add-operator 需要 --group <GroupID>");
}

// Runs against the embedded database, which is there in every set-up.
void TestServerAdmin::commandLineErrors()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    // A password line is supplied, so a command that got as far as reading one would not stop for
    // lack of input and hide the expected message.
    const TAdminRun run = Admin(m_uris.at(kSqlite), args, "pw\n");
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    const QString text = QString::fromUtf8(exitCode == 1 ? run.err : run.out);
    // Only exit code 1 is looked up on stderr, where the message must directly follow the program
    // name. For 0 and 2 the usage text may stand anywhere on stdout.
    QVERIFY2(exitCode == 1 ? text.startsWith(QStringLiteral("VarnholtAdmin: ") + output) : text.contains(output), qPrintable(text));
}

// Each refusal is checked by its message or exit code, and one query at the end shows that none of
// them left a row or a changed flag.
void TestServerAdmin::refusedOperators()
{
    FETCH_SERVER();
    const auto addOperator = [&](const QString &userId, const QString &name, const QByteArray &input) {
        return Admin(uri, {QStringLiteral("add-operator"), userId, name, QStringLiteral("--group"), QStringLiteral("0")}, input);
    };
    // The input is a line break alone, which counts as an empty password.
    QVERIFY(addOperator(QStringLiteral("1001"), QStringLiteral("nopass"), "\n").err.contains("密码不能为空"));
    QVERIFY(addOperator(QStringLiteral("9999"), QStringLiteral("nobody"), "pw\n").err.contains("没有 UserID 为 9999 的账户"));
    QVERIFY(addOperator(QStringLiteral("1001"), QStringLiteral("admin"), "pw\n").exitCode != 0);   // exists already
    QVERIFY(Admin(uri, {QStringLiteral("reset-password"), QStringLiteral("1001"), QStringLiteral("ghost")}, "pw\n")
                .err.contains("账户 1001 中没有操作员“ghost”"));
    // Finds a row for any of the three refused names, and an admin whose password was reset on the
    // way. An empty result means that the refused commands wrote nothing of the kind.
    auto users = Rows(module, QStringLiteral("select * from G_SysUser where UserName in (?, ?, ?) or (UserName = ? and MustChangePwd = 1)"),
                      {QStringLiteral("nopass"), QStringLiteral("nobody"), QStringLiteral("ghost"), QStringLiteral("admin")});
    QVERIFY(users->IsEmpty());
}

void TestServerAdmin::grant()
{
    FETCH_SERVER();
    // Counts only rights that are switched on and rows that are not marked as removed.
    const QString rightsOfGroup = QStringLiteral("select RightID from G_CfgRightDetail where UserID = 1001 and GroupID = ? "
                                                 "and KeyValue = '1' and RecFlag = 1 order by RightID");
    for (int round = 0; round < 2; ++round) {   // granting again changes nothing
        const TAdminRun run = Admin(uri, {QStringLiteral("grant"), QStringLiteral("1001"), QStringLiteral("5"), QStringLiteral("90060"),
                                          QStringLiteral("40010"), QStringLiteral("--group-name"), QStringLiteral("仓库")});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        auto rights = Rows(module, rightsOfGroup, {5});
        QCOMPARE(rights->RecordCount(), 2);
        // The rights were passed as 90060 and then 40010; the query sorts them, so the first row
        // is the smaller id.
        QCOMPARE(rights->FieldAsInteger(QStringLiteral("RightID")), 40010);
    }
    auto group = Rows(module, QStringLiteral("select GroupName from G_CfgRightGroup where UserID = 1001 and GroupID = 5"), {});
    // Still one row after two rounds: the second grant must find the group and not add it again.
    QCOMPARE(group->RecordCount(), 1);
    QCOMPARE(group->FieldAsString(QStringLiteral("GroupName")), QStringLiteral("仓库"));

    // An unknown right refuses the whole grant.
    const TAdminRun refused = Admin(uri, {QStringLiteral("grant"), QStringLiteral("1001"), QStringLiteral("6"), QStringLiteral("40010"),
                                          QStringLiteral("12345")});
    QVERIFY2(refused.err.contains("未知的权限 12345（g_cfgrightList 中没有）"), refused.err.constData());
    QVERIFY(Rows(module, rightsOfGroup, {6})->IsEmpty());
}

// A second init-schema must fail with a message and leave the data alone. The menu still has its
// 30 rows; demo data loaded twice would show as more.
void TestServerAdmin::initSchemaTwice()
{
    FETCH_SERVER();
    const TAdminRun run = Admin(uri, {QStringLiteral("init-schema"), QStringLiteral("--demo")});
    QVERIFY(run.exitCode != 0);
    QVERIFY(!run.err.isEmpty());
    QCOMPARE(Rows(module, QStringLiteral("select * from G_CfgMenuList"), {})->RecordCount(), 30);
}

QStringList TestServerAdmin::IndexNames(IDataModuleIntf *module, const QString &backend)
{
    // The catalogues differ by back end, so both queries name their column IndexName. The SQLite
    // one leaves out the indexes that SQLite makes by itself.
    const QString sql = backend == kSqlite
        ? QStringLiteral("select name as IndexName from sqlite_master where type = 'index' and name not like 'sqlite_%'")
        : QStringLiteral("select indexname as IndexName from pg_indexes where schemaname = current_schema()");
    QStringList names;
    for (auto rows = Rows(module, sql, {}); !rows->Eof(); rows->Next())
        names.append(rows->FieldAsString(QStringLiteral("IndexName")).toLower());
    return names;
}

QString TestServerAdmin::Plan(IDataModuleIntf *module, const QString &backend, const QString &sql, const QVariantList &params)
{
    QStringList lines;
    // Neither form runs the statement itself. The parameters are bound as in a real call, so the
    // plan is for the same SQL text.
    auto rows = Rows(module, (backend == kSqlite ? QStringLiteral("explain query plan ") : QStringLiteral("explain ")) + sql, params);
    for (; !rows->Eof(); rows->Next())
        lines.append(rows->FieldValue(backend == kSqlite ? QStringLiteral("detail") : QStringLiteral("QUERY PLAN")).toString());
    return lines.join(u'\n');
}

// Puts an up-to-date database back to an older set of indexes, upgrades it, and checks both that
// the indexes are right and that no rows were lost.
void TestServerAdmin::upgradeSchemaKeepsRows()
{
    FETCH_SERVER();
    // One number for two tables, orders and operators, taken before and after.
    const QString count = QStringLiteral("select (select count(*) from G_TradeList) + (select count(*) from G_SysUser) as n");
    const qint64 before = Rows(module, count, {})->FieldAsInteger(QStringLiteral("n"));
    // As an older version left it: its one order index, none of the list indexes.
    for (const char *name : {"G_TradeList_Page", "G_TradeList_Status_Page", "G_SysLoginLog_Page"})
        module->ExecParamSQL(QStringLiteral("drop index %1").arg(QLatin1String(name)), {});
    module->ExecParamSQL(QStringLiteral("create index G_TradeList_User_Post on G_TradeList (UserID, PostTime)"), {});
    for (int run = 0; run < 2; ++run) {   // a server that is up to date already takes it too
        // PostgreSQL: the demo operators have no login role yet and get one with this password.
        const TAdminRun upgrade = Admin(uri, {QStringLiteral("upgrade-schema")}, "Upgrade-Temp-1\n");
        QVERIFY2(upgrade.exitCode == 0, upgrade.err.constData());
    }
    // Compared after the second run, so neither the upgrade nor its repetition may add or drop a
    // row.
    QCOMPARE(Rows(module, count, {})->FieldAsInteger(QStringLiteral("n")), before);
    const QStringList indexes = IndexNames(module, backend);
    // The last name was not dropped above; it has to be there after the upgrade like the three
    // that were.
    for (const char *name : {"g_tradelist_page", "g_tradelist_status_page", "g_sysloginlog_page", "g_cfgrightdetail_user"})
        QVERIFY2(indexes.contains(QLatin1String(name)), qPrintable(indexes.join(u' ')));
    // The old order index must go, not just gain company: each index left behind has to be kept up
    // with every order written.
    QVERIFY2(!indexes.contains(QStringLiteral("g_tradelist_user_post")), qPrintable(indexes.join(u' ')));
}

void TestServerAdmin::upgradeGivesLoginRoles_data()
{
    QTest::addColumn<bool>("hadSecurity");   // false: a server from before the login roles and G_OperatorRole
    QTest::newRow("operator row added by hand") << true;
    QTest::newRow("server without login roles") << false;
}

// Builds an older server in a database of its own, upgrades it and checks who can log in
// afterwards. There are four kinds of operator: keeper has a role under an old name, lost has a
// mapping whose role was dropped, old_li has only a hash, and gone is switched off. The first two
// exist only when hadSecurity is true.
void TestServerAdmin::upgradeGivesLoginRoles()
{
    QFETCH(bool, hadSecurity);
    if (!m_uris.count(kPostgreSql))
        QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");
    // A database of its own, without the demo operators, whose roles other tests use.
    const QString database = QStringLiteral("varnholt_upgrade_%1_%2").arg(QCoreApplication::applicationPid()).arg(hadSecurity);
    const QString base = PgTestUri();
    // Dropping and creating are separate calls because PostgreSQL refuses both inside a
    // transaction, and several statements sent together count as one.
    PgExecute(base, QStringLiteral("drop database if exists %1").arg(database));
    PgExecute(base, QStringLiteral("create database %1").arg(database));
    // Runs on every way out, failed checks included. It goes through the base connection, since a
    // database cannot be dropped from within, and "force" ends sessions that are still open.
    const auto dropDatabase = qScopeGuard([&] { PgExecute(base, QStringLiteral("drop database if exists %1 with (force)").arg(database)); });
    const QString uri = WithDatabase(base, database);
    const QString account = hadSecurity ? QStringLiteral("legacy-a") : QStringLiteral("legacy-b");
    const auto run = [&](QStringList args, const QByteArray &input = {}) { return Admin(uri, std::move(args), input); };
    const auto ok = [](const TAdminRun &result) { return result.exitCode == 0; };
    // Without --demo: roles belong to the whole server and not to one database.
    TAdminRun result = run({QStringLiteral("init-schema")});
    QVERIFY2(ok(result), result.err.constData());
    result = run({QStringLiteral("add-account"), QStringLiteral("1004"), account});
    QVERIFY2(ok(result), result.err.constData());
    const QString keeperRole = OperatorRoleOf(uri, account, QStringLiteral("keeper"));
    if (hadSecurity) {
        result = run({QStringLiteral("add-operator"), QStringLiteral("1004"), QStringLiteral("keeper"), QStringLiteral("--group"),
                      QStringLiteral("0")}, "Keeper-Pass-1\n");
        QVERIFY2(ok(result), result.err.constData());
        // An older version named the role after the account and the operator: upgrade-schema
        // renames it, and the password stays valid.
        const QString legacyRole =
            QStringLiteral("vh_%1_%2_keeper_%3").arg(account.size()).arg(account).arg(QCoreApplication::applicationPid());
        // The old name contains a hyphen and so needs double quotes, while the generated one does
        // not. Role and mapping change together, or the upgrade would find a mapping without a
        // role. A SCRAM password survives a rename because it does not depend on the role's name.
        PgExecute(uri, QStringLiteral("alter role %1 rename to \"%2\"; update G_OperatorRole set RoleName = '%2' where RoleName = '%1'")
                           .arg(keeperRole, legacyRole));
        // An operator whose mapped role is gone gets a new one like an operator without any.
        result = run({QStringLiteral("add-operator"), QStringLiteral("1004"), QStringLiteral("lost"), QStringLiteral("--group"),
                      QStringLiteral("2")}, "Lost-Pass-1\n");
        QVERIFY2(ok(result), result.err.constData());
        // Only the role is dropped; its row in G_OperatorRole stays, so the upgrade must check
        // that the role exists and not trust the table.
        PgExecute(uri, QStringLiteral("drop role %1").arg(OperatorRoleOf(uri, account, QStringLiteral("lost"))));
    } else {
        // Takes away what came with login roles. The upgrade has to create the table again and
        // allow an empty PwdHash, which it needs for operators who log in by role.
        PgExecute(uri, QStringLiteral("drop table G_OperatorRole"));
        PgExecute(uri, QStringLiteral("alter table G_SysUser alter column PwdHash set not null"));
    }
    // As an older server wrote them: a hash in the row and no login role; one operator switched off.
    PgExecute(uri, QStringLiteral("insert into G_SysUser (UserID, UserName, GroupID, PwdHash, MustChangePwd, RecFlag) values "
                                  "(1004, 'old_li', 2, '$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaA', 0, 1), "
                                  "(1004, 'gone', 2, '$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaA', 0, 0)"));
    const QString oldRole = OperatorRoleOf(uri, account, QStringLiteral("old_li"));
    const QString goneRole = OperatorRoleOf(uri, account, QStringLiteral("gone"));

    result = run({QStringLiteral("upgrade-schema")}, "\n");   // a temporary password is needed and empty is refused
    QVERIFY2(result.exitCode == 1 && result.err.contains("密码不能为空"), result.err.constData());
    QVERIFY(!PgLoginError(uri, oldRole, "").isEmpty());

    result = run({QStringLiteral("upgrade-schema")}, "Temp-Pass-1\n");
    QVERIFY2(ok(result) && result.err.isEmpty(), result.err.constData());   // not even the server's notices
    const QString out = QString::fromUtf8(result.out);
    // The output names those who got a temporary password. Keeper was only renamed and gone is
    // switched off, so neither may appear.
    QVERIFY2(out.contains(QStringLiteral("操作员“old_li”")) && !out.contains(QStringLiteral("keeper")) && !out.contains(QStringLiteral("gone")),
             qPrintable(out));
    // "lost" was created only in the first case, so its line must appear exactly then.
    QCOMPARE(out.contains(QStringLiteral("操作员“lost”")), hadSecurity);
    QVERIFY(!out.contains(QStringLiteral("Temp-Pass-1")) && !result.err.contains("Temp-Pass-1"));

    // Checks the state after an upgrade and is called twice, as a repeated upgrade must leave it
    // the same. A failed QCOMPARE returns only from this lambda, so the caller has to ask whether
    // the test has failed.
    const auto check = [&] {
        QString value;
        // Logs in as the operator and reads the flag in the same session: the temporary password
        // works and must be changed, as after a reset.
        QCOMPARE(PgLoginError(uri, oldRole, "Temp-Pass-1", QStringLiteral("select MustChangePwd from G_SysUser where UserName = 'old_li'"), &value),
                 QString());
        QCOMPARE(value, QStringLiteral("1"));
        // Someone switched off must not come back through an upgrade, not even with the temporary
        // password.
        QVERIFY(!PgLoginError(uri, goneRole, "Temp-Pass-1").isEmpty());
        if (hadSecurity)
            QCOMPARE(PgLoginError(uri, OperatorRoleOf(uri, account, QStringLiteral("lost")), "Temp-Pass-1"), QString());
        if (hadSecurity) {
            // The password from before the rename still works and no change is demanded, unlike
            // for those who got a temporary one.
            QCOMPARE(PgLoginError(uri, keeperRole, "Keeper-Pass-1", QStringLiteral("select MustChangePwd from G_SysUser where UserName = 'keeper'"), &value),
                     QString());
            QCOMPARE(value, QStringLiteral("0"));
        }
        // Asked as superuser, because operators may not read PwdHash and row-level security would
        // hide other accounts from them. No hash may remain once passwords are held by the roles.
        QCOMPARE(PgLoginError(uri, QStringLiteral("postgres"), {}, QStringLiteral("select count(*) from G_SysUser where PwdHash is not null"), &value),
                 QString());
        QCOMPARE(value, QStringLiteral("0"));
    };
    check();
    // Stops here if the first check failed, as the second upgrade would only pile further failures
    // on top of it.
    if (QTest::currentTestFailed())
        return;

    // Again: no operator lacks a role, so no password is read and nothing changes.
    result = run({QStringLiteral("upgrade-schema")});
    QVERIFY2(ok(result), result.err.constData());
    QVERIFY2(!result.out.contains("old_li"), result.out.constData());
    check();
}


// Generates 1200 orders and checks their number, their spread over time and their storage order,
// then uses them to see whether the list queries are served by the indexes meant for them.
void TestServerAdmin::generateOrders()
{
    FETCH_SERVER();
    // An account of its own, without shops: the command adds them.
    const qint32 account = 1010;
    // Gathers everything to be checked in one row: Num equal to Tids means that no order number
    // occurs twice.
    const QString ordersOf = QStringLiteral("select count(1) as Num, count(distinct Tid) as Tids, count(distinct ShopID) as Shops, "
                                            "min(PostTime) as First, max(PostTime) as Last, min(Payment) as Low "
                                            "from G_TradeList where UserID = ? and RecFlag = 1");
    TAdminRun run = Admin(uri, {QStringLiteral("add-account"), QString::number(account), QStringLiteral("generated-%1").arg(backend)});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // One second of slack at the lower end, in case stored times are coarser than the clock here.
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    run = Admin(uri, {QStringLiteral("generate-orders"), QString::number(account), QStringLiteral("1200"), QStringLiteral("--days"),
                      QStringLiteral("3")});
    QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), run.err.constData());
    QVERIFY2(QString::fromUtf8(run.out).contains(QStringLiteral("1200")), run.out.constData());
    auto orders = Rows(module, ordersOf, {account});
    QCOMPARE(orders->FieldAsInteger(QStringLiteral("Num")), 1200);
    QCOMPARE(orders->FieldAsInteger(QStringLiteral("Tids")), 1200);
    QCOMPARE(orders->FieldAsInteger(QStringLiteral("Shops")), 3);
    QVERIFY(orders->FieldValue(QStringLiteral("Low")).toDouble() > 0);
    const QDateTime first = orders->FieldValue(QStringLiteral("First")).toDateTime();
    const QDateTime last = orders->FieldValue(QStringLiteral("Last")).toDateTime();
    // All times lie within the three days asked for and none in the future. The distance of at
    // least 2 calendar days shows that the orders fill the span and are not bunched at one end.
    QVERIFY2(first >= started.addDays(-3) && last <= QDateTime::currentDateTime() && first.daysTo(last) >= 2,
             qPrintable(first.toString(Qt::ISODate) + u' ' + last.toString(Qt::ISODate)));
    // Stored in no order of time: the ids do not rise with PostTime.
    auto byTime = Rows(module, QStringLiteral("select TradeID from G_TradeList where UserID = ? order by PostTime, TradeID"), {account});
    // Counts how often an id is smaller than the one before it in time order. Orders stored by
    // time would give 0, a thorough shuffle about half of the 1199 steps, so a limit of 100 leaves
    // plenty of room.
    int fallingIds = 0;
    qint64 previous = 0;
    for (; !byTime->Eof(); byTime->Next()) {
        const qint64 id = byTime->FieldAsInteger(QStringLiteral("TradeID"));
        fallingIds += id < previous;
        previous = id;
    }
    QVERIFY2(fallingIds > 100, qPrintable(QString::number(fallingIds)));

    // A second run adds to the same shops.
    run = Admin(uri, {QStringLiteral("generate-orders"), QString::number(account), QStringLiteral("7")});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    orders = Rows(module, ordersOf, {account});
    QCOMPARE(orders->FieldAsInteger(QStringLiteral("Num")), 1207);
    QCOMPARE(orders->FieldAsInteger(QStringLiteral("Shops")), 3);

    // The list's page and its totals read the list index, without sorting the filter's rows.
    const QString from = QDateTime::currentDateTime().addDays(-10).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QString to = QDateTime::currentDateTime().addDays(1).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QString filter = QStringLiteral(" from G_TradeList t where t.UserID = ? and t.RecFlag = 1 and t.PostTime >= ? and t.PostTime < ?");
    // TradeID settles the order of rows with the same PostTime; a page would otherwise not be well
    // defined.
    const QString order = QStringLiteral(" order by t.PostTime desc, t.TradeID desc limit 30");
    struct TCase { QString sql; QVariantList params; QString index; };
    const QList<TCase> cases = {
        {QStringLiteral("select t.TradeID, t.PostTime") + filter + order, {account, from, to}, QStringLiteral("g_tradelist_page")},
        {QStringLiteral("select t.TradeID, t.PostTime") + filter + QStringLiteral(" and t.Status = ?") + order,
         {account, from, to, QStringLiteral("已发货")}, QStringLiteral("g_tradelist_status_page")},
        {QStringLiteral("select count(1) as Num, sum(t.Payment) as Amount") + filter, {account, from, to}, QStringLiteral("g_tradelist_page")},
    };
    // A table this small reads faster whole on PostgreSQL: asked to use an index, the plan must find one that fits.
    if (backend == kPostgreSql)
        module->ExecParamSQL(QStringLiteral("set enable_seqscan = off"), {});
    // The setting belongs to the session, and this module serves later tests too. The guard resets
    // it even when a check in the loop returns early.
    const auto seqScanBack = qScopeGuard([&] {
        if (backend == kPostgreSql)
            module->ExecParamSQL(QStringLiteral("reset enable_seqscan"), {});
    });
    for (const TCase &c : cases) {
        const QString plan = Plan(module, backend, c.sql, c.params);
        // SQLite reports the index name as it was created, PostgreSQL in lower case, so case is
        // ignored.
        QVERIFY2(plan.contains(c.index, Qt::CaseInsensitive), qPrintable(plan));
        // "TEMP B-TREE" is how SQLite's plan shows a sort and "Sort" is PostgreSQL's. Either would
        // mean reading all rows of the filter before the first 30 can be given.
        QVERIFY2(!plan.contains(QStringLiteral("TEMP B-TREE")) && !plan.contains(QStringLiteral("Sort")), qPrintable(plan));
    }
}

// Bad arguments and a missing account, each with the message it must produce. The messages repeat
// the value given, so the user sees which one was wrong.
void TestServerAdmin::generateOrdersRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no account") << QStringList{"generate-orders", "4242", "10"} << QStringLiteral("没有 UserID 为 4242 的账户");
    QTest::newRow("count zero") << QStringList{"generate-orders", "1001", "0"} << QStringLiteral("N 必须是正整数：0");
    QTest::newRow("count text") << QStringList{"generate-orders", "1001", "many"} << QStringLiteral("N 必须是正整数：many");
    QTest::newRow("days zero") << QStringList{"generate-orders", "1001", "5", "--days", "0"} << QStringLiteral("--days 必须在 1 到 36500 之间：0");
    QTest::newRow("no count") << QStringList{"generate-orders", "1001"} << QStringLiteral("generate-orders 的参数太少");
}

// Uses the embedded database alone, which is always set up, so no row is skipped. The number of
// orders across all accounts must be the same afterwards: a refusal may not leave part of a batch.
void TestServerAdmin::generateOrdersRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    IDataModuleIntf *module = m_modules.at(kSqlite).get();
    const QString count = QStringLiteral("select count(1) as Num from G_TradeList");
    const qint64 before = Rows(module, count, {})->FieldAsInteger(QStringLiteral("Num"));
    const TAdminRun run = Admin(m_uris.at(kSqlite), args);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    QCOMPARE(Rows(module, count, {})->FieldAsInteger(QStringLiteral("Num")), before);
}

// Creates a QCoreApplication, so the tests need no display, and runs the private slots in the
// order the class declares them.
QTEST_GUILESS_MAIN(TestServerAdmin)
#include "tst_ServerAdmin.moc"
