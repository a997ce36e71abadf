// The stored tab state (a local setting any program can write into config.db) and the pinyin
// keys of quick open, from arbitrary bytes.
// Properties: any text decodes; the front is -1 or a position in the tabs; no tab has menu id 0;
// what is encoded decodes to the same state. A pinyin key holds one unit per kept letter or Han
// character with readings, spelled only with a-z and 0-9; for keys of few combinations, where a
// query is found (nowhere, inside, at the start) equals a search of every combination spelled out.
#include "Pinyin.h"
#include "TabSession.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool ok)
{
    if (!ok)
        abort();
}

bool LowerAlnum(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Every text the key can spell (initials: first letters only), or nothing when there are too many.
std::vector<std::string> Spellings(const TPinyinKey &key, bool initials)
{
    std::vector<std::string> texts{std::string()};
    for (qsizetype unit = 0; unit < key.UnitCount(); ++unit) {
        std::vector<std::string> longer;
        for (const std::string &text : texts) {
            for (auto it = key.UnitBegin(unit); it != key.UnitEnd(unit); ++it)
                longer.push_back(text + (initials ? std::string(1, **it) : std::string(*it)));
        }
        if (longer.size() > 256)
            return {};
        texts = std::move(longer);
    }
    return texts;
}

void RequireSameAsSpelledOut(const TPinyinKey &key, const std::string &query, bool initials)
{
    const std::vector<std::string> texts = Spellings(key, initials);
    if (texts.empty() || query.empty())
        return;
    TPinyinMatch expected = TPinyinMatch::None;
    for (const std::string &text : texts) {
        const size_t at = text.find(query);
        if (at == 0)
            expected = TPinyinMatch::AtStart;
        else if (at != std::string::npos && expected == TPinyinMatch::None)
            expected = TPinyinMatch::Inside;
    }
    Require((initials ? key.FindInitials(query) : key.FindSpelled(query)) == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const TTabState state = DecodeTabState(text);
    Require(state.Front >= -1 && state.Front < state.Tabs.size());
    for (const TOpenTab &tab : state.Tabs)
        Require(tab.MenuID != 0);
    const TTabState again = DecodeTabState(EncodeTabState(state));
    Require(again.Tabs == state.Tabs && again.Front == state.Front && again.Geometry == state.Geometry);

    const TPinyinKey key(text);
    // Walk the text again: each kept letter or character with readings is one unit, in order.
    qsizetype unit = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text.at(++i).unicode());
        QByteArrayList spellings;
        if (c < 0x80 && QChar::isLetterOrNumber(c)) {
            spellings.append(QByteArray(1, char(QChar::toLower(c))));
        } else if (c >= 0x80) {
            const TPinyinReadings readings(c);
            for (qsizetype r = 0; r < readings.Size(); ++r)
                spellings.append(readings.At(r));
            Require(spellings.isEmpty() || spellings.front() == PinyinOf(c));
        }
        if (spellings.isEmpty())
            continue;
        Require(unit < key.UnitCount());
        QByteArrayList found;
        for (auto it = key.UnitBegin(unit); it != key.UnitEnd(unit); ++it) {
            Require(LowerAlnum(*it) && !found.contains(*it));
            found.append(*it);
        }
        Require(found == spellings);
        ++unit;
    }
    Require(unit == key.UnitCount());
    // Queries: the input's own letters and digits, and a piece of the key's usual spelling.
    std::string own, usual;
    for (size_t i = 0; i < size && own.size() < 8; ++i) {
        const char c = char(data[i]);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            own.push_back(c);
    }
    for (qsizetype u = 0; u < key.UnitCount(); ++u)
        usual += *key.UnitBegin(u);
    const size_t from = size ? data[0] % (usual.size() + 1) : 0;
    const std::string piece = usual.substr(from, size > 1 ? data[1] % 12 : 4);
    for (const std::string &query : {own, piece}) {
        RequireSameAsSpelledOut(key, query, false);
        RequireSameAsSpelledOut(key, query, true);
    }
    return 0;
}
