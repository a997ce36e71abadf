#pragma once
/// \brief Tabs and window kept across logins: at logout the open entries (menu id and caption,
/// in tab order, and which was in front) and the main window's geometry are stored per account
/// and operator in the local settings of config.db; that operator's next login reopens the ones
/// the menu still offers, after the navigation tab, and passes over the others without a word.
///
/// The local setting bRestoreTabs = "0" turns both the storing and the reopening off.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

#include "MenuModel.h"

class QWidget;
class TChildWindows;
class TConfigStore;

struct TOpenTab
{
    qint32 MenuID = 0;
    QString Caption;
    bool operator==(const TOpenTab &) const = default;
};

struct TTabState
{
    QList<TOpenTab> Tabs;   ///< the module tabs in tab order (never the navigation tab)
    int Front = -1;         ///< position in Tabs of the tab in front; -1: the navigation tab
    QByteArray Geometry;    ///< QWidget::saveGeometry() of the main window
};

/// The local setting's key and value for one operator of one account.
QString TabStateKey(qint32 userId, const QString &userName);
QString EncodeTabState(const TTabState &state);
/// A value that cannot be read gives an empty state.
TTabState DecodeTabState(const QString &text);

/// Marks a form opened from a menu entry, so that its tab can be stored.
void SetFormMenuId(QWidget *form, qint32 menuId);
/// The menu entry a form was opened from; 0 for the navigation window or one a module opened.
qint32 FormMenuId(const QWidget *form);

class TTabSession
{
public:
    /// The window whose geometry is kept and its child windows; menuEntries gives the entries
    /// the menu offers now, open opens one as a menu choice would (or brings it forward).
    TTabSession(QWidget &window, TChildWindows &childWindows, TConfigStore &config,
                std::function<const TMenuEntries &()> menuEntries, std::function<void(const TMyMenuInfo &)> open)
        : m_window(window), m_childWindows(childWindows), m_config(config), m_menuEntries(std::move(menuEntries)),
          m_open(std::move(open))
    {
    }

    bool Enabled() const;   ///< bRestoreTabs is not "0"

    /// The window's tabs as they are now.
    TTabState Capture() const;
    /// Stores the current tabs and geometry for that operator (nothing when turned off; a
    /// failed write is passed over, the logout goes on).
    void Save(qint32 userId, const QString &userName) const;
    /// Reopens what was stored for that operator (nothing when turned off).
    void Restore(qint32 userId, const QString &userName);
    /// Opens one tab again as Restore does, when the menu still offers it; false when not.
    bool Reopen(const TOpenTab &tab);

private:
    QWidget &m_window;
    TChildWindows &m_childWindows;
    TConfigStore &m_config;
    std::function<const TMenuEntries &()> m_menuEntries;
    std::function<void(const TMyMenuInfo &)> m_open;
};
