/*
 * Watches the key events of the whole application and turns those of one window into selecting,
 * closing and reopening tabs. Selecting a tab moves its form to the front of m_recent, except
 * during a Ctrl+Tab cycle: Step then copies that order into m_cycle, and m_cyclePos at 0 or above
 * tells OnCurrentChanged to leave m_recent alone. EndCycle closes the cycle when Ctrl is released,
 * the window is deactivated or a caption is clicked, and puts the form landed on in front. A
 * position in ChildForms and a tab index are used as the same number.
 */
#include "TabCommands.h"

#include "ChildWindows.h"
#include "HandlerGuard.h"
#include "PageControl.h"
#include "TabSwitcher.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QSet>
#include <QTimer>

namespace {

constexpr Qt::KeyboardModifiers kModifierKeys =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// How many closed tabs Ctrl+Shift+T can bring back.
constexpr int kClosedTabsKept = 20;
// Ctrl held this long after Ctrl+Tab shows the list; a quick switch does not flash it.
constexpr int kSwitcherDelayMs = 150;

} // namespace

TTabCommands::TTabCommands(QWidget *window, TChildWindows &children, TPageTabBar *tabBar, TReopen reopen)
    : QObject(window), m_window(window), m_children(children), m_tabBar(tabBar), m_reopen(std::move(reopen)),
      m_switcher(new TTabSwitcher(window)), m_switcherDelay(new QTimer(this))
{
    m_switcherDelay->setSingleShot(true);
    m_switcherDelay->setInterval(kSwitcherDelayMs);
    connect(m_switcherDelay, &QTimer::timeout, this, &TTabCommands::ShowSwitcher);
    // The position counts in m_switcherForms, which ShowSwitcher fills along with the captions.
    // The form is looked up again because its tab index may have changed since. EndCycle comes
    // last, as it records whichever tab is current by then.
    connect(m_switcher, &TTabSwitcher::chosen, this, [this](int position) {
        if (QWidget *form = m_switcherForms.value(position)) {
            if (const int index = int(m_children.ChildForms().indexOf(form)); index >= 0)
                m_children.SelectTab(index);
        }
        EndCycle();
    });
    connect(&m_children, &TChildWindows::tabClosed, this, &TTabCommands::RememberClosed);
    // A new showing of the window may serve another operator: nothing of the last one is reopened.
    connect(&m_children, &TChildWindows::allClosed, this, [this] { m_closed.clear(); });
    connect(m_tabBar, &QTabBar::currentChanged, this, &TTabCommands::OnCurrentChanged);
    connect(m_tabBar, &TPageTabBar::tabContextMenuRequested, this, [this](int index, const QPoint &globalPos) {
        if (index < 0)
            return;
        QMenu *menu = BuildContextMenu(index, m_tabBar);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(globalPos);
    });
    // Key events go to the widget with the focus, not to the window, so the filter sits on the
    // application.
    qApp->installEventFilter(this);
}

TTabCommands::~TTabCommands()
{
    qApp->removeEventFilter(this);
}

QList<QWidget *> TTabCommands::RecentOrder() const
{
    // Forms never selected (none, as adding a tab selects it) follow in tab order.
    const QList<QWidget *> &open = m_children.ChildForms();
    // Taking each form out of this set as it is placed keeps closed forms out and lists no form
    // twice; what is left over is added by the second loop.
    QSet<QWidget *> remaining(open.begin(), open.end());
    QList<QWidget *> order;
    order.reserve(open.size());
    for (const QPointer<QWidget> &form : m_recent) {
        if (form && remaining.remove(form.data()))
            order.append(form.data());
    }
    for (QWidget *form : open) {
        if (remaining.contains(form))
            order.append(form);
    }
    return order;
}

