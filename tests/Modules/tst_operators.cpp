// 子账号授权 of System.dll on the embedded server: group 0 adds operators, resets passwords,
// disables, moves and edits groups; the module keeps the server's rules and writes each change
// with its audit row, which the login log shows group 0 beside the log.
#include <QLibrary>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "DemoServer.h"
#include "MessageBoxWatch.h"
#include "PasswordHash.h"

class TestOperators : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void groupZeroManagesOperators();
    void refusals_data();
    void refusals();

private:
    /// The form of a System.dll menu entry for the session's operator.
    QWidget *Form(qint32 menuId);
    void SignIn(const QString &userName);
    /// Operators, grants and audit of the demo account, as one text.
    QString Fingerprint() const;
    QString AuditRows() const;

    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<QLibrary> m_library;
    TMessageBoxWatch m_boxes;
};

void TestOperators::init()
{
    m_server = std::make_unique<DemoServer>();
    QVERIFY(m_server->DataModule());
    SignIn(QStringLiteral("admin"));
    m_library = std::make_unique<QLibrary>(qEnvironmentVariable("VARNHOLT_BUILD_DIR") + QStringLiteral("/bin/DLL/System.dll"));
    QVERIFY2(m_library->load(), qPrintable(m_library->errorString()));
    m_boxes.Start();
}

void TestOperators::cleanup()
{
    m_boxes.Stop();
    m_server.reset();
}

void TestOperators::SignIn(const QString &userName)
{
    m_server->session.UserID = 1001;
    m_server->session.UserName = userName;
}

QWidget *TestOperators::Form(qint32 menuId)
{
    auto initialise = reinterpret_cast<TInitModuleDLL>(m_library->resolve("InitModuleDLL"));
    auto query = reinterpret_cast<TQueryMenuForm>(m_library->resolve("QueryMenuForm"));
    if (!initialise || !query)
        return nullptr;
    initialise(m_server->DataModule(), nullptr, &m_server->session, nullptr, nullptr, &m_server->moduleMan);
    return query(menuId, qApp);
}

QString TestOperators::Fingerprint() const
{
    QStringList parts;
    for (const char *sql : {"select UserID, UserName, GroupID, PwdHash, MustChangePwd, RecFlag from G_SysUser order by OperatorID",
                            "select UserID, GroupID, RightID, KeyValue, RecFlag from G_CfgRightDetail order by RightDetailID",
                            "select UserID, GroupID, GroupName, RecFlag from G_CfgRightGroup order by RightGroupID",
                            "select * from G_OperatorAudit order by AuditID"}) {
        auto rows = m_server->Query(QLatin1String(sql));
        for (const TDataSet::Row &row : rows->AllRows())
            for (const QVariant &value : row)
                parts.append(value.toString());
    }
    return parts.join(u'|');
}

QString TestOperators::AuditRows() const
{
    QStringList rows;
    auto audit = m_server->Query(QStringLiteral("select Actor, Target, Action, Detail from G_OperatorAudit where UserID = 1001 order by AuditID"));
    for (audit->First(); !audit->Eof(); audit->Next()) {
        rows.append(QStringList{audit->FieldAsString(QStringLiteral("Actor")), audit->FieldAsString(QStringLiteral("Target")),
                                audit->FieldAsString(QStringLiteral("Action")), audit->FieldAsString(QStringLiteral("Detail"))}
                        .join(u'/'));
    }
    return rows.join(u'\n');
}

