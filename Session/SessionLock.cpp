#include "SessionLock.h"

#include "IdleTimeSource.h"
#include "SessionData.h"

SessionLock::SessionLock(TSessionState &state, const TGlobalConst &session, ISessionLockHost &host, IIdleTimeSource &idle)
    : m_state(state), m_session(session), m_host(host), m_idle(idle)
{
}

void SessionLock::OnLockTimer()
{
    if (m_state.FLocking || m_state.FLockSeconds <= 0)
        return;
    const quint32 idleSeconds = IdleSeconds(m_idle.TickCount(), m_idle.LastInputTick());
    if (qint64(idleSeconds) < qint64(m_state.FLockSeconds))
        return;
    if (m_state.FHiddenInTray) {
        m_state.FLockPending = true;
        return;
    }
    m_state.FLocking = true;
    m_state.FLockPending = false;
    ReLoginOrEnd();
}

void SessionLock::OnRestore()
{
    if (!m_state.FLockPending || m_state.FLocking)
        return;
    m_state.FLocking = true;
    m_state.FLockPending = false;
    ReLoginOrEnd();
}

void SessionLock::ReLoginOrEnd()
{
    bool loggedIn = false;
    try {
        loggedIn = m_host.ReLogin(m_session.UserName);
    } catch (...) {
        // A login module that fails must not leave the lock switched off for good:
        // the next tick asks again, and the error goes on to the exception handler.
        m_state.FLocking = false;
        throw;
    }
    if (loggedIn) {
        m_state.FLocking = false;
        return;
    }
    // Locking stays set, so no tick starts another re-login while the application ends.
    m_host.Logout();
    m_host.QuitApplication();
}

void WriteLogoutEntry(IDataModuleIntf *dataModule)
{
    // The session ends either way: no data module, no entry, and no message.
    if (!dataModule)
        return;
    try {
        auto request = std::make_unique<TReqSysLoginLog_Edit>();
        request->LogDetail = QStringLiteral("退出");
        dataModule->ExecRequest(request.get());
    } catch (...) {
        // The session ends whatever the server says.
    }
}
