#pragma once
/// \brief The program's start-up sequence: databases, upgrade client, scripts, login, main window.
#include <QString>

class TfrmMain;
class TGlobalMan;

/// The module contract's name for the main window while it exists (CreateMainWindows sets it).
extern TfrmMain *frmMain;

inline const QString kApplicationTitle = QStringLiteral("Varnholt（在线版）");

/// Runs the whole program; always returns 0 (a second start for the same data folder too).
int RunStartUp(int argc, char **argv);

/// The argument text after the program name, joined by single spaces.
QString CommandLineText(int argc, char **argv);
/// Lets UpCli.dll of the program folder run; a true answer keeps it loaded.
void RunUpgradeClient(const QString &programFolder);
/// The environment's DoLogin("", true, commandLine).
bool LoginGate(TGlobalMan &environment, const QString &commandLine);
/// Creates the main window for the environment and the error window after a successful login,
/// and sets the module contract's frmMain and Form_ErrorMsg to them.
void CreateMainWindows(TGlobalMan &environment);
/// The platform's error box, captioned with the application title.
void ShowErrorBox(const QString &message);
/// Ends the program as the main window's close does, but asks nothing (a signal, the end of the
/// desktop session): tabs kept, logout entry written, every event loop left, dialogs' too.
void EndProgram();
/// Brings the main window (or, before it exists, the dialog waiting for an answer) to the front.
void BringProgramForward();
