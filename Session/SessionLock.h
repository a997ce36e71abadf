#pragma once
/// \brief The idle lock: after the configured idle time the login module is asked for the
/// login again; a failed re-login writes the logout entry and ends the application.
#include <QString>

#include "SessionState.h"

class IDataModuleIntf;
class IIdleTimeSource;
struct TGlobalConst;

/// What the lock needs of the main window.
class ISessionLockHost
{
public:
    /// Asks the login module to log userName in again (not at start-up, no extra text).
    virtual bool ReLogin(const QString &userName) = 0;
    /// Writes the logout entry and cleans the log folder.
    virtual void Logout() = 0;
    /// Ends the application at once: no close question, no second logout.
    virtual void QuitApplication() = 0;

protected:
    ~ISessionLockHost() = default;
};

class SessionLock
{
public:
    /// Reads FLockSeconds and FHiddenInTray; writes FLocking and FLockPending.
    /// session gives the operator a re-login is asked for.
    SessionLock(TSessionState &state, const TGlobalConst &session, ISessionLockHost &host, IIdleTimeSource &idle);

    /// One tick of the lock timer.
    void OnLockTimer();
    /// The application was restored: runs a lock deferred while hidden.
    void OnRestore();

private:
    void ReLoginOrEnd();

    TSessionState &m_state;
    const TGlobalConst &m_session;
    ISessionLockHost &m_host;
    IIdleTimeSource &m_idle;
};

/// Writes the "退出" entry of the login log. Every error of the data module is dropped, and a
/// missing data module (null) writes nothing: the session ends either way.
void WriteLogoutEntry(IDataModuleIntf *dataModule);
