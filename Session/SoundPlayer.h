#pragma once
/// \brief Plays a wave file and returns when it has finished.
#include <QString>
#include <chrono>

class ISoundPlayer
{
public:
    virtual ~ISoundPlayer() = default;
    /// Plays the file to its end. Never throws; a sound that cannot be played is skipped quietly.
    virtual void PlayToEnd(const QString &wavPath) = 0;
};

/// QSoundEffect behind the synchronous call: a local event loop waits for the end, so the
/// windows keep repainting while user input waits until the sound is over. The wait is
/// bounded in case the backend never reports the end. Without an audio output device
/// nothing is played and nothing is said.
class SoundEffectPlayer final : public ISoundPlayer
{
public:
    explicit SoundEffectPlayer(std::chrono::milliseconds maxWait = std::chrono::seconds(30));
    void PlayToEnd(const QString &wavPath) override;

private:
    std::chrono::milliseconds m_maxWait;
};
