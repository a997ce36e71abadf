#pragma once
/// \brief Plays a wave file and returns when it has finished.
#include "DynamicLibrary.h"
#include "SoundLibrary.h"

#include <QString>
#include <chrono>

class ISoundPlayer
{
public:
    virtual ~ISoundPlayer() = default;
    /// Plays the file to its end. Never throws; a sound that cannot be played is skipped quietly.
    virtual void PlayToEnd(const QString &wavPath) = 0;
};

/// Plays through the sound library (SoundLibrary.h), loaded on the first sound so that the
/// audio stack costs nothing at start-up. The windows keep repainting while the sound plays;
/// the wait is bounded. A library that cannot be loaded is reported once, then nothing plays.
class SoundLibraryPlayer final : public ISoundPlayer
{
public:
    explicit SoundLibraryPlayer(QString libraryPath, std::chrono::milliseconds maxWait = std::chrono::seconds(30));
    void PlayToEnd(const QString &wavPath) override;

    /// The library in the program folder.
    static QString DefaultLibraryPath(const QString &programFolder);

private:
    QString m_libraryPath;
    std::chrono::milliseconds m_maxWait;
    bool m_loadTried = false;
    DynamicLibrary m_library;
    SoundLibrary::PlayWaveToEndFn m_play = nullptr;
};
