#include "Pinyin.h"

#include "PinyinTable.h"

#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <utility>

namespace {

// "a".."z" and "0".."9" as spellings of themselves, indexed by the character.
struct TAsciiSpellings
{
    std::array<std::array<char, 2>, 128> Text{};
    constexpr TAsciiSpellings()
    {
        for (int c = 0; c < 128; ++c)
            Text[c] = {char(c), '\0'};
    }
};
constexpr TAsciiSpellings kAscii;

// One bit per letter and digit ('a'..'z', '0'..'9'): what a query needs and a key holds.
std::uint64_t LetterBit(char c)
{
    return c >= 'a' && c <= 'z' ? std::uint64_t(1) << (c - 'a') : c >= '0' && c <= '9' ? std::uint64_t(1) << (26 + c - '0') : 0;
}

void AddOnce(QVarLengthArray<qsizetype, 16> &positions, qsizetype position)
{
    if (!positions.contains(position))
        positions.append(position);
}

} // namespace

TPinyinReadings::TPinyinReadings(char32_t codepoint)
{
    using namespace PinyinTable;
    const std::uint32_t key = std::uint32_t(codepoint) << 11;
    const std::uint32_t *end = Entries + EntryCount;
    // Sorted by codepoint; a character's readings follow one another in rank order.
    m_first = std::lower_bound(Entries, end, key);
    m_last = m_first;
    while (m_last != end && (*m_last >> 11) == codepoint)
        ++m_last;
}

const char *TPinyinReadings::At(qsizetype i) const
{
    return PinyinTable::Syllables[m_first[i] & 0x7FF];
}

const char *PinyinOf(char32_t codepoint)
{
    const TPinyinReadings readings(codepoint);
    return readings.IsEmpty() ? "" : readings.At(0);
}

TPinyinKey::TPinyinKey(const QString &text)
{
    const qsizetype length = text.size();
    m_spellings.reserve(size_t(length));
    m_unitEnds.reserve(size_t(length));
    for (qsizetype i = 0; i < length; ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < length && text.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text.at(++i).unicode());
        if (c < 0x80) {
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                const char lower = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
                m_spellings.push_back(kAscii.Text[size_t(lower)].data());
                m_unitEnds.push_back(std::uint32_t(m_spellings.size()));
                m_letters |= LetterBit(lower);
                m_initials |= LetterBit(lower);
            }
            continue;
        }
        const TPinyinReadings readings(c);
        if (readings.IsEmpty())
            continue;
        for (qsizetype r = 0; r < readings.Size(); ++r) {
            const char *reading = readings.At(r);
            m_spellings.push_back(reading);
            m_initials |= LetterBit(*reading);
            for (const char *letter = reading; *letter; ++letter)
                m_letters |= LetterBit(*letter);
        }
        m_unitEnds.push_back(std::uint32_t(m_spellings.size()));
    }
}

std::vector<const char *>::const_iterator TPinyinKey::UnitBegin(qsizetype unit) const
{
    return m_spellings.begin() + (unit == 0 ? 0 : m_unitEnds[size_t(unit - 1)]);
}

std::vector<const char *>::const_iterator TPinyinKey::UnitEnd(qsizetype unit) const
{
    return m_spellings.begin() + m_unitEnds[size_t(unit)];
}

TPinyinMatch TPinyinKey::Find(std::string_view query, bool initials) const
{
    if (query.empty() || m_unitEnds.empty())
        return TPinyinMatch::None;
    // Most keys lack a letter of the query: they are passed over without a walk.
    std::uint64_t needed = 0;
    for (const char c : query) {
        const std::uint64_t bit = LetterBit(c);
        needed |= bit ? bit : ~std::uint64_t(0);   // a character no spelling holds
    }
    if ((needed & ~(initials ? m_initials : m_letters)) != 0)
        return TPinyinMatch::None;
    if (Spells(query, true, initials))
        return TPinyinMatch::AtStart;
    return Spells(query, false, initials) ? TPinyinMatch::Inside : TPinyinMatch::None;
}

// One pass over the units. A match in flight is how much of the query the units so far have
// spelled; each unit carries it on by one of its spellings or completes it with the start of one.
// Unanchored, a match may also begin anywhere inside a spelling (as a substring of the spelled text).
bool TPinyinKey::Spells(std::string_view query, bool anchored, bool initials) const
{
    QVarLengthArray<qsizetype, 16> active, next;
    qsizetype unit = 0;
    for (auto begin = m_spellings.begin(); unit < UnitCount(); ++unit) {
        const auto end = m_spellings.begin() + m_unitEnds[size_t(unit)];
        next.clear();
        for (auto it = begin; it != end; ++it) {
            const std::string_view spelling = initials ? std::string_view(*it, 1) : std::string_view(*it);
            // Whether part, spelling the query on from done, completes it; else records how far it got.
            const auto carry = [&](qsizetype done, std::string_view part) {
                const std::string_view rest = query.substr(size_t(done));
                if (rest.size() <= part.size())
                    return part.starts_with(rest);
                if (rest.starts_with(part))
                    AddOnce(next, done + qsizetype(part.size()));
                return false;
            };
            for (const qsizetype done : active) {
                if (carry(done, spelling))
                    return true;
            }
            if (unit == 0 || !anchored) {
                const size_t lastBegin = anchored ? 0 : spelling.size() - 1;
                for (size_t from = 0; from <= lastBegin; ++from) {
                    if (spelling[from] == query.front() && carry(0, spelling.substr(from)))
                        return true;
                }
            }
        }
        if (anchored && next.isEmpty())
            return false;
        std::swap(active, next);
        begin = end;
    }
    return false;
}
