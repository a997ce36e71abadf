#pragma once
/// \brief The SQLite core under both SQLite connections, the local files (TLocalConnection) and
/// the data module's embedded server: opening, one statement per text, binding, reading rows and
/// the error text. Exported for the data module only; modules use the connections.
///
/// Parameters bind by type: a null of any type as NULL; bool and the integers as INTEGER (a
/// quint64 past qint64 as its digits); double and float as REAL; QByteArray as BLOB; anything else
/// as its text (a decimal typed in as "12.50" too: a numeric column's affinity stores it as a number). A query reads INTEGER, REAL, TEXT, BLOB
/// and NULL as qint64, double, QString, QByteArray and a null QVariant, except that a column
/// declared numeric or decimal reads as double throughout (SQLite keeps 12.00 there as 12).
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

#include "ShellException.h"
#include "VarnholtIntfExport.h"

struct sqlite3;
class TDataSet;

/// A failure SQLite reported: Message() is "数据库错误：" and SQLite's own words.
class VARNHOLTINTF_EXPORT SqliteError : public ShellException
{
public:
    /// The failure of the last call on db.
    explicit SqliteError(sqlite3 *db);
    SqliteError(int code, const QString &engineMessage);
    ~SqliteError() override;

    int Code() const noexcept { return m_code; }   ///< the extended result code
    int PrimaryCode() const noexcept { return m_code & 0xff; }
    const QString &EngineMessage() const noexcept { return m_engineMessage; }

private:
    int m_code;
    QString m_engineMessage;
};

struct VARNHOLTINTF_EXPORT SqliteCloser
{
    void operator()(sqlite3 *db) const noexcept;
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

/// Opens a database file with the sqlite3_open_v2() flags; a statement waits up to busyTimeoutMs
/// for a lock held elsewhere. Throws SqliteError.
VARNHOLTINTF_EXPORT SqliteHandle SqliteOpen(const QString &path, int flags, int busyTimeoutMs);

/// The statements of a script, each with its ";" (trigger bodies kept whole); comments between
/// statements stay with the next one. Throws ShellException when the last one is unfinished.
VARNHOLTINTF_EXPORT QStringList SqliteScriptStatements(const QString &script);

/// Prepares sql without running it: throws what SqliteExecute() throws before anything runs (a
/// blank text, a second statement after the first, SQLite refusing it).
VARNHOLTINTF_EXPORT void SqliteCheck(sqlite3 *db, const QString &sql);
/// Runs the one statement of sql with params bound to its '?'s; returns the rows it changed.
VARNHOLTINTF_EXPORT qint64 SqliteExecute(sqlite3 *db, const QString &sql, const QVariantList &params = {});
/// Runs the one statement of sql with params bound and returns all its rows.
VARNHOLTINTF_EXPORT std::unique_ptr<TDataSet> SqliteQuery(sqlite3 *db, const QString &sql, const QVariantList &params = {});
