#pragma once
/// \brief Keyboard and mouse commands on the main window's tabs, beside the close button:
/// Ctrl+W / Ctrl+F4 close the current tab, Ctrl+Tab / Ctrl+Shift+Tab step through the tabs
/// from the most recently used on (the order is settled when Ctrl is released), Ctrl+1..Ctrl+9
/// select by position, and a tab's context menu closes it, the others, those to its right or all.
///
/// Every close goes through TChildWindows::RequestCloseTabs, the close button's own path. A key
/// that a menu item holds as its shortcut reaches the menu item instead (Qt's shortcuts come first).
#include <QList>
#include <QObject>
#include <QPointer>

class QKeyEvent;
class QMenu;
class QPoint;
class QWidget;
class TChildWindows;
class TPageTabBar;

class TTabCommands final : public QObject
{
    Q_OBJECT
public:
    /// Handles the keys pressed anywhere in window (a filter on the application, while it lives).
    TTabCommands(QWidget *window, TChildWindows &children, TPageTabBar *tabBar);
    ~TTabCommands() override;
    Q_DISABLE_COPY(TTabCommands)

    /// The open forms, the most recently used first.
    QList<QWidget *> RecentOrder() const;
    /// The context menu of the tab at index (built afresh; its actions are named actCloseTab,
    /// actCloseOtherTabs, actCloseTabsToRight, actCloseAllTabs). The caller shows it.
    QMenu *BuildContextMenu(int index, QWidget *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool HandleKeyPress(const QKeyEvent &event);
    void OnCurrentChanged(int index);
    void Step(int direction);
    void EndCycle();
    void Touch(QWidget *form);

    QWidget *m_window;
    TChildWindows &m_children;
    TPageTabBar *m_tabBar;
    QList<QPointer<QWidget>> m_recent;        ///< most recently used first
    QList<QPointer<QWidget>> m_cycle;         ///< the order being stepped through while Ctrl is held
    int m_cyclePos = -1;                      ///< -1: not stepping
};
