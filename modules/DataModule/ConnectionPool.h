#pragma once
/// \brief The connections a session keeps for work beside its own (the data module's forks):
/// opened once, lent out one at a time, taken back when the borrower is done.
///
/// A connection comes back into the set only when it is fit for the next borrower
/// (TServerConnection::Reusable: open, no transaction left, no cancel of its still on its way) and
/// the set does not already keep keepIdle; any other is closed. Clear() closes the idle ones at
/// once and those lent out when they come back; the set lends again afterwards. Thread-safe: a
/// lease may be taken on one thread and end on another.
#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TServerConnection;

class TConnectionPool : public std::enable_shared_from_this<TConnectionPool>
{
public:
    static std::shared_ptr<TConnectionPool> Create(int keepIdle);
    ~TConnectionPool();
    TConnectionPool(const TConnectionPool &) = delete;
    TConnectionPool &operator=(const TConnectionPool &) = delete;

    /// A connection on loan; its end gives the connection back (or closes it).
    class TLease
    {
    public:
        ~TLease();
        TLease(const TLease &) = delete;
        TLease &operator=(const TLease &) = delete;
        TServerConnection &Connection() const { return *m_connection; }

    private:
        friend class TConnectionPool;
        TLease(std::shared_ptr<TConnectionPool> pool, std::unique_ptr<TServerConnection> connection, quint64 generation);

        std::shared_ptr<TConnectionPool> m_pool;   ///< outlives every lease of its own
        std::unique_ptr<TServerConnection> m_connection;
        quint64 m_generation;
    };

    /// The connection given back last, else a new one from open (which may throw).
    std::unique_ptr<TLease> Lease(const std::function<std::unique_ptr<TServerConnection>()> &open);
    /// Closes the idle connections now and those lent out when they come back.
    void Clear();
    int IdleCount() const;

private:
    explicit TConnectionPool(int keepIdle);
    void GiveBack(std::unique_ptr<TServerConnection> connection, quint64 generation);

    const int m_keepIdle;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<TServerConnection>> m_idle;
    quint64 m_generation = 0;   ///< counts Clear(): a lease of an earlier one is not taken back
};
