/*
 * Places equally wide buttons and narrow separators in a row by hand, inside a framed band of
 * fixed height. New widgets go through Append, which records them and has PlaceFrom set the
 * geometry from the first item affected. The common button width, the row's end and the number of
 * shown buttons are kept current with every change, so a caller can work out whether another
 * button fits without moving anything.
 */
#include "ToolBarWidgets.h"

#include "MenuItem.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QToolButton>

TToolBar::TToolBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ToolBar1"));
    setFixedHeight(ButtonHeight);
    // The row is cut to the width it is given, it never asks for more.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

TToolBar::~TToolBar() = default;

QToolButton *TToolBar::AddButton(const QString &caption, const QIcon &icon)
{
    auto *button = new QToolButton(this);
    SetUpButton(button, caption, icon);
    ++m_shownButtons;
    Append(button, false, button->sizeHint().width());
    return button;
}

int TToolBar::NaturalButtonWidth(const QString &caption, const QIcon &icon)
{
    // A throwaway button set up just as AddButton does it gives the width before anything is put
    // on the row.
    QToolButton button;
    SetUpButton(&button, caption, icon);
    return button.sizeHint().width();
}

void TToolBar::SetUpButton(QToolButton *button, const QString &caption, const QIcon &icon)
{
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(16, 16));
    button->setIcon(icon);
    // A caption is shown as stored: a single '&' is no mnemonic here.
    button->setText(EscapeMnemonics(caption));
}

QWidget *TToolBar::AddSeparator()
{
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    Append(line, true, SeparatorWidth);
    return line;
}

void TToolBar::Append(QWidget *widget, bool separator, int naturalWidth)
{
    m_items.push_back({widget, separator, false});
    // A wider button widens all the others, so the row is placed again from the start. After a
    // button of 60, one of 80 makes the first span 0 to 79 and itself start at 80.
    if (!separator && naturalWidth > m_buttonWidth) {
        m_buttonWidth = naturalWidth;
        PlaceFrom(0);
    } else {
        PlaceFrom(m_items.size() - 1);
    }
    // Qt leaves a child added to a visible parent hidden until it is shown; in a hidden bar it
    // appears together with the bar.
    if (isVisible())
        widget->show();
}

void TToolBar::PlaceFrom(size_t first)
{
    int left = 0;
    if (first > 0) {
        const Item &previous = m_items[first - 1];
        // A cut item takes no room, so the next one starts at its left edge. QRect's right() is
        // the last pixel inside, hence the + 1.
        left = previous.Cut ? previous.Widget->x() : previous.Widget->geometry().right() + 1;
    }
    for (size_t i = first; i < m_items.size(); ++i) {
        const Item &item = m_items[i];
        const int width = item.Separator ? SeparatorWidth : m_buttonWidth;
        item.Widget->setGeometry(left, 0, width, ButtonHeight);
        if (!item.Cut)
            left += width;
    }
    m_rowEnd = left;
}

void TToolBar::HideButton(int index)
{
    Item &item = m_items[size_t(index)];
    // Hiding the same button twice must not lower the count twice, as RowEnd multiplies by it.
    if (!item.Separator && !item.Cut)
        --m_shownButtons;
    item.Cut = true;
    item.Widget->hide();
    PlaceFrom(size_t(index));
}

void TToolBar::Clear()
{
    while (!m_items.empty()) {
        delete m_items.back().Widget;
        m_items.pop_back();
    }
    // Without this reset the next row's buttons would stay as wide as the widest one just deleted.
    m_buttonWidth = 0;
    m_rowEnd = 0;
    m_shownButtons = 0;
}

void TToolBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    QWidget::mouseDoubleClickEvent(event);
    emit DoubleClicked();
}

TCoolBar::TCoolBar(QWidget *parent) : QFrame(parent), m_toolBar(new TToolBar(this))
{
    setObjectName(QStringLiteral("CoolBar1"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setFixedHeight(BarHeight);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    // The band is BandHeight high inside the frame; the row sits in its middle.
    const int frame = (BarHeight - BandHeight) / 2;
    const int band = (BandHeight - TToolBar::ButtonHeight) / 2;
    // With 41, 34 and 23 pixels, frame is 3 and band 5: 8 above the row and 10 below. The bottom
    // margin takes what the halving rounds off, so the sum stays 41.
    layout->setContentsMargins(frame, frame + band, frame, BarHeight - TToolBar::ButtonHeight - frame - band);
    layout->addWidget(m_toolBar);
}

TCoolBar::~TCoolBar() = default;

int TCoolBar::RowInset() const
{
    // Known without a layout pass, so it also holds while the window is hidden.
    const QMargins frame = contentsMargins();
    const QMargins inner = layout()->contentsMargins();
    return frame.left() + frame.right() + inner.left() + inner.right();
}
