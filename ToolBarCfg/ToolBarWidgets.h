#pragma once
/// \brief The band at the top of the main window (CoolBar1) and its row of buttons (ToolBar1).
#include <QFrame>
#include <QRect>
#include <QWidget>
#include <vector>

class QIcon;
class QToolButton;

/// A row of buttons and separators placed left to right. Every button is as wide as the widest
/// one on the row (hidden ones included), so appending a button can widen those before it; a
/// button hidden by HideButton takes no room (one not shown yet, as in a hidden window, does).
class TToolBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ButtonHeight = 23;
    static constexpr int SeparatorWidth = 8;

    explicit TToolBar(QWidget *parent = nullptr);
    ~TToolBar() override;

    QToolButton *AddButton(const QString &caption, const QIcon &icon);
    /// The width a button with this caption and icon asks for on its own.
    static int NaturalButtonWidth(const QString &caption, const QIcon &icon);
    QWidget *AddSeparator();
    void HideButton(int index);
    /// Destroys every button, from the last to the first.
    void Clear();

    int ButtonCount() const { return int(m_items.size()); }
    QWidget *Button(int index) const { return m_items[size_t(index)].Widget; }
    bool IsSeparator(int index) const { return m_items[size_t(index)].Separator; }
    bool IsCut(int index) const { return m_items[size_t(index)].Cut; }
    /// Place of a button on the row; a hidden one keeps the left edge it would have.
    QRect ButtonRect(int index) const { return m_items[size_t(index)].Widget->geometry(); }
    int ButtonWidth() const { return m_buttonWidth; }
    /// Where the shown items would end if every button were buttonWidth wide.
    int RowEnd(int buttonWidth) const { return m_rowEnd + m_shownButtons * (buttonWidth - m_buttonWidth); }

signals:
    void DoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    struct Item
    {
        QWidget *Widget;
        bool Separator;
        bool Cut = false;   ///< hidden by HideButton; a widget not shown yet still takes room
    };
    void Append(QWidget *widget, bool separator, int naturalWidth);
    void PlaceFrom(size_t first);
    static void SetUpButton(QToolButton *button, const QString &caption, const QIcon &icon);

    std::vector<Item> m_items;
    int m_buttonWidth = 0;
    int m_rowEnd = 0;         ///< right end of the last shown item, plus one
    int m_shownButtons = 0;   ///< buttons (not separators) that are not hidden
};

/// The band holding the tool bar: 41 pixels high with its frame, the band itself 34.
class TCoolBar : public QFrame
{
    Q_OBJECT
public:
    static constexpr int BarHeight = 41;
    static constexpr int BandHeight = 34;

    explicit TCoolBar(QWidget *parent = nullptr);
    ~TCoolBar() override;

    TToolBar *ToolBar() const { return m_toolBar; }
    /// Pixels of the band's width its frame and margins take, left and right of the row.
    int RowInset() const;

private:
    TToolBar *m_toolBar;
};
