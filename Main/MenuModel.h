#pragma once
/// \brief The menu model: the rows of G_CfgMenuList, filtered by the user's rights, as an
/// ordered list of entries from which the main menu is built.
#include <QList>
#include <QString>

class IDataModuleIntf;
class TDataSet;

/// One menu entry, the nine columns of G_CfgMenuList.
struct TMyMenuInfo
{
    qint32 MenuID = 0;
    QString DLLName;        ///< empty for headings and separators
    qint32 ShowType = 0;    ///< 0: opens in a tab; other: opens as a modal dialog
    qint32 RightID = 0;     ///< below 1: needs no right
    QString MenuCaption;    ///< "-" is a separator
    qint32 ImageIndex = 0;
    QString MenuSite;       ///< one character per level; its length is the depth
    qint32 ShortCut = 0;
    QString Hint;

    int Depth() const { return int(MenuSite.size()); }
    bool IsSeparator() const { return MenuCaption == QLatin1String("-"); }
    /// Needs no right and names no library (a blank-only DLLName is not empty here).
    bool IsPlain() const { return RightID < 1 && DLLName.isEmpty(); }
    /// A plain entry that is not a separator.
    bool IsHeading() const { return IsPlain() && !IsSeparator(); }
};

using TMenuEntries = QList<TMyMenuInfo>;

/// The menu query for a right group (group 0 does not see the sub-account entry).
QString MenuSqlForGroup(qint32 groupId);
/// The query of the rights granted to a user in a group.
QString RightsSql(qint32 userId, qint32 groupId);

/// Reads rows of a G_CfgMenuList result, its fields looked up once.
class TMenuRowReader
{
public:
    explicit TMenuRowReader(const TDataSet &rows);   ///< throws ShellException for a missing field
    TMyMenuInfo Read() const;                         ///< the current row

private:
    const TDataSet &m_rows;
    int m_menuId, m_dllName, m_showType, m_rightId, m_caption, m_imageIndex, m_site, m_shortCut, m_hint;
};

/// Turns the menu rows (in the server's order) and the granted rights into entries: group 0
/// takes every row; any other group keeps the rows it has rights for and prunes headings left
/// empty and separators that would stand at a start, after another separator or at the end.
/// Both data sets are walked from their first row; their cursors end past the last row.
TMenuEntries BuildMenuEntries(TDataSet &menuRows, TDataSet &rightRows, qint32 groupId);

/// Opens both queries through the data module and builds the entries. Errors of the data
/// module escape; the requests are freed on every path.
TMenuEntries LoadMenuEntries(IDataModuleIntf &dataModule, qint32 userId, qint32 groupId);
