// Upgrade client stand-in: answers as VARNHOLT_TEST_UPCLI says ("true", "false", "throw").
#include "TestRecorder.h"
#include "VarnholtIntf.h"

VARNHOLT_MODULE_EXPORT bool Upgrade(const char *a, const char *b, qint32 c, const char *d, qint32 e)
{
    // The call is recorded before the behaviour is looked up, so a call that ends in the exception
    // still leaves its line.
    RecordCall(QStringLiteral("Upgrade|%1|%2|%3|%4|%5")
                   .arg(QString::fromUtf8(a), QString::fromUtf8(b)).arg(c).arg(QString::fromUtf8(d)).arg(e));
    const QByteArray behaviour = TestBehaviour("UPCLI");
    if (behaviour == "throw")
        throw ShellException(QStringLiteral("upgrade failed"));
    // Text other than "true" or "throw" answers false.
    return behaviour == "true";
}
