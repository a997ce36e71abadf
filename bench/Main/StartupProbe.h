#pragma once
// Prints "shown <CLOCK_MONOTONIC ns>" when the first QMainWindow paints, then ends the event
// loop, so that a script can time a program from its start to its main window on screen.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>
#include <ctime>

class StartupProbe final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Paint && qobject_cast<QMainWindow *>(watched)) {
            m_done = true;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("shown %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            // exit(), not quit(): quit() first closes the windows, and the shell asks before closing.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

inline void InstallStartupProbe()
{
    qApp->installEventFilter(new StartupProbe(qApp));
}
