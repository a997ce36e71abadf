#pragma once
/// \brief The application object: catches what escapes an event handler and hands it on.
///
/// Qt is not exception-safe, so notify() is the one place where an exception leaves our
/// handlers. The error goes to the installed handler (the main window's
/// ApplicationEvents1Exception) on the next turn of the event loop, never while unwinding.
#include <QApplication>
#include <exception>
#include <functional>

class ShellApplication : public QApplication
{
    Q_OBJECT
public:
    using ExceptionHandler = std::function<void(std::exception_ptr)>;

    ShellApplication(int &argc, char **argv);
    ~ShellApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

    /// Replaces the handler; an empty one restores the default (a message box with the text).
    void SetExceptionHandler(ExceptionHandler handler);
    /// Runs the handler now (used by code that catches at its own boundary).
    void HandleException(std::exception_ptr error);

    static ShellApplication *Instance();

private:
    ExceptionHandler m_handler;
};
