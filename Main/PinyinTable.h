#pragma once
/// \brief The generated pinyin table (PinyinTable.cpp in the build tree, made from the Unihan
/// readings at build time): Entries sorted ascending, each (codepoint << 11) | syllable number.
#include <cstddef>
#include <cstdint>

namespace PinyinTable {
extern const char *const Syllables[];
extern const std::uint32_t Entries[];
extern const std::size_t EntryCount;
} // namespace PinyinTable
