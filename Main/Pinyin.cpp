#include "Pinyin.h"

#include "PinyinTable.h"

#include <algorithm>

const char *PinyinOf(char32_t codepoint)
{
    using namespace PinyinTable;
    const std::uint32_t key = std::uint32_t(codepoint) << 11;
    const std::uint32_t *end = Entries + EntryCount;
    const std::uint32_t *found = std::lower_bound(Entries, end, key);
    if (found == end || (*found >> 11) != codepoint)
        return "";
    return Syllables[*found & 0x7FF];
}

TPinyinKeys PinyinKeys(const QString &text)
{
    TPinyinKeys keys;
    keys.Full.reserve(text.size() * 4);
    keys.Initials.reserve(text.size());
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < length && text.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text.at(++i).unicode());
        if (c < 0x80) {
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                const char lower = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
                keys.Full.append(lower);
                keys.Initials.append(lower);
            }
            continue;
        }
        if (const char *reading = PinyinOf(c); *reading) {
            keys.Full.append(reading);
            keys.Initials.append(reading[0]);
        }
    }
    return keys;
}
