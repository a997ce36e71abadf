#include "UnixSignalNotifier.h"

#include "ShellException.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler's end of the socket pair; set before any handler is installed.
volatile sig_atomic_t g_writeSocket = -1;

extern "C" void WriteSignalNumber(int signalNumber)
{
    // Only async-signal-safe work here. The socket is non-blocking: with its buffer full the
    // byte is dropped, and the ones already waiting are enough to wake the loop.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_writeSocket, &number, 1);
    errno = savedErrno;
}

QString SystemError(const char *what)
{
    return QStringLiteral("%1：%2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

TUnixSignalNotifier::TUnixSignalNotifier(const QList<int> &signalNumbers, QObject *parent) : QObject(parent)
{
    if (g_writeSocket != -1)
        throw ShellException(QStringLiteral("信号接收器只能有一个"));
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_sockets) != 0)
        throw ShellException(SystemError("socketpair"));
    g_writeSocket = m_sockets[1];
    m_notifier = new QSocketNotifier(m_sockets[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TUnixSignalNotifier::ReadSignals);

    struct sigaction action {};
    action.sa_handler = &WriteSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;   // system calls the signal interrupts go on
    for (const int number : signalNumbers) {
        Caught caught{number, {}};
        // A signal ignored by whoever started us (nohup, a background job) stays ignored.
        if (::sigaction(number, nullptr, &caught.previous) == 0 && caught.previous.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(number, &action, &caught.previous) != 0) {
            const QString why = SystemError("sigaction");
            RestoreDispositions();
            ::close(m_sockets[0]);
            ::close(m_sockets[1]);
            g_writeSocket = -1;
            throw ShellException(why);
        }
        m_caught.append(caught);
    }
}

TUnixSignalNotifier::~TUnixSignalNotifier()
{
    RestoreDispositions();
    delete m_notifier;
    g_writeSocket = -1;
    ::close(m_sockets[0]);
    ::close(m_sockets[1]);
}

void TUnixSignalNotifier::RestoreDispositions()
{
    for (const Caught &caught : std::as_const(m_caught))
        ::sigaction(caught.number, &caught.previous, nullptr);
    m_caught.clear();
}

void TUnixSignalNotifier::ReadSignals()
{
    unsigned char numbers[16];
    int first = 0;
    ssize_t count = 0;
    while ((count = ::read(m_sockets[0], numbers, sizeof numbers)) > 0) {
        if (first == 0)
            first = numbers[0];
    }
    if (first == 0)
        return;
    // From now on the previous action applies: a second signal is not held up by a slow end.
    RestoreDispositions();
    emit Received(first);
}
