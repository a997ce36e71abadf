#include "MainMenuBuilder.h"

#include "MenuItem.h"
#include "VarnholtIntf.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QVector>

namespace {

// Windows virtual-key codes without a simple range mapping.
Qt::Key VirtualKeyToQtKey(int vk)
{
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return Qt::Key(vk);
    if (vk >= 0x70 && vk <= 0x87)   // F1 .. F24
        return Qt::Key(Qt::Key_F1 + (vk - 0x70));
    if (vk >= 0x60 && vk <= 0x69)   // numeric pad 0 .. 9
        return Qt::Key(Qt::Key_0 + (vk - 0x60));
    switch (vk) {
    case 0x08: return Qt::Key_Backspace;
    case 0x09: return Qt::Key_Tab;
    case 0x0D: return Qt::Key_Return;
    case 0x1B: return Qt::Key_Escape;
    case 0x20: return Qt::Key_Space;
    case 0x21: return Qt::Key_PageUp;
    case 0x22: return Qt::Key_PageDown;
    case 0x23: return Qt::Key_End;
    case 0x24: return Qt::Key_Home;
    case 0x25: return Qt::Key_Left;
    case 0x26: return Qt::Key_Up;
    case 0x27: return Qt::Key_Right;
    case 0x28: return Qt::Key_Down;
    case 0x2D: return Qt::Key_Insert;
    case 0x2E: return Qt::Key_Delete;
    case 0x6A: return Qt::Key_Asterisk;
    case 0x6B: return Qt::Key_Plus;
    case 0x6D: return Qt::Key_Minus;
    case 0x6E: return Qt::Key_Period;
    case 0x6F: return Qt::Key_Slash;
    default: return Qt::Key_unknown;
    }
}

} // namespace

QKeySequence ShortCutToKeySequence(qint32 code)
{
    const int shortCut = code & 0xFFFF;
    const int vk = shortCut & 0xFF;
    if (vk == 0)
        return {};
    const Qt::Key key = VirtualKeyToQtKey(vk);
    if (key == Qt::Key_unknown)
        return {};
    Qt::KeyboardModifiers modifiers;
    if (shortCut & 0x2000)
        modifiers |= Qt::ShiftModifier;
    if (shortCut & 0x4000)
        modifiers |= Qt::ControlModifier;
    if (shortCut & 0x8000)
        modifiers |= Qt::AltModifier;
    if (vk >= 0x60 && vk <= 0x6F)
        modifiers |= Qt::KeypadModifier;
    return QKeySequence(QKeyCombination(modifiers, key));
}

TMainMenuBuilder::TMainMenuBuilder(QMenuBar *menuBar, ClickHandler onClick)
    : m_menuBar(menuBar), m_onClick(std::move(onClick))
{
}

TMainMenuBuilder::~TMainMenuBuilder() = default;

void TMainMenuBuilder::Clear()
{
    m_menuBar->clear();
    m_items.clear();
    // Outside the window's widget tree: thousands of items made under a widget of the menu
    // bar cost noticeably more to create, and sub-menus are windows that inherit nothing.
    m_itemOwner = std::make_unique<QWidget>();
}

void TMainMenuBuilder::Build(const TMenuEntries &entries, TMenuEntries &menuInfos)
{
    Clear();
    menuInfos.clear();

    // Parent of each entry: the entry placed most recently one level higher (-1 = the bar).
    // Worked out first, so that an entry with children can be made as a sub-menu at once.
    const int count = int(entries.size());
    QVector<int> parentOf(count, -1);
    QVector<bool> hasChildren(count, false);
    QVector<int> parents{-1};
    int placeable = count;
    for (int i = 0; i < count; ++i) {
        const int level = entries.at(i).Depth();
        if (level < 1 || level > parents.size()) {
            placeable = i;
            break;
        }
        parentOf[i] = parents.at(level - 1);
        if (parentOf[i] >= 0)
            hasChildren[parentOf[i]] = true;
        if (level < parents.size())
            parents[level] = i;
        else
            parents.append(i);
    }

    QVector<QMenu *> menus(placeable, nullptr);
    m_items.reserve(placeable);
    for (int i = 0; i < placeable; ++i) {
        const TMyMenuInfo &entry = entries.at(i);
        QAction *item;
        if (hasChildren.at(i)) {
            menus[i] = NewSubMenu(entry.MenuCaption, entry.ImageIndex, m_itemOwner.get());
            item = menus[i]->menuAction();
        } else if (entry.IsSeparator()) {
            // Without text: a style draws a separator's text as a section title (a stray "-").
            item = NewMenuItem(QString(), entry.ImageIndex, m_itemOwner.get());
            item->setSeparator(true);
        } else {
            item = NewMenuItem(entry.MenuCaption, entry.ImageIndex, m_itemOwner.get());
        }
        // Only what differs from a new item is set: menus of thousands of items stay quick.
        if (const QKeySequence keys = ShortCutToKeySequence(entry.ShortCut); !keys.isEmpty())
            item->setShortcut(keys);
        if (!entry.Hint.isEmpty()) {
            item->setStatusTip(entry.Hint);
            item->setToolTip(entry.Hint);
        }
        if (!entry.DLLName.trimmed().isEmpty()) {
            TMyMenuInfo info;
            info.MenuID = entry.MenuID;
            info.DLLName = entry.DLLName;
            info.ShowType = entry.ShowType;
            info.MenuCaption = entry.MenuCaption;
            menuInfos.append(info);
            SetMenuItemTag(item, int(menuInfos.size()));
            QObject::connect(item, &QAction::triggered, m_itemOwner.get(), [this, item] { m_onClick(item); });
        }
        if (parentOf.at(i) < 0)
            m_menuBar->addAction(item);
        else
            menus.at(parentOf.at(i))->addAction(item);
        m_items.append(item);
    }

    if (placeable < count)
        throw ShellException(QStringLiteral("菜单表有误：菜单项“%1”（位置 %2）没有上一级菜单，它及其后的菜单项未能显示")
                                 .arg(entries.at(placeable).MenuCaption, entries.at(placeable).MenuSite));
}
