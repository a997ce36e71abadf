/*
 * Queues a caught error for the application's exception handler, or logs its text as a warning
 * without an application.
 */
#include "HandlerGuard.h"

#include "ShellApplication.h"
#include "ShellException.h"

#include <QTimer>

void PostToExceptionHandler(std::exception_ptr error)
{
    if (ShellApplication *app = ShellApplication::Instance()) {
        QTimer::singleShot(0, app, [app, error] { app->HandleException(error); });
        return;
    }
    qWarning("%s", qPrintable(ExceptionMessage(error)));
}
