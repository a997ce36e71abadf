// PostgreSQL only: a company's group 0 manages its operators through the server's functions (new
// operator, password reset, a group's rights) and every change is audited; a colleague outside
// group 0 and an operator of another company are refused whatever SQL they send.
#include "ServerTestSupport.h"

#include "DataSet.h"
#include "ShellException.h"

#include <QTest>

#include <libpq-fe.h>

namespace {

// Account names of companies 1300 and 1400. initTestCase creates the accounts under these names,
// and Role() needs the same names to find an operator's server role.
const QString kAccount = QStringLiteral("acme");
const QString kRivalAccount = QStringLiteral("rival");
// Kept without a line end: initTestCase appends '\n' when it feeds one to the admin command, while
// the logins use the bare bytes.
const QByteArray kBossPassword = "Boss-Pass-1";
const QByteArray kClerkPassword = "Clerk-Pass-1";
const QByteArray kStaffPassword = "Staff-Pass-1";
const QByteArray kRivalPassword = "Rival-Pass-1";

/// A SCRAM-SHA-256 verifier of password made by libpq, as the data module makes it.
QString Verifier(const QString &uri, const QByteArray &password)
{
    // The connection only serves the libpq call. With the algorithm named, libpq need not ask the
    // server for its password_encryption setting, and SCRAM does not use the user name, so "" will
    // do. A failure yields a null pointer, returned here as an empty string. The verifier must go
    // back through PQfreemem and the connection through PQfinish.
    PGconn *conn = PQconnectdb(uri.toUtf8().constData());
    char *verifier = PQencryptPasswordConn(conn, password.constData(), "", "scram-sha-256");
    const QString text = verifier ? QString::fromUtf8(verifier) : QString();
    PQfreemem(verifier);
    PQfinish(conn);
    return text;
}

} // namespace

// QSKIP returns from the function it stands in, so this belongs directly in a test function, not
// in a helper. The caller writes the closing semicolon.
#define REQUIRE_SERVER()                                                                                          \
    if (m_uri.isEmpty())                                                                                          \
    QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI")

// The cases share one scratch database and run in the order of their declaration. Value() looks at
// the tables as the owner, while PgLoginError with Role() and Password() acts as an operator.
// resetPasswordEndsOldLogin must come before disablingAndGroupRightsAreAudited: it expects a
// single audit row for staff and deletes it afterwards, and the last case then compares the
// remaining rows exactly.
class TestServerOperators : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void groupZeroCreatesOperatorWhoMustChangePassword();
    // Qt Test pairs this with refusals() by the _data suffix and runs refusals() once for each row
    // it adds.
    void refusals_data();
    void refusals();
    void resetPasswordEndsOldLogin();
    void disablingAndGroupRightsAreAudited();

private:
    /// The first value of sql run by the owner, or "error: ..." when it fails.
    QString Value(const QString &sql) const;
    // Name of the server role behind an operator, which is what PostgreSQL logins use instead of
    // the operator's own name.
    QString Role(const QString &who) const;
    QByteArray Password(const QString &who) const;

    TDataModuleLibrary m_library;
    // Owns the scratch database. cleanupTestCase resets it explicitly because the roles can be
    // dropped only after the database is gone.
    std::unique_ptr<TScratchServers> m_servers;
    // Stays empty when no test server is configured; REQUIRE_SERVER and cleanupTestCase both go by
    // that.
    QString m_uri;
};

