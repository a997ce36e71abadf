// The shell's start-up exactly as the program runs it, with a probe that reports when the
// main window has painted and then ends the message loop.
#include "StartUp.h"
#include "StartupProbe.h"

#include <QCoreApplication>

Q_COREAPP_STARTUP_FUNCTION(InstallStartupProbe)

int main(int argc, char **argv)
{
    return RunStartUp(argc, argv);
}
