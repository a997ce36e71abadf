/*
 * Fills a list with captions, centres the frame over its parent window and reports a clicked row
 * by its number. The caller runs ShowList again at each step and hides the frame itself; a click
 * just emits chosen.
 */
#include "TabSwitcher.h"

#include "MenuItem.h"

#include <QListWidget>
#include <QVBoxLayout>

TTabSwitcher::TTabSwitcher(QWidget *window) : QFrame(window), m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("tabSwitcher"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    m_list->setObjectName(QStringLiteral("lstTabSwitcher"));
    // Without this a click on a row would take the focus from the widget in use.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideMiddle);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { emit chosen(m_list->row(item)); });
    hide();
}

void TTabSwitcher::ShowList(const QStringList &captions, int landing)
{
    // While the list stays up with the same number of captions, the rows are kept and the mark
    // moves.
    if (m_list->count() != captions.size() || !isVisible()) {
        m_list->clear();
        for (const QString &caption : captions)
            m_list->addItem(UnescapeMnemonics(caption));
    }
    m_list->setCurrentRow(landing);
    m_list->scrollToItem(m_list->currentItem());
    PlaceOverWindow();
    show();
    raise();
}

// Needs the rows filled in, as the size is measured from them. In a window 1000 wide with margins
// of 10 in all, a caption of 100 gives 124, raised to 160, so 170; the limit is 750.
void TTabSwitcher::PlaceOverWindow()
{
    // As wide as the longest caption and as tall as the list, never more than most of the window.
    const QWidget *window = parentWidget();
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    const int rowHeight = qMax(1, m_list->sizeHintForRow(0));
    const int width = qMin(qMax(m_list->sizeHintForColumn(0) + 24, 160) + margins.left() + margins.right(),
                           window->width() * 3 / 4);
    const int height = qMin(rowHeight * int(m_list->count()) + 2 * m_list->frameWidth() + margins.top() + margins.bottom(),
                            window->height() * 3 / 4);
    setGeometry((window->width() - width) / 2, (window->height() - height) / 2, width, height);
}
