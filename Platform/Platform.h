#pragma once
/// \brief Stand-ins for the old platform's services (chief header).
#include "DateTimeFormat.h"
#include "DynamicLibrary.h"
#include "QtTranslation.h"
#include "ShellApplication.h"
#include "SingleInstance.h"
#include "UnixSignalNotifier.h"
