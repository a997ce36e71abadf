#pragma once
/// \brief The contract of libVarnholtSound.so, the library that plays the new-order sound.
///
/// It exports one "C" function that plays a wave file to its end and then returns. While the
/// sound plays, the caller's event loop keeps running with user input held back, so windows
/// repaint; the wait is bounded by maxWaitMs. It never throws, and a sound that cannot be
/// played (no audio device, no such file, not a wave) is skipped without a word.
#include <QtGlobal>

namespace SoundLibrary {

inline constexpr char FileName[] = "libVarnholtSound.so";
inline constexpr char PlayWaveToEndSymbol[] = "VarnholtPlayWaveToEnd";

/// path: UTF-16 file name of pathLength code units, not terminated.
using PlayWaveToEndFn = void (*)(const char16_t *path, qsizetype pathLength, qint64 maxWaitMs) noexcept;

} // namespace SoundLibrary