QMenu *TTabCommands::BuildContextMenu(int index, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const int count = m_tabBar->count();
    auto add = [&](const char *name, const QString &text, QList<int> indexes) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(!indexes.isEmpty());
        connect(action, &QAction::triggered, this, [this, indexes] { m_children.RequestCloseTabs(indexes); });
    };
    // The navigation tab never closes: an entry that could reach only it stays disabled.
    const QList<QWidget *> &forms = m_children.ChildForms();
    const auto closable = [&forms](int i) { return i < forms.size() && forms.at(i)->windowTitle() != kNavigateCaption; };
    // With the navigation tab at 0 and modules at 1 to 3, a menu on tab 2 gives others {1, 3},
    // right {3} and all {1, 2, 3}.
    QList<int> others, right, all;
    for (int i = 0; i < count; ++i) {
        if (!closable(i))
            continue;
        all.append(i);
        if (i != index)
            others.append(i);
        if (i > index)
            right.append(i);
    }
    add("actCloseTab", QStringLiteral("关闭"), closable(index) ? QList<int>{index} : QList<int>{});
    add("actCloseOtherTabs", QStringLiteral("关闭其他"), others);
    add("actCloseTabsToRight", QStringLiteral("关闭右侧"), right);
    add("actCloseAllTabs", QStringLiteral("全部关闭"), all);
    return menu;
}

bool TTabCommands::eventFilter(QObject *watched, QEvent *event)
{
    // Every event of the program passes here: only key events of our window are looked at.
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::WindowDeactivate)
        return false;
    // Qt hands a key to the native QWindow before the widget; that first delivery fails the widget
    // test, so one press is not handled twice.
    if (!watched->isWidgetType() || static_cast<QWidget *>(watched)->window() != m_window)
        return false;
    if (type == QEvent::WindowDeactivate) {
        EndCycle();
        return false;
    }
    const auto &key = static_cast<const QKeyEvent &>(*event);
    if (type == QEvent::KeyRelease) {
        if (key.key() == Qt::Key_Control)
            EndCycle();
        return false;
    }
    return HandleKeyPress(key);
}

bool TTabCommands::HandleKeyPress(const QKeyEvent &event)
{
    // Other bits, such as the keypad's, are dropped: a Ctrl+digit from the numeric keypad counts
    // too.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & kModifierKeys;
    const int key = event.key();
    if (modifiers == Qt::ControlModifier && (key == Qt::Key_W || key == Qt::Key_F4)) {
        if (const int current = m_tabBar->currentIndex(); current >= 0)
            m_children.RequestCloseTab(current);
        return true;
    }
    if (modifiers == Qt::ControlModifier && key == Qt::Key_Tab) {
        Step(+1);
        return true;
    }
    // Shift+Tab usually arrives as Key_Backtab, hence both keys.
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && (key == Qt::Key_Backtab || key == Qt::Key_Tab)) {
        Step(-1);
        return true;
    }
    // Ctrl+3 gives index 2. A digit beyond the last tab selects nothing, yet the key is still
    // consumed and does not reach the focused widget.
    if (modifiers == Qt::ControlModifier && key >= Qt::Key_1 && key <= Qt::Key_9) {
        // Ctrl+9 is the last tab however many there are.
        const int index = key == Qt::Key_9 ? m_tabBar->count() - 1 : key - Qt::Key_1;
        if (index >= 0 && index < m_tabBar->count())
            m_children.SelectTab(index);
        return true;
    }
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_T) {
        ReopenClosedTab();
        return true;
    }
    return false;
}

// Needs the form still alive, as its id and title are read here. An equal entry (same id and
// caption) is removed first, so a tab closed twice is kept once, at the end. A 21st entry pushes
// out the oldest.
void TTabCommands::RememberClosed(QWidget *form)
{
    const qint32 menuId = FormMenuId(form);
    if (menuId == 0)
        return;   // not opened from the menu: nothing to open it again with
    const TOpenTab tab{menuId, form->windowTitle()};
    m_closed.removeAll(tab);
    m_closed.append(tab);
    if (m_closed.size() > kClosedTabsKept)
        m_closed.removeFirst();
}

