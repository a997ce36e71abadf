/*
 * Keeps whole tables in memory for tests, loading each on first request through the data module.
 * InitCacheMan has to come first, since it stores that module and empties the cache; until then
 * lookups return null. QueryInterFace hands out the one shared instance.
 */
#include "FixtureCacheMan.h"

#include "VarnholtIntf.h"

#include <unordered_map>
#include <QRegularExpression>
#include <memory>

namespace {

IDataModuleIntf *g_dataModule = nullptr;

class FixtureCacheMan final : public ICacheManIntf
{
public:
    TDataSet *GetCacheTable(const char *tableName) override
    {
        const QString name = QString::fromUtf8(tableName);
        static const QRegularExpression identifier(QStringLiteral("^[A-Za-z0-9_]+$"));
        if (!g_dataModule || !identifier.match(name).hasMatch())
            return nullptr;
        // Keys are lower case, so "G_Cfg" and "g_cfg" share one entry. A failed load leaves the
        // entry null, so the next call queries again.
        auto &cached = m_tables[name.toLower()];
        if (!cached) {
            TOpenSQLRequest request(QStringLiteral("select * from ") + name);
            try {
                g_dataModule->OpenRequest(&request);
            } catch (const std::exception &) {
                return nullptr;
            }
            cached = std::move(request.FDataSet);
        }
        // The cache keeps ownership; the pointer is valid until RefreshTable or Reset drops the
        // entry.
        return cached.get();
    }

    void RefreshTable(const char *tableName) override { m_tables.erase(QString::fromUtf8(tableName).toLower()); }
    void Reset() { m_tables.clear(); }

private:
    std::unordered_map<QString, std::unique_ptr<TDataSet>> m_tables;
};

FixtureCacheMan &Cache()
{
    static FixtureCacheMan cache;
    return cache;
}

} // namespace

// Initialising starts from an empty cache (a new environment may reach an already loaded copy).
VARNHOLT_MODULE_EXPORT void InitCacheMan(QApplication *, IDataModuleIntf *dataModule, TGlobalConst *)
{
    g_dataModule = dataModule;
    Cache().Reset();
}

VARNHOLT_MODULE_EXPORT ICacheManIntf *QueryInterFace()
{
    return &Cache();
}
