#include "ServerConnection.h"

std::unique_ptr<TServerConnection> CreateSqliteConnection(const TServerLocation &location, MissingServerFile missing);
std::unique_ptr<TServerConnection> CreatePgConnection(const TServerLocation &location);

std::unique_ptr<TServerConnection> CreateServerConnection(const TServerLocation &location, MissingServerFile missing)
{
    if (location.kind == TServerLocation::Kind::PostgreSql)
        return CreatePgConnection(location);
    return CreateSqliteConnection(location, missing);
}

TServerTransaction::TServerTransaction(TServerConnection &connection) : m_connection(connection)
{
    m_connection.Execute(QStringLiteral("begin"));
}

TServerTransaction::~TServerTransaction()
{
    if (m_done)
        return;
    try {
        m_connection.Execute(QStringLiteral("rollback"));
    } catch (...) {
        // The connection is gone or the engine already rolled back: nothing is left to undo.
    }
}

void TServerTransaction::Commit()
{
    m_connection.Execute(QStringLiteral("commit"));
    m_done = true;
}
