#pragma once
/// \brief Toolbar (chief header): the layout file, the shortcut buttons built from it and the
/// dialog that edits it.
#include "IniFile.h"
#include "ToolBarBuilder.h"
#include "ToolBarLayout.h"
#include "ToolBarRowModel.h"
#include "ToolBarWidgets.h"
#include "frmToolBarCfg.h"
