#pragma once
// Test libraries write what happened to them as lines of a file named by the environment
// variable VARNHOLT_TEST_RECORD, so a test (or a test driving the real executable) can read the order.
#include <QByteArray>
#include <QFile>
#include <QString>

inline void RecordCall(const QString &line)
{
    const QByteArray path = qgetenv("VARNHOLT_TEST_RECORD");
    if (path.isEmpty())
        return;
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

/// The behaviour chosen for a library by the variable VARNHOLT_TEST_<NAME>.
inline QByteArray TestBehaviour(const char *name)
{
    return qgetenv((QByteArray("VARNHOLT_TEST_") + name).constData());
}
