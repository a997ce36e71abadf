#pragma once
/// \brief Local settings (LocalCfg in config.db) and server settings (cached G_CfgSys).
#include <QString>

/// 'text' with every ' doubled: the quoting of every value placed in a local SQL text.
QString QuotedStr(const QString &text);

/// The value of a local setting, "" when absent or on any error.
QString GetLocalCfg(const QString &key);
/// Inserts or updates a local setting. "" on success, the engine's message when the write
/// failed; an error of the look-up before it escapes.
QString SetLocalCfg(const QString &key, const QString &value);
/// The value of a server setting from the cached G_CfgSys, "" when it cannot be had.
QString GetSysCfg(const QString &key);