void TestServerOperators::initTestCase()
{
    // Checked before the early return, so a data module that does not load fails the run even
    // without a server.
    QVERIFY2(m_library.IsLoaded(), qPrintable(m_library.Error()));
    if (PgTestUri().isEmpty())
        return;
    m_servers = std::make_unique<TScratchServers>(QStringLiteral("varnholt_operators"));
    QVERIFY2(m_servers->SetUpError().isEmpty(), qPrintable(m_servers->SetUpError()));
    m_uri = m_servers->Uri(kPostgreSql);
    // The clerk's group holds 子账号授权 (90030): still no group 0.
    const QList<std::pair<QString, QByteArray>> steps = {
        {QStringLiteral("add-account 1300 ") + kAccount, {}},
        {QStringLiteral("grant 1300 2 40010 90030 --group-name 客服"), {}},
        {QStringLiteral("grant 1300 0 90030 --group-name 管理员"), {}},
        {QStringLiteral("add-operator 1300 boss --group 0"), kBossPassword + '\n'},
        {QStringLiteral("add-operator 1300 clerk --group 2"), kClerkPassword + '\n'},
        {QStringLiteral("add-operator 1300 staff --group 2"), kStaffPassword + '\n'},
        {QStringLiteral("add-account 1400 ") + kRivalAccount, {}},
        {QStringLiteral("grant 1400 2 40010 --group-name 客服"), {}},
        {QStringLiteral("add-operator 1400 rboss --group 0"), kRivalPassword + '\n'},
    };
    // Arguments are split at single spaces, so no value in steps may contain one: "grant 1300 2
    // 40010 90030 --group-name 客服" becomes seven arguments after --uri and its value. The steps
    // run in order, account first, then its groups, then the operators put into them. Passwords
    // travel on the input, which also keeps them out of the failure message.
    for (const auto &[args, input] : steps) {
        const TAdminRun run = RunAdmin(QStringList{QStringLiteral("--uri"), m_uri} + args.split(u' '), input);
        QVERIFY2(run.exitCode == 0, qPrintable(args + QStringLiteral(": ") + QString::fromUtf8(run.err)));
    }
}

void TestServerOperators::cleanupTestCase()
{
    // Roles belong to the cluster: those of this database go with it.
    if (!m_uri.isEmpty()) {
        // The role names are stored in the scratch database, so they must be read before it is
        // dropped. quote_ident makes each one fit to paste into the drop statement.
        const QString roles = Value(QStringLiteral("select string_agg(quote_ident(RoleName), ', ') from G_OperatorRole"));
        // PostgreSQL refuses to drop a role that still owns objects or holds privileges in some
        // database, so the database goes first and the roles follow over the PgTestUri connection.
        m_servers.reset();
        // With no roles, or when the query failed, the text is no list of names and the drop
        // statement would be malformed.
        if (!roles.isEmpty() && !roles.startsWith(QLatin1String("error")))
            PgExecute(PgTestUri(), QStringLiteral("drop role if exists ") + roles);
    }
    // Covers the path where m_uri is empty; after the block above the pointer is already null and
    // this does nothing.
    m_servers.reset();
}

QString TestServerOperators::Value(const QString &sql) const
{
    // An empty role and password leave the login to what m_uri itself says. PgLoginError returns
    // an empty string on success, so a failed query comes back as "error: ..." and shows up in the
    // QCOMPARE that expected a value.
    QString value;
    const QString error = PgLoginError(m_uri, QString(), QByteArray(), sql, &value);
    return error.isEmpty() ? value : QStringLiteral("error: ") + error;
}

QString TestServerOperators::Role(const QString &who) const
{
    // Only rboss is looked up under the rival account. Another operator of that company has to be
    // added here, or the lookup goes to kAccount.
    return OperatorRoleOf(m_uri, who == QLatin1String("rboss") ? kRivalAccount : kAccount, who);
}

QByteArray TestServerOperators::Password(const QString &who) const
{
    // Names not listed fall through to the staff password. newbie is one of them, so its case
    // passes the password literally.
    if (who == QLatin1String("boss"))
        return kBossPassword;
    if (who == QLatin1String("clerk"))
        return kClerkPassword;
    if (who == QLatin1String("rboss"))
        return kRivalPassword;
    return kStaffPassword;
}

