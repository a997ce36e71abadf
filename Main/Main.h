#pragma once
/// \brief The main window shell: TfrmMain, AppMessageBox and the pieces they use.
#include "AppMessageBox.h"
#include "ChildWindows.h"
#include "LocalSettingsDialog.h"
#include "MainForm.h"
#include "MainMenuBuilder.h"
#include "MenuModel.h"
#include "PageControl.h"
#include "QuickOpen.h"
#include "TabCommands.h"
