// Goods.dll: the purchase and stock entries of the menu.
#include "GoodsForm.h"
#include "ModuleCommon.h"
#include "StockAdjustDialog.h"
#include "StockQueryForm.h"

VARNHOLT_MODULE_INIT_FROM_SHELL()

VARNHOLT_MODULE_EXPORT QWidget *QueryMenuForm(qint32 menuId, QApplication *)
{
    // Four ids share TfrmGoods and two share TdlgStockAdjust; the mode or kind passed here is what
    // tells those entries apart.
    switch (menuId) {
    case 1001: return new TfrmGoods(TfrmGoods::Mode::PurchaseIn);
    case 1002: return new TfrmGoods(TfrmGoods::Mode::PurchaseReturn);
    case 1003: return new TfrmGoods(TfrmGoods::Mode::StockWarning);
    case 5001: return new TfrmGoods(TfrmGoods::Mode::Catalogue);
    case 5002: return new TfrmStockQuery;
    case 5004: return new TdlgStockAdjust(TdlgStockAdjust::Kind::Count);
    case 5005: return new TdlgStockAdjust(TdlgStockAdjust::Kind::Loss);
    // An unlisted id gives null, which the caller has to tell from a form.
    default: return nullptr;
    }
}

VARNHOLT_MODULE_EXPORT IModuleIntf *QueryModuleInterFace()
{
    return nullptr;
}
