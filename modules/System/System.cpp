// System.dll: the system settings entries of the menu.
#include "LoginLogForm.h"
#include "ModuleCommon.h"
#include "OperatorsForm.h"

VARNHOLT_MODULE_INIT_FROM_SHELL()

VARNHOLT_MODULE_EXPORT QWidget *QueryMenuForm(qint32 menuId, QApplication *)
{
    const TModuleEnv &env = ModuleEnv();
    switch (menuId) {
    case 9002:
        // The toolbar dialog belongs to the shell; this entry only asks for it.
        if (env.ModuleMan)
            env.ModuleMan->ShowToolBarCfg();
        return nullptr;
    case 9003: return new TfrmOperators;
    case 9004:
        if (!env.GlobalConst)
            return nullptr;
        return new TChangePasswordDialog(env.GlobalConst->UserID, env.GlobalConst->UserName, false);
    case 9006: return new TfrmLoginLog;
    default: return nullptr;
    }
}

VARNHOLT_MODULE_EXPORT IModuleIntf *QueryModuleInterFace()
{
    return nullptr;
}
