#pragma once
/// \brief Local settings (LocalCfg in config.db) and server settings (cached G_CfgSys).
#include <QString>
#include <functional>

class ICacheManIntf;
struct TGlobalConst;

/// 'text' with every ' doubled: the quoting of every value placed in a local SQL text.
QString QuotedStr(const QString &text);

class TConfigStore
{
public:
    /// The session record's ConfigDB is looked up at every call (it may be replaced); cacheMan is
    /// asked at every server-setting read, as the cache library loads on first use, and may
    /// give null.
    TConfigStore(TGlobalConst &session, std::function<ICacheManIntf *()> cacheMan);

    /// The value of a local setting, "" when absent or on any error.
    QString GetLocalCfg(const QString &key) const;
    /// Inserts or updates a local setting. "" on success, the engine's message when the write
    /// failed; an error of the look-up before it escapes.
    QString SetLocalCfg(const QString &key, const QString &value) const;
    /// The value of a server setting from the cached G_CfgSys, "" when it cannot be had.
    QString GetSysCfg(const QString &key) const;

private:
    TGlobalConst &m_session;
    std::function<ICacheManIntf *()> m_cacheMan;
};
