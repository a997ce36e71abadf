#include "ModuleIntf.h"

// Out-of-line so that the type information lives once, in this library, and dynamic_cast
// works across the shell and the modules.
IModuleIntf::IModuleIntf() = default;
IModuleIntf::~IModuleIntf() = default;
ILoginModuleIntf::~ILoginModuleIntf() = default;
IServiceModuleIntf::~IServiceModuleIntf() = default;
INavigateView::~INavigateView() = default;
IShellErrorIntf::~IShellErrorIntf() = default;