void TestServerOperators::groupZeroCreatesOperatorWhoMustChangePassword()
{
    REQUIRE_SERVER();
    // Through the data module as the client does it: the password leaves it as a verifier only.
    const auto boss = m_library.Create(m_uri);
    // The cast gives null if the module does not offer the login interface, hence the check of
    // login before LogIn is called.
    auto *login = dynamic_cast<IServerLoginIntf *>(boss.get());
    QVERIFY(login && login->LogIn(kAccount, QStringLiteral("boss"), kBossPassword));
    const QString verifier = login->PasswordVerifier("Newbie-Pass-1");
    QVERIFY2(verifier.startsWith(QLatin1String("SCRAM-SHA-256$")) && !verifier.contains(QLatin1String("Newbie")), qPrintable(verifier));
    // The last parameter is sent as an integer, and "? = 1" turns it into the boolean for a forced
    // password change.
    Query(*boss, QStringLiteral("select 1 as Done from varnholt_create_operator(?, ?, ?, ? = 1)"), {QStringLiteral("newbie"), 2, verifier, 1});

    // The role is the one the admin command names, logs in with the first password and must change it.
    const QString role = Role(QStringLiteral("newbie"));
    // Compares two sources: the name OperatorRoleOf gives and the one the server recorded on
    // creating the operator.
    QCOMPARE(Value(QStringLiteral("select RoleName from G_OperatorRole where UserID = 1300 and UserName = 'newbie'")), role);
    QString mustChange;
    // Run as newbie, so it also shows that the new operator can read the own row. "2/1" below is
    // group 2 with the change of password pending.
    QCOMPARE(PgLoginError(m_uri, role, "Newbie-Pass-1",
                          QStringLiteral("select GroupID || '/' || MustChangePwd from G_SysUser where UserName = 'newbie'"), &mustChange),
             QString());
    QCOMPARE(mustChange, QStringLiteral("2/1"));
    // The limits of every operator role, and no right beyond its group's.
    QCOMPARE(Value(QStringLiteral("select rolconnlimit || '/' || rolcanlogin::text || '/' || rolcreaterole::text from pg_roles "
                                  "where rolname = '%1'").arg(role)),
             QStringLiteral("20/true/false"));
    // Group 2 was granted 40010 but not 50010 in initTestCase, hence "true/false". The cast to
    // text spells the booleans out in full.
    QString rights;
    QCOMPARE(PgLoginError(m_uri, role, "Newbie-Pass-1",
                          QStringLiteral("select varnholt_has_right(40010)::text || '/' || varnholt_has_right(50010)::text"), &rights),
             QString());
    QCOMPARE(rights, QStringLiteral("true/false"));
    QCOMPARE(Value(QStringLiteral("select Actor || '/' || Action || '/' || Detail from G_OperatorAudit "
                                  "where UserID = 1300 and Target = 'newbie'")),
             QStringLiteral("boss/新建操作员/权限组 客服，首次登录须改密码"));

    // Group 0 of the account reads the audit; a colleague and another company read none of it.
    QString seen;
    QCOMPARE(PgLoginError(m_uri, Role(QStringLiteral("boss")), kBossPassword, QStringLiteral("select count(*) from G_OperatorAudit"), &seen),
             QString());
    QVERIFY2(seen.toInt() >= 1, qPrintable(seen));
    // The query succeeds for both but counts 0: the rows are hidden, not the table refused. The
    // clerk's 90030 makes no difference.
    for (const QString &who : {QStringLiteral("clerk"), QStringLiteral("rboss")}) {
        QCOMPARE(PgLoginError(m_uri, Role(who), Password(who), QStringLiteral("select count(*) from G_OperatorAudit"), &seen), QString());
        QCOMPARE(seen, QStringLiteral("0"));
    }
}

