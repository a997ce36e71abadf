#include "TabCommands.h"

#include "ChildWindows.h"
#include "PageControl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QSet>

namespace {

constexpr Qt::KeyboardModifiers kModifierKeys =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

} // namespace

TTabCommands::TTabCommands(QWidget *window, TChildWindows &children, TPageTabBar *tabBar)
    : QObject(window), m_window(window), m_children(children), m_tabBar(tabBar)
{
    connect(m_tabBar, &QTabBar::currentChanged, this, &TTabCommands::OnCurrentChanged);
    connect(m_tabBar, &TPageTabBar::tabContextMenuRequested, this, [this](int index, const QPoint &globalPos) {
        if (index < 0)
            return;
        QMenu *menu = BuildContextMenu(index, m_tabBar);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(globalPos);
    });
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
    QList<int> others, right, all;
    for (int i = 0; i < count; ++i) {
        all.append(i);
        if (i != index)
            others.append(i);
        if (i > index)
            right.append(i);
    }
    add("actCloseTab", QStringLiteral("关闭"), {index});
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
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && (key == Qt::Key_Backtab || key == Qt::Key_Tab)) {
        Step(-1);
        return true;
    }
    if (modifiers == Qt::ControlModifier && key >= Qt::Key_1 && key <= Qt::Key_9) {
        if (const int index = key - Qt::Key_1; index < m_tabBar->count())
            m_children.SelectTab(index);
        return true;
    }
    return false;
}

void TTabCommands::Step(int direction)
{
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
        m_cyclePos = (m_cyclePos + direction + n) % n;
        QWidget *form = m_cycle.at(m_cyclePos);
        if (const int index = form ? int(m_children.ChildForms().indexOf(form)) : -1; index >= 0) {
            m_children.SelectTab(index);
            return;
        }
    }
}

void TTabCommands::EndCycle()
{
    if (m_cyclePos < 0)
        return;
    m_cyclePos = -1;
    m_cycle.clear();
    OnCurrentChanged(m_tabBar->currentIndex());
}

void TTabCommands::OnCurrentChanged(int index)
{
    if (m_cyclePos >= 0)
        return;   // settled when Ctrl is released
    if (QWidget *form = m_children.ChildForms().value(index))
        Touch(form);
}

void TTabCommands::Touch(QWidget *form)
{
    m_recent.removeIf([form](const QPointer<QWidget> &known) { return !known || known == form; });
    m_recent.prepend(form);
}
