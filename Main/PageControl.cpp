#include "PageControl.h"

#include "MenuItem.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionTab>
#include <QToolButton>

namespace {

// Fills each tab with the shell's colours and draws the selected tab's text bold.
class TabColourStyle final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
        if (tab && element == CE_TabBarTabShape) {
            const bool selected = tab->state & State_Selected;
            painter->save();
            painter->setPen(tab->palette.color(QPalette::Mid));
            painter->setBrush(TPageTabBar::TabFill(selected));
            painter->drawRect(tab->rect.adjusted(0, 0, -1, selected ? 0 : -1));
            painter->restore();
            return;
        }
        if (tab && element == CE_TabBarTabLabel && (tab->state & State_Selected)) {
            painter->save();
            QFont bold = painter->font();
            bold.setBold(true);
            painter->setFont(bold);
            QProxyStyle::drawControl(element, option, painter, widget);
            painter->restore();
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// A tab gives up room by shortening its caption to this many characters and an ellipsis, no
// further: shorter, a caption no longer tells the tabs apart, and the strip scrolls instead.
constexpr int kShortestCaption = 4;

} // namespace

TPageTabBar::TPageTabBar(QWidget *parent) : QTabBar(parent)
{
    setStyle(new TabColourStyle(style()->name()));
    style()->setParent(this);
    setTabsClosable(true);
    // Scroll arrows, not a strip wider than the window: tabs that do not fit are reached by
    // the arrows or by the tab list.
    setUsesScrollButtons(true);
    setExpanding(false);
    setElideMode(Qt::ElideRight);
    setDrawBase(false);
    setMouseTracking(true);
    connect(this, &QTabBar::currentChanged, this, &TPageTabBar::UpdateCloseButtons);
}

QColor TPageTabBar::TabFill(bool selected)
{
    return selected ? QColor(206, 219, 239) : QColor(244, 245, 240);
}

QSize TPageTabBar::tabSizeHint(int index) const
{
    // Room for the bold text of the tab when it is the selected one.
    // The extra width of the text in bold, measured once when the tab is made.
    QSize size = QTabBar::tabSizeHint(index);
    size.rwidth() += tabData(index).toInt();
    return size;
}

QSize TPageTabBar::minimumTabSizeHint(int index) const
{
    // The full size less what shortening the caption saves (Qt's own minimum keeps two characters).
    QSize size = tabSizeHint(index);
    const QString text = tabText(index);
    if (text.size() > kShortestCaption + 1) {
        const QFontMetrics metrics = fontMetrics();
        const int saved = metrics.horizontalAdvance(text)
                          - metrics.horizontalAdvance(text.left(kShortestCaption) + QChar(0x2026));
        size.rwidth() -= qMax(0, saved);
    }
    return size;
}

void TPageTabBar::tabInserted(int index)
{
    QFont bold = font();
    bold.setBold(true);
    const QString text = tabText(index);
    setTabData(index, QFontMetrics(bold).horizontalAdvance(text) - fontMetrics().horizontalAdvance(text));
    setTabToolTip(index, UnescapeMnemonics(text));   // the caption in full, also when shortened
    QTabBar::tabInserted(index);
    UpdateCloseButtons();
}

void TPageTabBar::tabRemoved(int index)
{
    QTabBar::tabRemoved(index);
    m_hovered = -1;
    UpdateCloseButtons();
}

void TPageTabBar::mouseMoveEvent(QMouseEvent *event)
{
    const int hovered = tabAt(event->position().toPoint());
    if (hovered != m_hovered) {
        m_hovered = hovered;
        UpdateCloseButtons();
    }
    QTabBar::mouseMoveEvent(event);
}

void TPageTabBar::leaveEvent(QEvent *event)
{
    // The pointer may have moved onto a close button, which is still over its tab.
    const QPoint pos = mapFromGlobal(QCursor::pos());
    if (!rect().contains(pos) && m_hovered != -1) {
        m_hovered = -1;
        UpdateCloseButtons();
    }
    QTabBar::leaveEvent(event);
}

void TPageTabBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTabBar::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit stripDoubleClicked();
}

void TPageTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        if (const int index = tabAt(event->position().toPoint()); index >= 0) {
            emit tabCloseRequested(index);
            event->accept();
            return;
        }
    }
    QTabBar::mouseReleaseEvent(event);
}

void TPageTabBar::contextMenuEvent(QContextMenuEvent *event)
{
    emit tabContextMenuRequested(tabAt(event->pos()), event->globalPos());
    event->accept();
}

QTabBar::ButtonPosition TPageTabBar::CloseButtonSide() const
{
    return QTabBar::ButtonPosition(style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, this));
}

void TPageTabBar::RemoveCloseButton(int index)
{
    const QTabBar::ButtonPosition side = CloseButtonSide();
    if (QWidget *button = tabButton(index, side)) {
        setTabButton(index, side, nullptr);   // only hides the old one
        button->deleteLater();
    }
}

void TPageTabBar::UpdateCloseButtons()
{
    const QTabBar::ButtonPosition side = CloseButtonSide();
    for (int i = 0; i < count(); ++i) {
        if (QWidget *button = tabButton(i, side))
            button->setVisible(i == currentIndex() || i == m_hovered);
    }
}

TPageControl::TPageControl(QWidget *parent)
    : QWidget(parent), m_tabBar(new TPageTabBar(this)), m_listButton(new QToolButton(this)), m_listMenu(new QMenu(this))
{
    // As tall as the tabs ask (tabs behind the selected one sit lower in some styles), and as
    // narrow as the window needs: the tab bar's scroll arrows take over when it is short of room.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_tabBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabBar, 1);
    layout->addWidget(m_listButton);
    m_tabBar->setObjectName(QStringLiteral("cxpgcMainTabs"));
    m_listButton->setObjectName(QStringLiteral("cxpgcMainTabList"));
    m_listButton->setToolTip(QStringLiteral("全部标签"));
    m_listMenu->setObjectName(QStringLiteral("pmTabList"));
    m_listButton->setArrowType(Qt::DownArrow);
    m_listButton->setAutoRaise(true);
    m_listButton->setPopupMode(QToolButton::InstantPopup);
    m_listButton->setMenu(m_listMenu);
    connect(m_listMenu, &QMenu::aboutToShow, this, &TPageControl::FillTabList);
}

void TPageControl::FillTabList()
{
    m_listMenu->clear();
    for (int i = 0; i < m_tabBar->count(); ++i) {
        QAction *choice = m_listMenu->addAction(m_tabBar->tabText(i));   // already '&'-escaped
        choice->setCheckable(true);
        choice->setChecked(i == m_tabBar->currentIndex());
        connect(choice, &QAction::triggered, m_tabBar, [bar = m_tabBar, i] {
            if (i < bar->count())
                bar->setCurrentIndex(i);
        });
    }
}
