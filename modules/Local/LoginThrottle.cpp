/*
 * Turns a run of failed logins into a remaining wait. WaitMs and RecordFailure both start from
 * Load, which merges the count in memory with the stored row, and LoginRetryDelayMs maps that
 * count to a delay. Load and both Record methods reach the table through Prepare and swallow what
 * the database throws, so a login attempt never fails because of the counting.
 */
#include "LoginThrottle.h"

#include "LocalConnection.h"
#include "LoginCheck.h"

#include <QDateTime>

namespace {

QString Key(const QString &accountName, const QString &userName)
{
    // The null character keeps pairs apart: without it "ab" with "c" and "a" with "bc" would share
    // the key "abc".
    return accountName + QChar(0) + userName;
}

} // namespace

void TLoginThrottle::SetDatabase(TLocalConnection *configDB)
{
    // Another connection may lack the table, so Prepare has to run its create statement again.
    if (configDB != m_db)
        m_tableReady = false;
    m_db = configDB;
}

bool TLoginThrottle::Prepare()
{
    if (!m_db || !m_db->Connected())
        return false;
    if (!m_tableReady) {
        m_db->ExecSQL(QStringLiteral("create table if not exists LoginFailure (AccountName text not null, "
                                     "UserName text not null, Failures integer not null, LastFailure integer not null, "
                                     "primary key (AccountName, UserName))"));
        m_tableReady = true;
    }
    return true;
}

TLoginThrottle::Entry TLoginThrottle::Load(const QString &accountName, const QString &userName)
{
    Entry entry = m_memory.value(Key(accountName, userName));
    try {
        if (Prepare()) {
            auto rows = m_db->OpenQuery(QStringLiteral("select Failures, LastFailure from LoginFailure "
                                                       "where AccountName = ? and UserName = ?"),
                                        {accountName, userName});
            // The row wins unless memory holds a higher count, as after a failed write: 4 in
            // memory against 2 stored stays 4, with the time from memory.
            if (!rows->IsEmpty() && rows->FieldAsInteger(QStringLiteral("Failures")) >= entry.failures) {
                entry.failures = rows->FieldAsInteger(QStringLiteral("Failures"));
                entry.lastFailureMs = rows->FieldValue(QStringLiteral("LastFailure")).toLongLong();
            }
        }
    } catch (...) {
        // A locked or damaged config.db: the count in memory still holds for this run.
    }
    return entry;
}

int TLoginThrottle::WaitMs(const QString &accountName, const QString &userName)
{
    const Entry entry = Load(accountName, userName);
    const int delay = LoginRetryDelayMs(entry.failures);
    if (delay <= 0)
        return 0;
    // A clock set back never makes the wait longer than the delay itself.
    const qint64 elapsed = qMax<qint64>(0, QDateTime::currentMSecsSinceEpoch() - entry.lastFailureMs);
    // A delay of 5000 ms with 2000 ms elapsed leaves 3000.
    return int(qMax<qint64>(0, delay - elapsed));
}

void TLoginThrottle::RecordFailure(const QString &accountName, const QString &userName)
{
    Entry entry = Load(accountName, userName);
    // The count stops at 1000, so it cannot overflow.
    entry.failures = entry.failures < 1000 ? entry.failures + 1 : entry.failures;
    entry.lastFailureMs = QDateTime::currentMSecsSinceEpoch();
    // Memory is updated before the database is tried, so the failure counts even when the
    // statement throws.
    m_memory.insert(Key(accountName, userName), entry);
    try {
        if (Prepare()) {
            m_db->ExecSQL(QStringLiteral("insert into LoginFailure (AccountName, UserName, Failures, LastFailure) "
                                         "values (?, ?, ?, ?) on conflict (AccountName, UserName) do update set "
                                         "Failures = excluded.Failures, LastFailure = excluded.LastFailure"),
                          {accountName, userName, entry.failures, entry.lastFailureMs});
        }
    } catch (...) {
        // Kept in memory only: the wait holds until the program ends.
    }
}

void TLoginThrottle::RecordSuccess(const QString &accountName, const QString &userName)
{
    // The copy in memory must go too, or Load would prefer its higher count once the row is
    // deleted.
    m_memory.remove(Key(accountName, userName));
    try {
        if (Prepare())
            m_db->ExecSQL(QStringLiteral("delete from LoginFailure where AccountName = ? and UserName = ?"),
                          {accountName, userName});
    } catch (...) {
        // A stale count only makes the next wrong attempt wait longer.
    }
}
