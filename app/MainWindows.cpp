#include "StartUp.h"

#include "ErrorMsg.h"
#include "Main.h"

#include <QApplication>

void CreateMainWindows()
{
    frmMain = TfrmBase::Create<TfrmMain>();
    // Closing the main window ends the program; it goes with the close.
    frmMain->setAttribute(Qt::WA_DeleteOnClose);
    Form_ErrorMsg = new TForm_ErrorMsg;
    // Whatever ends the message loop (a close, a failed re-login) leaves nothing behind.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
        delete frmMain;
        delete Form_ErrorMsg;
        Form_ErrorMsg = nullptr;
    });
    frmMain->showMaximized();
}
