#pragma once
/// \brief Toneless pinyin of Chinese text, for finding captions by what an operator types:
/// "dingdanchaxun" or "ddcx" for 订单查询, "paihang" as well as "paixing" for 排行.
#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

/// The toneless readings of one Han character, the usual one first ("xing", "hang", "heng" for 行);
/// none for any other character.
class TPinyinReadings
{
public:
    explicit TPinyinReadings(char32_t codepoint);

    qsizetype Size() const { return m_last - m_first; }
    bool IsEmpty() const { return m_first == m_last; }
    const char *At(qsizetype i) const;

private:
    const std::uint32_t *m_first = nullptr;
    const std::uint32_t *m_last = nullptr;
};

/// The usual reading of a Han character ("ding" for 订, "lv" for 绿), empty for any other character.
const char *PinyinOf(char32_t codepoint);

enum class TPinyinMatch { None, Inside, AtStart };

/// What an operator can type to find a text: one unit per ASCII letter or digit (itself, in lower
/// case) and per Han character with a reading (each of its readings); everything else is left out.
///
/// A query matches when one choice of a spelling per unit spells it (Spelled), or spells it by
/// first letters (Initials). Matching walks the units once with the few partial matches in flight,
/// so a caption of many polyphonic characters costs no more than its length.
class TPinyinKey
{
public:
    TPinyinKey() = default;
    explicit TPinyinKey(const QString &text);

    qsizetype UnitCount() const { return qsizetype(m_unitEnds.size()); }
    /// The spellings of one unit, usual reading first.
    std::vector<const char *>::const_iterator UnitBegin(qsizetype unit) const;
    std::vector<const char *>::const_iterator UnitEnd(qsizetype unit) const;

    /// Where query (lower-case letters and digits) occurs in a spelling of the text.
    TPinyinMatch FindSpelled(std::string_view query) const { return Find(query, false); }
    /// Where query occurs in the first letters of a spelling of the text.
    TPinyinMatch FindInitials(std::string_view query) const { return Find(query, true); }

private:
    TPinyinMatch Find(std::string_view query, bool initials) const;
    bool Spells(std::string_view query, bool anchored, bool initials) const;

    std::vector<const char *> m_spellings;      ///< every unit's spellings, one unit after the other
    std::vector<std::uint32_t> m_unitEnds;      ///< where each unit's spellings end in m_spellings
    std::uint64_t m_letters = 0;                ///< every letter and digit of a spelling, one bit each
    std::uint64_t m_initials = 0;               ///< every first letter
};
