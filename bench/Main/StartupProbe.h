#pragma once
// Prints "shown <CLOCK_MONOTONIC ns>" when the first QMainWindow paints, then ends the event
// loop, so that a script can time a program from its start to its main window on screen.
// With VARNHOLT_BENCH_LOGIN="account<TAB>operator<TAB>password" it also fills the real login
// dialog when it shows and presses OK (a throw-away benchmark login, never a real one).
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLineEdit>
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
        if (event->type() == QEvent::Show && watched->inherits("TfrmLogin"))
            FillLogin(static_cast<QDialog *>(watched));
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
    static void FillLogin(QDialog *dialog)
    {
        const QStringList login = qEnvironmentVariable("VARNHOLT_BENCH_LOGIN").split(u'\t');
        if (login.size() != 3)
            return;
        const char *const fields[] = {"edtAccount", "edtUserName", "edtPassword"};
        for (int i = 0; i < 3; ++i) {
            if (auto *edit = dialog->findChild<QLineEdit *>(QLatin1String(fields[i])))
                edit->setText(login.at(i));
        }
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    }

    bool m_done = false;
};

inline void InstallStartupProbe()
{
    qApp->installEventFilter(new StartupProbe(qApp));
}
