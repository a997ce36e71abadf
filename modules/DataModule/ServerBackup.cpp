#include "ServerBackup.h"

#include "ServerSchema.h"

#include "DataSet.h"
#include "ShellException.h"
#include "SqliteCore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QThreadPool>

#include <sqlite3.h>

#include <climits>
#include <cstdio>
#include <optional>

namespace {

// Tables every server of ours has had, and those that came with version 2 (orders with lines,
// the stock journal and the order log).
const QStringList kTablesOfEveryVersion = {
    QStringLiteral("G_Account"),     QStringLiteral("G_SysUser"),        QStringLiteral("G_CfgMenuList"),
    QStringLiteral("g_cfgrightList"), QStringLiteral("G_CfgRightDetail"), QStringLiteral("G_CfgRightGroup"),
    QStringLiteral("G_CfgSys"),      QStringLiteral("G_CfgShopList"),    QStringLiteral("G_TradeList"),
    QStringLiteral("G_Goods"),       QStringLiteral("G_SysLoginLog")};
const QStringList kTablesSinceVersion2 = {QStringLiteral("G_TradeItem"), QStringLiteral("G_StockMove"),
                                          QStringLiteral("G_TradeLog")};

// Pages copied per step: the source is read-locked only during a step, so that writers elsewhere
// get in between. A write elsewhere makes SQLite start the copy over; after a few of those the rest
// goes in one step, holding the read lock to the end.
constexpr int kPagesPerStep = 1024;
constexpr int kRestartsBeforeOneStep = 3;

// Busy waits are counted by RunBackup itself, not by SQLite's handler as well.
SqliteHandle OpenForCopy(const QString &path, int flags)
{
    return SqliteOpen(path, flags, 0);
}

QString TemporaryBeside(const QString &target, const char *purpose)
{
    return QStringLiteral("%1.%2-%3-%4")
        .arg(target, QLatin1String(purpose))
        .arg(QCoreApplication::applicationPid())
        .arg(QRandomGenerator::global()->generate(), 0, 16);
}

void RemoveDatabaseFiles(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

// Without replace, never over a file that exists (QFile::rename refuses then).
void MoveIntoPlace(const QString &from, const QString &to, bool replace)
{
    const bool moved = replace ? std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0
                               : QFile::rename(from, to);
    if (!moved) {
        throw ShellException(QFileInfo::exists(to) && !replace ? QStringLiteral("%1 已存在，未覆盖").arg(to)
                                                               : QStringLiteral("无法把副本改名为 %1").arg(to));
    }
}

// Copies every page of from into to; to ends as from was at one moment. Throws SqliteError with
// the code of the step that failed (SQLITE_BUSY after busyTimeoutMs of waiting for a lock).
void RunBackup(sqlite3 *from, sqlite3 *to, int busyTimeoutMs)
{
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        throw SqliteError(to);
    int restarts = 0;
    int remaining = -1;
    std::optional<QDeadlineTimer> busyUntil;
    int rc = SQLITE_OK;
    for (;;) {
        rc = sqlite3_backup_step(backup, restarts < kRestartsBeforeOneStep ? kPagesPerStep : -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (!busyUntil)
                busyUntil = QDeadlineTimer(busyTimeoutMs);
            if (busyUntil->hasExpired())
                break;
            sqlite3_sleep(10);
            continue;
        }
        busyUntil.reset();
        if (rc != SQLITE_OK)
            break;
        const int left = sqlite3_backup_remaining(backup);
        if (remaining >= 0 && left >= remaining)
            ++restarts;
        remaining = left;
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw SqliteError(rc, QString::fromUtf8(sqlite3_errstr(rc)));
}

// Empty when PRAGMA quick_check finds nothing wrong, else its first findings.
QString QuickCheckFindings(sqlite3 *db)
{
    auto rows = SqliteQuery(db, QStringLiteral("pragma quick_check(3)"));
    QStringList findings;
    for (; !rows->Eof(); rows->Next())
        findings.append(rows->FieldAsString(0));
    return findings == QStringList{QStringLiteral("ok")} ? QString() : findings.join(QStringLiteral("；"));
}

struct TFileSchema
{
    qint64 recorded = 0;   ///< PRAGMA user_version
    int version = 0;       ///< recorded, or judged by the tables
    QSet<QString> tables;  ///< lower case

    QStringList Missing(const QStringList &wanted) const
    {
        QStringList missing;
        for (const QString &table : wanted) {
            if (!tables.contains(table.toLower()))
                missing.append(table);
        }
        return missing;
    }
};

TFileSchema ReadFileSchema(sqlite3 *db)
{
    TFileSchema schema;
    auto names = SqliteQuery(db, QStringLiteral("select lower(name) from sqlite_master where type = 'table'"));
    for (; !names->Eof(); names->Next())
        schema.tables.insert(names->FieldAsString(0));
    schema.recorded = SqliteQuery(db, QStringLiteral("pragma user_version"))->FieldValue(0).toLongLong();
    schema.version = schema.recorded > 0 ? int(qMin<qint64>(schema.recorded, INT_MAX))
                                         : schema.tables.contains(QStringLiteral("g_stockmove")) ? 2 : 1;
    return schema;
}

// The schema version of a copy that may be restored; throws naming file when it may not.
int CheckRestorable(sqlite3 *db, const QString &file)
{
    const QString findings = QuickCheckFindings(db);
    if (!findings.isEmpty())
        throw ShellException(QStringLiteral("%1 已损坏，未恢复（quick_check：%2）").arg(file, findings));
    const TFileSchema schema = ReadFileSchema(db);
    const auto refuseMissing = [&](const QStringList &missing) {
        if (!missing.isEmpty()) {
            throw ShellException(QStringLiteral("%1 不是本程序的服务器数据库（缺少数据表 %2），未恢复")
                                     .arg(file, missing.join(QStringLiteral("、"))));
        }
    };
    refuseMissing(schema.Missing(kTablesOfEveryVersion));
    if (schema.recorded > kServerSchemaVersion) {
        throw ShellException(QStringLiteral("%1 的数据表版本是 %2，比本程序的版本 %3 新，未恢复：请用新版本的程序恢复")
                                 .arg(file)
                                 .arg(schema.recorded)
                                 .arg(kServerSchemaVersion));
    }
    if (schema.version >= 2)
        refuseMissing(schema.Missing(kTablesSinceVersion2));
    return schema.version;
}

void LogFailure(const QString &logFolder, const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    // Named by its date alone, so the log clean-up ages it like the other logs.
    const QDateTime now = QDateTime::currentDateTime();
    QFile log(logFolder + u'/' + now.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log"));
    if (QDir().mkpath(logFolder) && log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write((now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u' ' + text + u'\n').toUtf8());
}

QString DailyCopyStem(const QString &server)
{
    return QRegularExpression::escape(QFileInfo(server).completeBaseName());
}

} // namespace

void CopyServerFile(const QString &source, const QString &target, bool replace, int busyTimeoutMs)
{
    if (!QFileInfo(source).isFile())
        throw ShellException(QStringLiteral("服务器数据库文件不存在：%1").arg(source));
    if (!replace && QFileInfo::exists(target))
        throw ShellException(QStringLiteral("%1 已存在，未覆盖").arg(target));
    const QString building = TemporaryBeside(target, "part");
    const auto removeBuilding = qScopeGuard([&] { RemoveDatabaseFiles(building); });
    {
        // Read and write (without create), so that a journal a crashed writer left is rolled back
        // rather than stopping the copy; a file that cannot be written is opened read-only anyway.
        SqliteHandle from = OpenForCopy(source, SQLITE_OPEN_READWRITE);
        SqliteHandle to = OpenForCopy(building, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        try {
            RunBackup(from.get(), to.get(), busyTimeoutMs);
        } catch (const SqliteError &e) {
            if (e.PrimaryCode() == SQLITE_BUSY || e.PrimaryCode() == SQLITE_LOCKED) {
                throw ShellException(QStringLiteral("服务器数据库被另一个连接锁住，%1 秒内没能复制，请稍后再试")
                                         .arg(qMax(1, busyTimeoutMs / 1000)));
            }
            throw;
        }
        const QString findings = QuickCheckFindings(to.get());
        if (!findings.isEmpty())
            throw ShellException(QStringLiteral("%1 的副本未通过检查，服务器文件可能已损坏（quick_check：%2）").arg(source, findings));
    }
    // No more readable than the server itself.
    QFile::setPermissions(building, QFileInfo(source).permissions() | QFileDevice::WriteOwner);
    MoveIntoPlace(building, target, replace);
}

TRestoreOutcome RestoreServerFile(const QString &backup, const QString &server, int busyTimeoutMs)
{
    if (!QFileInfo(backup).isFile())
        throw ShellException(QStringLiteral("备份文件不存在：%1").arg(backup));
    const QString checked = TemporaryBeside(server, "restoring");
    const auto removeChecked = qScopeGuard([&] { RemoveDatabaseFiles(checked); });
    TRestoreOutcome outcome;
    {
        // What is checked is what goes in: a copy of its own, which nobody else changes meanwhile.
        SqliteHandle from = OpenForCopy(backup, SQLITE_OPEN_READONLY);
        SqliteHandle to = OpenForCopy(checked, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        try {
            RunBackup(from.get(), to.get(), busyTimeoutMs);
        } catch (const SqliteError &e) {
            if (e.PrimaryCode() == SQLITE_NOTADB)
                throw ShellException(QStringLiteral("%1 不是 SQLite 数据库文件，未恢复").arg(backup));
            throw;
        }
        outcome.schemaVersion = CheckRestorable(to.get(), backup);
    }
    if (!QFileInfo::exists(server)) {
        MoveIntoPlace(checked, server, false);
        return outcome;
    }
    try {
        // Into the live file under SQLite's locks: no connection is left on a file that was
        // renamed away, and a crash half-way is rolled back by the file's journal.
        SqliteHandle from = OpenForCopy(checked, SQLITE_OPEN_READONLY);
        SqliteHandle to = OpenForCopy(server, SQLITE_OPEN_READWRITE);
        RunBackup(from.get(), to.get(), busyTimeoutMs);
    } catch (const SqliteError &e) {
        if (e.PrimaryCode() == SQLITE_BUSY || e.PrimaryCode() == SQLITE_LOCKED) {
            throw ShellException(QStringLiteral("服务器数据库正被另一个连接写入（事务未结束），%1 秒内没有等到，未恢复：请稍后再试")
                                     .arg(qMax(1, busyTimeoutMs / 1000)));
        }
        if (e.PrimaryCode() != SQLITE_NOTADB && e.PrimaryCode() != SQLITE_CORRUPT)
            throw;
        // SQLite cannot read the server file: it is kept for a closer look, the checked copy replaces it.
        outcome.damagedKeptAs =
            server + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
        MoveIntoPlace(server, outcome.damagedKeptAs, false);
        MoveIntoPlace(checked, server, false);
    }
    return outcome;
}

int ServerFileSchemaVersion(const QString &server, bool *recorded)
{
    if (!QFileInfo(server).isFile())
        throw ShellException(QStringLiteral("服务器数据库文件不存在：%1").arg(server));
    SqliteHandle db = SqliteOpen(server, SQLITE_OPEN_READONLY, 5000);
    const TFileSchema schema = ReadFileSchema(db.get());
    if (recorded)
        *recorded = schema.recorded > 0;
    return schema.version;
}

QString DailyCopyFolder(const QString &server)
{
    return QFileInfo(server).absolutePath() + QStringLiteral("/backups");
}

QString DailyCopyPath(const QString &server, const QDate &day)
{
    return DailyCopyFolder(server) + u'/' + QFileInfo(server).completeBaseName() + u'-' + day.toString(QStringLiteral("yyyy-MM-dd"))
        + QStringLiteral(".db");
}

QStringList DailyCopies(const QString &server)
{
    const QRegularExpression name(u'^' + DailyCopyStem(server) + QStringLiteral(R"(-\d{4}-\d{2}-\d{2}\.db$)"));
    const QDir folder(DailyCopyFolder(server));
    QStringList copies;
    for (const QString &entry : folder.entryList(QDir::Files, QDir::Name)) {
        if (name.match(entry).hasMatch())
            copies.append(folder.filePath(entry));
    }
    return copies;   // the day in the name sorts them
}

bool KeepDailyCopy(const QString &server, const QDate &today, int busyTimeoutMs)
{
    const QString target = DailyCopyPath(server, today);
    if (QFileInfo::exists(target) || !QFileInfo::exists(server))
        return false;
    const QString folder = DailyCopyFolder(server);
    if (!QDir().mkpath(folder))
        throw ShellException(QStringLiteral("无法创建文件夹 %1").arg(folder));
    // What a copy cut off on another day left behind (one of today may still be under way).
    const QRegularExpression partial(u'^' + DailyCopyStem(server) + QStringLiteral(R"(-(\d{4}-\d{2}-\d{2})\.db\.part-)"));
    const QDir dir(folder);
    for (const QString &entry : dir.entryList(QDir::Files)) {
        const QRegularExpressionMatch match = partial.match(entry);
        if (match.hasMatch() && match.captured(1) != today.toString(QStringLiteral("yyyy-MM-dd")))
            QFile::remove(dir.filePath(entry));
    }
    CopyServerFile(server, target, true, busyTimeoutMs);
    const QStringList copies = DailyCopies(server);
    QStringList kept;
    for (qsizetype i = 0; i + kDailyCopiesKept < copies.size(); ++i) {
        if (!QFile::remove(copies.at(i)))
            kept.append(copies.at(i));
    }
    if (!kept.isEmpty())
        throw ShellException(QStringLiteral("无法删除旧的每日副本：%1").arg(kept.join(QStringLiteral("、"))));
    return true;
}

void StartDailyCopy(const QString &server, const QString &logFolder, int busyTimeoutMs)
{
    QThreadPool::globalInstance()->start([server, logFolder, busyTimeoutMs] {
        try {
            KeepDailyCopy(server, QDate::currentDate(), busyTimeoutMs);
        } catch (...) {
            LogFailure(logFolder, QStringLiteral("服务器数据库 %1 的每日副本没有做成：%2")
                                      .arg(server, ExceptionMessage(std::current_exception())));
        }
    });
}
