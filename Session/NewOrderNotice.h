#pragma once
/// \brief The new-order alert as the operator sees it: a desktop notification through the
/// notification area saying how many orders arrived ("新订单：3 笔"), and a toggle in the status
/// bar that mutes the sound for this session.
///
/// Without a notification area on the desktop the notice shows as a bar inside the main window,
/// which stays until closed and adds up the orders meanwhile; its 查看, like a click on the
/// desktop notification, opens the waiting orders. The toggle says when the alert is off.
#include <QObject>
#include <QString>
#include <array>
#include <functional>

class QBoxLayout;
class QFrame;
class QLabel;
class QStatusBar;
class QSystemTrayIcon;
class QToolButton;
class SessionServices;

/// The menu entries that list the orders waiting for review, in the order they are tried:
/// 订单审核, then 订单下载 (an operator may have the right to only one).
inline constexpr std::array<qint32, 2> kWaitingOrdersMenuIds{4003, 4002};

class TNewOrderNotice final : public QObject
{
    Q_OBJECT
public:
    using MessageSink = std::function<void(const QString &title, const QString &text)>;

    /// trayIcon is the window's own; it is used when shown, else one of this class's own. The
    /// in-window bar goes first into barLayout; openOrders opens the waiting orders.
    TNewOrderNotice(QStatusBar &statusBar, QSystemTrayIcon &trayIcon, SessionServices &services, QBoxLayout &barLayout,
                    std::function<void()> openOrders);
    ~TNewOrderNotice() override;

    QToolButton *MuteButton() const { return m_muteButton; }
    /// The in-window bar (hidden while there is nothing to show).
    QFrame *Bar() const { return m_bar; }
    void Notify(qint64 count);
    /// Shows the toggle as the settings and the session's mute are now (after a login or a
    /// change of the local settings).
    void Refresh();
    /// Replaces the desktop notification and the bar (tests).
    void UseMessageSink(MessageSink sink) { m_sink = std::move(sink); }

private:
    void ShowDesktopMessage(const QString &title, const QString &text);
    void ShowInBar(qint64 count);
    void CloseBar();
    void OpenOrders();
    void ShowMuted(bool muted);

    QSystemTrayIcon &m_trayIcon;
    SessionServices &m_services;
    std::function<void()> m_openOrders;
    QToolButton *m_muteButton;
    QFrame *m_bar;
    QLabel *m_barText;
    qint64 m_barCount = 0;   ///< orders announced since the bar was last closed
    QSystemTrayIcon *m_ownIcon = nullptr;
    MessageSink m_sink;
};
