#pragma once
/// \brief The new-order alert as the operator sees it: a desktop notification through the
/// notification area saying how many orders arrived ("新订单：3 笔"), and a toggle in the status
/// bar that mutes the sound for this session.
///
/// Without a notification area on the desktop there is no notification; the sound is unchanged.
#include <QObject>
#include <QString>
#include <functional>

class QStatusBar;
class QSystemTrayIcon;
class QToolButton;
class SessionServices;

class TNewOrderNotice final : public QObject
{
    Q_OBJECT
public:
    using MessageSink = std::function<void(const QString &title, const QString &text)>;

    /// trayIcon is the window's own; it is used when shown, else one of this class's own.
    TNewOrderNotice(QStatusBar &statusBar, QSystemTrayIcon &trayIcon, SessionServices &services);
    ~TNewOrderNotice() override;

    QToolButton *MuteButton() const { return m_muteButton; }
    void Notify(qint64 count);
    /// Replaces the desktop notification (tests).
    void UseMessageSink(MessageSink sink) { m_sink = std::move(sink); }

private:
    void ShowDesktopMessage(const QString &title, const QString &text);
    void ShowMuted(bool muted);

    QSystemTrayIcon &m_trayIcon;
    SessionServices &m_services;
    QToolButton *m_muteButton;
    QSystemTrayIcon *m_ownIcon = nullptr;
    MessageSink m_sink;
};
