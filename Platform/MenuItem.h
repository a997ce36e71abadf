#pragma once
/// \brief The data a menu QAction carries, written by the menu builder and read by the main
/// window, the toolbar and the tests, so that all of them go through the same properties.
///
/// - caption: the text as stored on the server; the action shows it with every '&' doubled, so
///   no mnemonic appears and halving the shown text gives the caption back;
/// - tag: the 1-based position of the entry among the openable entries, 0 for none (QAction::data);
/// - picture number: an index into the shell's image list, 0 when not set.
#include <QString>

class QAction;
class QMenu;
class QObject;
class QWidget;

/// A stored caption as a widget shows it without mnemonics: every '&' doubled.
QString EscapeMnemonics(const QString &caption);
/// The inverse of EscapeMnemonics: every "&&" halved.
QString UnescapeMnemonics(const QString &shown);

/// The caption of a menu item exactly as stored.
QString MenuItemCaption(const QAction *item);
/// The tag of a menu item: its 1-based position in the openable entries, or 0.
int MenuItemTag(const QAction *item);
/// The picture number of a menu item (0 when none was set).
int MenuItemImageIndex(const QAction *item);

/// Shows caption on the item, escaped.
void SetMenuItemCaption(QAction *item, const QString &caption);
void SetMenuItemTag(QAction *item, int tag);
/// Stores the picture number; 0, the default, stores nothing (menus of thousands of items stay quick).
void SetMenuItemImageIndex(QAction *item, int imageIndex);

/// A new item under parent (which owns it) showing caption, with the picture number set.
QAction *NewMenuItem(const QString &caption, int imageIndex, QObject *parent);
/// A new sub-menu under parent (which owns it) whose item shows caption, with the picture number set.
QMenu *NewSubMenu(const QString &caption, int imageIndex, QWidget *parent);
