/*
 * Flattens the menu tree into one list when built and answers each query by a scan over that list.
 * The walk goes down the submenus and stores with each entry its folded caption and pinyin key, so
 * a query has just its own text to prepare. Filter returns positions in the list, which hold for
 * this index alone.
 */
#include "QuickOpenIndex.h"

#include "MenuItem.h"
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <string_view>

namespace {

const QString kPathSeparator = QStringLiteral(" > ");

} // namespace

TQuickOpenIndex::TQuickOpenIndex(const QMenuBar &menuBar)
{
    Walk(menuBar.actions(), QString());
}

void TQuickOpenIndex::Walk(const QList<QAction *> &items, const QString &path)
{
    for (QAction *item : items) {
        if (item->isSeparator())
            continue;
        const QString caption = MenuItemCaption(item);
        if (QMenu *menu = item->menu()) {
            Walk(menu->actions(), path.isEmpty() ? caption : path + kPathSeparator + caption);
            continue;
        }
        if (MenuItemTag(item) < 1)
            continue;   // a heading or an item without a module opens nothing
        TQuickOpenEntry entry;
        entry.Item = item;
        entry.Caption = caption;
        entry.Path = path;
        entry.Shortcut = item->shortcut().toString(QKeySequence::NativeText);
        entry.Folded = caption.toCaseFolded();
        entry.Pinyin = TPinyinKey(caption);
        m_entries.append(std::move(entry));
    }
}

QList<int> TQuickOpenIndex::Filter(const QString &query) const
{
    const QString folded = query.trimmed().toCaseFolded();
    QList<int> prefix, inner;
    if (folded.isEmpty()) {
        inner.reserve(m_entries.size());
        for (int i = 0; i < m_entries.size(); ++i)
            inner.append(i);
        return inner;
    }
    // Pinyin is looked for only when the query could be typed as pinyin.
    QByteArray letters;
    bool asciiOnly = true;
    for (const QChar c : folded) {
        // One blank or sign inside the query, or one Chinese character, turns the pinyin search
        // off for the whole query; the caption is still searched.
        if (c.unicode() >= 0x80 || !c.isLetterOrNumber()) {
            asciiOnly = false;
            break;
        }
    }
    if (asciiOnly)
        letters = folded.toLatin1();
    const std::string_view key(letters.constData(), size_t(letters.size()));

    for (int i = 0; i < m_entries.size(); ++i) {
        const TQuickOpenEntry &entry = m_entries.at(i);
        qsizetype at = entry.Folded.indexOf(folded);
        // From here at is a rank: 0 for a match at the start, above 0 for one further in, -1 for
        // none. Query "cx" on initials "ddcx" has no caption match (-1), is found inside the
        // initials, becomes 1 and goes to inner. A caption match further in can still rise to 0
        // through pinyin.
        if (at != 0 && asciiOnly) {
            const TPinyinMatch initials = entry.Pinyin.FindInitials(key);
            const TPinyinMatch full =
                initials == TPinyinMatch::AtStart ? initials : entry.Pinyin.FindSpelled(key);
            if (initials == TPinyinMatch::AtStart || full == TPinyinMatch::AtStart)
                at = 0;
            else if (at < 0 && (initials != TPinyinMatch::None || full != TPinyinMatch::None))
                at = 1;
        }
        if (at == 0)
            prefix.append(i);
        else if (at > 0)
            inner.append(i);
    }
    prefix.append(inner);
    return prefix;
}
