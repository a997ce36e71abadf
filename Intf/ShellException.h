#pragma once
/// \brief The one error type that crosses the shell and its plug-ins: a message text.
#include <QByteArray>
#include <QString>
#include <exception>

#include "VarnholtIntfExport.h"

class VARNHOLTINTF_EXPORT ShellException : public std::exception
{
public:
    explicit ShellException(QString message);
    ~ShellException() override;

    const QString &Message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

/// Message of any caught exception: ours, another std::exception's what(), or "" for anything else.
VARNHOLTINTF_EXPORT QString ExceptionMessage(std::exception_ptr error);
