#pragma once
/// \brief What quick open searches: every entry of the built main menu that opens something,
/// with its menu path and shortcut, found by its caption, its full pinyin or its pinyin initials.
///
/// The index walks the menu's own QActions, so it holds exactly what the operator's rights let
/// the menu show. Rebuild it after the menu is rebuilt.
#include "Pinyin.h"

#include <QList>
#include <QString>

class QAction;
class QMenuBar;

struct TQuickOpenEntry
{
    QAction *Item = nullptr;
    QString Caption;    ///< as stored
    QString Path;       ///< the captions of the menus above it, "订单 > 订单处理"
    QString Shortcut;   ///< as the menu shows it, empty for none
    QString Folded;     ///< the caption case-folded
    TPinyinKey Pinyin;  ///< "dingdanchaxun", "ddcx"; every reading of a polyphonic character
};

class TQuickOpenIndex
{
public:
    TQuickOpenIndex() = default;
    explicit TQuickOpenIndex(const QMenuBar &menuBar);

    int Size() const { return int(m_entries.size()); }
    const TQuickOpenEntry &Entry(int index) const { return m_entries.at(index); }

    /// Positions of the entries that match query (case-insensitive, surrounding blanks ignored),
    /// those whose caption, pinyin or initials start with it first, each group in menu order.
    /// An empty query matches every entry.
    QList<int> Filter(const QString &query) const;

private:
    void Walk(const QList<QAction *> &items, const QString &path);

    QList<TQuickOpenEntry> m_entries;
};
