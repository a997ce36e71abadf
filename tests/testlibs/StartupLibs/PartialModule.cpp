// Module library stand-in whose exports are chosen at build time (WITH_INIT, WITH_FORM, WITH_INTF).
// It records each call with the arguments it was given.
#include "TestRecorder.h"
#include "VarnholtIntf.h"

#include <QWidget>

// The extra step expands MODULE_NAME before it is turned into a string; a single # would give the
// text "MODULE_NAME".
#define STR2(x) #x
#define STR(x) STR2(x)

namespace {
const QString kName = QStringLiteral(STR(MODULE_NAME));

class ModuleIntf final : public IServiceModuleIntf
{
public:
    QString GetTitleText() override { return kName; }
};
} // namespace

#ifdef WITH_INIT
VARNHOLT_MODULE_EXPORT void InitModuleDLL(IDataModuleIntf *dataModule, TImageList *imageList, TGlobalConst *globalConst,
                                          ICacheManIntf *cacheMan, IReportManIntf *reportMan, IModuleManIntf *moduleMan)
{
    // Writes the pointers as decimal numbers, so a test in the same process can compare them with
    // the ones it passed; null appears as 0.
    RecordCall(kName + QStringLiteral("|Init|%1|%2|%3|%4|%5|%6")
                           .arg(quintptr(dataModule)).arg(quintptr(imageList)).arg(quintptr(globalConst))
                           .arg(quintptr(cacheMan)).arg(quintptr(reportMan)).arg(quintptr(moduleMan)));
    // Calls back into the module manager while initialisation is still running, to exercise
    // opening a menu from inside InitModuleDLL.
    if (TestBehaviour("INIT_OPENS_MENU") == "1" && moduleMan)
        moduleMan->OpenMenuById(4002);
    // Found across the library boundary as a real module finds it.
    if (TestBehaviour("INIT_SHOWS_ERROR") == "1") {
        // A cast across to another interface of the same object. It gives null when that is not
        // implemented or moduleMan is null, recorded as "not offered".
        auto *shell = dynamic_cast<IShellErrorIntf *>(moduleMan);
        RecordCall(kName + QStringLiteral("|ShowShellError|")
                   + (shell ? (shell->ShowShellError(QStringLiteral("服务器拒绝")) ? "shown" : "not shown") : "not offered"));
    }
}
#endif

#ifdef WITH_FORM
// Returns a new widget without a parent, so ownership passes to the caller. Its object name joins
// module and menu, for example kName followed by 4002.
VARNHOLT_MODULE_EXPORT QWidget *QueryMenuForm(qint32 menuId, QApplication *app)
{
    RecordCall(kName + QStringLiteral("|QueryMenuForm|%1|%2").arg(menuId).arg(app ? "app" : "null"));
    auto *form = new QWidget;
    form->setObjectName(kName + QString::number(menuId));
    return form;
}
#endif

#ifdef WITH_INTF
VARNHOLT_MODULE_EXPORT IModuleIntf *QueryModuleInterFace()
{
    RecordCall(kName + QStringLiteral("|QueryModuleInterFace"));
    // Static, so each query returns the same object, which stays the library's own.
    static ModuleIntf instance;
    return &instance;
}
#endif
