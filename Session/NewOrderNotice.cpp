#include "NewOrderNotice.h"

#include "NewTradeAlert.h"
#include "SessionServices.h"

#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolButton>

namespace {
const QString kNoticeTitle = QStringLiteral("新订单提醒");
}

TNewOrderNotice::TNewOrderNotice(QStatusBar &statusBar, QSystemTrayIcon &trayIcon, SessionServices &services)
    : QObject(&statusBar), m_trayIcon(trayIcon), m_services(services), m_muteButton(new QToolButton(&statusBar))
{
    m_muteButton->setObjectName(QStringLiteral("btnNewTradeMute"));
    m_muteButton->setCheckable(true);
    m_muteButton->setAutoRaise(true);
    m_muteButton->setToolTip(QStringLiteral("新订单提示音：点击切换（只在本次登录中有效）"));
    statusBar.addPermanentWidget(m_muteButton);
    connect(m_muteButton, &QToolButton::toggled, this, [this](bool muted) {
        m_services.SetSoundMuted(muted);
        ShowMuted(muted);
    });
    ShowMuted(m_services.SoundMuted());
    m_services.SetNewOrderNotifier([this](qint64 count) { Notify(count); });
}

TNewOrderNotice::~TNewOrderNotice()
{
    m_services.SetNewOrderNotifier({});
}

void TNewOrderNotice::ShowMuted(bool muted)
{
    const QSignalBlocker quiet(m_muteButton);
    m_muteButton->setChecked(muted);
    m_muteButton->setText(muted ? QStringLiteral("提示音：关") : QStringLiteral("提示音：开"));
}

void TNewOrderNotice::Notify(qint64 count)
{
    const QString text = NewTradeNoticeText(count);
    if (m_sink)
        m_sink(kNoticeTitle, text);
    else
        ShowDesktopMessage(kNoticeTitle, text);
}

void TNewOrderNotice::ShowDesktopMessage(const QString &title, const QString &text)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    QSystemTrayIcon *icon = &m_trayIcon;
    if (!m_trayIcon.isVisible()) {
        // The window's icon is shown only for minimising to the notification area.
        if (!m_ownIcon) {
            m_ownIcon = new QSystemTrayIcon(m_trayIcon.icon(), this);
            m_ownIcon->setToolTip(m_trayIcon.toolTip());
        }
        m_ownIcon->show();
        icon = m_ownIcon;
    }
    icon->showMessage(title, text, QSystemTrayIcon::Information, 10000);
}
