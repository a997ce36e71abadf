#pragma once
/// \brief The plug-in contract shared by the shell and every outside library.
#include "DataModuleIntf.h"
#include "DataRequestIntf.h"
#include "DataSet.h"
#include "GlobalConst.h"
#include "ImageList.h"
#include "LocalConnection.h"
#include "ModuleIntf.h"
#include "ProgramFolder.h"
#include "ServiceIntf.h"
#include "ShellException.h"
#include "ShellMessages.h"
