// The toolbar layout reader over arbitrary layout files. The input is the file's bytes.
//  - No exception escapes reading or removing the entries.
//  - The reader visits each key line of the section at most once: its work follows the file,
//    never the count (a corrupt count such as 2147483647 with one large key used to run for
//    minutes or throw).
//  - It gives what looking up "0", "1", ... up to the count one key at a time gives (checked
//    where that lookup is cheap enough to run).
//  - Removing the entries removes exactly the entry keys below the count, nothing else.
#include "IniFile.h"
#include "ToolBarLayout.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

bool IsEntryKey(const QString &key, int count)
{
    bool ok = false;
    const int index = key.toInt(&ok, 10);
    return ok && index >= 0 && index < count && QString::number(index) == key;
}

bool SameEntries(const std::vector<TToolBarEntry> &a, const std::vector<TToolBarEntry> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TToolBarEntry &x, const TToolBarEntry &y) {
        return x.Caption == y.Caption && x.MenuIDText == y.MenuIDText;
    });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const TIniFile layout(QString(), bytes);
    const int count = ReadToolBarCount(layout);
    const QStringList keys = layout.SectionKeys(ToolBarLayout::Section);
    const qsizetype lines = bytes.count('\n') + 1;

    qsizetype visited = -1;
    const std::vector<TToolBarEntry> entries = ReadToolBarEntries(layout, count, &visited);
    Check(visited == keys.size() && visited <= lines, "the reader visits more than the key lines");
    Check(qsizetype(entries.size()) <= visited, "more entries than key lines");

    // The one-key-at-a-time lookup, only up to the last key present and where it stays cheap.
    int lastKey = -1;
    for (const QString &key : keys) {
        if (IsEntryKey(key, count))
            lastKey = std::max(lastKey, key.toInt());
    }
    if (lastKey < 2000) {
        std::vector<TToolBarEntry> expected;
        for (int i = 0; i <= lastKey; ++i) {
            const QString key = QString::number(i);
            if (layout.ValueExists(ToolBarLayout::Section, key))
                expected.push_back(SplitToolBarEntry(layout.ReadString(ToolBarLayout::Section, key, QString()).trimmed()));
        }
        Check(SameEntries(entries, expected), "entries differ from the key-by-key lookup");
    }

    TIniFile edited(QString(), bytes);
    RemoveToolBarEntries(edited, count);
    QStringList kept;
    for (const QString &key : keys) {
        if (!IsEntryKey(key, count))
            kept.append(key);
    }
    Check(edited.SectionKeys(ToolBarLayout::Section) == kept, "removing touched other keys or left entries");
    Check(ReadToolBarEntries(edited, count).empty(), "entries left after removing them");
    return 0;
}
