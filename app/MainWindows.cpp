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
    // Whatever ends the message loop (a close, a failed re-login, the desktop session) leaves
    // nothing behind; a window still open is closed the close command's way first.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
        if (frmMain)
            frmMain->EndSession();
        delete frmMain;
        delete Form_ErrorMsg;
        Form_ErrorMsg = nullptr;
    });
    frmMain->showMaximized();
}

void EndProgram()
{
    if (frmMain)
        frmMain->EndSession();
    QCoreApplication::exit(0);
}

void BringProgramForward()
{
    if (frmMain)
        frmMain->BringToFront();
    // A dialog waiting for an answer (the login, a question) is what the user must see.
    if (QWidget *dialog = QApplication::activeModalWidget()) {
        if (dialog->isMinimized())
            dialog->showNormal();
        dialog->raise();
        dialog->activateWindow();
    }
}
