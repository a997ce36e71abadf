/*
 * Carries one message both as QString and as UTF-8 bytes, and gets a message back out of a caught
 * exception.
 */
#include "ShellException.h"

ShellException::ShellException(QString message)
    : m_message(std::move(message)), m_utf8(m_message.toUtf8())
{
}

ShellException::~ShellException() = default;

QString ExceptionMessage(std::exception_ptr error)
{
    try {
        // Rethrowing a null pointer is undefined behaviour, so null gives the empty string.
        if (error)
            std::rethrow_exception(error);
    } catch (const ShellException &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QString();
}
