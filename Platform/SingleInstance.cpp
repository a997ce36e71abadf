#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 5000;      ///< a running program busy longer than this counts as not answering
constexpr int kStartLockMs = 10000;  ///< the longest one start waits for another's claim
constexpr qsizetype kLongestRequest = 64;
const QByteArray kRequest = QByteArrayLiteral("raise\n");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

/// The socket's address; false when the path does not fit into one.
bool SocketAddress(const QString &path, sockaddr_un &address)
{
    const QByteArray name = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return true;
}

class SocketHandle
{
public:
    explicit SocketHandle(int fd) : m_fd(fd) {}
    ~SocketHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Q_DISABLE_COPY_MOVE(SocketHandle)
    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Forwarded or NoAnswer when a program listens on path; nothing when none does.
std::optional<TSingleInstance::Outcome> AskRunningProgram(const QString &path)
{
    sockaddr_un address;
    if (!SocketAddress(path, address))
        return std::nullopt;
    const SocketHandle socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.Get() < 0)
        return std::nullopt;
    // A listener whose queue is full makes connect() wait, at most this long.
    const timeval connectTimeout{kConnectMs / 1000, (kConnectMs % 1000) * 1000};
    ::setsockopt(socket.Get(), SOL_SOCKET, SO_SNDTIMEO, &connectTimeout, sizeof connectTimeout);
    if (::connect(socket.Get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // A full queue or a wait cut short: a program is there, it does not answer.
        if (errno == EAGAIN || errno == EINTR || errno == ETIMEDOUT)
            return TSingleInstance::Outcome::NoAnswer;
        return std::nullopt;   // nobody listens: the socket is stale or absent
    }
    if (::send(socket.Get(), kRequest.constData(), size_t(kRequest.size()), MSG_NOSIGNAL) != kRequest.size())
        return TSingleInstance::Outcome::NoAnswer;
    QByteArray answer;
    const QDeadlineTimer deadline(kAnswerMs);
    while (!answer.contains('\n') && answer.size() <= kLongestRequest) {
        pollfd wait{socket.Get(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[64];
        const ssize_t got = ::read(socket.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        answer.append(buffer, got);
    }
    return answer == kAnswer ? TSingleInstance::Outcome::Forwarded : TSingleInstance::Outcome::NoAnswer;
}

/// One later start talking to us; closes its socket when it goes.
class PeerConnection final : public QSocketNotifier
{
public:
    PeerConnection(int fd, QObject *parent) : QSocketNotifier(fd, QSocketNotifier::Read, parent) {}
    ~PeerConnection() override { ::close(int(socket())); }
    Q_DISABLE_COPY_MOVE(PeerConnection)

    /// Reads what has come; true once the request is complete, unreadable or too long (then
    /// Request() holds it).
    bool ReadSome()
    {
        for (;;) {
            char buffer[64];
            const ssize_t got = ::read(int(socket()), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return m_received.contains('\n') || m_received.size() > kLongestRequest;
            if (got <= 0)
                return true;   // closed or failed: whatever came is all
            m_received.append(buffer, got);
        }
    }
    QByteArray Request() const { return m_received.left(m_received.indexOf('\n') + 1); }
    void Reply(const QByteArray &answer) const
    {
        [[maybe_unused]] const ssize_t sent = ::send(int(socket()), answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
    }

private:
    QByteArray m_received;
};

} // namespace

TSingleInstance::TSingleInstance(const QString &dataFolder, QObject *parent)
    : QObject(parent), m_path(SocketPath(dataFolder))
{
}

TSingleInstance::~TSingleInstance()
{
    if (m_listener >= 0) {
        ::close(m_listener);
        QFile::remove(m_path);
    }
}

QString TSingleInstance::SocketPath(const QString &dataFolder)
{
    const QFileInfo info(dataFolder);
    const QString canonical = info.canonicalFilePath();
    const QString folder = canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    const QByteArray hash = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtimeFolder.isEmpty())
        return QString();
    return runtimeFolder + QStringLiteral("/varnholt-ol-") + QString::fromLatin1(hash) + QStringLiteral(".socket");
}

TSingleInstance::Outcome TSingleInstance::Claim()
{
    if (m_path.isEmpty() || m_listener >= 0)
        return Outcome::First;
    QLockFile startLock(m_path + QStringLiteral(".lock"));
    startLock.tryLock(kStartLockMs);   // without it, at worst two starts both run
    if (const auto asked = AskRunningProgram(m_path))
        return *asked;
    Listen();
    return Outcome::First;
}

void TSingleInstance::Listen()
{
    const auto fail = [this](const char *what) {
        qWarning("%s: %s: %s", qPrintable(m_path), what, std::strerror(errno));
    };
    sockaddr_un address;
    if (!SocketAddress(m_path, address)) {
        qWarning("%s: the path is too long for a socket", qPrintable(m_path));
        return;
    }
    SocketHandle listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (listener.Get() < 0)
        return fail("socket");
    ::unlink(address.sun_path);   // a socket nobody listens on: left by a crash
    if (::bind(listener.Get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return fail("bind");
    // Only this user may connect (the runtime folder is private to the user as well).
    if (::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(listener.Get(), SOMAXCONN) != 0) {
        fail("listen");
        ::unlink(address.sun_path);
        return;
    }
    m_listener = listener.Release();
    auto *incoming = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(incoming, &QSocketNotifier::activated, this, &TSingleInstance::AcceptPeers);
}

void TSingleInstance::AcceptPeers()
{
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;   // EAGAIN: all taken
        }
        auto *peer = new PeerConnection(fd, this);
        connect(peer, &QSocketNotifier::activated, this, [this, peer] {
            if (!peer->ReadSome())
                return;
            // Not destroyed inside its own signal.
            peer->setEnabled(false);
            peer->deleteLater();
            const bool raise = peer->Request() == kRequest;
            if (!raise)
                return;
            // Answered first: the later start need not wait while the window comes forward.
            peer->Reply(kAnswer);
            emit ActivationRequested();
        });
    }
}
