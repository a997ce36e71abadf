// Shops.dll: the shop management entry of the menu.
#include "ModuleCommon.h"

#include <QVBoxLayout>

namespace {

class TfrmShops : public QWidget
{
public:
    // The constructor does the whole setup: list, layout and first load.
    TfrmShops()
    {
        setObjectName(QStringLiteral("TfrmShops"));
        auto *list = new TShopListWidget(this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->addWidget(list);
        list->Reload();
    }
};

} // namespace

VARNHOLT_MODULE_INIT_FROM_SHELL()

VARNHOLT_MODULE_EXPORT QWidget *QueryMenuForm(qint32 menuId, QApplication *)
{
    // Each call with menu id 9001 makes a new parentless widget, which the caller has to own; any
    // other id yields null.
    return menuId == 9001 ? new TfrmShops : nullptr;
}

VARNHOLT_MODULE_EXPORT IModuleIntf *QueryModuleInterFace()
{
    return nullptr;
}
