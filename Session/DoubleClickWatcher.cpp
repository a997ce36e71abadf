/*
 * Passes a double-click on the watched widget to the stored handler and consumes the event; other
 * events go on to the base class filter.
 */
#include "DoubleClickWatcher.h"

#include <QEvent>
#include <QWidget>

DoubleClickWatcher::DoubleClickWatcher(QWidget *widget, std::function<void()> handler)
    : QObject(widget), m_handler(std::move(handler))
{
    widget->installEventFilter(this);
}

bool DoubleClickWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        m_handler();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
