#include "ToolBarLayout.h"

#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

qint32 TToolBarEntry::MenuID() const
{
    bool ok = false;
    const qint32 id = MenuIDText.toInt(&ok, 10);
    return ok ? id : 0;
}

TToolBarEntry SplitToolBarEntry(const QString &value)
{
    const qsizetype comma = value.indexOf(u',');
    if (comma < 0)
        return {};
    return {value.left(comma), value.mid(comma + 1)};
}

QString JoinToolBarEntry(const QString &caption, qint32 menuId)
{
    return caption + u',' + QString::number(menuId);
}

QString ToolBarCfgFilePathIn(const QString &programFolder, const QString &dataFolder)
{
    const QString path = QDir(dataFolder).filePath(ToolBarLayout::FileName);
    if (QDir::cleanPath(programFolder) == QDir::cleanPath(dataFolder) || QFileInfo::exists(path))
        return path;
    // First use in the user's folder: start from the shipped layout, for its owner alone to read
    // and write (a copy keeps the shipped file's read-only mode, open to all).
    const QString shipped = QDir(programFolder).filePath(ToolBarLayout::FileName);
    if (QFileInfo(shipped).isFile() && QFile::copy(shipped, path))
        QFile::setPermissions(path, QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    return path;
}

namespace {
std::optional<int> EntryIndex(const QString &key, int count)
{
    bool ok = false;
    const int index = key.toInt(&ok, 10);
    // Only the plain decimal spelling is ever a key ("01" is not key 1, "+1" none at all).
    if (!ok || index < 0 || index >= count || QString::number(index) != key)
        return std::nullopt;
    return index;
}
} // namespace

int ReadToolBarCount(const TIniFile &layout)
{
    const QString text = layout.ReadString(ToolBarLayout::Section, ToolBarLayout::CountKey, QString()).trimmed();
    bool ok = false;
    const int count = text.toInt(&ok, 10);
    if (ok)
        return count;
    // Only an overflow is left to save: every entry key is an int, so the largest int reads them all.
    const QStringView digits = text.startsWith(u'+') ? QStringView(text).mid(1) : QStringView(text);
    const bool allDigits = !digits.isEmpty()
        && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return allDigits ? std::numeric_limits<int>::max() : 0;
}

std::vector<TToolBarEntry> ReadToolBarEntries(const TIniFile &layout, int count, qsizetype *visitedKeys)
{
    std::vector<std::pair<int, QString>> found;
    qsizetype visited = 0;
    layout.ForEachKey(ToolBarLayout::Section, [&](const QString &key, const QString &value) {
        ++visited;
        if (const auto index = EntryIndex(key, count))
            found.emplace_back(*index, value);
    });
    if (visitedKeys)
        *visitedKeys = visited;
    // Key order, and of duplicate lines the first, as looking each key up would give.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<TToolBarEntry> entries;
    entries.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        if (i > 0 && found[i].first == found[i - 1].first)
            continue;
        entries.push_back(SplitToolBarEntry(found[i].second.trimmed()));
    }
    return entries;
}

void RemoveToolBarEntries(TIniFile &layout, int count)
{
    layout.DeleteKeys(ToolBarLayout::Section, [count](const QString &key) { return EntryIndex(key, count).has_value(); });
}