void TestServerOperators::refusals_data()
{
    // Who sends what with psql, what the server says, and a probe that must not change.
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("probe");
    // Qt Test calls this function even when refusals() is going to skip, so without a server no
    // connection is tried and the rows carry an empty verifier.
    const QString verifier = PgTestUri().isEmpty() ? QString() : Verifier(PgTestUri(), "Other-Pass-1");
    // One entry per operator as name/group/RecFlag/MustChangePwd, so a new operator, a disabled
    // one or a forced password change alters the string. The fixed order keeps two readings
    // comparable.
    const QString operators = QStringLiteral("select string_agg(UserName || '/' || GroupID || '/' || RecFlag || '/' || MustChangePwd, ',' "
                                             "order by UserName) from G_SysUser where UserID = 1300");
    const QString rights = QStringLiteral("select string_agg(GroupID || ':' || RightID || '/' || RecFlag, ',' order by GroupID, RightID) "
                                          "from G_CfgRightDetail where UserID = 1300");
    // Filled by chained arg() calls: "x1", 2 and a verifier give varnholt_create_operator('x1', 2,
    // 'SCRAM-SHA-256$...', true).
    const QString create = QStringLiteral("select varnholt_create_operator('%1', %2, '%3', true)");

    QTest::newRow("colleague creates an operator")
        << "clerk" << create.arg(QStringLiteral("x1")).arg(2).arg(verifier) << "新建操作员需要权限组 0（管理员）" << operators;
    QTest::newRow("colleague resets a password")
        << "clerk" << QStringLiteral("select varnholt_reset_operator_password('staff', '%1')").arg(verifier)
        << "重置密码需要权限组 0（管理员）" << operators;
    QTest::newRow("colleague edits his own group")
        << "clerk" << QStringLiteral("select varnholt_set_group_rights(2, '客服', array[40010, 90030, 50010])")
        << "修改权限组需要权限组 0（管理员）" << rights;
    // "permission denied ..." is PostgreSQL's own wording, unlike the Chinese texts of the other
    // refusals, so these rows need a server that reports in English.
    QTest::newRow("colleague writes the audit")
        << "clerk" << QStringLiteral("select varnholt_write_audit('staff', '停用', null)") << "permission denied for function" << operators;
    // The row would name boss as the actor, so the probe counts the audit rows of boss about
    // staff.
    QTest::newRow("colleague inserts into the audit")
        << "clerk" << QStringLiteral("insert into G_OperatorAudit (UserID, Actor, Target, Action, AuditTime) "
                                     "values (1300, 'boss', 'staff', '停用', localtimestamp)")
        << "permission denied for table" << QStringLiteral("select count(*) from G_OperatorAudit where Actor = 'boss' and Target = 'staff'");
    // PostgreSQL searches temporary tables first by default and folds unquoted names to lower
    // case, so such a table would stand in for G_SysUser wherever the name is used without a
    // schema.
    QTest::newRow("colleague shadows a table")
        << "clerk" << QStringLiteral("create temp table g_sysuser (UserID integer, UserName varchar(50), GroupID integer)")
        << "permission denied to create temporary tables" << operators;
    // staff exists, but in company 1300, and rboss is told there is no such operator. The probe
    // reads the stored password itself, since the operators probe would not show a changed one. By
    // default only a superuser may read pg_authid, so the owner has to be one.
    QTest::newRow("other company resets a password")
        << "rboss" << QStringLiteral("select varnholt_reset_operator_password('staff', '%1')").arg(verifier) << "没有操作员“staff”"
        << QStringLiteral("select rolpassword from pg_authid a join G_OperatorRole r on r.RoleName = a.rolname "
                          "where r.UserID = 1300 and r.UserName = 'staff'");
    QTest::newRow("resetting the own password")
        << "boss" << QStringLiteral("select varnholt_reset_operator_password('boss', '%1')").arg(verifier)
        << "重置密码不能用于当前登录的操作员自己" << operators;
    // A plain update of the table, not a function call; the same statement aimed at staff succeeds
    // in the last case.
    QTest::newRow("disabling oneself")
        << "boss" << QStringLiteral("update G_SysUser set RecFlag = 0 where UserName = 'boss'")
        << "不能修改当前登录操作员自己的权限组或启用状态" << operators;
    QTest::newRow("name taken in another case")
        << "boss" << create.arg(QStringLiteral("Staff")).arg(2).arg(verifier) << "操作员“Staff”已存在" << operators;
    // The third argument is the bare password where the other rows pass a verifier.
    QTest::newRow("password in the clear")
        << "boss" << create.arg(QStringLiteral("x2")).arg(2).arg(QStringLiteral("Other-Pass-1"))
        << "密码须以 SCRAM-SHA-256 校验值交给服务器" << operators;
    QTest::newRow("group of another account")
        << "boss" << create.arg(QStringLiteral("x3")).arg(7).arg(verifier) << "没有权限组 7" << operators;
    QTest::newRow("empty name")
        << "boss" << create.arg(QString()).arg(2).arg(verifier) << "操作员名称须为 1 到 50 个字符" << operators;
    QTest::newRow("group 0's rights")
        << "boss" << QStringLiteral("select varnholt_set_group_rights(0, '管理员', array[40010])") << "权限组 0 拥有全部权限" << rights;
    // 40010 is a known right and 99999 is not. The message names only the unknown one, and the
    // unchanged probe shows that the call was refused as a whole.
    QTest::newRow("unknown right")
        << "boss" << QStringLiteral("select varnholt_set_group_rights(2, '客服', array[40010, 99999])") << "没有这些权限：99999" << rights;
}

