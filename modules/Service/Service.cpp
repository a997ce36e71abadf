// Service.dll: the program version and the server's name for the main window's caption.
#include "ModuleCommon.h"

namespace {

class TServiceModule : public IServiceModuleIntf
{
public:
    QString GetTitleText() override
    {
        QString text = QStringLiteral("V") + QStringLiteral(VARNHOLT_VERSION);
        if (IDataModuleIntf *dataModule = ModuleEnv().DataModule) {
            try {
                const QString server = dataModule->ServerName();
                if (!server.isEmpty())
                    text += QStringLiteral(" 服务器：") + server;
            } catch (...) {
                // The caption keeps the version when the server cannot say its name.
            }
        }
        return text;
    }
};

} // namespace

VARNHOLT_MODULE_INIT_FROM_SHELL()

VARNHOLT_MODULE_EXPORT QWidget *QueryMenuForm(qint32, QApplication *)
{
    return nullptr;
}

VARNHOLT_MODULE_EXPORT IModuleIntf *QueryModuleInterFace()
{
    static TServiceModule module;
    return &module;
}
