// Migration stand-in: records its argument, creates marker.db beside itself, or throws when
// VARNHOLT_TEST_MIGRATE is "throw".
#include "TestRecorder.h"
#include "VarnholtIntf.h"

#include <QFileInfo>
#include <dlfcn.h>

VARNHOLT_MODULE_EXPORT void Access2Sqlite(const char *names)
{
    RecordCall(QStringLiteral("Access2Sqlite|%1").arg(QString::fromUtf8(names)));
    if (TestBehaviour("MIGRATE") == "throw")
        throw ShellException(QStringLiteral("migration failed"));
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&Access2Sqlite), &info) && info.dli_fname) {
        QFile marker(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QStringLiteral("/migrated.txt"));
        if (marker.open(QIODevice::WriteOnly))
            marker.write(names);
    }
}
