#pragma once
/// \brief The program folder: where the executable and its DLL/, sql/ and data files are.
#include <QString>

#include "VarnholtIntfExport.h"

/// Folder of the running executable, without a trailing separator (QCoreApplication's when
/// there is one, else the process's own image, so that tools without an application object work).
VARNHOLTINTF_EXPORT QString ProgramFolder();
