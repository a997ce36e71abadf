#include "LocalUpgrade.h"

#include "ConfigStore.h"
#include "DateTimeFormat.h"
#include "DynamicLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cstdio>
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

void ApplySqlScripts(TGlobalMan &environment)
{
    bool ok = false;
    qint64 currentVersion = environment.Config().GetLocalCfg(QStringLiteral("ConfigSQLVersion")).toLongLong(&ok);
    if (!ok)
        currentVersion = 0;
    const QString sqlFolder = environment.Session().AppPath + QStringLiteral("sql");
    for (const QString &name : ListSqlScripts(sqlFolder)) {
        // A failed script stops the run: a later number recorded would pass over it for good.
        if (*ScriptNumber(name) > currentVersion && !ApplySqlScript(environment, name))
            return;
    }
}

QList<ScriptLine> SplitScript(const QByteArray &bytes)
{
    const QStringConverter::Encoding encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    const QString encodingName = QString::fromLatin1(QStringConverter::nameForEncoding(encoding));
    const bool utf16 = encoding == QStringConverter::Utf16LE || encoding == QStringConverter::Utf16BE;
    if (encoding != QStringConverter::Utf8 && !utf16)
        throw ShellException(QStringLiteral("脚本的编码 %1 不受支持，只读 UTF-8 或 UTF-16").arg(encodingName));
    // Stateless: a sequence cut off at the end is an error, not left waiting for more bytes.
    // The UTF-16 decoder flags neither a cut-off code unit nor an unpaired surrogate: checked here.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);   // drops the BOM
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || (utf16 && (bytes.size() % 2 != 0 || !text.isValidUtf16())))
        throw ShellException(QStringLiteral("脚本不是有效的 %1 文本").arg(encodingName));
    QList<ScriptLine> lines;
    int number = 0;
    qsizetype from = 0;
    // Line breaks: CR LF, LF or CR; each counts one line.
    while (from <= text.size()) {
        qsizetype end = from;
        while (end < text.size() && text.at(end) != u'\n' && text.at(end) != u'\r')
            ++end;
        ++number;
        const QStringView line = QStringView(text).mid(from, end - from);
        if (!line.trimmed().isEmpty())
            lines.append({number, line.toString()});
        if (end < text.size() && text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n')
            ++end;
        from = end + 1;
    }
    return lines;
}

namespace {
// The statements of a script file; throws with the file's error text.
QList<ScriptLine> ReadScriptFile(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw ShellException(file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ShellException(file.errorString());
    return SplitScript(bytes);
}
} // namespace

QStringList ReadScriptLines(const QString &filePath)
{
    QStringList texts;
    for (const ScriptLine &line : ReadScriptFile(filePath))
        texts.append(line.Text);
    return texts;
}

namespace {

// What a script line does to the transaction the script runs in.
enum class LineKind { Statement, PassOver, Deferred, Refused };

// The words of a line's statement from its start, comments and blanks skipped, upper-cased;
// at most count of them.
QStringList LeadingWords(const QString &line, int count)
{
    QStringList words;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && words.size() < count) {
        const QChar c = line.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && line.at(i + 1) == u'-') {
            return words;   // a line comment runs to the end of the line
        } else if (c == u'/' && i + 1 < n && line.at(i + 1) == u'*') {
            const qsizetype close = line.indexOf(QStringLiteral("*/"), i + 2);
            if (close < 0)
                return words;
            i = close + 2;
        } else if (c.isLetter() || c == u'_') {
            const qsizetype begin = i;
            while (i < n && (line.at(i).isLetterOrNumber() || line.at(i) == u'_'))
                ++i;
            words.append(line.mid(begin, i - begin).toUpper());
        } else {
            return words;
        }
    }
    return words;
}

// The script already runs in one transaction: its own BEGIN / COMMIT / END keep their meaning
// ("these lines together") when passed over, a ROLLBACK of the whole cannot. What SQLite
// refuses inside a transaction and which changes no data (VACUUM, DETACH, a journal_mode
// change) runs after the commit. Savepoints (SAVEPOINT, RELEASE, ROLLBACK TO) nest inside.
LineKind KindOf(const QString &line)
{
    const QStringList words = LeadingWords(line, 3);
    if (words.isEmpty())
        return LineKind::Statement;
    const QString &verb = words.first();
    if (verb == u"BEGIN" || verb == u"COMMIT" || verb == u"END")
        return LineKind::PassOver;
    if (verb == u"VACUUM" || verb == u"DETACH")
        return LineKind::Deferred;
    if (verb == u"PRAGMA" && line.contains(QStringLiteral("journal_mode"), Qt::CaseInsensitive))
        return LineKind::Deferred;
    if (verb == u"ROLLBACK") {
        const qsizetype to = words.size() > 1 && words.at(1) == u"TRANSACTION" ? 2 : 1;
        return words.size() > to && words.at(to) == u"TO" ? LineKind::Statement : LineKind::Refused;
    }
    return LineKind::Statement;
}

