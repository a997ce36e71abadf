/*
 * Reads and writes key/value settings in the local LocalCfg table and reads server settings from
 * the cached G_CfgSys table. Local access builds SQL text through QuotedStr() and takes the
 * connection from the session record on each call. Server reads filter the cached table instead.
 */
#include "ConfigStore.h"

#include "VarnholtIntf.h"

QString QuotedStr(const QString &text)
{
    QString quoted = text;
    // Doubling keeps a quote inside the literal: it's becomes 'it''s'.
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

namespace {
TLocalConnection *ConfigDB(const TGlobalConst &session)
{
    if (!session.ConfigDB)
        throw ShellException(QStringLiteral("config.db 未打开"));
    return session.ConfigDB;
}
} // namespace

// The session is held by reference, so the record must outlive every call that uses it.
TConfigStore::TConfigStore(TGlobalConst &session, std::function<ICacheManIntf *()> cacheMan)
    : m_session(session), m_cacheMan(std::move(cacheMan))
{
}

QString TConfigStore::GetLocalCfg(const QString &key) const
{
    try {
        const auto result =
            ConfigDB(m_session)->OpenQuery(QStringLiteral("select CfgValue from LocalCfg where CfgKey = ") + QuotedStr(key));
        if (!result->IsEmpty())
            return result->FieldAsString(QStringLiteral("CfgValue"));
    } catch (const std::exception &) {
        // A missing table or a locked file reads as "no value".
    }
    // An absent key and a failed read look the same to the caller; ApplySqlScripts() takes either
    // as version 0.
    return QString();
}

QString TConfigStore::SetLocalCfg(const QString &key, const QString &value) const
{
    TLocalConnection *db = ConfigDB(m_session);
    // Outside the try below, so a failed look-up escapes instead of being returned as text;
    // ApplySqlScript() tells the two apart.
    const bool exists =
        !db->OpenQuery(QStringLiteral("select * from LocalCfg where CfgKey = ") + QuotedStr(key))->IsEmpty();
    const QString statement = exists
        ? QStringLiteral("update LocalCfg set CfgValue = ") + QuotedStr(value) + QStringLiteral(" where CfgKey = ")
              + QuotedStr(key)
        : QStringLiteral("insert into LocalCfg (CfgKey, CfgValue) values ( ") + QuotedStr(key) + QStringLiteral(", ")
              + QuotedStr(value) + u')';
    try {
        db->ExecSQL(statement);
    } catch (const std::exception &) {
        return ExceptionMessage(std::current_exception());
    }
    return QString();
}

QString TConfigStore::GetSysCfg(const QString &key) const
{
    // Calling an empty std::function would throw, hence the test first.
    ICacheManIntf *cache = m_cacheMan ? m_cacheMan() : nullptr;
    if (!cache)
        return QString();
    TDataSet *table = cache->GetCacheTable("G_CfgSys");
    if (!table)
        return QString();
    // The filter stays on after a read, so it is switched off before its text is replaced.
    table->SetFiltered(false);
    // The key goes in as it stands: the keys in use hold no quote.
    table->SetFilter(QStringLiteral(" CfgKey = '") + key + QStringLiteral("' "));
    table->SetFiltered(true);
    return table->IsEmpty() ? QString() : table->FieldAsString(QStringLiteral("CfgValue"));
}
