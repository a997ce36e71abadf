#pragma once
/// \brief What the reference module libraries share (static library, one copy per module).
#include "ChangePasswordDialog.h"
#include "DataGrid.h"
#include "DateRangeBar.h"
#include "KeysetPaging.h"
#include "ListExport.h"
#include "ModuleEnv.h"
#include "PageWindow.h"
#include "PagingBar.h"
#include "PasswordHash.h"
#include "ShopListWidget.h"
#include "SqlLike.h"
