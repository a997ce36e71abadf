#pragma once
/// \brief Builds the main window's shortcut buttons from ToolBarCfg.ini and the main menu.
///
/// Menu actions carry the caption as stored on the server in the dynamic property "rawCaption"
/// (the shown text has '&' doubled) and their picture number in "imageIndex".
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class QMenuBar;
class TCoolBar;
class TImageList;
class TToolBar;

namespace MenuActionProperty {
inline constexpr char RawCaption[] = "rawCaption";
inline constexpr char ImageIndex[] = "imageIndex";
} // namespace MenuActionProperty

/// The caption of a menu action as stored (its "rawCaption", else its text).
QString RawMenuCaption(const QAction *action);

/// Depth-first, pre-order search of the descendants of item (not item itself) for the first
/// whose caption equals caption exactly.
bool FindMenuItemByCaption(const QAction *item, const QString &caption, QAction *&found);

/// Finds menu items by caption as asking FindMenuItemByCaption of every top-level item in turn
/// would, but walks the menu tree at most once however many captions are asked for.
class TMenuCaptionIndex
{
public:
    explicit TMenuCaptionIndex(const QMenuBar &menuBar);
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
    QAction *WalkOneItem();   ///< indexes the next item in pre-order; null when the walk is done

    std::vector<Level> m_stack;
    QHash<QString, QAction *> m_seen;   ///< caption -> first item with it, of the items walked
};

class TToolBarBuilder
{
public:
    /// Free room a menu button must leave at the right end of the row.
    static constexpr int RightMargin = 50;
    static constexpr int AddButtonImageIndex = 57;

    /// openToolBarCfg is run for the add button and a double-click on the bar, after the event
    /// that asked for it has been handled (the dialog may rebuild the row it came from).
    TToolBarBuilder(QMenuBar &mainMenu, TCoolBar &coolBar, const TImageList &images, QString layoutFilePath,
                    std::function<void()> openToolBarCfg);
    ~TToolBarBuilder();
    TToolBarBuilder(const TToolBarBuilder &) = delete;
    TToolBarBuilder &operator=(const TToolBarBuilder &) = delete;

    /// Replaces every button from the layout file; width is the room of the row (the tab
    /// strip's width). Never writes the file, never fails visibly.
    void BuildToolBar(int width);

private:
    void AddMenuButton(QAction *item);
    void AddNewShortcutButton();
    bool LastButtonLeavesNoRoom(int width) const;

    QMenuBar &m_mainMenu;
    TCoolBar &m_coolBar;
    TToolBar &m_toolBar;
    const TImageList &m_images;
    QString m_layoutFilePath;
    std::function<void()> m_openToolBarCfg;
};
