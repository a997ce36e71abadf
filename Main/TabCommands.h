#pragma once
/// \brief Keyboard and mouse commands on the main window's tabs, beside the close button:
/// Ctrl+W / Ctrl+F4 close the current tab, Ctrl+Tab / Ctrl+Shift+Tab step through the tabs
/// from the most recently used on (the order is settled when Ctrl is released; while Ctrl is
/// held a small list shows where the switch lands), Ctrl+1..Ctrl+8 select by position and
/// Ctrl+9 the last tab, Ctrl+Shift+T reopens the tab closed last, and a tab's context menu
/// closes it, the others, those to its right or all.
///
/// Every close goes through TChildWindows::RequestCloseTabs, the close button's own path. A key
/// that a menu item holds as its shortcut reaches the menu item instead (Qt's shortcuts come first).
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

#include "TabSession.h"

class QKeyEvent;
class QMenu;
class QPoint;
class QWidget;
class TChildWindows;
class TPageTabBar;
class TTabSwitcher;
class QTimer;

class TTabCommands final : public QObject
{
    Q_OBJECT
public:
    /// Opens a closed tab again as a menu choice would; false when the menu no longer offers it.
    using TReopen = std::function<bool(const TOpenTab &)>;

    /// Handles the keys pressed anywhere in window (a filter on the application, while it lives).
    TTabCommands(QWidget *window, TChildWindows &children, TPageTabBar *tabBar, TReopen reopen);
    ~TTabCommands() override;
    Q_DISABLE_COPY(TTabCommands)

    /// The open forms, the most recently used first.
    QList<QWidget *> RecentOrder() const;
    /// The context menu of the tab at index (built afresh; its actions are named actCloseTab,
    /// actCloseOtherTabs, actCloseTabsToRight, actCloseAllTabs). The caller shows it.
    QMenu *BuildContextMenu(int index, QWidget *parent);
    /// Opens the tab closed last again (Ctrl+Shift+T), passing over those the menu no longer
    /// offers; the ones closed before stay for the next time.
    void ReopenClosedTab();
    /// The tabs closed in this showing of the window, the last closed at the end.
    const QList<TOpenTab> &ClosedTabs() const { return m_closed; }
    /// The list shown while Ctrl is held after Ctrl+Tab.
    TTabSwitcher *Switcher() const { return m_switcher; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool HandleKeyPress(const QKeyEvent &event);
    void OnCurrentChanged(int index);
    void Step(int direction);
    void EndCycle();
    void Touch(QWidget *form);
    void RememberClosed(QWidget *form);
    void ShowSwitcher();

    QWidget *m_window;
    TChildWindows &m_children;
    TPageTabBar *m_tabBar;
    QList<QPointer<QWidget>> m_recent;        ///< most recently used first
    QList<QPointer<QWidget>> m_cycle;         ///< the order being stepped through while Ctrl is held
    int m_cyclePos = -1;                      ///< -1: not stepping
    TReopen m_reopen;
    QList<TOpenTab> m_closed;                 ///< the last closed at the end
    QList<QPointer<QWidget>> m_switcherForms; ///< the forms the switcher lists, in its order
    TTabSwitcher *m_switcher;                 ///< a child of the window
    QTimer *m_switcherDelay;                  ///< a quick Ctrl+Tab switches without showing the list
};
