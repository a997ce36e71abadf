#pragma once
/// \brief Unix signals (SIGTERM, SIGINT, SIGHUP, ...) delivered as a Qt signal on the event loop.
///
/// The handler only write()s the signal's number into a socket pair; a QSocketNotifier on the
/// other end emits Received() from the event loop, where any code may run. It is emitted once:
/// the first signal read puts the previous dispositions back, so a second one ends a program
/// whose clean end hangs. A signal ignored when the notifier is made (nohup) stays ignored.
/// One notifier at a time per process.
#include <QList>
#include <QObject>

#include <csignal>

class QSocketNotifier;

class TUnixSignalNotifier : public QObject
{
    Q_OBJECT
public:
    /// Catches signalNumbers from now on. Throws ShellException when the socket pair or a
    /// handler cannot be set up.
    explicit TUnixSignalNotifier(const QList<int> &signalNumbers, QObject *parent = nullptr);
    /// Puts the previous dispositions back.
    ~TUnixSignalNotifier() override;
    Q_DISABLE_COPY_MOVE(TUnixSignalNotifier)

signals:
    void Received(int signalNumber);

private:
    void ReadSignals();
    void RestoreDispositions();

    struct Caught
    {
        int number;
        struct sigaction previous;
    };
    QList<Caught> m_caught;
    int m_sockets[2] = {-1, -1};   ///< [0] read by the notifier, [1] written by the handler
    QSocketNotifier *m_notifier = nullptr;
};
