/*
 * Picks the back end for a location, words the failures shown to the operator, and ties a
 * transaction to the lifetime of an object.
 */
#include "ServerConnection.h"

#include "PgConnection.h"

std::unique_ptr<TServerConnection> CreateSqliteConnection(const TServerLocation &location, MissingServerFile missing,
                                                         int requestTimeoutSeconds);

std::unique_ptr<TServerConnection> CreateServerConnection(const TServerLocation &location, MissingServerFile missing,
                                                          int requestTimeoutSeconds)
{
    // The PostgreSQL branch drops missing, which concerns an embedded file only.
    if (location.kind == TServerLocation::Kind::PostgreSql)
        return CreatePgConnection(location, requestTimeoutSeconds);
    return CreateSqliteConnection(location, missing, requestTimeoutSeconds);
}

QString DatabaseErrorMessage(const QString &engineMessage)
{
    return QStringLiteral("数据库错误：") + engineMessage;
}

QString RequestTimeoutMessage(int seconds)
{
    return QStringLiteral("服务器繁忙：请求超过 %1 秒未完成，请稍后重试").arg(seconds);
}

QString ReadOnlyServerMessage(const QString &path)
{
    return QStringLiteral("服务器数据库文件只读，任何修改都无法保存：%1").arg(path);
}

TServerTransaction::TServerTransaction(TServerConnection &connection) : m_connection(connection)
{
    // If this throws, the object was never constructed, so its destructor does not run and no
    // rollback is sent.
    m_connection.Execute(m_connection.BeginStatement());
}

TServerTransaction::~TServerTransaction()
{
    if (m_done)
        return;
    // An exception leaving a destructor would end the program, so none may pass.
    try {
        m_connection.Execute(QStringLiteral("rollback"));
    } catch (...) {
        // The connection is gone or the engine already rolled back: nothing is left to undo.
    }
}

void TServerTransaction::Commit()
{
    m_connection.Execute(QStringLiteral("commit"));
    // Set only once commit has returned: when it throws, the destructor still sends the rollback.
    m_done = true;
}
