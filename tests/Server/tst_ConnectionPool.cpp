// The connections a session keeps for its forks, over embedded-server connections: lent again when
// given back fit, closed when not or when the set was cleared meanwhile, never more kept idle than
// its share, given back from any thread.
#include "ConnectionPool.h"
#include "ServerConnection.h"

#include "DataSet.h"

#include <QTemporaryDir>
#include <QtTest>

#include <thread>
#include <vector>

class TestConnectionPool : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void lentAgainWhenGivenBack();
    void keepsNoMoreThanItsShare();
    void unfitConnectionIsClosed();
    void clearedSetClosesLentOnesOnReturn();
    void givenBackFromOtherThreads();

private:
    using TLease = std::unique_ptr<TConnectionPool::TLease>;
    TLease Lease(TConnectionPool &pool)
    {
        return pool.Lease([this] {
            ++m_opened;
            return CreateServerConnection(TServerLocation::Parse(QStringLiteral("sqlite:pool.db"), m_dir.path()),
                                          MissingServerFile::CreateEmpty);
        });
    }

    QTemporaryDir m_dir;
    int m_opened = 0;
};

void TestConnectionPool::init()
{
    m_opened = 0;
}

void TestConnectionPool::lentAgainWhenGivenBack()
{
    const auto pool = TConnectionPool::Create(2);
    TServerConnection *first = nullptr;
    {
        const TLease lease = Lease(*pool);
        first = &lease->Connection();
        QCOMPARE(lease->Connection().Query(QStringLiteral("select 7 as Num"))->FieldAsInteger(QStringLiteral("Num")), 7);
    }
    QCOMPARE(pool->IdleCount(), 1);
    const TLease again = Lease(*pool);
    QCOMPARE(&again->Connection(), first);
    QCOMPARE(m_opened, 1);
    QCOMPARE(pool->IdleCount(), 0);
}

void TestConnectionPool::keepsNoMoreThanItsShare()
{
    const auto pool = TConnectionPool::Create(2);
    {
        std::vector<TLease> leases;
        for (int i = 0; i < 3; ++i)
            leases.push_back(Lease(*pool));
        QCOMPARE(m_opened, 3);
    }
    QCOMPARE(pool->IdleCount(), 2);
}

void TestConnectionPool::unfitConnectionIsClosed()
{
    const auto pool = TConnectionPool::Create(2);
    {
        const TLease lease = Lease(*pool);
        lease->Connection().Execute(QStringLiteral("begin"));   // a transaction left open
    }
    QCOMPARE(pool->IdleCount(), 0);
    const TLease next = Lease(*pool);
    QCOMPARE(m_opened, 2);
    QVERIFY(next->Connection().Reusable());
}

void TestConnectionPool::clearedSetClosesLentOnesOnReturn()
{
    const auto pool = TConnectionPool::Create(2);
    TLease kept = Lease(*pool);
    Lease(*pool).reset();
    QCOMPARE(pool->IdleCount(), 1);
    pool->Clear();
    QCOMPARE(pool->IdleCount(), 0);
    kept.reset();
    QCOMPARE(pool->IdleCount(), 0);
    // Lent again afterwards.
    Lease(*pool).reset();
    QCOMPARE(pool->IdleCount(), 1);
    QCOMPARE(m_opened, 3);
}

void TestConnectionPool::givenBackFromOtherThreads()
{
    const auto pool = TConnectionPool::Create(4);
    std::vector<TLease> leases;
    for (int i = 0; i < 6; ++i)
        leases.push_back(Lease(*pool));
    std::vector<std::thread> threads;
    for (TLease &taken : leases) {
        threads.emplace_back([lease = std::move(taken)]() mutable {
            lease->Connection().Query(QStringLiteral("select 1 as Num"));
            lease.reset();
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(pool->IdleCount(), 4);
    QCOMPARE(m_opened, 6);
}

QTEST_GUILESS_MAIN(TestConnectionPool)
#include "tst_ConnectionPool.moc"
