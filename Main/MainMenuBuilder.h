#pragma once
/// \brief Builds the main menu bar from the menu entries, and converts the stored shortcut
/// codes (virtual key + 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt) into key sequences.
#include "MenuItem.h"
#include "MenuModel.h"

#include <QKeySequence>
#include <functional>
#include <memory>

class QAction;
class QMenuBar;
class QWidget;

/// The key sequence of a stored shortcut code; only the low 16 bits count. Empty for 0 and for
/// a virtual key without a Qt counterpart.
QKeySequence ShortCutToKeySequence(qint32 code);


/// Owns the items of one menu bar and rebuilds them from entries.
class TMainMenuBuilder
{
public:
    using ClickHandler = std::function<void(QAction *item)>;

    TMainMenuBuilder(QMenuBar *menuBar, ClickHandler onClick);
    ~TMainMenuBuilder();
    TMainMenuBuilder(const TMainMenuBuilder &) = delete;
    TMainMenuBuilder &operator=(const TMainMenuBuilder &) = delete;

    /// Replaces every item of the menu bar and refills menuInfos with the entries that have a
    /// module. An entry whose depth is 0 or skips a level throws ShellException; the items and
    /// menuInfos placed before it stay.
    void Build(const TMenuEntries &entries, TMenuEntries &menuInfos);

    /// Every item of the current menu, in menu order.
    const QList<QAction *> &Items() const { return m_items; }

private:
    void Clear();

    QMenuBar *m_menuBar;
    ClickHandler m_onClick;
    std::unique_ptr<QWidget> m_itemOwner;   ///< parent of every item and sub-menu of the current menu
    QList<QAction *> m_items;
};
