#include "StartUp.h"

#include "ErrorMsg.h"
#include "Main.h"

#include <QApplication>

/// The module contract's name for the main window while it exists (declared in StartUp.h).
TfrmMain *frmMain = nullptr;

void CreateMainWindows(TGlobalMan &environment)
{
    frmMain = TfrmBase::Create<TfrmMain>(environment);
    // Closing the main window ends the program; it goes with the close.
    frmMain->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(frmMain, &QObject::destroyed, [] { frmMain = nullptr; });
    Form_ErrorMsg = new TForm_ErrorMsg;
    // Whatever ends the message loop (a close, a failed re-login) leaves nothing behind.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
        delete frmMain;
        delete Form_ErrorMsg;
        Form_ErrorMsg = nullptr;
    });
    frmMain->showMaximized();
}
