// Local.dll: the login module.
#include "LoginModule.h"
#include "ModuleCommon.h"

VARNHOLT_MODULE_EXPORT void InitModuleDLL(IDataModuleIntf *dataModule, TImageList *imageList, TGlobalConst *globalConst,
                                          ICacheManIntf *cacheMan, IReportManIntf *reportMan, IModuleManIntf *moduleMan)
{
    SetModuleEnv(dataModule, imageList, globalConst, cacheMan, reportMan, moduleMan);
}

VARNHOLT_MODULE_EXPORT QWidget *QueryMenuForm(qint32, QApplication *)
{
    return nullptr;
}

VARNHOLT_MODULE_EXPORT IModuleIntf *QueryModuleInterFace()
{
    static TLoginModule module;
    return &module;
}
