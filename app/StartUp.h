#pragma once
/// \brief The program's start-up sequence: databases, upgrade client, scripts, login, main window.
#include <QString>

inline const QString kApplicationTitle = QStringLiteral("Varnholt（在线版）");

/// Runs the whole program; always returns 0.
int RunStartUp(int argc, char **argv);

/// The argument text after the program name, joined by single spaces.
QString CommandLineText(int argc, char **argv);
/// Lets UpCli.dll of the program folder run; a true answer keeps it loaded.
void RunUpgradeClient(const QString &programFolder);
/// DoLogin("", true, commandLine).
bool LoginGate(const QString &commandLine);
/// Creates frmMain and Form_ErrorMsg after a successful login.
void CreateMainWindows();
/// The platform's error box, captioned with the application title.
void ShowErrorBox(const QString &message);
