// CacheMan.dll and DataModule.dll loaded by path: the cached G_CfgSys on both back ends.
#include "ServerTestSupport.h"

#include "DataSet.h"
#include "GlobalConst.h"
#include "ServiceIntf.h"
#include "ShellException.h"

#include <QFile>
#include <QTest>

namespace {

QStringList FilteredValues(TDataSet &table, const QString &filter)
{
    table.SetFiltered(false);
    table.SetFilter(filter);
    table.SetFiltered(true);
    QStringList values;
    for (table.First(); !table.Eof(); table.Next())
        values.append(table.FieldAsString(QStringLiteral("CfgValue")));
    return values;
}

const QString kHotline = QStringLiteral("服务热线电话：400-800-1234、021-5555-0100");

} // namespace

#define FETCH_CACHE(var)                                                                                          \
    QFETCH(QString, backend);                                                                                     \
    ICacheManIntf *var = CacheFor(backend);                                                                       \
    if (!var)                                                                                                     \
        QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");

class TestCacheMan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void filterThroughCache_data();
    void filterThroughCache();
    void sessionAccount_data() { BackendAxis(); }
    void sessionAccount();
    void cachedUntilRefresh_data() { BackendAxis(); }
    void cachedUntilRefresh();
    void unavailable();
    void serverErrorReachesCaller();

private:
    static void BackendAxis();
    ICacheManIntf *CacheFor(const QString &backend);

    TDataModuleLibrary m_dataLibrary;
    DynamicLibrary m_cacheLibrary;
    InitServiceLibFn m_init = nullptr;
    QueryCacheManFn m_query = nullptr;
    std::unique_ptr<TScratchServers> m_servers;
    std::map<QString, TDataModuleLibrary::Handle> m_modules;
    TGlobalConst m_session;
};

void TestCacheMan::BackendAxis()
{
    QTest::addColumn<QString>("backend");
    for (const QString &backend : Backends())
        QTest::newRow(qPrintable(backend)) << backend;
}

// The one cache manager of the process, bound to the back end's data module afresh.
ICacheManIntf *TestCacheMan::CacheFor(const QString &backend)
{
    const auto found = m_modules.find(backend);
    if (found == m_modules.end())
        return nullptr;
    m_session.UserID = 1001;
    m_init(nullptr, found->second.get(), &m_session);
    return m_query();
}

void TestCacheMan::initTestCase()
{
    QVERIFY2(m_dataLibrary.IsLoaded(), qPrintable(m_dataLibrary.Error()));
    QVERIFY2(m_cacheLibrary.Load(BinDir() + QStringLiteral("/DLL/CacheMan.dll")), qPrintable(m_cacheLibrary.ErrorString()));
    m_init = m_cacheLibrary.ResolveAs<InitServiceLibFn>("InitCacheMan");
    m_query = m_cacheLibrary.ResolveAs<QueryCacheManFn>("QueryInterFace");
    QVERIFY(m_init && m_query);

    m_servers = std::make_unique<TScratchServers>(QStringLiteral("varnholt_cache"));
    QVERIFY2(m_servers->SetUpError().isEmpty(), qPrintable(m_servers->SetUpError()));
    for (const QString &backend : Backends()) {
        const QString uri = m_servers->Uri(backend);
        if (uri.isEmpty())
            continue;
        auto module = m_dataLibrary.Create(uri);
        // The account's own notice, another account's key and a deleted company-wide row.
        const QString insert = QStringLiteral("insert into G_CfgSys (UserID, CfgKey, CfgValue, RecFlag) values (?, ?, ?, ?)");
        module->ExecParamSQL(insert, {1001, "LoginNotice", "本账号的公告", 1});
        module->ExecParamSQL(insert, {2002, "OtherKey", "别的账号", 1});
        module->ExecParamSQL(insert, {0, "Retired", "已删除", 0});
        m_modules[backend] = std::move(module);
    }
}

void TestCacheMan::cleanupTestCase()
{
    if (m_init)
        m_init(nullptr, nullptr, nullptr);
    m_modules.clear();
    m_servers.reset();
}

