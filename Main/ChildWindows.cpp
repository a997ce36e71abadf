#include "ChildWindows.h"

#include "MenuItem.h"
#include "PageControl.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProxyStyle>
#include <algorithm>
#include <functional>

namespace {

// A maximised child of a main window with a menu bar would otherwise rewrite the window's
// caption ("caption - [child]") and put its window buttons into the menu bar; keeping its
// (frameless, so invisible) title bar to itself leaves both alone.
class ChildWindowStyle final : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_Workspace_FillSpaceOnMaximize)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Freezes the drawing of a widget for its lifetime, also when the guarded step throws.
class DrawingFreeze
{
public:
    explicit DrawingFreeze(QWidget *widget) : m_widget(widget) { m_widget->setUpdatesEnabled(false); }
    ~DrawingFreeze() { m_widget->setUpdatesEnabled(true); }
    DrawingFreeze(const DrawingFreeze &) = delete;
    DrawingFreeze &operator=(const DrawingFreeze &) = delete;

private:
    QWidget *m_widget;
};

// Calls back when the watched widget is hidden (closing hides it) or destroyed.
class HideWatcher final : public QObject
{
public:
    HideWatcher(QWidget *widget, std::function<void()> onGone) : m_onGone(std::move(onGone))
    {
        widget->installEventFilter(this);
        connect(widget, &QObject::destroyed, this, [this] { m_onGone(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            m_onGone();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onGone;
};

} // namespace

TChildWindows::TChildWindows(QMdiArea *mdiArea, TPageControl *pageControl, QObject *parent)
    : QObject(parent), m_mdiArea(mdiArea), m_pageControl(pageControl), m_subWindowStyle(new ChildWindowStyle)
{
    m_subWindowStyle->setParent(m_mdiArea);   // outlives every sub-window of the area
    TPageTabBar *bar = m_pageControl->TabBar();
    connect(bar, &QTabBar::currentChanged, this, &TChildWindows::cxpgcMainChange);
    // Closing waits for the next turn of the event loop: the tab and its button must not go
    // inside their own signal, and the module's close query may open a box of its own.
    connect(bar, &QTabBar::tabCloseRequested, this, &TChildWindows::RequestCloseTab);
    connect(bar, &TPageTabBar::stripDoubleClicked, this, &TChildWindows::cxpgcMainDblClick, Qt::QueuedConnection);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *subWindow) {
        if (subWindow && subWindow->widget())
            ChildFormActivate(subWindow->widget());
    });
}

TChildWindows::~TChildWindows()
{
    for (QWidget *form : std::as_const(FChildForms))
        form->removeEventFilter(this);
}

QMdiSubWindow *TChildWindows::SubWindowOf(const QWidget *form) const
{
    return form ? qobject_cast<QMdiSubWindow *>(form->parentWidget()) : nullptr;
}

QMdiSubWindow *TChildWindows::ShowChildForm(QWidget *form, const QString &caption)
{
    // Frameless, so that no window buttons of a maximised child land in the menu bar.
    auto *subWindow = new QMdiSubWindow(nullptr, Qt::FramelessWindowHint);
    subWindow->setAttribute(Qt::WA_DeleteOnClose);
    subWindow->setStyle(m_subWindowStyle);
    subWindow->setWidget(form);
    m_mdiArea->addSubWindow(subWindow);
    form->setVisible(true);
    form->setWindowTitle(caption);
    subWindow->setWindowTitle(caption);
    form->installEventFilter(this);
    subWindow->showMaximized();
    return subWindow;
}

void TChildWindows::AddChildTab(QMdiSubWindow *subWindow)
{
    if (!subWindow || !subWindow->widget())
        return;
    QWidget *form = subWindow->widget();
    m_pageControl->show();
    FChildForms.append(form);
    TPageTabBar *bar = m_pageControl->TabBar();
    const int index = bar->addTab(EscapeMnemonics(form->windowTitle()));
    if (form->windowTitle() == kNavigateCaption)
        bar->RemoveCloseButton(index);
    subWindow->showMaximized();
    bar->setCurrentIndex(index);
    cxpgcMainChange();
}

int TChildWindows::CurrentTab() const
{
    return m_pageControl->TabBar()->currentIndex();
}

void TChildWindows::SelectTab(int index)
{
    TPageTabBar *bar = m_pageControl->TabBar();
    if (bar->currentIndex() == index)
        cxpgcMainChange();
    else
        bar->setCurrentIndex(index);
}

void TChildWindows::RequestCloseTabs(const QList<int> &indexes)
{
    // Closing waits for the next turn of the event loop: the tab and its button must not go
    // inside their own signal, and the module's close query may open a box of its own. The
    // forms are held by pointer, as tabs may come and go meanwhile.
    QList<int> order = indexes;
    std::sort(order.begin(), order.end(), std::greater<int>());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    QList<QPointer<QWidget>> forms;
    for (int index : std::as_const(order)) {
        if (QWidget *form = FChildForms.value(index))
            forms.append(form);
    }
    QMetaObject::invokeMethod(
        this,
        [this, forms] {
            for (const QPointer<QWidget> &form : forms) {
                if (const int i = form ? int(FChildForms.indexOf(form)) : -1; i >= 0)
                    CloseTab(i);
            }
        },
        Qt::QueuedConnection);
}

bool TChildWindows::ActivateOpenForm(const QString &caption)
{
    for (int i = 0; i < FChildForms.size(); ++i) {
        if (FChildForms.at(i)->windowTitle() == caption) {
            SelectTab(i);
            if (QMdiSubWindow *subWindow = SubWindowOf(FChildForms.at(i))) {
                subWindow->showMaximized();
                m_mdiArea->setActiveSubWindow(subWindow);
            }
            return true;
        }
    }
    return false;
}

void TChildWindows::cxpgcMainChange()
{
    const int index = m_pageControl->TabBar()->currentIndex();
    if (index < 0 || index >= FChildForms.size())
        return;
    QMdiSubWindow *subWindow = SubWindowOf(FChildForms.at(index));
    if (!subWindow)
        return;
    // Only the window coming to the front is frozen: it is shown, maximised again (Qt
    // un-maximises the others when the top child goes) and activated before it draws once.
    // Freezing the whole MDI area would have Qt paint every visible child twice when drawing
    // resumes, once on its own and once with the area.
    const DrawingFreeze freeze(subWindow);
    subWindow->showMaximized();
    m_mdiArea->setActiveSubWindow(subWindow);
    // Only the front window stays visible: the ones behind it would be laid out and painted
    // on every change for nothing.
    if (m_frontSubWindow && m_frontSubWindow != subWindow)
        m_frontSubWindow->hide();
    m_frontSubWindow = subWindow;
}

void TChildWindows::CloseTab(int index)
{
    bool canClose = true;
    cxpgcMainCanCloseEx(index, canClose);
    if (canClose && index < m_pageControl->TabBar()->count())
        m_pageControl->TabBar()->removeTab(index);
}

void TChildWindows::cxpgcMainCanCloseEx(int index, bool &canClose)
{
    if (index < 0 || index >= FChildForms.size())
        return;
    QWidget *form = FChildForms.at(index);
    if (form->windowTitle() == kNavigateCaption) {
        canClose = false;
        return;
    }
    // The module's own close query: its closeEvent accepts or ignores.
    QCloseEvent query;
    form->removeEventFilter(this);
    QCoreApplication::sendEvent(form, &query);
    if (!query.isAccepted()) {
        form->installEventFilter(this);
        canClose = false;
        return;
    }
    FChildForms.removeAt(index);
    if (m_pageControl->TabBar()->count() <= 1)
        m_pageControl->hide();
    emit tabClosed(form);
    DestroyLater(form);
}

void TChildWindows::cxpgcMainDblClick()
{
    const int index = m_pageControl->TabBar()->currentIndex();
    if (index >= 0)
        CloseTab(index);
}

void TChildWindows::ChildFormClose(QWidget *form, TCloseAction &action)
{
    const int index = int(FChildForms.indexOf(form));
    if (index >= 0 && form->windowTitle() == kNavigateCaption) {
        action = TCloseAction::None;
        return;
    }
    if (index >= 0) {
        FChildForms.removeAt(index);
        m_pageControl->TabBar()->removeTab(index);
        emit tabClosed(form);
    }
    if (m_pageControl->TabBar()->count() == 0)
        m_pageControl->hide();
    action = TCloseAction::Free;
}

void TChildWindows::ChildFormActivate(QWidget *form)
{
    // Selecting the tab already selected changes nothing (and shows nothing again).
    const int index = int(FChildForms.indexOf(form));
    if (index >= 0)
        m_pageControl->TabBar()->setCurrentIndex(index);
}

bool TChildWindows::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && watched->isWidgetType())
        return FilterChildClose(static_cast<QWidget *>(watched), event);
    return QObject::eventFilter(watched, event);
}

