/*
 * Gives the program its name and icon and carries exceptions out of event handlers. What a handler
 * throws is caught in notify and queued; HandleException later passes it to the installed handler
 * or, without one, shows a message box.
 */
#include "ShellApplication.h"

#include "ShellException.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>

ShellApplication::ShellApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // The class part of WM_CLASS is the application name; captions carry the Chinese title.
    setApplicationName(kWindowClass);
    setDesktopFileName(kDesktopEntryName);
    setWindowIcon(ProgramIcon());
}

QIcon ShellApplication::ProgramIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/varnholt-ol.png").arg(size), QSize(size, size));
    return icon;
}

ShellApplication::~ShellApplication() = default;

ShellApplication *ShellApplication::Instance()
{
    return qobject_cast<ShellApplication *>(QCoreApplication::instance());
}

bool ShellApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Show it after the stack has unwound out of Qt's dispatching.
        const std::exception_ptr error = std::current_exception();
        // The lambda's copy of the exception_ptr keeps the exception alive until the timer fires.
        // With this as the context object, the call is dropped if the application is destroyed
        // first.
        QTimer::singleShot(0, this, [this, error] { HandleException(error); });
    }
    // Reached only after a catch: the event counts as not handled.
    return false;
}

void ShellApplication::SetExceptionHandler(ExceptionHandler handler)
{
    m_handler = std::move(handler);
}

void ShellApplication::HandleException(std::exception_ptr error)
{
    if (m_handler) {
        m_handler(error);
        return;
    }
    QMessageBox::critical(nullptr, m_title.isEmpty() ? applicationDisplayName() : m_title, ExceptionMessage(error));
}
