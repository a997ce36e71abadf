#include "MenuModel.h"

#include "VarnholtIntf.h"

#include <QSet>
#include <memory>

QString MenuSqlForGroup(qint32 groupId)
{
    return groupId == 0
        ? QStringLiteral("select * from G_CfgMenuList where MenuCaption not in('子账号授权','邮件发送列表','电子邮件','评价目录') order by MenuSite")
        : QStringLiteral("select * from G_CfgMenuList where MenuCaption not in('邮件发送列表','电子邮件','评价目录') order by MenuSite");
}

QString RightsSql(qint32 userId, qint32 groupId)
{
    return QStringLiteral("select * from G_CfgRightDetail where UserID = ") + QString::number(userId)
        + QStringLiteral(" and GroupID = ") + QString::number(groupId)
        + QStringLiteral(" and KeyValue = '1' and RecFlag=1");
}

TMyMenuInfo MenuInfoFromRow(const TDataSet &row)
{
    TMyMenuInfo info;
    info.MenuID = row.FieldAsInteger(QStringLiteral("MenuID"));
    info.DLLName = row.FieldAsString(QStringLiteral("DLLName"));
    info.ShowType = row.FieldAsInteger(QStringLiteral("ShowType"));
    info.RightID = row.FieldAsInteger(QStringLiteral("RightID"));
    info.MenuCaption = row.FieldAsString(QStringLiteral("MenuCaption"));
    info.ImageIndex = row.FieldAsInteger(QStringLiteral("ImageIndex"));
    info.MenuSite = row.FieldAsString(QStringLiteral("MenuSite"));
    info.ShortCut = row.FieldAsInteger(QStringLiteral("ShortCut"));
    info.Hint = row.FieldAsString(QStringLiteral("Hint"));
    return info;
}

TMenuEntries BuildMenuEntries(TDataSet &menuRows, TDataSet &rightRows, qint32 groupId)
{
    QSet<qint32> granted;
    for (rightRows.First(); !rightRows.Eof(); rightRows.Next())
        granted.insert(rightRows.FieldAsInteger(QStringLiteral("RightID")));

    TMenuEntries entries;
    entries.reserve(menuRows.RecordCount());
    if (groupId == 0) {
        for (menuRows.First(); !menuRows.Eof(); menuRows.Next())
            entries.append(MenuInfoFromRow(menuRows));
        return entries;
    }

    int previousDepth = 2;
    bool separatorSuppressed = true;
    for (menuRows.First(); !menuRows.Eof(); menuRows.Next()) {
        TMyMenuInfo row = MenuInfoFromRow(menuRows);
        const int depth = row.Depth();
        bool taken = false;
        if (!row.IsSeparator()) {
            // A heading whose items were all denied goes when the rows return to a shallower
            // level, and with it a top-level heading that this leaves empty.
            if (!entries.isEmpty() && entries.last().IsHeading() && depth < previousDepth) {
                entries.removeLast();
                if (!entries.isEmpty() && entries.last().IsHeading() && entries.last().MenuSite.size() == 1
                    && depth == 1)
                    entries.removeLast();
            }
            if (row.RightID < 1 || granted.contains(row.RightID)) {
                taken = true;
                separatorSuppressed = row.IsHeading();
            }
        } else {
            if (!entries.isEmpty() && entries.last().IsHeading() && entries.last().MenuSite.size() > 1
                && depth < previousDepth)
                entries.removeLast();
            taken = !separatorSuppressed;
            separatorSuppressed = true;
        }
        if (taken)
            entries.append(std::move(row));
        previousDepth = depth;
    }
    if (!entries.isEmpty() && entries.last().IsHeading())
        entries.removeLast();
    return entries;
}

TMenuEntries LoadMenuEntries(IDataModuleIntf &dataModule, qint32 userId, qint32 groupId)
{
    const auto menuRequest = std::make_unique<TOpenSQLRequest>(MenuSqlForGroup(groupId));
    const auto rightsRequest = std::make_unique<TOpenSQLRequest>();
    dataModule.OpenRequest(menuRequest.get());
    rightsRequest->FSQL = RightsSql(userId, groupId);
    dataModule.OpenRequest(rightsRequest.get());
    TDataSet noRows;
    return BuildMenuEntries(menuRequest->FDataSet ? *menuRequest->FDataSet : noRows,
                            rightsRequest->FDataSet ? *rightsRequest->FDataSet : noRows, groupId);
}
