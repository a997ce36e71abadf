#pragma once
/// \brief Reads a password for the admin command: from the terminal without echo (asked twice),
/// or the first line of standard input when that is not a terminal. Never from the command line.
#include <string>

/// Throws ShellException when nothing usable was entered.
std::string ReadNewPassword();

/// Overwrites the text in place before it is released.
void WipePassword(std::string &password);
