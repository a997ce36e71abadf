/*
 * Keeps a caption, a tag and a picture number on a QAction: as escaped text, as the action's data
 * and as a dynamic property. New items and sub-menus use the same escaping and property setter, so
 * the getters read both alike.
 */
#include "MenuItem.h"

#include <QAction>
#include <QMenu>

namespace {
const char *const kImageIndexProperty = "ImageIndex";
}

QString EscapeMnemonics(const QString &caption)
{
    return QString(caption).replace(u'&', QStringLiteral("&&"));
}

QString UnescapeMnemonics(const QString &shown)
{
    // The search runs left to right without overlap, so a shown &&&& gives the stored &&.
    return QString(shown).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

QString MenuItemCaption(const QAction *item)
{
    return UnescapeMnemonics(item->text());
}

int MenuItemTag(const QAction *item)
{
    return item->data().toInt();
}

int MenuItemImageIndex(const QAction *item)
{
    return item->property(kImageIndexProperty).toInt();
}

void SetMenuItemCaption(QAction *item, const QString &caption)
{
    item->setText(EscapeMnemonics(caption));
}

void SetMenuItemTag(QAction *item, int tag)
{
    item->setData(tag);
}

void SetMenuItemImageIndex(QAction *item, int imageIndex)
{
    // A 0 is written only over an earlier number; without the property the getter already reads 0.
    if (imageIndex != 0 || item->property(kImageIndexProperty).isValid())
        item->setProperty(kImageIndexProperty, imageIndex);
}

QAction *NewMenuItem(const QString &caption, int imageIndex, QObject *parent)
{
    auto *item = new QAction(EscapeMnemonics(caption), parent);
    SetMenuItemImageIndex(item, imageIndex);
    return item;
}

QMenu *NewSubMenu(const QString &caption, int imageIndex, QWidget *parent)
{
    auto *menu = new QMenu(EscapeMnemonics(caption), parent);
    SetMenuItemImageIndex(menu->menuAction(), imageIndex);
    return menu;
}
