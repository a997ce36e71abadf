// QSoundEffect behind the synchronous call of SoundLibrary.h: a local event loop waits for the
// end, so the windows keep repainting while user input waits until the sound is over.
#include "SoundLibrary.h"

#include <QAudioDevice>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QString>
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

void PlayToEnd(const QString &wavPath, qint64 maxWaitMs)
{
    if (!HasAudioOutput())
        return;
    const QDeadlineTimer deadline(maxWaitMs);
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

} // namespace

extern "C" __attribute__((visibility("default"))) void VarnholtPlayWaveToEnd(const char16_t *path, qsizetype pathLength,
                                                                            qint64 maxWaitMs) noexcept
{
    try {
        PlayToEnd(QString(reinterpret_cast<const QChar *>(path), pathLength), maxWaitMs);
    } catch (...) {
        // A sound is never worth an error: the caller goes on as if it had played.
    }
}

// The export has the signature the shell looks it up with.
[[maybe_unused]] constexpr SoundLibrary::PlayWaveToEndFn kExportMatchesContract = &VarnholtPlayWaveToEnd;
