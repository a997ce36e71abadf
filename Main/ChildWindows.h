#pragma once
/// \brief The child windows of the main window and their tabs: module forms shown as maximised,
/// frameless MDI children, one tab each in the strip, kept in step with the list of open forms.
///
/// Position i of ChildForms() and tab i of the strip always refer to the same window. A form is
/// known by its caption (windowTitle), compared exactly.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QMdiArea;
class QMdiSubWindow;
class QStyle;
class QUrl;
class QWidget;
class TPageControl;

/// What closing a child window by itself does.
enum class TCloseAction { None, Free };

/// Caption of the navigation window; its tab never closes.
inline const QString kNavigateCaption = QStringLiteral("功能导航");

class TChildWindows : public QObject
{
    Q_OBJECT
public:
    TChildWindows(QMdiArea *mdiArea, TPageControl *pageControl, QObject *parent = nullptr);
    ~TChildWindows() override;

    const QList<QWidget *> &ChildForms() const { return FChildForms; }
    QMdiSubWindow *SubWindowOf(const QWidget *form) const;

    /// Makes a parentless form a maximised MDI child with the caption, watches its close and
    /// activation, and shows it. Returns its sub-window (the "active child" for AddChildTab).
    QMdiSubWindow *ShowChildForm(QWidget *form, const QString &caption);
    /// Gives the sub-window a tab at the end of the strip, selects it and shows its window.
    void AddChildTab(QMdiSubWindow *subWindow);
    /// Brings the open window with exactly this caption forward; false when none is open.
    bool ActivateOpenForm(const QString &caption);
    /// Shows form modally (a QDialog through exec(), another widget window-modal until it
    /// closes) and destroys it afterwards, also when showing fails.
    void ShowModalForm(QWidget *form, QWidget *over);
    /// Destroys every child window and tab (from the last tab to the first).
    void CloseAll();
    /// Selects a tab (and so shows its window).
    void SelectTab(int index);
    /// The position of the selected tab, -1 when there is none.
    int CurrentTab() const;
    /// Closes tabs on the next turn of the event loop, each exactly as its close button does (the
    /// module's close question, the navigation tab refusing), from the last to the first.
    void RequestCloseTabs(const QList<int> &indexes);
    void RequestCloseTab(int index) { RequestCloseTabs({index}); }

    // Handlers of the strip and of the child windows.
    void cxpgcMainChange();
    void cxpgcMainCanCloseEx(int index, bool &canClose);
    void cxpgcMainDblClick();
    void ChildFormClose(QWidget *form, TCloseAction &action);
    void ChildFormActivate(QWidget *form);

signals:
    /// A tab and its window close for good (by the operator or by the window itself); the form
    /// is destroyed later.
    void tabClosed(QWidget *form);
    /// Every window was closed at once (a new showing of the main window).
    void allClosed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// A close press on a tab: asks cxpgcMainCanCloseEx and removes the tab when allowed.
    void CloseTab(int index);
    /// Handles the close event of a child form: the module's own close query, then ChildFormClose.
    bool FilterChildClose(QWidget *form, QEvent *event);
    void RemoveTabAndForm(int index);
    void DestroyLater(QWidget *form);

    QMdiArea *m_mdiArea;
    TPageControl *m_pageControl;
    QStyle *m_subWindowStyle;
    QPointer<QMdiSubWindow> m_frontSubWindow;   ///< the one child window shown
    QList<QWidget *> FChildForms;
};
