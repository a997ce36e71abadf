#include "LocalUpgrade.h"

#include "ConfigStore.h"
#include "DynamicLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <optional>

namespace {

/// The script number: the text before the first '.', read as an integer.
std::optional<qint64> ScriptNumber(const QString &fileName)
{
    bool ok = false;
    const qint64 number = fileName.section(u'.', 0, 0).toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

bool HasScriptExtension(const QString &fileName)
{
    const int dot = int(fileName.lastIndexOf(u'.'));
    return dot >= 0 && fileName.mid(dot) == QLatin1String(".sql");   // case-sensitive
}

} // namespace

void MigrateLocalData(const QString &programFolder)
{
    DynamicLibrary lib;
    if (!lib.Load(QDir::cleanPath(programFolder) + QStringLiteral("/Access2Sqlite.dll")))
        return;
    auto migrate = lib.ResolveAs<void (*)(const char *)>("Access2Sqlite");
    try {
        if (migrate)
            migrate("config,init,local");
    } catch (...) {
        // The error may hold text that lives in the library: copy it before unloading.
        const QString message = ExceptionMessage(std::current_exception());
        QString detached(message.unicode(), message.size());
        lib.Unload();
        throw ShellException(detached);
    }
    lib.Unload();
}

QStringList ListSqlScripts(const QString &sqlFolder)
{
    // Every entry, files and folders alike, hidden ones too; ApplySqlScript skips non-files.
    const QDir dir(sqlFolder);
    QStringList names = dir.entryList({QStringLiteral("*.sql")},
                                      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::NoSort);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString &n) { return !HasScriptExtension(n) || !ScriptNumber(n); }),
                names.end());
    // By number: by name, 10.sql would come before 9.sql, 9 would be recorded last and 10.sql
    // would run again at the next start.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const qint64 na = *ScriptNumber(a), nb = *ScriptNumber(b);
        return na != nb ? na < nb : a < b;
    });
    return names;
}

void ApplySqlScripts()
{
    bool ok = false;
    qint64 currentVersion = GetLocalCfg(QStringLiteral("ConfigSQLVersion")).toLongLong(&ok);
    if (!ok)
        currentVersion = 0;
    const QString sqlFolder = GlobalMan->GetGlobalConst()->AppPath + QStringLiteral("sql");
    for (const QString &name : ListSqlScripts(sqlFolder)) {
        if (*ScriptNumber(name) > currentVersion)
            ApplySqlScript(name);
    }
}

QStringList ReadScriptLines(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw ShellException(file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ShellException(file.errorString());

    auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));   // decoder drops the BOM
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw ShellException(QStringLiteral("%1: text is not valid %2")
                                 .arg(filePath, QString::fromLatin1(QStringConverter::nameForEncoding(
                                                    encoding.value_or(QStringConverter::Utf8)))));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines;
    for (const QString &line : text.split(u'\n')) {
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    return lines;
}

void ApplySqlScript(const QString &fileName)
{
    const QString path = GlobalMan->GetGlobalConst()->AppPath + QStringLiteral("sql/") + fileName;
    if (!QFileInfo(path).isFile())
        return;
    bool succeeded = true;
    try {
        TLocalConnection *db = GlobalMan->GetGlobalConst()->ConfigDB;
        // No enclosing transaction: each line commits on its own, earlier lines stay applied.
        for (const QString &line : ReadScriptLines(path))
            db->ExecSQL(line);
    } catch (const std::exception &) {
        succeeded = false;
    }
    if (succeeded)
        SetLocalCfg(QStringLiteral("ConfigSQLVersion"), fileName.section(u'.', 0, 0));
}
