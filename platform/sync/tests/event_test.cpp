#include "platform/sync/waitable.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zarn::sync::Event;
using zarn::sync::waitOne;
using zarn::sync::WaitStatus;
using zarn::test::ChildProcess;
using zarn::test::testHelperPath;

// Starts `waiters` threads that each wait once (up to `timeoutMs`), sets the event once and
// counts how many got through.
int releasedBySingleSet(Event& event, int waiters, uint32_t timeoutMs) {
    std::atomic<int> started{0};
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i) {
        threads.emplace_back([&] {
            ++started;
            if (waitOne(event, timeoutMs).status == WaitStatus::Signaled)
                ++released;
        });
    }
    while (started < waiters)
        std::this_thread::yield();
    std::this_thread::sleep_for(50ms); // let them fall asleep
    EXPECT_TRUE(event.set());
    for (auto& t : threads)
        t.join();
    return released;
}

TEST(EventTest, ManualResetWakesEveryWaiterAndStaysSet) {
    Event event(true, false);
    EXPECT_EQ(releasedBySingleSet(event, 4, 5000), 4);
    EXPECT_TRUE(event.isSet());
    EXPECT_EQ(waitOne(event, 0).status, WaitStatus::Signaled);
    EXPECT_TRUE(event.reset());
    EXPECT_FALSE(event.isSet());
    EXPECT_EQ(waitOne(event, 0).status, WaitStatus::Timeout);
}

TEST(EventTest, AutoResetReleasesExactlyOneWaiterThenResets) {
    Event event(false, false);
    EXPECT_EQ(releasedBySingleSet(event, 4, 300), 1);
    EXPECT_FALSE(event.isSet());

    // Set with nobody waiting: the next single wait takes it.
    Event initiallySet(false, true);
    EXPECT_EQ(waitOne(initiallySet, 0).status, WaitStatus::Signaled);
    EXPECT_EQ(waitOne(initiallySet, 0).status, WaitStatus::Timeout);
}

TEST(EventTest, MovedFromHandleIsInvalid) {
    Event a(true, true);
    Event b = std::move(a);
    EXPECT_FALSE(a.valid()); // NOLINT(bugprone-use-after-move)
    EXPECT_FALSE(a.set());
    EXPECT_EQ(waitOne(a, 0).status, WaitStatus::Failed);
    EXPECT_TRUE(b.isSet());
}

TEST(NamedEventTest, OneSetOfAnAutoResetEventWakesExactlyOneWaitingProcess) {
    const std::string name = "Global\\sync-auto";
    Event event = Event::named(name, false, false); // keeps the event alive between the children
    ASSERT_TRUE(event.valid());
    ChildProcess a(testHelperPath(), {"event-wait", name, "auto", "1500"});
    ChildProcess b(testHelperPath(), {"event-wait", name, "auto", "1500"});
    ASSERT_TRUE(a.waitForLine("waiting"));
    ASSERT_TRUE(b.waitForLine("waiting"));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(event.set());

    std::vector<std::string> outcomes{a.readLine().value_or("none"), b.readLine().value_or("none")};
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes, (std::vector<std::string>{"signaled", "timeout"}));
    EXPECT_FALSE(event.isSet());
}

TEST(NamedEventTest, ProcessSetsAManualEventThatThisProcessWaitsFor) {
    const std::string name = "sync-manual";
    Event event = Event::named(name, true, false);
    ASSERT_TRUE(event.valid());
    EXPECT_FALSE(event.existed());
    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(zarn::test::runProgram(testHelperPath(), {"event-set", name}).exitCode, 0);
    });
    EXPECT_EQ(waitOne(event, 10000).status, WaitStatus::Signaled);
    setter.join();
    EXPECT_TRUE(event.isSet()) << "a manual-reset event stays set";

    // Opening an existing event keeps its kind and state; the arguments only shape a new one.
    Event again = Event::named(name, false, false);
    ASSERT_TRUE(again.valid());
    EXPECT_TRUE(again.existed());
    EXPECT_EQ(waitOne(again, 0).status, WaitStatus::Signaled);
    EXPECT_TRUE(again.isSet());
}

TEST(NamedEventTest, InitialStateAppliesToANewEventOnly) {
    {
        Event set = Event::named("sync-initial", true, true);
        EXPECT_TRUE(set.isSet());
        set.reset();
        Event other = Event::named("sync-initial", true, true);
        EXPECT_FALSE(other.isSet());
    }
    // Every handle closed: the name starts afresh.
    Event fresh = Event::named("sync-initial", true, true);
    EXPECT_FALSE(fresh.existed());
    EXPECT_TRUE(fresh.isSet());
    EXPECT_FALSE(Event::named("", true, false).valid());
}

} // namespace

namespace {

// A waiter that frees the event as soon as it gets through must not race with the setter,
// which may still be inside set(). Run under ASan or TSan this catches a setter that touches
// the object after releasing its lock.
TEST(EventLifetimeTest, WaiterMayFreeTheEventAsSoonAsItIsThrough) {
    for (int round = 0; round < 2000; ++round) {
        auto event = std::make_unique<Event>(false, false);
        Event* raw = event.get();
        std::thread setter([raw] { raw->set(); });
        ASSERT_EQ(waitOne(*event, 5000).status, WaitStatus::Signaled);
        event.reset();
        setter.join();
    }
}

} // namespace
