#include "support/AddressSpaceLimit.h"
#include "text/HelperThreads.h"
#include "text/WriteAhead.h"

#include <QTest>

#include <vector>

// A thread that cannot be started (here: no room left for its stack) must never leave a wait
// hanging. The pool dropped the work whose thread failed, and its waiter waited for ever.
class HelperThreadsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void workEndsWhenNoThreadCanStart();
};

void HelperThreadsTest::workEndsWhenNoThreadCanStart()
{
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator cannot work under a lowered address-space limit.
    // No thread yet: each start below must make one. Never destroyed, as the program's pools: a
    // pool counts the threads that failed as busy for good and would wait for them.
    QThreadPool &pool = *new QThreadPool;
    pool.setMaxThreadCount(2);
    std::vector<char16_t> buffer(WriteAhead::AheadUnits + WriteAhead::StepUnits);
    {
        AddressSpaceLimit limit(256 * 1024);
        QVERIFY(limit.isSet());
        auto first = runOn(pool, [] { return 1; });
        auto second = runOn(pool, [] { return 2; });
        auto thrown = runOn(pool, []() -> int { throw std::runtime_error("from the work"); });
        QCOMPARE(second.get(), 2);
        QCOMPARE(first.get(), 1);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, thrown.get());
        // Without its thread the buffer is faulted in by its writer.
        WriteAhead ahead(buffer.data(), 0, qsizetype(buffer.size()));
        ahead.wrote(WriteAhead::StepUnits * 2);
    }
    // Room again: the pool, which counts its failed threads as busy, still gets its work done.
    QCOMPARE(runOn(pool, [] { return 3; }).get(), 3);
#endif
}

QTEST_GUILESS_MAIN(HelperThreadsTest)
#include "tst_helperthreads.moc"
