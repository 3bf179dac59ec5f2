/*
 * Checks a mutex that its owner may lock repeatedly, first between threads and then between
 * processes. Attempts from a second thread or a helper process show whether it is held, since the
 * owner itself would get through. The abandonment tests end an owner by thread exit, process exit
 * or SIGKILL while it still holds the lock, and expect the next locker to get the mutex and be
 * told so. Helpers are steered through their output lines and standard input.
 */
#include "platform/sync/waitable.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <chrono>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zarn::sync::Mutex;
using zarn::sync::WaitStatus;
using zarn::test::ChildProcess;
using zarn::test::testHelperPath;

// Tries the lock from a fresh thread, because the calling thread may own the mutex and would
// simply lock it again. By default the probe releases what it took; otherwise its thread would end
// as owner and the next locker would see Abandoned. The join lets status be read without a race.
WaitStatus lockFromOtherThread(Mutex& mutex, uint32_t timeoutMs, bool releaseAfter = true) {
    WaitStatus status = WaitStatus::Failed;
    std::thread([&] {
        status = mutex.lock(timeoutMs).status;
        if (releaseAfter && (status == WaitStatus::Signaled || status == WaitStatus::Abandoned))
            mutex.release();
    }).join();
    return status;
}

TEST(MutexTest, OwnerMayLockAgainAndMustReleaseAsOftenAsItLocked) {
    Mutex mutex;
    EXPECT_EQ(mutex.lock().status, WaitStatus::Signaled);
    EXPECT_EQ(mutex.lock(0).status, WaitStatus::Signaled);
    EXPECT_TRUE(mutex.release());
    EXPECT_EQ(lockFromOtherThread(mutex, 50), WaitStatus::Timeout) << "still held once";
    EXPECT_TRUE(mutex.release());
    EXPECT_FALSE(mutex.release()) << "released more often than locked";
    EXPECT_EQ(lockFromOtherThread(mutex, 0), WaitStatus::Signaled);
}

TEST(MutexTest, ReleaseByAThreadThatDoesNotOwnItFails) {
    Mutex mutex(true); // owned by this thread from the start
    bool released = true;
    std::thread([&] { released = mutex.release(); }).join();
    EXPECT_FALSE(released);
    EXPECT_EQ(lockFromOtherThread(mutex, 0), WaitStatus::Timeout)
        << "the failed release changed nothing";
    EXPECT_TRUE(mutex.release());
}

TEST(MutexTest, NextWaiterGetsItAbandonedWhenTheOwnerThreadEnds) {
    Mutex mutex;
    // Nobody waiting when the owner ends.
    std::thread([&] { ASSERT_EQ(mutex.lock().status, WaitStatus::Signaled); }).join();
    // Abandoned still grants ownership, which is why the release that follows succeeds.
    EXPECT_EQ(mutex.lock(0).status, WaitStatus::Abandoned);
    EXPECT_TRUE(mutex.release());
    EXPECT_EQ(mutex.lock(0).status, WaitStatus::Signaled) << "abandonment is reported once";
    EXPECT_TRUE(mutex.release());

    // A waiter already asleep when the owner ends, holding it twice.
    zarn::sync::Event locked(true, false);
    std::thread owner([&] {
        mutex.lock();
        mutex.lock();
        locked.set();
        // Gives the main thread time to fall asleep in its lock call before this owner ends.
        std::this_thread::sleep_for(100ms);
    });
    ASSERT_EQ(zarn::sync::waitOne(locked, 10000).status, WaitStatus::Signaled);
    EXPECT_EQ(mutex.lock(5000).status, WaitStatus::Abandoned);
    owner.join();
    EXPECT_TRUE(mutex.release());
    EXPECT_FALSE(mutex.release()) << "the new owner holds it once";
}

TEST(NamedMutexTest, ProcessesExcludeEachOther) {
    const std::string name = "Global\\sync-mutex";
    Mutex mine = Mutex::named(name, true);
    ASSERT_TRUE(mine.valid());
    EXPECT_FALSE(mine.existed());
    const auto busy = zarn::test::runProgram(testHelperPath(), {"mutex-lock", name, "50"});
    EXPECT_EQ(busy.exitCode, 1) << busy.output;
    EXPECT_TRUE(mine.release());

    // Keeps the mutex until its input is closed. It reports existed=1 because mine is still open,
    // although no longer locked.
    ChildProcess holder(testHelperPath(), {"mutex-lock", name, "5000", "--hold", "stdin"});
    EXPECT_EQ(holder.readLine(), "existed=1");
    EXPECT_EQ(holder.readLine(), "signaled");
    ASSERT_TRUE(holder.waitForLine("ready"));
    EXPECT_EQ(mine.lock(50).status, WaitStatus::Timeout);
    holder.closeInput(); // it releases, then ends
    EXPECT_EQ(mine.lock(5000).status, WaitStatus::Signaled);
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_TRUE(mine.release());
}

TEST(NamedMutexTest, KilledOwnerProcessLeavesItAbandoned) {
    const std::string name = "sync-mutex-killed";
    Mutex mine = Mutex::named(name);
    ASSERT_TRUE(mine.valid());
    ChildProcess holder(testHelperPath(), {"mutex-lock", name, "5000", "--hold", "stdin"});
    ASSERT_TRUE(holder.waitForLine("ready"));
    // Killing from a second thread lets this one be blocked in lock already when the owner dies.
    std::thread killer([&] {
        std::this_thread::sleep_for(100ms);
        holder.kill(SIGKILL); // not reaped yet: the owner is a zombie while we wait
    });
    EXPECT_EQ(mine.lock(5000).status, WaitStatus::Abandoned);
    killer.join();
    // The helper is reaped only here, after the lock was won; death by a signal shows as the
    // negative signal number.
    EXPECT_EQ(holder.wait(), -SIGKILL);
    EXPECT_TRUE(mine.release());

    // An owner process that ends normally without releasing abandons it too.
    EXPECT_EQ(
        zarn::test::runProgram(testHelperPath(), {"mutex-lock", name, "0", "--keep"}).exitCode, 0);
    EXPECT_EQ(mine.lock(0).status, WaitStatus::Abandoned);
    EXPECT_TRUE(mine.release());
}

} // namespace
