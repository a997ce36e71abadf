/*
 * Presents newly counted orders to the operator and keeps the mute toggle in step with the session
 * services. The constructor registers Notify with the services, and each count then goes to one
 * outlet: the sink if set, else a tray message, else the bar in the window. A click on the message
 * or on the bar's view button ends in OpenOrders. The mute state itself lives in SessionServices;
 * the button only mirrors it, so code that sets the button must not set off its toggled handler.
 */
#include "NewOrderNotice.h"

#include "NewTradeAlert.h"
#include "SessionServices.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolButton>

namespace {
const QString kNoticeTitle = QStringLiteral("新订单提醒");
}

TNewOrderNotice::TNewOrderNotice(QStatusBar &statusBar, QSystemTrayIcon &trayIcon, SessionServices &services,
                                 QBoxLayout &barLayout, std::function<void()> openOrders)
    : QObject(&statusBar), m_trayIcon(trayIcon), m_services(services), m_openOrders(std::move(openOrders)),
      m_muteButton(new QToolButton(&statusBar)), m_bar(new QFrame), m_barText(new QLabel(m_bar))
{
    m_muteButton->setObjectName(QStringLiteral("btnNewTradeMute"));
    m_muteButton->setCheckable(true);
    m_muteButton->setAutoRaise(true);
    statusBar.addPermanentWidget(m_muteButton);
    connect(m_muteButton, &QToolButton::toggled, this, [this](bool muted) {
        m_services.SetSoundMuted(muted);
        ShowMuted(muted);
    });

    m_bar->setObjectName(QStringLiteral("barNewTrade"));
    m_bar->setStyleSheet(QStringLiteral("#barNewTrade { background: #fff4ce; border-bottom: 1px solid #e0c36a; }"));
    m_barText->setObjectName(QStringLiteral("lblNewTrade"));
    auto *view = new QPushButton(QStringLiteral("查看"), m_bar);
    view->setObjectName(QStringLiteral("btnNewTradeView"));
    auto *close = new QToolButton(m_bar);
    close->setObjectName(QStringLiteral("btnNewTradeClose"));
    close->setText(QStringLiteral("×"));
    close->setToolTip(QStringLiteral("关闭"));
    close->setAutoRaise(true);
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(8, 2, 4, 2);
    row->addWidget(m_barText);
    row->addWidget(view);
    row->addStretch(1);
    row->addWidget(close);
    // Hidden explicitly while it still has no parent, so showing the main window later does not
    // bring up an empty bar.
    m_bar->hide();
    barLayout.insertWidget(0, m_bar);
    connect(view, &QPushButton::clicked, this, &TNewOrderNotice::OpenOrders);
    connect(close, &QToolButton::clicked, this, &TNewOrderNotice::CloseBar);
    connect(&m_trayIcon, &QSystemTrayIcon::messageClicked, this, &TNewOrderNotice::OpenOrders);

    Refresh();
    m_services.SetNewOrderNotifier([this](qint64 count) { Notify(count); });
}

TNewOrderNotice::~TNewOrderNotice()
{
    // The notifier holds this object's pointer, so it is replaced by an empty one before the
    // object goes. The services must therefore outlive the notice.
    m_services.SetNewOrderNotifier({});
}

void TNewOrderNotice::Refresh()
{
    if (m_services.AlertOn()) {
        m_muteButton->setEnabled(true);
        m_muteButton->setToolTip(QStringLiteral("新订单提示音：点击切换（只在本次登录中有效）"));
        ShowMuted(m_services.SoundMuted());
        return;
    }
    // Without the blocker, unchecking a muted toggle would emit toggled, and its handler would
    // call SetSoundMuted(false) and lose the session's mute just because the alert is off.
    const QSignalBlocker quiet(m_muteButton);
    m_muteButton->setChecked(false);
    m_muteButton->setEnabled(false);
    m_muteButton->setText(QStringLiteral("提醒：关"));
    m_muteButton->setToolTip(QStringLiteral("新订单提醒未开启（系统 → 本机设置）"));
}

void TNewOrderNotice::ShowMuted(bool muted)
{
    // Blocked because the state shown here comes from the services or from the toggled handler
    // itself and need not be written back.
    const QSignalBlocker quiet(m_muteButton);
    m_muteButton->setChecked(muted);
    m_muteButton->setText(muted ? QStringLiteral("提示音：关") : QStringLiteral("提示音：开"));
}

void TNewOrderNotice::Notify(qint64 count)
{
    const QString text = NewTradeNoticeText(count);
    if (m_sink)
        m_sink(kNoticeTitle, text);
    else if (QSystemTrayIcon::isSystemTrayAvailable())
        ShowDesktopMessage(kNoticeTitle, text);
    else
        ShowInBar(count);
}

void TNewOrderNotice::ShowDesktopMessage(const QString &title, const QString &text)
{
    QSystemTrayIcon *icon = &m_trayIcon;
    // Qt shows no message for an icon that is not visible, so a hidden window icon is replaced by
    // a second one with the same picture and tooltip, made once and then reused.
    if (!m_trayIcon.isVisible()) {
        // The window's icon is shown only for minimising to the notification area.
        if (!m_ownIcon) {
            m_ownIcon = new QSystemTrayIcon(m_trayIcon.icon(), this);
            m_ownIcon->setToolTip(m_trayIcon.toolTip());
            connect(m_ownIcon, &QSystemTrayIcon::messageClicked, this, &TNewOrderNotice::OpenOrders);
        }
        m_ownIcon->show();
        icon = m_ownIcon;
    }
    icon->showMessage(title, text, QSystemTrayIcon::Information, 10000);
}

void TNewOrderNotice::ShowInBar(qint64 count)
{
    // Counts add up until CloseBar: notices of 2 and then 3 orders leave the bar saying 5.
    m_barCount += count;
    m_barText->setText(NewTradeNoticeText(m_barCount));
    m_bar->show();
}

void TNewOrderNotice::CloseBar()
{
    m_barCount = 0;
    m_bar->hide();
}

void TNewOrderNotice::OpenOrders()
{
    // The bar is cleared before the callback, so orders announced while the callback runs start a
    // new count.
    CloseBar();
    if (m_openOrders)
        m_openOrders();
}
