#pragma once
/// \brief Reads a password for the admin command: from the terminal without echo (asked twice),
/// or the first line of standard input when that is not a terminal. Never from the command line.
#include "AdminMessages.h"

#include <string>

/// Throws ShellException when nothing usable was entered.
std::string ReadNewPassword(const QString &prompt = AdminMessages::NewPasswordPrompt,
                            const QString &repeatPrompt = AdminMessages::RepeatPasswordPrompt);

/// Overwrites the text in place before it is released.
void WipePassword(std::string &password);
