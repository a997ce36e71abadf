#pragma once
/// \brief Session services of the main window (chief header): idle lock and logout, log
/// clean-up, status texts, post-login steps and the new-order alert.
#include "DoubleClickWatcher.h"
#include "IdleTimeSource.h"
#include "LogFileCleaner.h"
#include "NewOrderNotice.h"
#include "NewTradeAlert.h"
#include "PostLoginSteps.h"
#include "SessionData.h"
#include "SessionLock.h"
#include "SessionServices.h"
#include "SessionState.h"
#include "SoundPlayer.h"
#include "StatusTexts.h"
