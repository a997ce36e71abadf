#pragma once
/// \brief The toolbar layout file ToolBarCfg.ini: section "Config", "BtnCount" and the entry
/// keys "0" .. "BtnCount - 1", each "caption,menuID".
#include <QString>

namespace ToolBarLayout {
inline const QString FileName = QStringLiteral("ToolBarCfg.ini");
inline const QString Section = QStringLiteral("Config");
inline const QString CountKey = QStringLiteral("BtnCount");
/// Caption of the separator entry (written with identifier 0) and of the dialog's separator row.
inline const QString SeparatorCaption = QStringLiteral("分隔符");
} // namespace ToolBarLayout

/// One entry value split at its first comma.
struct TToolBarEntry
{
    QString Caption;      ///< empty when the value has no comma or starts with one
    QString MenuIDText;   ///< everything after the first comma

    /// MenuIDText as a decimal whole number; 0 when it is none (empty text included).
    qint32 MenuID() const;
};

TToolBarEntry SplitToolBarEntry(const QString &value);
QString JoinToolBarEntry(const QString &caption, qint32 menuId);

class TIniFile;

/// How many of the entry keys "0" .. count - 1 need visiting: count, but no further than the
/// last entry key the file holds, since every key after it reads empty. A corrupt count such as
/// 2147483647 then costs nothing.
int EntryKeysToVisit(const TIniFile &layout, int count);
/// ToolBarCfg.ini in the program folder.
QString ToolBarCfgFilePath();
