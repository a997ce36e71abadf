/*
 * Wires the idle lock, the post-login steps and the new-order alert to one main window and answers
 * the calls they make back. The constructor needs the idle source and the sound player in place
 * before it builds the lock and the alert, and a replacement of either rebuilds the object that
 * was given it. A re-login runs through the environment's login, with the window's actions called
 * around it.
 */
#include "SessionServices.h"

#include "GlobalMan.h"
#include "ModuleMan.h"
#include "SessionData.h"

#include <QCoreApplication>

SessionServices::SessionServices(TGlobalMan &environment, IShellServices &shell, TSessionState &state,
                                 QTimer &newTradeTimer, SessionWindowActions actions)
    : m_environment(environment), m_shell(shell), m_state(state), m_newTradeTimer(newTradeTimer),
      m_actions(std::move(actions)), m_idle(CreateIdleTimeSource()),
      m_player(std::make_unique<SoundLibraryPlayer>(SoundLibraryPlayer::DefaultLibraryPath(environment.ProgramFolder()))),
      m_postLogin(environment, *this)
{
    MakeLock();
    MakeAlert();
    ResetSoundMuted();
}

SessionServices::~SessionServices() = default;

void SessionServices::ResetSoundMuted()
{
    // Overwrites an earlier SetSoundMuted choice: chime on gives false, chime off gives true.
    m_soundMuted = !NewTradeChimeOn(m_environment.Config());
}

bool SessionServices::AlertOn() const
{
    return NewTradeAlertOn(m_environment.Config());
}

void SessionServices::UseIdleSource(std::unique_ptr<IIdleTimeSource> idle)
{
    m_idle = std::move(idle);
    // The lock keeps a reference to the idle source just destroyed, so it must be rebuilt; a
    // reference got from Lock() earlier dangles afterwards.
    MakeLock();
}

void SessionServices::MakeLock()
{
    // The base is private, so the conversion has to happen here; inside make_unique it would not
    // be accessible.
    m_lock = std::make_unique<SessionLock>(m_state, m_environment.Session(), static_cast<ISessionLockHost &>(*this), *m_idle);
}

void SessionServices::UseSoundPlayer(std::unique_ptr<ISoundPlayer> player)
{
    m_player = std::move(player);
    MakeAlert();
}

void SessionServices::UseClock(NewTradeAlert::Clock clock)
{
    m_clock = std::move(clock);
    MakeAlert();
}

void SessionServices::MakeAlert()
{
    // Both callbacks read the members when called, so a notifier or mute set later works without a
    // rebuild.
    NewTradeAlert::Feedback feedback{[this](qint64 count) {
                                         if (m_notify)
                                             m_notify(count);
                                     },
                                     [this] { return m_soundMuted; }};
    m_alert = std::make_unique<NewTradeAlert>(m_environment, m_newTradeTimer, m_state, *m_player, m_clock,
                                              NewTradeAlert::DataModuleSource{}, std::move(feedback));
}

bool SessionServices::ReLogin(const QString &userName)
{
    const TGlobalConst &session = m_environment.Session();
    // Copies, because session is a live reference that shows the new operator after the login.
    const qint32 oldUserId = session.UserID;
    const QString oldUserName = session.UserName;
    CloseListConnections(m_environment.GetDataModule());
    const auto conceal = [this](bool concealed) {
        if (m_actions.ConcealContents)
            m_actions.ConcealContents(concealed);
    };
    // Customers' names and addresses stay out of sight while nobody is logged in; after a
    // refusal the application ends with them hidden.
    conceal(true);
    bool loggedIn = false;
    try {
        loggedIn = m_environment.DoLogin(userName, false, QString());
    } catch (...) {
        // An exception is no refusal: the contents come back before it travels on.
        conceal(false);
        throw;
    }
    if (!loggedIn)
        return false;
    // Runs while the contents are still hidden. The same UserID under another UserName also counts
    // as a change.
    if ((session.UserID != oldUserId || session.UserName != oldUserName) && m_actions.OperatorChanged)
        m_actions.OperatorChanged(oldUserId, oldUserName);
    conceal(false);
    return true;
}

void SessionServices::OpenMenuById(qint32 menuId)
{
    m_shell.OpenMenuById(menuId);
}

void SessionServices::QuitApplication()
{
    QCoreApplication::exit(0);
}
