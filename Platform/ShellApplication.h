#pragma once
/// \brief The application object: catches what escapes an event handler and hands it on.
///
/// Qt is not exception-safe, so notify() is the one place where an exception leaves our
/// handlers. The error goes to the installed handler (the main window's
/// ApplicationEvents1Exception) on the next turn of the event loop, never while unwinding.
#include <QApplication>
#include <QIcon>
#include <exception>
#include <functional>

/// The desktop entry the program belongs to (without ".desktop"), and the class its windows
/// carry (WM_CLASS), which the entry names as its StartupWMClass.
inline const QString kDesktopEntryName = QStringLiteral("org.varnholt.VarnholtOL");
inline const QString kWindowClass = QStringLiteral("VarnholtOL");

class ShellApplication : public QApplication
{
    Q_OBJECT
public:
    using ExceptionHandler = std::function<void(std::exception_ptr)>;

    /// Ties the program to its desktop entry: window class, desktop file name, window icon.
    ShellApplication(int &argc, char **argv);
    ~ShellApplication() override;

    /// The program's icon at every size the desktop asks for (the files the package installs
    /// into the hicolor icon theme, built into the program).
    static QIcon ProgramIcon();

    /// The title of the error boxes shown before a handler is set.
    void SetTitle(const QString &title) { m_title = title; }

    bool notify(QObject *receiver, QEvent *event) override;

    /// Replaces the handler; an empty one restores the default (a message box with the text).
    void SetExceptionHandler(ExceptionHandler handler);
    /// Runs the handler now (used by code that catches at its own boundary).
    void HandleException(std::exception_ptr error);

    static ShellApplication *Instance();

private:
    ExceptionHandler m_handler;
    QString m_title;
};
