#pragma once
/// \brief The generated pinyin table (PinyinTable.cpp in the build tree, made from the Unihan
/// readings at build time): Entries, each (codepoint << 11) | syllable number, sorted by codepoint;
/// a character's readings follow one another, the usual one first.
#include <cstddef>
#include <cstdint>

namespace PinyinTable {
extern const char *const Syllables[];
extern const std::uint32_t Entries[];
extern const std::size_t EntryCount;
} // namespace PinyinTable
