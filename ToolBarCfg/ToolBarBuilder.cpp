#include "ToolBarBuilder.h"

#include "IniFile.h"
#include "ImageList.h"
#include "MenuItem.h"
#include "ToolBarLayout.h"
#include "ToolBarWidgets.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QToolButton>

#include <algorithm>

namespace {
const QString kToolBarItemCaption = QStringLiteral("工具栏");
const QString kAddButtonCaption = QStringLiteral("新 增");
const QString kAddButtonHint = QStringLiteral("点击新增快捷键");

QList<QAction *> ChildItems(const QAction *item)
{
    const QMenu *menu = item->menu();
    return menu ? menu->actions() : QList<QAction *>();
}
} // namespace

bool FindMenuItemByCaption(const QAction *item, const QString &caption, QAction *&found)
{
    const QList<QAction *> children = ChildItems(item);
    for (QAction *child : children) {
        if (MenuItemCaption(child) == caption) {
            found = child;
            return true;
        }
        if (FindMenuItemByCaption(child, caption, found))
            return true;
    }
    return false;
}

TMenuCaptionIndex::TMenuCaptionIndex(const QMenuBar &menuBar, const QStringList &captions)
    : m_topLevel(menuBar.actions())
{
    for (const QString &caption : captions)
        m_wanted.insert(EscapeMnemonics(caption), nullptr);
    // The top-level items are only descended into, never matched.
    for (QAction *topLevel : std::as_const(m_topLevel)) {
        if (QList<QAction *> children = ChildItems(topLevel); !children.isEmpty())
            m_stack.push_back({std::move(children), 0});
    }
    // The first top level's subtree is walked first, so it goes on top of the stack.
    std::reverse(m_stack.begin(), m_stack.end());
}

TMenuCaptionIndex::~TMenuCaptionIndex() = default;

bool TMenuCaptionIndex::WalkOneItem()
{
    while (!m_stack.empty()) {
        Level &level = m_stack.back();
        if (level.Next >= level.Actions.size()) {
            m_stack.pop_back();
            continue;
        }
        QAction *item = level.Actions.at(level.Next++);
        // Shown texts are compared: reading one is far cheaper than a dynamic property.
        const auto wanted = m_wanted.find(item->text());
        if (wanted != m_wanted.end() && !*wanted)
            *wanted = item;
        if (QList<QAction *> children = ChildItems(item); !children.isEmpty())
            m_stack.push_back({std::move(children), 0});
        return true;
    }
    return false;
}

QAction *TMenuCaptionIndex::Find(const QString &caption)
{
    QAction *item = nullptr;
    const auto wanted = m_wanted.constFind(EscapeMnemonics(caption));
    if (wanted != m_wanted.cend()) {
        while (!*wanted && WalkOneItem()) {
        }
        item = *wanted;
        if (!item || MenuItemCaption(item) == caption)
            return item;
    }
    // Not announced, or the shown text did not come from the caption as agreed: the exact search.
    for (QAction *topLevel : std::as_const(m_topLevel)) {
        if (FindMenuItemByCaption(topLevel, caption, item))
            return item;
    }
    return nullptr;
}

TToolBarBuilder::TToolBarBuilder(QMenuBar &mainMenu, TCoolBar &coolBar, const TImageList &images,
                                 QString layoutFilePath, std::function<void()> openToolBarCfg)
    : m_mainMenu(mainMenu),
      m_coolBar(coolBar),
      m_toolBar(*coolBar.ToolBar()),
      m_images(images),
      m_layoutFilePath(std::move(layoutFilePath)),
      m_openToolBarCfg(std::move(openToolBarCfg))
{
    QObject::connect(&m_toolBar, &TToolBar::DoubleClicked, &m_toolBar, [open = m_openToolBarCfg] { open(); },
                     Qt::QueuedConnection);
}

TToolBarBuilder::~TToolBarBuilder() = default;

void TToolBarBuilder::BuildToolBar(int bandWidth)
{
    m_toolBar.Clear();
    const int width = bandWidth - m_coolBar.RowInset();

    const TIniFile layout(m_layoutFilePath);
    const int count = ReadToolBarCount(layout);
    m_coolBar.setVisible(count > 0);
    if (count <= 0) {
        m_toolBar.hide();
        return;
    }
    m_toolBar.show();

    // Parsed up front so that one walk of the menu serves every caption.
    const std::vector<TToolBarEntry> entries = ReadToolBarEntries(layout, count);
    QStringList captions;
    captions.reserve(qsizetype(entries.size()));
    for (const TToolBarEntry &entry : entries)
        captions.append(entry.Caption);
    TMenuCaptionIndex menuItems(m_mainMenu, captions);
    const int addButtonWidth = TToolBar::NaturalButtonWidth(kAddButtonCaption, m_images.Icon(AddButtonImageIndex));
    for (const TToolBarEntry &entry : entries) {
        if (entry.Caption.isEmpty())
            continue;
        if (entry.Caption == ToolBarLayout::SeparatorCaption) {
            m_toolBar.AddSeparator();
            continue;
        }
        QAction *item = menuItems.Find(entry.Caption);
        if (!item)
            continue;
        AddMenuButton(item);
        if (!LeavesRoomForAddButton(width, addButtonWidth)) {
            // The entries after the cut make no button and search nothing.
            MakeRoomForAddButton(width, addButtonWidth);
            AddNewShortcutButton();
            return;
        }
    }
    // Separators after the last button are not checked as they come.
    MakeRoomForAddButton(width, addButtonWidth);
    AddNewShortcutButton();
}

bool TToolBarBuilder::LeavesRoomForAddButton(int width, int addButtonWidth) const
{
    // The add button comes last and is as wide as the widest button on the row, which it may
    // widen in turn: room is measured with the widths the row will end with.
    const int finalWidth = std::max(m_toolBar.ButtonWidth(), addButtonWidth);
    return m_toolBar.RowEnd(finalWidth) + std::max(RightMargin, finalWidth) <= width;
}

void TToolBarBuilder::MakeRoomForAddButton(int width, int addButtonWidth)
{
    // Menu buttons go from the end until the add button fits; separators are never cut.
    for (int i = m_toolBar.ButtonCount() - 1; i >= 0 && !LeavesRoomForAddButton(width, addButtonWidth); --i) {
        if (!m_toolBar.IsSeparator(i) && !m_toolBar.IsCut(i))
            m_toolBar.HideButton(i);
    }
}

void TToolBarBuilder::AddMenuButton(QAction *item)
{
    const QString caption = MenuItemCaption(item);
    QToolButton *button = m_toolBar.AddButton(caption == kToolBarItemCaption ? kAddButtonCaption : caption,
                                              m_images.Icon(MenuItemImageIndex(item)));
    button->setProperty(ToolBarButtonProperty::ImageIndex, MenuItemImageIndex(item));
    // The menu may be rebuilt while the button lives: a deleted item leaves the button idle.
    QPointer<QAction> boundItem(item);
    QObject::connect(button, &QToolButton::clicked, &m_toolBar, [boundItem] {
        if (boundItem)
            boundItem->trigger();
    }, Qt::QueuedConnection);
}

void TToolBarBuilder::AddNewShortcutButton()
{
    QToolButton *button = m_toolBar.AddButton(kAddButtonCaption, m_images.Icon(AddButtonImageIndex));
    button->setProperty(ToolBarButtonProperty::ImageIndex, AddButtonImageIndex);
    button->setToolTip(kAddButtonHint);
    QObject::connect(button, &QToolButton::clicked, &m_toolBar, [open = m_openToolBarCfg] { open(); },
                     Qt::QueuedConnection);
}