void TestServerOperators::refusals()
{
    QFETCH(QString, who);
    QFETCH(QString, sql);
    QFETCH(QString, refusal);
    QFETCH(QString, probe);
    REQUIRE_SERVER();
    const QString before = Value(probe);
    const QString audited = Value(QStringLiteral("select count(*) from G_OperatorAudit"));
    // If the statement went through, error would be empty and the check for the refusal text would
    // fail.
    const QString error = PgLoginError(m_uri, Role(who), Password(who), sql);
    QVERIFY2(error.contains(refusal), qPrintable(error));
    QCOMPARE(Value(probe), before);
    // A refused attempt must leave no audit row either, whoever sent it.
    QCOMPARE(Value(QStringLiteral("select count(*) from G_OperatorAudit")), audited);
}

void TestServerOperators::resetPasswordEndsOldLogin()
{
    REQUIRE_SERVER();
    const QString staff = Role(QStringLiteral("staff"));
    // A session of the operator that is open while the password is reset.
    const QByteArray dbname = m_uri.toUtf8(), user = staff.toUtf8();
    // The final 1 in PQconnectdbParams lets dbname hold a whole connection URI. Later keywords
    // override what the URI expands to, so user and password must come after it. The byte arrays
    // have to outlive the call because values only points into them.
    const char *keywords[] = {"dbname", "user", "password", nullptr};
    const char *values[] = {dbname.constData(), user.constData(), kStaffPassword.constData(), nullptr};
    PGconn *open = PQconnectdbParams(keywords, values, 1);
    QCOMPARE(PQstatus(open), CONNECTION_OK);

    const QString reset = QStringLiteral("select varnholt_reset_operator_password('staff', '%1')").arg(Verifier(m_uri, "Staff-New-1"));
    QCOMPARE(PgLoginError(m_uri, Role(QStringLiteral("boss")), kBossPassword, reset), QString());

    // The session was usable before the reset, so a failing "select 1" shows that the reset ended
    // it and did not merely change the password for later logins.
    PGresult *result = PQexec(open, "select 1");
    QVERIFY(PQresultStatus(result) != PGRES_TUPLES_OK);
    PQclear(result);
    PQfinish(open);
    // The old password must be refused for the password itself, not because the role was barred
    // from logging in.
    QVERIFY(PgLoginError(m_uri, staff, kStaffPassword).contains(QLatin1String("password authentication failed")));
    QString mustChange;
    QCOMPARE(PgLoginError(m_uri, staff, "Staff-New-1", QStringLiteral("select MustChangePwd from G_SysUser where UserName = 'staff'"),
                          &mustChange),
             QString());
    QCOMPARE(mustChange, QStringLiteral("1"));
    // One row says it; the prompt the reset set is no second one.
    QCOMPARE(Value(QStringLiteral("select string_agg(Actor || '/' || Action, ',' order by AuditID) from G_OperatorAudit "
                                  "where UserID = 1300 and Target = 'staff'")),
             QStringLiteral("boss/重置密码"));
    // Back as the fixture had it, by the owner.
    QCOMPARE(RunAdmin({QStringLiteral("--uri"), m_uri, QStringLiteral("reset-password"), QStringLiteral("1300"), QStringLiteral("staff")},
                      kStaffPassword + '\n').exitCode,
             0);
    // Clears the flag for every operator of 1300, newbie included, and removes the audit rows
    // about staff, which the last case would otherwise find in its list.
    const QString restored = Value(QStringLiteral("update G_SysUser set MustChangePwd = 0 where UserID = 1300; "
                                                  "delete from G_OperatorAudit where UserID = 1300 and Target = 'staff'"));
    QVERIFY2(!restored.startsWith(QLatin1String("error")), qPrintable(restored));
}

