#pragma once
/// \brief The shell's message box and the application-wide error display.
#include <QString>
#include <exception>
#include <functional>

/// Button codes of AppMessageBox and its answers.
enum : int {
    MB_OK = 0,
    MB_OKCANCEL = 1,
    IDOK = 1,
    IDCANCEL = 2,
};

/// The application title, the caption of a box asked with an empty caption.
inline const QString kAppTitle = QStringLiteral("Varnholt（在线版）");

/// Shows a modal message box; buttons MB_OK or MB_OKCANCEL. Returns IDOK or IDCANCEL (a box
/// dismissed by its close control or Escape answers IDCANCEL when it has a Cancel button).
int AppMessageBox(const QString &caption, const QString &message, int buttons);

/// Stands in for the box (tests, automation): gets the caption actually used, the message and
/// the button code, and returns the answer. An empty function restores the box.
using AppMessageBoxPrompt = std::function<int(const QString &caption, const QString &message, int buttons)>;
void SetAppMessageBoxPrompt(AppMessageBoxPrompt prompt);

/// Shows an error that escaped an event handler: the reconnection message in the
/// self-closing error dialog, any other message in a box with "提示：" in front.
void ShowApplicationError(const QString &message);