bool TChildWindows::FilterChildClose(QWidget *form, QEvent *event)
{
    // The module's close query decides first; only a close it allows reaches ChildFormClose.
    event->accept();
    static_cast<QObject *>(form)->event(event);
    if (!event->isAccepted())
        return true;
    TCloseAction action = TCloseAction::Free;
    ChildFormClose(form, action);
    if (action == TCloseAction::None) {
        event->ignore();
        return true;
    }
    form->removeEventFilter(this);
    DestroyLater(form);
    return true;
}

void TChildWindows::DestroyLater(QWidget *form)
{
    // Hidden at once, destroyed on the next turn of the event loop. It stays in the MDI area
    // meanwhile, so that it goes with the main window if that is destroyed first.
    QMdiSubWindow *subWindow = SubWindowOf(form);
    QWidget *doomed = subWindow ? static_cast<QWidget *>(subWindow) : form;
    doomed->hide();
    doomed->deleteLater();
}

void TChildWindows::CloseAll()
{
    TPageTabBar *bar = m_pageControl->TabBar();
    for (int i = bar->count() - 1; i >= 0; --i)
        bar->removeTab(i);
    const QList<QWidget *> forms = std::exchange(FChildForms, {});
    for (QWidget *form : forms) {
        form->removeEventFilter(this);
        QMdiSubWindow *subWindow = SubWindowOf(form);
        delete (subWindow ? static_cast<QWidget *>(subWindow) : form);
    }
    emit allClosed();
}

void TChildWindows::ShowModalForm(QWidget *form, QWidget *over)
{
    // Destroyed on every way out, unless the form already destroyed itself.
    QPointer<QWidget> guard(form);
    struct Destroy
    {
        QPointer<QWidget> &form;
        ~Destroy() { delete form.data(); }
    } destroy{guard};

    form->setParent(over, form->windowFlags() | Qt::Dialog);
    if (auto *dialog = qobject_cast<QDialog *>(form)) {
        dialog->exec();
        return;
    }
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->setWindowModality(Qt::WindowModal);
    QEventLoop loop;
    const HideWatcher watcher(form, [&loop] { loop.quit(); });
    form->show();
    if (guard && form->isVisible())
        loop.exec();
}
