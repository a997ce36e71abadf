/*
 * Obtains a new password either from two hidden terminal prompts that must agree or from one line
 * of redirected input, and refuses an empty result. Prompts go to standard error, and echo is off
 * only while a line is being read. The caller owns the returned text and clears it with
 * WipePassword.
 */
#include "PasswordInput.h"

#include "AdminMessages.h"
#include "ShellException.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace {

// Turns terminal echo off for its lifetime.
class EchoOff
{
public:
    EchoOff()
    {
        if (tcgetattr(STDIN_FILENO, &m_saved) == 0) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            // TCSAFLUSH also discards unread typed-ahead input. m_active records success, so the
            // destructor restores only settings that were really changed.
            m_active = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~EchoOff()
    {
        if (m_active)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    termios m_saved{};
    bool m_active = false;
};

std::string ReadLine()
{
    std::string line;
    std::getline(std::cin, line);
    // getline removes just the '\n', so a piped "abc\r\n" arrives as "abc\r" and becomes "abc".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string AskHidden(const QString &prompt)
{
    std::fputs(prompt.toUtf8().constData(), stderr);
    std::fflush(stderr);
    std::string line;
    {
        EchoOff quiet;
        line = ReadLine();
    }
    // The user's Enter was not echoed, so the cursor is moved on here.
    std::fputs("\n", stderr);
    return line;
}

} // namespace

void WipePassword(std::string &password)
{
    // clear() alone would leave the characters in the buffer.
    if (!password.empty())
        sodium_memzero(password.data(), password.size());
    password.clear();
}

std::string ReadNewPassword(const QString &prompt, const QString &repeatPrompt)
{
    std::string password;
    if (isatty(STDIN_FILENO)) {
        password = AskHidden(prompt);
        std::string again = AskHidden(repeatPrompt);
        const bool same = again == password;
        WipePassword(again);
        if (!same) {
            WipePassword(password);
            throw ShellException(AdminMessages::PasswordsDiffer);
        }
    } else {
        password = ReadLine();
    }
    if (password.empty())
        throw ShellException(AdminMessages::EmptyPassword);
    return password;
}
