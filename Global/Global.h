#pragma once
/// \brief Start-up and global environment (chief header).
#include "ConfigStore.h"
#include "GlobalMan.h"
#include "LocalUpgrade.h"
