#include "ToolBarLayout.h"

#include "GlobalMan.h"

#include <QDir>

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
