#include "LocalConnection.h"

#include "ShellException.h"
#include "SqliteCore.h"

#include <QDir>

#include <sqlite3.h>

void TLocalConnection::Closer::operator()(sqlite3 *db) const noexcept
{
    SqliteCloser()(db);
}

TLocalConnection::TLocalConnection() = default;
TLocalConnection::~TLocalConnection() = default;

void TLocalConnection::Open(const QString &filePath)
{
    m_dbHolder.reset();
    m_db = nullptr;
    SqliteHandle db;
    try {
        db = SqliteOpen(filePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 0);
        // Reading the schema makes a file that is not a database fail here, not at the first query.
        SqliteQuery(db.get(), QStringLiteral("select count(*) from sqlite_master"));
    } catch (const SqliteError &e) {
        // The operator must learn which of the local files failed, not only SQLite's words.
        throw ShellException(QStringLiteral("无法打开数据库文件 %1：%2")
                                 .arg(QDir::toNativeSeparators(filePath), e.EngineMessage()));
    }
    m_db = db.get();
    m_dbHolder.reset(db.release());
    m_path = filePath;
}

void TLocalConnection::ExecSQL(const QString &sql, const QVariantList &params)
{
    if (!m_db)
        throw ShellException(QStringLiteral("数据库未打开"));
    SqliteExecute(m_db, sql, params);
}

void TLocalConnection::CheckSQL(const QString &sql) const
{
    if (!m_db)
        throw ShellException(QStringLiteral("数据库未打开"));
    SqliteCheck(m_db, sql);
}

std::unique_ptr<TDataSet> TLocalConnection::OpenQuery(const QString &sql, const QVariantList &params)
{
    if (!m_db)
        throw ShellException(QStringLiteral("数据库未打开"));
    return SqliteQuery(m_db, sql, params);
}
