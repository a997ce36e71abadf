#include "SoundPlayer.h"

#include <QAudioDevice>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

namespace {

QtMessageHandler g_previousHandler = nullptr;

// The audio backend reports a missing sound server on stderr when it is first asked; with no
// device the alert is meant to stay silent, so those lines are dropped while asking.
void DropAudioBackendNotes(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("PulseAudioService:")))
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

bool HasAudioOutput()
{
    g_previousHandler = qInstallMessageHandler(DropAudioBackendNotes);
    const bool found = !QMediaDevices::defaultAudioOutput().isNull();
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
    return found;
}

// Runs the event loop (user input held back) until done() or the deadline.
template <typename Signal, typename Done>
void WaitFor(QSoundEffect &effect, Signal signal, Done done, QDeadlineTimer deadline)
{
    if (done())
        return;
    QEventLoop loop;
    QObject::connect(&effect, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(std::max<qint64>(0, deadline.remainingTime()));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

SoundEffectPlayer::SoundEffectPlayer(std::chrono::milliseconds maxWait)
    : m_maxWait(maxWait)
{
}

void SoundEffectPlayer::PlayToEnd(const QString &wavPath)
{
    if (!HasAudioOutput())
        return;
    const QDeadlineTimer deadline(m_maxWait.count());
    QSoundEffect effect;
    effect.setSource(QUrl::fromLocalFile(wavPath));
    const auto loaded = [&] {
        return effect.status() == QSoundEffect::Ready || effect.status() == QSoundEffect::Error;
    };
    WaitFor(effect, &QSoundEffect::statusChanged, loaded, deadline);
    if (effect.status() != QSoundEffect::Ready)
        return;
    effect.play();
    WaitFor(effect, &QSoundEffect::playingChanged, [&] { return !effect.isPlaying(); }, deadline);
    effect.stop();
}