void TestServerOperators::disablingAndGroupRightsAreAudited()
{
    REQUIRE_SERVER();
    const QString boss = Role(QStringLiteral("boss"));
    const QString clerk = Role(QStringLiteral("clerk"));
    QCOMPARE(PgLoginError(m_uri, boss, kBossPassword, QStringLiteral("update G_SysUser set RecFlag = 0 where UserName = 'staff'")), QString());
    // PostgreSQL's message for a role without the login attribute, so clearing RecFlag has reached
    // the role itself and not only the table.
    QVERIFY(PgLoginError(m_uri, Role(QStringLiteral("staff")), kStaffPassword).contains(QLatin1String("not permitted to log in")));
    QCOMPARE(PgLoginError(m_uri, boss, kBossPassword, QStringLiteral("update G_SysUser set RecFlag = 1 where UserName = 'staff'")), QString());
    // The unchanged password works again, so disabling and enabling leave it alone.
    QCOMPARE(PgLoginError(m_uri, Role(QStringLiteral("staff")), kStaffPassword), QString());

    // The clerk's group gains 商品资料 and loses 子账号授权; the server's checks follow at once.
    QCOMPARE(PgLoginError(m_uri, boss, kBossPassword, QStringLiteral("select varnholt_set_group_rights(2, '客服组', array[40010, 50010])")),
             QString());
    QString rights;
    // The clerk logs in anew and sees the changed rights: 50010 was added, 90030 was left out of
    // the array and is gone.
    QCOMPARE(PgLoginError(m_uri, clerk, kClerkPassword,
                          QStringLiteral("select varnholt_has_right(50010)::text || '/' || varnholt_has_right(90030)::text"), &rights),
             QString());
    QCOMPARE(rights, QStringLiteral("true/false"));
    // Leaves out the row for newbie's creation. Without coalesce a missing Detail would turn the
    // whole entry null and string_agg would drop it, losing both staff rows. The group's row
    // carries the new name 客服组 as its target and the old one in its detail.
    QCOMPARE(Value(QStringLiteral("select string_agg(Target || '/' || Action || '/' || coalesce(Detail, ''), ',' order by AuditID) "
                                  "from G_OperatorAudit where UserID = 1300 and Action <> '新建操作员'")),
             QStringLiteral("staff/停用/,staff/启用/,客服组/修改权限组/权限组 2；原名 客服；增加 “商品资料”；取消 “子账号授权”"));
    // Gives group 2 back the name and rights that initTestCase granted.
    QCOMPARE(PgLoginError(m_uri, boss, kBossPassword, QStringLiteral("select varnholt_set_group_rights(2, '客服', array[40010, 90030])")),
             QString());
}

// Runs the class under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestServerOperators)
#include "tst_ServerOperators.moc"
