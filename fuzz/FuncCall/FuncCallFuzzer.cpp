// The function-call text of exec and open requests ("Func(Name,arg,...)", EncodeFuncArg on the
// client, TFuncCall::Parse on the data module). Properties: any text either parses or throws
// ShellException; arguments encoded and joined as the requests do come back unchanged. The input
// is read twice: as a whole text to parse, and as a name and arguments split at 0x01 bytes.
#include "DataRequestIntf.h"
#include "ShellException.h"
#include "SqlText.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

// The encoding has no escape of its own markers: an argument that holds one literally decodes
// to the character it stands for. Such arguments are outside the round trip.
bool HoldsMarker(const QString &arg)
{
    return arg.contains(QStringLiteral("[_DH_]")) || arg.contains(QStringLiteral("[_ZKH_]"))
        || arg.contains(QStringLiteral("[_YKH_]"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        TFuncCall::Parse(text);
    } catch (const ShellException &) {
    }

    QStringList parts = text.split(QChar(0x01));
    QString name;
    for (const QChar c : parts.takeFirst())
        if (c.isLetterOrNumber() || c == u'_')
            name += c;
    if (name.isEmpty())
        name = QStringLiteral("SysLoginLog_Edit");
    for (const QString &arg : parts)
        if (HoldsMarker(arg))
            return 0;
    QString request = QStringLiteral("Func(") + name;
    for (const QString &arg : parts)
        request += u',' + EncodeFuncArg(arg);
    request += u')';
    try {
        const TFuncCall call = TFuncCall::Parse(request);
        if (call.name != name || call.args != parts)
            abort();
    } catch (const ShellException &) {
        abort();
    }
    return 0;
}
