/*
 * Checks semaphore counts at their limits, the wake-up of a waiting thread, and a count shared
 * with helper processes. The expectations follow a running count, so the order of waits and
 * releases within a test matters.
 */
#include "platform/sync/waitable.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <climits>
#include <gtest/gtest.h>
#include <thread>

namespace {

using zarn::sync::Semaphore;
using zarn::sync::waitOne;
using zarn::sync::WaitStatus;

TEST(SemaphoreTest, CountsOutsideTheRangeGiveNoSemaphore) {
    struct Case {
        int32_t initial, maximum;
        bool valid;
    };
    const Case cases[] = {{0, 1, true},   {3, 3, true},  {0, 0, false},
                          {-1, 5, false}, {6, 5, false}, {0, -2, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(Semaphore(c.initial, c.maximum).valid(), c.valid)
            << c.initial << "/" << c.maximum;
        EXPECT_EQ(Semaphore::named("sync-sem-range", c.initial, c.maximum).valid(), c.valid)
            << c.initial << "/" << c.maximum;
    }
}

TEST(SemaphoreTest, WaitsTakeTheCountAndReleasesStopAtTheMaximum) {
    // The count goes from 2 to 0 in two waits, so the third times out.
    Semaphore sem(2, 3);
    EXPECT_EQ(waitOne(sem, 0).status, WaitStatus::Signaled);
    EXPECT_EQ(waitOne(sem, 0).status, WaitStatus::Signaled);
    EXPECT_EQ(waitOne(sem, 10).status, WaitStatus::Timeout);

    int32_t previous = -1;
    EXPECT_TRUE(sem.release(2, &previous));
    EXPECT_EQ(previous, 0);
    // Only 1 of 3 is free here, and a refused release must not write previous either.
    EXPECT_FALSE(sem.release(2, &previous)) << "2 + 2 passes the maximum of 3";
    EXPECT_FALSE(sem.release(0));
    EXPECT_FALSE(sem.release(-1));
    EXPECT_FALSE(sem.release(INT_MAX));
    EXPECT_TRUE(sem.release(1, &previous));
    EXPECT_EQ(previous, 2) << "the failed releases changed nothing";
    // The release of 1 brought the count to 3, so there is no room left.
    EXPECT_FALSE(sem.release());
}

TEST(SemaphoreTest, ReleaseWakesAWaiterOfAnotherThread) {
    Semaphore sem(0, 1);
    WaitStatus status = WaitStatus::Failed;
    std::thread waiter([&] { status = waitOne(sem, 10000).status; });
    // Gives the waiter time to block; if it is late, the released count is still there for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(sem.release());
    waiter.join();
    EXPECT_EQ(status, WaitStatus::Signaled);
}

TEST(NamedSemaphoreTest, AnotherProcessReleasesItAndTheCountIsShared) {
    const std::string name = "sync-sem";
    Semaphore sem = Semaphore::named(name, 0, 2);
    ASSERT_TRUE(sem.valid());
    const auto helper = zarn::test::testHelperPath();
    auto out = zarn::test::runProgram(helper, {"semaphore-release", name, "0", "2", "2"});
    EXPECT_EQ(out.output, "existed=1\nreleased previous=0\nready\n");
    // The first helper raised the count to 2, the maximum, so one more is refused with exit code
    // 3.
    out = zarn::test::runProgram(helper, {"semaphore-release", name, "0", "2", "1"});
    EXPECT_EQ(out.exitCode, 3) << "the maximum of the creator holds";
    EXPECT_EQ(waitOne(sem, 0).status, WaitStatus::Signaled);
    // This process took one count and the helper takes the other, which leaves 0 for the last
    // wait.
    out = zarn::test::runProgram(helper, {"semaphore-wait", name, "0", "2", "0"});
    EXPECT_EQ(out.output, "existed=1\nsignaled\nready\n");
    EXPECT_EQ(waitOne(sem, 0).status, WaitStatus::Timeout);
}

} // namespace
