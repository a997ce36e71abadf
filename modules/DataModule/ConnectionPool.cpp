/*
 * Lends server connections out as leases and takes them back when a lease is destroyed. Lease pops
 * an idle connection or opens one, and the destructor of TLease hands it to GiveBack, which keeps
 * or closes it. The mutex guards the idle list and the generation number, and is not held while
 * connections are opened, tested or closed.
 */
#include "ConnectionPool.h"

#include "ServerConnection.h"

std::shared_ptr<TConnectionPool> TConnectionPool::Create(int keepIdle)
{
    return std::shared_ptr<TConnectionPool>(new TConnectionPool(keepIdle));
}

TConnectionPool::TConnectionPool(int keepIdle) : m_keepIdle(keepIdle) {}

TConnectionPool::~TConnectionPool() = default;

TConnectionPool::TLease::TLease(std::shared_ptr<TConnectionPool> pool, std::unique_ptr<TServerConnection> connection,
                                quint64 generation)
    : m_pool(std::move(pool)), m_connection(std::move(connection)), m_generation(generation)
{
}

TConnectionPool::TLease::~TLease()
{
    m_pool->GiveBack(std::move(m_connection), m_generation);
}

std::unique_ptr<TConnectionPool::TLease> TConnectionPool::Lease(const std::function<std::unique_ptr<TServerConnection>()> &open)
{
    std::unique_ptr<TServerConnection> connection;
    quint64 generation = 0;
    {
        const std::lock_guard lock(m_mutex);
        // Read before open runs, so a connection still being opened during a Clear carries the old
        // number and is closed on return.
        generation = m_generation;
        if (!m_idle.empty()) {
            connection = std::move(m_idle.back());
            m_idle.pop_back();
        }
    }
    // If open throws, no lease exists and nothing has to be given back.
    if (!connection)
        connection = open();
    return std::unique_ptr<TLease>(new TLease(shared_from_this(), std::move(connection), generation));
}

void TConnectionPool::GiveBack(std::unique_ptr<TServerConnection> connection, quint64 generation)
{
    // Asked before the lock: it may read from the socket. The borrower is done with it.
    const bool fit = connection->Reusable();
    {
        const std::lock_guard lock(m_mutex);
        if (fit && generation == m_generation && int(m_idle.size()) < m_keepIdle) {
            m_idle.push_back(std::move(connection));
            return;
        }
    }
    connection.reset();   // closed outside the lock
}

void TConnectionPool::Clear()
{
    // Declared outside the locked block, so the connections are destroyed after the mutex is
    // released.
    std::vector<std::unique_ptr<TServerConnection>> closing;
    {
        const std::lock_guard lock(m_mutex);
        ++m_generation;
        closing.swap(m_idle);
    }
}

int TConnectionPool::IdleCount() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_idle.size());
}