void TTabCommands::ReopenClosedTab()
{
    // Each entry is taken off before it is tried, so the loop comes to an end and one that could
    // not be opened is not tried again at the next key press.
    while (!m_closed.isEmpty()) {
        const TOpenTab tab = m_closed.takeLast();
        bool reopened = false;
        RunHandler([&] { reopened = m_reopen && m_reopen(tab); });
        if (reopened)
            return;
    }
}

void TTabCommands::Step(int direction)
{
    // The first step fixes the order for the whole cycle. Without this copy, each selection would
    // reorder the list and a second Ctrl+Tab would jump back to the form just left.
    if (m_cyclePos < 0) {
        const QList<QWidget *> order = RecentOrder();
        if (order.size() < 2)
            return;
        m_cycle.clear();
        for (QWidget *form : order)
            m_cycle.append(form);
        m_cyclePos = 0;
    }
    const int n = int(m_cycle.size());
    // Forms closed while stepping are passed over.
    for (int tries = 0; tries < n; ++tries) {
        // Adding n keeps the sum from going negative: with n = 4, a step back from 0 gives 3, and
        // a step on from 3 gives 0.
        m_cyclePos = (m_cyclePos + direction + n) % n;
        QWidget *form = m_cycle.at(m_cyclePos);
        if (const int index = form ? int(m_children.ChildForms().indexOf(form)) : -1; index >= 0) {
            m_children.SelectTab(index);
            // A list already shown gets its mark moved at once. Otherwise the delay runs from the
            // first press, and further quick presses do not start it again.
            if (m_switcher->isVisible())
                ShowSwitcher();
            else if (!m_switcherDelay->isActive())
                m_switcherDelay->start();
            return;
        }
    }
}

// Runs both from the timer and from Step. Closed forms are left out, so landing is counted in
// captions and not in m_cycle: with the middle one of three closed and m_cyclePos at 2, landing is
// 1.
void TTabCommands::ShowSwitcher()
{
    if (m_cyclePos < 0)
        return;
    // The forms still open, in the order being stepped through.
    const QList<QWidget *> &open = m_children.ChildForms();
    QStringList captions;
    int landing = 0;
    m_switcherForms.clear();
    for (int i = 0; i < m_cycle.size(); ++i) {
        const QPointer<QWidget> &form = m_cycle.at(i);
        if (const int index = form ? int(open.indexOf(form.data())) : -1; index >= 0) {
            if (i == m_cyclePos)
                landing = int(captions.size());
            captions.append(m_tabBar->tabText(index));
            m_switcherForms.append(form);
        }
    }
    m_switcher->ShowList(captions, landing);
}

// Also runs when Ctrl is released without a cycle, and then leaves m_recent as it is. m_cyclePos
// must be -1 before OnCurrentChanged is called, or that call would return without recording the
// tab.
void TTabCommands::EndCycle()
{
    m_switcherDelay->stop();
    m_switcher->hide();
    m_switcherForms.clear();
    if (m_cyclePos < 0)
        return;
    m_cyclePos = -1;
    m_cycle.clear();
    OnCurrentChanged(m_tabBar->currentIndex());
}

// An index of -1, when no tab is current, yields a null form and changes nothing.
void TTabCommands::OnCurrentChanged(int index)
{
    if (m_cyclePos >= 0)
        return;   // settled when Ctrl is released
    if (QWidget *form = m_children.ChildForms().value(index))
        Touch(form);
}

// Drops forms since destroyed together with the old place of this one, so a form stands in the
// list once: A, B, C becomes C, A, B when C is touched.
void TTabCommands::Touch(QWidget *form)
{
    m_recent.removeIf([form](const QPointer<QWidget> &known) { return !known || known == form; });
    m_recent.prepend(form);
}
