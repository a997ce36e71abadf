#pragma once
/// \brief The tab strip above the child windows: one tab per open child window, a close
/// button on the selected tab and on the tab under the pointer, a button listing every tab,
/// and the shell's own tab colours with a bold selected tab.
///
/// However many tabs are open, the strip never asks for more width than the window has: tabs
/// shorten their captions down to a few characters (the full caption is the tab's tooltip),
/// then the strip scrolls, and the tab list stays at its right end.
///
/// The strip never removes a tab by itself: a close press or a double-click is reported and
/// the shell decides.
#include <QTabBar>
#include <QWidget>

class QMenu;
class QToolButton;

class TPageTabBar : public QTabBar
{
    Q_OBJECT
public:
    explicit TPageTabBar(QWidget *parent = nullptr);

    /// Fill of a tab: selected 0xEFDBCE (red 206, green 219, blue 239), others 0xF0F5F4.
    static QColor TabFill(bool selected);

    int HoveredTab() const { return m_hovered; }
    /// Takes the close button of a tab away for good (a tab that never closes shows none).
    void RemoveCloseButton(int index);

signals:
    /// A double-click anywhere on the strip.
    void stripDoubleClicked();
    /// A context menu asked for over a tab (index -1: over the strip beside the tabs).
    void tabContextMenuRequested(int index, const QPoint &globalPos);

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void tabInserted(int index) override;
    void tabRemoved(int index) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    /// A middle click on a tab asks to close it, as its close button does.
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    ButtonPosition CloseButtonSide() const;
    void UpdateCloseButtons();

    int m_hovered = -1;
};

class TPageControl : public QWidget
{
    Q_OBJECT
public:
    explicit TPageControl(QWidget *parent = nullptr);

    TPageTabBar *TabBar() const { return m_tabBar; }
    QToolButton *TabListButton() const { return m_listButton; }

private:
    void FillTabList();

    TPageTabBar *m_tabBar;
    QToolButton *m_listButton;
    QMenu *m_listMenu;
};
