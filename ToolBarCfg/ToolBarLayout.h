#pragma once
/// \brief The toolbar layout file ToolBarCfg.ini: section "Config", "BtnCount" and the entry
/// keys "0" .. "BtnCount - 1", each "caption,menuID".
#include <QString>
#include <vector>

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

/// The entry count of the layout, BtnCount. A decimal count too large for an int (a corrupt
/// 2147483648 or more) counts every key present, as 2147483647 does; anything else that is no
/// whole number gives 0.
int ReadToolBarCount(const TIniFile &layout);
/// The entries of the keys "0" .. count - 1 that the section holds, in key order; a missing key
/// gives none and the first of duplicate lines counts. Only the plain decimal spelling is a key
/// ("01" is not key 1). Blanks around the value are dropped, as around the key. The section is
/// walked once, so the work follows the lines of the file, never count (a corrupt count such as
/// 2147483647 costs nothing). visitedKeys, when given, receives the number of key lines looked at.
std::vector<TToolBarEntry> ReadToolBarEntries(const TIniFile &layout, int count, qsizetype *visitedKeys = nullptr);
/// Removes every line of the entry keys "0" .. count - 1 in one pass over the section.
void RemoveToolBarEntries(TIniFile &layout, int count);
/// ToolBarCfg.ini in dataFolder. When dataFolder is not programFolder and has no layout yet, the
/// program folder's (shipped) one is copied there first, to be read and written by its owner alone.
QString ToolBarCfgFilePathIn(const QString &programFolder, const QString &dataFolder);
