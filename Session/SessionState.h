#pragma once
/// \brief The main window's session state, in one place: what the idle lock and the new-order
/// alert read and write. The main window is this state (its fields keep their names); the
/// session services take it by reference once.
#include <QtGlobal>

struct TSessionState
{
    qint32 FLockSeconds = 0;       ///< idle seconds before the session locks; 0 or less: never
    qint32 FNewTradeMinutes = 0;   ///< look-back window of the new-order alert
    bool FHiddenInTray = false;    ///< the window is hidden in the notification area
    bool FLocking = false;         ///< an idle re-login is under way
    bool FLockPending = false;     ///< the idle limit was reached while hidden; lock on restore
};
