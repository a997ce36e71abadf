#include "ToolBarLayout.h"

#include "GlobalMan.h"
#include "IniFile.h"

#include <QDir>

#include <algorithm>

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

QString ToolBarCfgFilePath()
{
    const QString folder = GlobalMan ? GlobalMan->ProgramFolder() : ExecutableFolder();
    return QDir(folder).filePath(ToolBarLayout::FileName);
}

int EntryKeysToVisit(const TIniFile &layout, int count)
{
    int lastKey = -1;
    for (const QString &key : layout.SectionKeys(ToolBarLayout::Section)) {
        bool ok = false;
        const int index = key.toInt(&ok, 10);
        // Only the plain decimal spelling is ever looked up ("01" is not key 1).
        if (ok && index > lastKey && QString::number(index) == key)
            lastKey = index;
    }
    return std::min(count, lastKey + 1);
}
