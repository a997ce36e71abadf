#pragma once
/// \brief A connection to one local SQLite database file (config.db, Local.db, Init.db).
///
/// Text is UTF-8, the busy time-out is 0 (a locked file fails at once with SQLITE_BUSY),
/// no shared cache, no encryption, and a query fetches its whole result. Every failure throws
/// ShellException: "数据库错误：" and the engine's own message. Binding and reading are those of
/// SqliteCore.h, the same as on the embedded server.
#include <QString>
#include <QVariantList>
#include <memory>

#include "DataSet.h"
#include "VarnholtIntfExport.h"

struct sqlite3;

class VARNHOLTINTF_EXPORT TLocalConnection
{
public:
    TLocalConnection();
    ~TLocalConnection();
    TLocalConnection(const TLocalConnection &) = delete;
    TLocalConnection &operator=(const TLocalConnection &) = delete;

    /// Opens (creating when absent) the file and checks it is a database.
    void Open(const QString &filePath);
    bool Connected() const { return m_db != nullptr; }
    QString DatabasePath() const { return m_path; }

    /// Runs one statement without a result set.
    void ExecSQL(const QString &sql, const QVariantList &params = {});
    /// Prepares sql as ExecSQL does, without running it: throws what ExecSQL throws before it runs.
    void CheckSQL(const QString &sql) const;
    /// Runs a query and returns all its rows.
    std::unique_ptr<TDataSet> OpenQuery(const QString &sql, const QVariantList &params = {});

private:
    struct Closer { void operator()(sqlite3 *db) const noexcept; };
    std::unique_ptr<sqlite3, Closer> m_dbHolder;
    sqlite3 *m_db = nullptr;
    QString m_path;
};
