#pragma once
/// \brief The session services of one main window, put together: the idle lock over the
/// desktop's idle time, the post-login steps and the new-order alert with its sound.
#include <QDateTime>
#include <functional>
#include <memory>

#include "IdleTimeSource.h"
#include "NewTradeAlert.h"
#include "PostLoginSteps.h"
#include "SessionLock.h"
#include "SoundPlayer.h"

class IShellServices;
class QTimer;
class TGlobalMan;

/// What the services ask of the main window besides the shell services.
struct SessionWindowActions
{
    std::function<void()> Logout;                    ///< the window's own logout
    std::function<void()> ActivateNavigationTab;
    /// A re-login succeeded as another operator or account; given the one before.
    std::function<void(qint32 oldUserId, const QString &oldUserName)> OperatorChanged = {};
    /// Hides the window's contents (true) while the re-login waits, shows them again (false).
    std::function<void(bool concealed)> ConcealContents = {};
};

class SessionServices final : private ISessionLockHost, private IPostLoginHost
{
public:
    /// Everything passed in outlives the services: the environment whose session they serve,
    /// the shell that opens menu entries, and the main window's state and new-order timer.
    SessionServices(TGlobalMan &environment, IShellServices &shell, TSessionState &state, QTimer &newTradeTimer,
                    SessionWindowActions actions);
    ~SessionServices();
    SessionServices(const SessionServices &) = delete;
    SessionServices &operator=(const SessionServices &) = delete;

    SessionLock &Lock() { return *m_lock; }
    PostLoginSteps &PostLogin() { return m_postLogin; }
    NewTradeAlert &Alert() { return *m_alert; }

    /// Told the number of new orders at each tick that found some.
    void SetNewOrderNotifier(std::function<void(qint64 count)> notify) { m_notify = std::move(notify); }
    /// Mutes the new-order sound for this session (the notification still shows).
    void SetSoundMuted(bool muted) { m_soundMuted = muted; }
    bool SoundMuted() const { return m_soundMuted; }
    /// Mutes the sound or not as the local setting says: at a login and after the settings changed.
    void ResetSoundMuted();
    /// True when the new-order alert is switched on in the local settings.
    bool AlertOn() const;

    // Replacements for tests.
    void UseIdleSource(std::unique_ptr<IIdleTimeSource> idle);
    void UseSoundPlayer(std::unique_ptr<ISoundPlayer> player);
    void UseClock(NewTradeAlert::Clock clock);

private:
    // ISessionLockHost
    bool ReLogin(const QString &userName) override;
    void Logout() override { m_actions.Logout(); }
    /// Leaves every event loop at once. Unlike quit(), exit() sends no close event to the
    /// windows, so the close question is not asked and no second logout is written.
    void QuitApplication() override;
    // IPostLoginHost
    void OpenMenuById(qint32 menuId) override;
    void ActivateNavigationTab() override { m_actions.ActivateNavigationTab(); }

    void MakeLock();
    void MakeAlert();

    TGlobalMan &m_environment;
    IShellServices &m_shell;
    TSessionState &m_state;
    QTimer &m_newTradeTimer;
    SessionWindowActions m_actions;
    std::unique_ptr<IIdleTimeSource> m_idle;
    std::unique_ptr<ISoundPlayer> m_player;
    NewTradeAlert::Clock m_clock = &QDateTime::currentDateTime;
    std::unique_ptr<SessionLock> m_lock;
    PostLoginSteps m_postLogin;
    std::unique_ptr<NewTradeAlert> m_alert;
    std::function<void(qint64)> m_notify;
    bool m_soundMuted = false;
};
