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
/// hidden button takes no room.
class TToolBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ButtonHeight = 23;
    static constexpr int SeparatorWidth = 8;

    explicit TToolBar(QWidget *parent = nullptr);
    ~TToolBar() override;

    QToolButton *AddButton(const QString &caption, const QIcon &icon);
    QWidget *AddSeparator();
    void HideButton(int index);
    /// Destroys every button, from the last to the first.
    void Clear();

    int ButtonCount() const { return int(m_items.size()); }
    QWidget *Button(int index) const { return m_items[size_t(index)].Widget; }
    bool IsSeparator(int index) const { return m_items[size_t(index)].Separator; }
    /// Place of a button on the row; a hidden one keeps the left edge it would have.
    QRect ButtonRect(int index) const { return m_items[size_t(index)].Widget->geometry(); }
    int ButtonWidth() const { return m_buttonWidth; }

signals:
    void DoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    struct Item
    {
        QWidget *Widget;
        bool Separator;
    };
    void Append(QWidget *widget, bool separator, int naturalWidth);
    void PlaceFrom(size_t first);

    std::vector<Item> m_items;
    int m_buttonWidth = 0;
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

private:
    TToolBar *m_toolBar;
};
