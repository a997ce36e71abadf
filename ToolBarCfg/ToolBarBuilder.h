#pragma once
/// \brief Builds the main window's shortcut buttons from ToolBarCfg.ini and the main menu.
///
/// Menu items are read through MenuItem.h, the data the menu builder writes on them.
#include <QHash>
#include <QList>
#include <QStringList>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class QMenuBar;
class TCoolBar;
class TImageList;
class TToolBar;

/// The dynamic property a shortcut button carries: the picture number it shows.
namespace ToolBarButtonProperty {
inline constexpr char ImageIndex[] = "ImageIndex";
} // namespace ToolBarButtonProperty

/// Depth-first, pre-order search of the descendants of item (not item itself) for the first
/// whose caption equals caption exactly.
bool FindMenuItemByCaption(const QAction *item, const QString &caption, QAction *&found);

/// Finds menu items by caption as asking FindMenuItemByCaption of every top-level item in turn
/// would, but walks the menu tree at most once for all the captions announced at construction.
/// The walk compares shown texts and goes only as far as the captions asked for need; a hit is
/// checked against the stored caption.
class TMenuCaptionIndex
{
public:
    TMenuCaptionIndex(const QMenuBar &menuBar, const QStringList &captions);
    ~TMenuCaptionIndex();
    TMenuCaptionIndex(const TMenuCaptionIndex &) = delete;
    TMenuCaptionIndex &operator=(const TMenuCaptionIndex &) = delete;

    /// The first item below the top level whose caption equals caption, or null.
    QAction *Find(const QString &caption);

private:
    struct Level
    {
        QList<QAction *> Actions;
        qsizetype Next = 0;
    };
    bool WalkOneItem();   ///< takes the next item in pre-order; false when the walk is done

    QList<QAction *> m_topLevel;
    std::vector<Level> m_stack;
    QHash<QString, QAction *> m_wanted;   ///< shown text -> first item showing it, once walked past
};

class TToolBarBuilder
{
public:
    /// Least free room a menu button must leave at the right end of the row; the add button's
    /// real width when that is more.
    static constexpr int RightMargin = 50;
    static constexpr int AddButtonImageIndex = 57;

    /// openToolBarCfg is run for the add button and a double-click on the bar, after the event
    /// that asked for it has been handled (the dialog may rebuild the row it came from).
    TToolBarBuilder(QMenuBar &mainMenu, TCoolBar &coolBar, const TImageList &images, QString layoutFilePath,
                    std::function<void()> openToolBarCfg);
    ~TToolBarBuilder();
    TToolBarBuilder(const TToolBarBuilder &) = delete;
    TToolBarBuilder &operator=(const TToolBarBuilder &) = delete;

    /// Replaces every button from the layout file; width is the band's width (the tab strip's),
    /// the row has that less the band's frame and margins. Never writes the file, never fails
    /// visibly.
    void BuildToolBar(int bandWidth);

private:
    void AddMenuButton(QAction *item);
    void AddNewShortcutButton();
    /// Whether the add button, appended now, would end inside width.
    bool LeavesRoomForAddButton(int width, int addButtonWidth) const;
    void MakeRoomForAddButton(int width, int addButtonWidth);

    QMenuBar &m_mainMenu;
    TCoolBar &m_coolBar;
    TToolBar &m_toolBar;
    const TImageList &m_images;
    QString m_layoutFilePath;
    std::function<void()> m_openToolBarCfg;
};
