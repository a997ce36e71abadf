// Local.dll: the login module.
#include "LoginModule.h"
#include "ModuleCommon.h"

// Exports the library's entry points: no menu form, and one module object shared by every caller.
VARNHOLT_MODULE_INIT_FROM_SHELL()

VARNHOLT_MODULE_EXPORT QWidget *QueryMenuForm(qint32, QApplication *)
{
    return nullptr;
}

VARNHOLT_MODULE_EXPORT IModuleIntf *QueryModuleInterFace()
{
    static TLoginModule module;
    return &module;
}
