/*
 * Loads the sound library at the first sound and passes each wave path to its exported function,
 * waiting at most the given time.
 */
#include "SoundPlayer.h"

#include <QDir>

SoundLibraryPlayer::SoundLibraryPlayer(QString libraryPath, std::chrono::milliseconds maxWait)
    : m_libraryPath(std::move(libraryPath)), m_maxWait(maxWait)
{
}

QString SoundLibraryPlayer::DefaultLibraryPath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QLatin1String(SoundLibrary::FileName));
}

void SoundLibraryPlayer::PlayToEnd(const QString &wavPath)
{
    if (!m_loadTried) {
        // Set before loading, so a failure is neither retried nor logged again at the next sound.
        m_loadTried = true;
        if (m_library.Load(m_libraryPath))
            m_play = m_library.ResolveAs<SoundLibrary::PlayWaveToEndFn>(SoundLibrary::PlayWaveToEndSymbol);
        if (!m_play)
            qWarning("No sounds: %s cannot be used (%s)", qUtf8Printable(m_libraryPath),
                     qUtf8Printable(m_library.ErrorString()));
    }
    // The length goes along in UTF-16 code units, as the contract does not count on a terminator.
    if (m_play)
        m_play(reinterpret_cast<const char16_t *>(wavPath.utf16()), wavPath.size(), qint64(m_maxWait.count()));
}
