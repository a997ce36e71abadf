#pragma once
/// \brief Wrong login attempts in a row per account and operator, and the wait they impose.
///
/// Kept in the table LoginFailure of config.db (created when absent) so that closing and
/// reopening the program does not reset the wait; a copy in memory stands in when the file
/// cannot be read or written. Only the names, a count and a time are stored, never a password.
#include <QHash>
#include <QString>

class TLocalConnection;

class TLoginThrottle
{
public:
    /// configDB may be null or unusable; the counts then last as long as this object.
    void SetDatabase(TLocalConnection *configDB);

    /// Milliseconds to wait from now before the next attempt for these names (0: none).
    int WaitMs(const QString &accountName, const QString &userName);
    /// A wrong attempt: one more failure in a row, at the current time.
    void RecordFailure(const QString &accountName, const QString &userName);
    /// A successful login clears the count.
    void RecordSuccess(const QString &accountName, const QString &userName);

private:
    struct Entry
    {
        int failures = 0;
        qint64 lastFailureMs = 0;   ///< wall time, milliseconds since the epoch (UTC)
    };

    Entry Load(const QString &accountName, const QString &userName);
    bool Prepare();

    TLocalConnection *m_db = nullptr;
    bool m_tableReady = false;
    QHash<QString, Entry> m_memory;
};