void TestOperators::groupZeroManagesOperators()
{
    std::unique_ptr<QWidget> form(Form(9003));
    QVERIFY(form);
    const auto call = [&form](const char *method, auto... args) {
        bool done = false;
        const bool invoked = QMetaObject::invokeMethod(form.get(), method, Q_RETURN_ARG(bool, done), args...);
        return invoked && done;
    };
    QVERIFY(call("AddOperator", Q_ARG(QString, QStringLiteral("newbie")), Q_ARG(int, 2), Q_ARG(QString, QStringLiteral("Newbie-1")),
                 Q_ARG(bool, true)));
    auto newbie = m_server->Query(QStringLiteral("select GroupID, MustChangePwd, RecFlag, PwdHash from G_SysUser "
                                                 "where UserID = 1001 and UserName = 'newbie'"));
    QCOMPARE(newbie->RecordCount(), 1);
    QCOMPARE(newbie->FieldAsInteger(QStringLiteral("GroupID")), 2);
    QCOMPARE(newbie->FieldAsInteger(QStringLiteral("MustChangePwd")), 1);
    QVERIFY(VerifyPassword(QStringLiteral("Newbie-1"), newbie->FieldAsString(QStringLiteral("PwdHash"))));
    QVERIFY(!PasswordNeedsRehash(newbie->FieldAsString(QStringLiteral("PwdHash"))));

    QVERIFY(call("ResetOperatorPassword", Q_ARG(QString, QStringLiteral("kefu")), Q_ARG(QString, QStringLiteral("Kefu-New-1"))));
    auto kefu = m_server->Query(QStringLiteral("select MustChangePwd, PwdHash from G_SysUser where UserID = 1001 and UserName = 'kefu'"));
    QCOMPARE(kefu->FieldAsInteger(QStringLiteral("MustChangePwd")), 1);
    QVERIFY(VerifyPassword(QStringLiteral("Kefu-New-1"), kefu->FieldAsString(QStringLiteral("PwdHash"))));
    QVERIFY(!VerifyPassword(QStringLiteral("kefu123"), kefu->FieldAsString(QStringLiteral("PwdHash"))));

    QVERIFY(call("SetOperatorEnabled", Q_ARG(QString, QStringLiteral("newbie")), Q_ARG(bool, false)));
    QVERIFY(call("SetOperatorEnabled", Q_ARG(QString, QStringLiteral("newbie")), Q_ARG(bool, true)));
    QVERIFY(call("SetOperatorGroup", Q_ARG(QString, QStringLiteral("newbie")), Q_ARG(int, 0)));
    m_server->DataModule()->ExecParamSQL(QStringLiteral("update G_SysUser set MustChangePwd = 0 where UserName = 'newbie'"), {});
    QVERIFY(call("RequirePasswordChange", Q_ARG(QString, QStringLiteral("newbie"))));
    QVERIFY(call("SetGroupRights", Q_ARG(int, 2), Q_ARG(QString, QStringLiteral("客服组")), Q_ARG(QList<int>, (QList<int>{40010, 50010}))));
    QVERIFY(call("SetGroupRights", Q_ARG(int, 3), Q_ARG(QString, QStringLiteral("仓库")), Q_ARG(QList<int>, (QList<int>{50010}))));
    QVERIFY2(m_boxes.Texts().isEmpty(), qPrintable(m_boxes.Texts().join(u'\n')));

    auto grants = m_server->Query(QStringLiteral("select group_concat(GroupID || ':' || RightID, ',') as Rights from ("
                                                 "select GroupID, RightID from G_CfgRightDetail where UserID = 1001 and GroupID in (2, 3) "
                                                 "and KeyValue = '1' and RecFlag = 1 order by GroupID, RightID)"));
    QCOMPARE(grants->FieldAsString(QStringLiteral("Rights")), QStringLiteral("2:40010,2:50010,3:50010"));
    const QString audit = AuditRows();
    QVERIFY2(audit.startsWith(QStringLiteral("admin/newbie/新建操作员/权限组 客服，首次登录须改密码\n"
                                             "admin/kefu/重置密码/下次登录须改密码\n"
                                             "admin/newbie/停用/\n"
                                             "admin/newbie/启用/\n"
                                             "admin/newbie/设置权限组/客服 → 管理员\n"
                                             "admin/newbie/要求改密码/\n"
                                             "admin/客服组/修改权限组/权限组 2；原名 客服；增加 “商品资料”")),
             qPrintable(audit));
    QVERIFY2(audit.endsWith(QStringLiteral("\nadmin/仓库/修改权限组/权限组 3；新建；增加 “商品资料”")), qPrintable(audit));

    // The login log shows group 0 the audit in its second tab.
    std::unique_ptr<QWidget> log(Form(9006));
    auto *tabs = log->findChild<QTabWidget *>(QStringLiteral("tabLogs"));
    QVERIFY(tabs);
    tabs->setCurrentIndex(1);
    auto *auditGrid = tabs->widget(1)->findChild<QTableView *>();
    QVERIFY(auditGrid);
    QTRY_COMPARE(auditGrid->model()->rowCount(), int(audit.count(u'\n') + 1));
}

