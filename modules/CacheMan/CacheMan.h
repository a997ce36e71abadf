#pragma once
/// \brief The cache manager: copies of small server tables, loaded through the data module on
/// first request and kept until RefreshTable (or a change of the session's account).
///
/// Exports "InitCacheMan" (data module and session record; calling it again rebinds and empties
/// the cache) and "QueryInterFace".
#include "ServiceIntf.h"

#include <map>
#include <QString>
#include <memory>

class TCacheMan final : public ICacheManIntf
{
public:
    TCacheMan();
    ~TCacheMan();
    TCacheMan(const TCacheMan &) = delete;
    TCacheMan &operator=(const TCacheMan &) = delete;

    void Init(IDataModuleIntf *dataModule, TGlobalConst *globalConst);

    /// Null for a table the cache does not hold or when there is no data module; a server error
    /// reaches the caller.
    TDataSet *GetCacheTable(const char *tableName) override;
    void RefreshTable(const char *tableName) override;

private:
    struct CachedTable
    {
        std::unique_ptr<TDataSet> rows;
        qint32 loadedForUserId = 0;
    };

    qint32 SessionUserId() const;

    IDataModuleIntf *m_dataModule = nullptr;
    TGlobalConst *m_globalConst = nullptr;
    std::map<QString, CachedTable> m_tables;   ///< by lower-case table name
};
