#include "CacheMan.h"

#include "DataModuleIntf.h"
#include "DataSet.h"
#include "GlobalConst.h"

namespace {

// The tables the cache can hold, each with its query; '?' is the session's account. Company-wide
// rows (UserID 0) come after the account's own, so a key set for the account wins.
struct CacheableTable
{
    const char *name;
    const char *sql;
};

constexpr CacheableTable kCacheableTables[] = {
    {"G_CfgSys", "select * from G_CfgSys where RecFlag = 1 and (UserID = 0 or UserID = ?) order by UserID desc, CfgSysID"},
};

const CacheableTable *FindCacheable(const QString &name)
{
    for (const CacheableTable &table : kCacheableTables) {
        if (name.compare(QLatin1String(table.name), Qt::CaseInsensitive) == 0)
            return &table;
    }
    return nullptr;
}

} // namespace

TCacheMan::TCacheMan() = default;
TCacheMan::~TCacheMan() = default;

void TCacheMan::Init(IDataModuleIntf *dataModule, TGlobalConst *globalConst)
{
    m_dataModule = dataModule;
    m_globalConst = globalConst;
    m_tables.clear();
}

qint32 TCacheMan::SessionUserId() const
{
    return m_globalConst ? m_globalConst->UserID : 0;
}

TDataSet *TCacheMan::GetCacheTable(const char *tableName)
{
    const QString name = QString::fromUtf8(tableName);
    const CacheableTable *cacheable = FindCacheable(name);
    if (!cacheable || !m_dataModule)
        return nullptr;
    const QString key = name.toLower();
    const qint32 userId = SessionUserId();
    auto found = m_tables.find(key);
    // A copy loaded before the login (or for another account) holds the wrong account's rows.
    if (found != m_tables.end() && found->second.loadedForUserId == userId)
        return found->second.rows.get();

    auto rows = Query(*m_dataModule, QString::fromLatin1(cacheable->sql), {userId});
    CachedTable &table = m_tables[key];
    table.rows = std::move(rows);
    table.loadedForUserId = userId;
    return table.rows.get();
}

void TCacheMan::RefreshTable(const char *tableName)
{
    m_tables.erase(QString::fromUtf8(tableName).toLower());
}

namespace {
TCacheMan &Instance()
{
    static TCacheMan cache;
    return cache;
}
} // namespace

VARNHOLT_MODULE_EXPORT void InitCacheMan(QApplication *, IDataModuleIntf *dataModule, TGlobalConst *globalConst)
{
    Instance().Init(dataModule, globalConst);
}

VARNHOLT_MODULE_EXPORT ICacheManIntf *QueryInterFace()
{
    return &Instance();
}
