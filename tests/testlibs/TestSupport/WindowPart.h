#pragma once
// A window's part found by its object name, as a user-facing test reaches it: the window keeps
// its widgets to itself.
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtGlobal>

/// The descendant of window of type T named name; the test stops when there is none.
template <typename T>
T *Part(const QObject *window, const QString &name)
{
    T *part = window->findChild<T *>(name);
    if (!part)
        qFatal("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return part;
}

/// What a tick of the timer runs, now (QTimer keeps its signal to itself).
inline void Tick(QTimer *timer)
{
    if (!QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection))
        qFatal("the timer %s did not tick", qPrintable(timer->objectName()));
}