// Rolls back unless committed; a transaction SQLite already ended itself is no error.
class ScriptTransaction
{
public:
    explicit ScriptTransaction(TLocalConnection *db) : m_db(db) { m_db->ExecSQL(QStringLiteral("begin")); }
    ~ScriptTransaction()
    {
        if (m_open) {
            try {
                m_db->ExecSQL(QStringLiteral("rollback"));
            } catch (const std::exception &) {
            }
        }
    }
    ScriptTransaction(const ScriptTransaction &) = delete;
    ScriptTransaction &operator=(const ScriptTransaction &) = delete;
    void Commit()
    {
        m_db->ExecSQL(QStringLiteral("commit"));
        m_open = false;
    }

private:
    TLocalConnection *m_db;
    bool m_open = true;
};

// A failed script line (0: the whole file) to stderr and to the day's file of the Log folder.
void ReportScriptFailure(const QString &dataFolder, const QString &fileName, int line, const QString &message)
{
    const QString text = line > 0
        ? QStringLiteral("升级脚本 %1 第 %2 行执行失败：%3").arg(fileName).arg(line).arg(message)
        : QStringLiteral("升级脚本 %1 执行失败：%2").arg(fileName, message);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    const QString logFolder = dataFolder + QStringLiteral("/Log");
    // Named by its date alone, so the log clean-up ages it like the other logs.
    const QDateTime now = QDateTime::currentDateTime();
    QFile log(logFolder + u'/' + DateTimeFormat::FormatDate(now.date()) + QStringLiteral(".log"));
    if (QDir().mkpath(logFolder) && log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write((DateTimeFormat::FormatDateTime(now) + u' ' + text + u'\n').toUtf8());
}

} // namespace

bool ApplySqlScript(TGlobalMan &environment, const QString &fileName)
{
    const QString path = environment.Session().AppPath + QStringLiteral("sql/") + fileName;
    if (!QFileInfo(path).isFile())
        return true;
    QList<ScriptLine> lines;
    try {
        lines = ReadScriptFile(path);
    } catch (const std::exception &) {
        ReportScriptFailure(environment.DataFolder(), fileName, 0, ExceptionMessage(std::current_exception()));
        return false;
    }
    TLocalConnection *db = environment.Session().ConfigDB;
    QList<const ScriptLine *> deferred;
    int current = 0;          // the line being run; 0 before and after them
    bool recording = false;   // reading the version store, whose failure escapes
    try {
        ScriptTransaction transaction(db);
        for (const ScriptLine &line : lines) {
            current = line.Number;
            switch (KindOf(line.Text)) {
            case LineKind::Statement:
                db->ExecSQL(line.Text);
                break;
            case LineKind::PassOver:
                db->CheckSQL(line.Text);   // still one statement only
                break;
            case LineKind::Deferred:
                db->CheckSQL(line.Text);
                deferred.append(&line);
                break;
            case LineKind::Refused:
                throw ShellException(QStringLiteral("脚本整体在一个事务中执行，不能含 ROLLBACK"));
            }
        }
        current = 0;
        // Recorded in the same transaction: the script and its number stay, or neither. A
        // version store that cannot be read (no LocalCfg) escapes, as it always did.
        recording = true;
        const QString recordError = environment.Config().SetLocalCfg(QStringLiteral("ConfigSQLVersion"), fileName.section(u'.', 0, 0));
        recording = false;
        if (!recordError.isEmpty())
            throw ShellException(QStringLiteral("无法记录脚本版本：") + recordError);
        transaction.Commit();
    } catch (const std::exception &) {
        if (recording)
            throw;
        ReportScriptFailure(environment.DataFolder(), fileName, current, ExceptionMessage(std::current_exception()));
        return false;
    }
    for (const ScriptLine *line : deferred) {
        try {
            db->ExecSQL(line->Text);
        } catch (const std::exception &) {
            // The script's data are in; only this change to the file or connection is not.
            ReportScriptFailure(environment.DataFolder(), fileName, line->Number, ExceptionMessage(std::current_exception()));
        }
    }
    return true;
}
