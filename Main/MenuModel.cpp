/*
 * Loads the menu table and a user's granted rights and reduces them to the flat, ordered entry
 * list the main menu is built from. LoadMenuEntries runs both queries and passes the results to
 * BuildMenuEntries, which reads each menu row through a TMenuRowReader. Its filtering is one pass
 * that looks only at the last kept entry and the depth of the preceding row, so it relies on the
 * query's order by MenuSite, which puts a heading ahead of the rows below it.
 */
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

// Keeps a reference to the data set, so it must not outlive it, and Read follows wherever the
// caller moves the cursor.
TMenuRowReader::TMenuRowReader(const TDataSet &rows)
    : m_rows(rows),
      m_menuId(rows.FieldIndex(QStringLiteral("MenuID"))),
      m_dllName(rows.FieldIndex(QStringLiteral("DLLName"))),
      m_showType(rows.FieldIndex(QStringLiteral("ShowType"))),
      m_rightId(rows.FieldIndex(QStringLiteral("RightID"))),
      m_caption(rows.FieldIndex(QStringLiteral("MenuCaption"))),
      m_imageIndex(rows.FieldIndex(QStringLiteral("ImageIndex"))),
      m_site(rows.FieldIndex(QStringLiteral("MenuSite"))),
      m_shortCut(rows.FieldIndex(QStringLiteral("ShortCut"))),
      m_hint(rows.FieldIndex(QStringLiteral("Hint")))
{
}

TMyMenuInfo TMenuRowReader::Read() const
{
    TMyMenuInfo info;
    info.MenuID = m_rows.FieldAsInteger(m_menuId);
    info.DLLName = m_rows.FieldAsString(m_dllName);
    info.ShowType = m_rows.FieldAsInteger(m_showType);
    info.RightID = m_rows.FieldAsInteger(m_rightId);
    info.MenuCaption = m_rows.FieldAsString(m_caption);
    info.ImageIndex = m_rows.FieldAsInteger(m_imageIndex);
    info.MenuSite = m_rows.FieldAsString(m_site);
    info.ShortCut = m_rows.FieldAsInteger(m_shortCut);
    info.Hint = m_rows.FieldAsString(m_hint);
    return info;
}

TMenuEntries BuildMenuEntries(TDataSet &menuRows, TDataSet &rightRows, qint32 groupId)
{
    QSet<qint32> granted;
    rightRows.First();
    // An empty result skips the column lookup, because LoadMenuEntries may pass a
    // default-constructed data set, where a missing field would throw.
    if (!rightRows.Eof()) {
        const int rightId = rightRows.FieldIndex(QStringLiteral("RightID"));
        for (; !rightRows.Eof(); rightRows.Next())
            granted.insert(rightRows.FieldAsInteger(rightId));
    }

    TMenuEntries entries;
    menuRows.First();
    if (menuRows.Eof())
        return entries;
    const TMenuRowReader reader(menuRows);
    entries.reserve(menuRows.RecordCount());
    if (groupId == 0) {
        for (; !menuRows.Eof(); menuRows.Next())
            entries.append(reader.Read());
        return entries;
    }

    int previousDepth = 2;
    bool separatorSuppressed = true;
    for (; !menuRows.Eof(); menuRows.Next()) {
        TMyMenuInfo row = reader.Read();
        const int depth = row.Depth();
        bool taken = false;
        if (!row.IsSeparator()) {
            // A heading whose items were all denied goes when the rows return to a shallower
            // level, and with it a top-level heading that this leaves empty.
            if (!entries.isEmpty() && entries.last().IsHeading() && depth < previousDepth) {
                // Example: "A" and "AB" are headings and the only item "ABA" is denied. A next row
                // at "B" (depth 1 after 3) removes "AB" and then "A"; a next row at "AC" (depth 2
                // after 3) removes only "AB".
                entries.removeLast();
                if (!entries.isEmpty() && entries.last().IsHeading() && entries.last().MenuSite.size() == 1
                    && depth == 1)
                    entries.removeLast();
            }
            if (row.RightID < 1 || granted.contains(row.RightID)) {
                taken = true;
                // A denied row leaves the flag alone. After a kept heading a separator would come
                // first in its submenu; after a kept item it may stand.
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
        // Denied rows count too: heading "A", denied item "AA", then "B" gives 1 < 2 and drops
        // "A", which would otherwise stay without items.
        previousDepth = depth;
    }
    // One trailing heading or separator goes.
    if (!entries.isEmpty() && entries.last().IsPlain())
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
    // Used for a request that came back without a data set: no menu rows give an empty list, and
    // no rights leave groups other than 0 only the rows that need none.
    TDataSet noRows;
    return BuildMenuEntries(menuRequest->FDataSet ? *menuRequest->FDataSet : noRows,
                            rightsRequest->FDataSet ? *rightsRequest->FDataSet : noRows, groupId);
}