void TestOperators::refusals_data()
{
    // Who is signed in, what is asked, and what the box says; nothing may change.
    QTest::addColumn<QString>("signedIn");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("colleagueHoldsRight");   // kefu's group holds 子账号授权
    QTest::newRow("colleague without 子账号授权 disables")
        << "kefu" << "SetOperatorEnabled" << "newbie" << 0 << "" << "修改操作员的权限组或启用状态需要“子账号授权”权限" << false;
    QTest::newRow("colleague adds") << "kefu" << "AddOperator" << "x1" << 2 << "Good-Pass-1" << "新建操作员需要权限组 0（管理员）" << true;
    QTest::newRow("colleague resets") << "kefu" << "ResetOperatorPassword" << "admin" << 0 << "Good-Pass-1" << "重置密码需要权限组 0（管理员）" << true;
    QTest::newRow("colleague edits a group") << "kefu" << "SetGroupRights" << "客服" << 2 << "" << "修改权限组需要权限组 0（管理员）" << true;
    QTest::newRow("colleague moves group 0") << "kefu" << "SetOperatorGroup" << "admin" << 2 << ""
                                             << "修改权限组 0 的操作员需要权限组 0（管理员）" << true;
    QTest::newRow("colleague disables group 0") << "kefu" << "SetOperatorEnabled" << "admin" << 0 << ""
                                                << "修改权限组 0 的操作员需要权限组 0（管理员）" << true;
    QTest::newRow("name taken in another case") << "admin" << "AddOperator" << "KEFU" << 2 << "Good-Pass-1" << "操作员“KEFU”已存在" << true;
    QTest::newRow("short password") << "admin" << "AddOperator" << "x2" << 2 << "12345" << "密码至少需要 6 个字符" << true;
    QTest::newRow("name with spaces") << "admin" << "AddOperator" << " x3" << 2 << "Good-Pass-1" << "操作员名称须为 1 到 50 个字符" << true;
    QTest::newRow("unknown group") << "admin" << "AddOperator" << "x4" << 7 << "Good-Pass-1" << "没有权限组 7" << true;
    QTest::newRow("own password reset") << "admin" << "ResetOperatorPassword" << "admin" << 0 << "Good-Pass-1"
                                        << "重置密码不能用于当前登录的操作员自己" << true;
    QTest::newRow("operator of another account") << "admin" << "ResetOperatorPassword" << "other" << 0 << "Good-Pass-1"
                                                 << "没有操作员“other”" << true;
    QTest::newRow("group 0's rights") << "admin" << "SetGroupRights" << "管理员" << 0 << "" << "权限组 0 拥有全部权限" << true;
}

void TestOperators::refusals()
{
    QFETCH(QString, signedIn);
    QFETCH(QString, method);
    QFETCH(QString, name);
    QFETCH(int, number);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    QFETCH(bool, colleagueHoldsRight);
    if (colleagueHoldsRight) {
        m_server->DataModule()->ExecParamSQL(QStringLiteral("insert into G_CfgRightDetail (UserID, GroupID, RightID, KeyValue, RecFlag) "
                                                            "values (1001, 2, 90030, '1', 1)"),
                                             {});
    }
    m_server->DataModule()->ExecParamSQL(
        QStringLiteral("insert into G_SysUser (UserID, UserName, GroupID, PwdHash, MustChangePwd, RecFlag) values (1001, 'newbie', 2, 'x', 0, 1)"),
        {});
    m_server->DataModule()->ExecParamSQL(
        QStringLiteral("insert into G_SysUser (UserID, UserName, GroupID, PwdHash, MustChangePwd, RecFlag) values (1002, 'other', 2, 'x', 0, 1)"),
        {});
    SignIn(signedIn);
    std::unique_ptr<QWidget> form(Form(9003));
    QVERIFY(form);
    const QString before = Fingerprint();
    bool done = true;
    bool invoked = false;
    const QByteArray member = method.toLatin1();
    if (method == QLatin1String("AddOperator")) {
        invoked = QMetaObject::invokeMethod(form.get(), member.constData(), Q_RETURN_ARG(bool, done), Q_ARG(QString, name),
                                            Q_ARG(int, number), Q_ARG(QString, text), Q_ARG(bool, true));
    } else if (method == QLatin1String("ResetOperatorPassword")) {
        invoked = QMetaObject::invokeMethod(form.get(), member.constData(), Q_RETURN_ARG(bool, done), Q_ARG(QString, name),
                                            Q_ARG(QString, text));
    } else if (method == QLatin1String("SetGroupRights")) {
        invoked = QMetaObject::invokeMethod(form.get(), member.constData(), Q_RETURN_ARG(bool, done), Q_ARG(int, number),
                                            Q_ARG(QString, name), Q_ARG(QList<int>, QList<int>{40010}));
    } else if (method == QLatin1String("SetOperatorGroup")) {
        invoked = QMetaObject::invokeMethod(form.get(), member.constData(), Q_RETURN_ARG(bool, done), Q_ARG(QString, name),
                                            Q_ARG(int, number));
    } else {
        invoked = QMetaObject::invokeMethod(form.get(), member.constData(), Q_RETURN_ARG(bool, done), Q_ARG(QString, name),
                                            Q_ARG(bool, number != 0));
    }
    QVERIFY(invoked);
    QVERIFY(!done);
    QCOMPARE(m_boxes.Texts().size(), 1);
    QVERIFY2(m_boxes.Texts().constFirst().contains(refusal), qPrintable(m_boxes.Texts().constFirst()));
    QCOMPARE(Fingerprint(), before);
}

QTEST_MAIN(TestOperators)
#include "tst_operators.moc"
