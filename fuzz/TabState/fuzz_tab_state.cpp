// The stored tab state (a local setting any program can write into config.db) and the pinyin
// keys of quick open, from arbitrary bytes.
// Properties: any text decodes; the front is -1 or a position in the tabs; no tab has menu id 0;
// what is encoded decodes to the same state. Pinyin keys hold only a-z and 0-9, one initial per
// spelled reading or kept letter, each initial the first letter of its reading.
#include "Pinyin.h"
#include "TabSession.h"

#include <cstdint>
#include <cstdlib>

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

    const TPinyinKeys keys = PinyinKeys(text);
    Require(LowerAlnum(keys.Full) && LowerAlnum(keys.Initials));
    Require(keys.Initials.size() <= keys.Full.size());
    // Walk the text again: each character adds its reading to Full and its first letter to Initials.
    qsizetype full = 0, initial = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text.at(++i).unicode());
        QByteArray reading;
        if (c < 0x80 && QChar::isLetterOrNumber(c))
            reading = QByteArray(1, char(QChar::toLower(c)));
        else if (c >= 0x80)
            reading = PinyinOf(c);
        if (reading.isEmpty())
            continue;
        Require(keys.Full.mid(full, reading.size()) == reading);
        Require(keys.Initials.at(initial) == reading.at(0));
        full += reading.size();
        ++initial;
    }
    Require(full == keys.Full.size() && initial == keys.Initials.size());
    return 0;
}