void TestCacheMan::filterThroughCache_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("values");
    for (const QString &backend : Backends()) {
        auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s: %s", qPrintable(backend), name) << backend; };
        row("one key") << " CfgKey = 'ServiceHotline' " << QStringList{kHotline};
        row("no sysTitle row") << " CfgKey = 'sysTitle' " << QStringList{};
        row("or") << "CfgKey = 'UseSubAccountSessionKey' or CfgKey = 'ServiceHotline'" << QStringList{"0", kHotline};
        row("and") << "CfgKey = 'LoginNotice' and UserID = 1001" << QStringList{"本账号的公告"};
        row("account's row first") << " CfgKey = 'LoginNotice' " << QStringList{"本账号的公告", "欢迎使用演示账号：本服务器的数据仅供演示，每次重建都会还原。"};
        row("brackets") << "(CfgKey = 'LoginNotice' or CfgKey = 'ServiceHotline') and UserID = 0"
                        << QStringList{"欢迎使用演示账号：本服务器的数据仅供演示，每次重建都会还原。", kHotline};
        row("another account's row") << " CfgKey = 'OtherKey' " << QStringList{};
        row("deleted row") << " CfgKey = 'Retired' " << QStringList{};
    }
}

void TestCacheMan::filterThroughCache()
{
    FETCH_CACHE(cache);
    QFETCH(QString, filter);
    QFETCH(QStringList, values);
    TDataSet *table = cache->GetCacheTable("G_CfgSys");
    QVERIFY(table);
    QCOMPARE(FilteredValues(*table, filter), values);
    QCOMPARE(table->IsEmpty(), values.isEmpty());
}

void TestCacheMan::sessionAccount()
{
    FETCH_CACHE(cache);
    // Before the login only the company-wide rows; after it the account's too.
    m_session.UserID = 0;
    TDataSet *table = cache->GetCacheTable("g_cfgsys");
    QVERIFY(table);
    QCOMPARE(FilteredValues(*table, QStringLiteral("UserID = 1001")), QStringList{});
    m_session.UserID = 1001;
    table = cache->GetCacheTable("G_CfgSys");
    QCOMPARE(FilteredValues(*table, QStringLiteral("UserID = 1001")), QStringList{"本账号的公告"});
}

void TestCacheMan::cachedUntilRefresh()
{
    FETCH_CACHE(cache);
    TDataSet *table = cache->GetCacheTable("G_CfgSys");
    QVERIFY(table);
    const qint64 added = m_modules.at(backend)->ExecParamSQL(
        QStringLiteral("insert into G_CfgSys (UserID, CfgKey, CfgValue, RecFlag) values (0, ?, ?, 1)"),
        {QStringLiteral("sysTitle"), QStringLiteral("演示标题 ") + backend});
    QCOMPARE(added, 1);
    QCOMPARE(cache->GetCacheTable("G_CfgSys"), table);   // the same copy, no second read
    QCOMPARE(FilteredValues(*table, QStringLiteral(" CfgKey = 'sysTitle' ")), QStringList{});

    cache->RefreshTable("G_CFGSYS");
    table = cache->GetCacheTable("G_CfgSys");
    QCOMPARE(FilteredValues(*table, QStringLiteral(" CfgKey = 'sysTitle' ")), QStringList{QStringLiteral("演示标题 ") + backend});
    m_modules.at(backend)->ExecParamSQL(QStringLiteral("delete from G_CfgSys where CfgKey = 'sysTitle'"), {});
    cache->RefreshTable("G_CfgSys");
}

void TestCacheMan::unavailable()
{
    m_init(nullptr, nullptr, &m_session);
    QCOMPARE(m_query()->GetCacheTable("G_CfgSys"), nullptr);
    auto module = m_dataLibrary.Create(m_servers->Uri(kSqlite));
    m_init(nullptr, module.get(), &m_session);
    QCOMPARE(m_query()->GetCacheTable("G_NoSuchTable"), nullptr);
    QCOMPARE(m_query()->GetCacheTable("G_CfgSys; delete from G_CfgSys"), nullptr);
    m_init(nullptr, nullptr, nullptr);
}

void TestCacheMan::serverErrorReachesCaller()
{
    // A database without the table: the engine's message reaches the caller, nothing is cached.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.db"));
    QFile empty(path);
    QVERIFY(empty.open(QIODevice::WriteOnly));   // a file of no bytes is an empty database
    empty.close();
    auto module = m_dataLibrary.Create(QStringLiteral("sqlite:") + path);
    m_init(nullptr, module.get(), &m_session);
    QString error;
    try {
        m_query()->GetCacheTable("G_CfgSys");
    } catch (const ShellException &e) {
        error = e.Message();
    }
    QCOMPARE(error, QStringLiteral("数据库错误：no such table: G_CfgSys"));
    m_init(nullptr, nullptr, nullptr);
}

QTEST_GUILESS_MAIN(TestCacheMan)
#include "tst_CacheMan.moc"
