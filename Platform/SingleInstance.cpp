#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <optional>

namespace {

constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 5000;      ///< a running program busy longer than this counts as not answering
constexpr int kStartLockMs = 10000;  ///< the longest one start waits for another's claim
constexpr qsizetype kLongestRequest = 64;
const QByteArray kRequest = QByteArrayLiteral("raise\n");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

// Forwarded or NoAnswer when a program listens on path; nothing when none does.
std::optional<TSingleInstance::Outcome> AskRunningProgram(const QString &path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectMs))
        return std::nullopt;
    socket.write(kRequest);
    QByteArray answer;
    const QDeadlineTimer deadline(kAnswerMs);
    while (!answer.contains('\n') && socket.waitForReadyRead(int(deadline.remainingTime())))
        answer += socket.readAll();
    answer += socket.readAll();
    return answer == kAnswer ? TSingleInstance::Outcome::Forwarded : TSingleInstance::Outcome::NoAnswer;
}

} // namespace

TSingleInstance::TSingleInstance(const QString &dataFolder, QObject *parent)
    : QObject(parent), m_path(SocketPath(dataFolder))
{
}

TSingleInstance::~TSingleInstance() = default;   // the server removes its socket when it goes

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
    if (m_path.isEmpty())
        return Outcome::First;
    QLockFile startLock(m_path + QStringLiteral(".lock"));
    startLock.tryLock(kStartLockMs);   // without it, at worst two starts both run
    if (const auto asked = AskRunningProgram(m_path))
        return *asked;
    QLocalServer::removeServer(m_path);   // a socket nobody listens on: left by a crash
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        qWarning("%s: %s", qPrintable(m_path), qPrintable(m_server->errorString()));
        return Outcome::First;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] { Answer(peer); });
        }
    });
    return Outcome::First;
}

void TSingleInstance::Answer(QLocalSocket *peer)
{
    if (!peer->canReadLine()) {
        if (peer->bytesAvailable() > kLongestRequest)
            peer->abort();
        return;
    }
    const bool raise = peer->readLine() == kRequest;
    if (raise) {
        // Answered first: the later start need not wait while the window comes forward.
        peer->write(kAnswer);
        peer->flush();
    }
    peer->disconnectFromServer();
    if (raise)
        emit ActivationRequested();
}
