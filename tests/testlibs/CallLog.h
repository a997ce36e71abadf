#pragma once
// Shared by the test libraries: appends one call as a line "<operation>\t<arg>\t<arg>..." to a
// log file of the program folder. Line breaks inside an argument are written as "\n" so that one
// call stays one line; tabs inside an argument are kept (only the last argument may hold them).
#include <QFile>
#include <QString>
#include <QStringList>

inline void AppendCallLine(const QString &logPath, const QString &operation, const QStringList &args = {})
{
    QStringList fields{operation};
    for (QString arg : args)
        fields.append(arg.replace(u'\n', QStringLiteral("\\n")));
    QFile file(logPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((fields.join(u'\t') + u'\n').toUtf8());
}
