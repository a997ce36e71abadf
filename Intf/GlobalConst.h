#pragma once
/// \brief The session record shared by pointer with every outside module.
///
/// Modules read and write it in place, so the field order and widths are part of the plug-in
/// contract; a test pins the offsets. Standard layout, natural alignment.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "VarnholtIntfExport.h"

class TLocalConnection;

struct VARNHOLTINTF_EXPORT TGlobalConst
{
    TGlobalConst();
    ~TGlobalConst();   ///< closes ConfigDB, LocalDB, InitDB in that order, then the lists, then the texts
    TGlobalConst(const TGlobalConst &) = delete;
    TGlobalConst &operator=(const TGlobalConst &) = delete;

    qint32 UserID = 0;
    QString UserName;
    qint32 GroupID = 0;
    QString AppPath;                    ///< program folder with a trailing '/'
    qint32 LocalPageSize = 0;
    bool DefaultPrinter = false;
    bool PrintPreview = false;
    QStringList ShareList;              ///< for the modules only
    QStringList UserRights;             ///< right codes as text, e.g. "40020"
    bool UseSubAccountSessionKey = false;
    std::uint8_t Reserved = 0;          ///< kept for the modules; the shell never touches it
    bool ResetOnShow = false;
    TLocalConnection *ConfigDB = nullptr;   ///< owned
    TLocalConnection *LocalDB = nullptr;    ///< owned
    TLocalConnection *InitDB = nullptr;     ///< owned
};

/// The process's session record (the first TGlobalConst made and still alive), or null.
/// Lets request classes fill themselves from the session without reaching into the shell.
VARNHOLTINTF_EXPORT TGlobalConst *SessionGlobalConst();
