/*
 * Runs the waits against real threads and short sleeps to pin down which object a wait takes, what
 * it leaves untouched, which lists it refuses and how long it lasts. Within a test, several checks
 * run in sequence on the same objects, so the state one call leaves behind is the starting point
 * of the next and the order of the checks matters. Helper threads set or release an object after a
 * delay while the main thread is blocked, and they are joined before the objects they use go away.
 */
#include "platform/sync/waitable.h"

#include <array>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zarn::sync::Event;
using zarn::sync::kInfinite;
using zarn::sync::Mutex;
using zarn::sync::Semaphore;
using zarn::sync::Waitable;
using zarn::sync::waitAll;
using zarn::sync::waitAny;
using zarn::sync::waitOne;
using zarn::sync::WaitStatus;

TEST(WaitAnyTest, LowestSignalledIndexWinsAndOnlyItIsAcquired) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "local");
        Event first = named ? Event::named("sync-any-1", false, false) : Event(false, false);
        Event second = named ? Event::named("sync-any-2", false, true) : Event(false, true);
        Event third = named ? Event::named("sync-any-3", false, true) : Event(false, true);
        const std::array<Waitable*, 3> all{&first, &second, &third};

        // The first event is unset, so index 1 wins over index 2. All three are auto reset: this
        // call clears the second event, the next one clears the third, and the last finds nothing
        // left.
        const auto r = waitAny(all, 0);
        EXPECT_EQ(r.status, WaitStatus::Signaled);
        EXPECT_EQ(r.index, 1u);
        EXPECT_FALSE(second.isSet());
        EXPECT_TRUE(third.isSet());
        EXPECT_EQ(waitAny(all, 0).index, 2u);
        EXPECT_EQ(waitAny(all, 0).status, WaitStatus::Timeout);
    }
}

TEST(WaitAnyTest, WakesWhenAnyObjectIsSignalledByAnotherThread) {
    Mutex busy;
    Event locked(true, false);
    std::thread owner([&] {
        busy.lock();
        locked.set();
        std::this_thread::sleep_for(300ms);
        busy.release();
    });
    // Waiting until the owner thread holds the mutex makes sure that waitAny finds it busy;
    // otherwise index 0 could be acquired at once.
    ASSERT_EQ(waitOne(locked, 10000).status, WaitStatus::Signaled);
    Event local(false, false);
    Event named = Event::named("sync-any-wake", false, false);
    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        named.set();
    });
    const std::array<Waitable*, 3> objects{&busy, &local, &named};
    const auto started = std::chrono::steady_clock::now();
    const auto r = waitAny(objects, 5000);
    EXPECT_EQ(r.status, WaitStatus::Signaled);
    EXPECT_EQ(r.index, 2u);
    // The event is set after about 50 ms while the owner keeps the mutex for 300 ms, so a wait
    // that ends within 250 ms cannot have depended on the release.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 250ms)
        << "woke by the set, not the mutex";
    setter.join();
    owner.join();
}

TEST(WaitAllTest, AcquiresEveryObjectOrNone) {
    Event event(false, true);
    Semaphore sem(0, 5);
    Mutex mutex;
    const std::array<Waitable*, 3> objects{&event, &sem, &mutex};

    // The semaphore starts at count 0, so the wait must fail as a whole although the event and the
    // mutex are both free.
    EXPECT_EQ(waitAll(objects, 20).status, WaitStatus::Timeout);
    EXPECT_TRUE(event.isSet()) << "a wait that timed out took nothing";
    bool mutexFree = false;
    // The check needs another thread because the mutex is recursive: this thread could lock it
    // again even if the failed wait had kept it.
    std::thread([&] {
        mutexFree = mutex.lock(0).status == WaitStatus::Signaled && mutex.release();
    }).join();
    EXPECT_TRUE(mutexFree);

    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        sem.release();
    });
    // The event is still set from before, so only the semaphore holds this wait up until its
    // release after 50 ms.
    EXPECT_EQ(waitAll(objects, 5000).status, WaitStatus::Signaled);
    releaser.join();
    EXPECT_FALSE(event.isSet());
    EXPECT_EQ(waitOne(sem, 0).status, WaitStatus::Timeout);
    EXPECT_TRUE(mutex.release()) << "this thread owns the mutex";
}

TEST(WaitAllTest, MixesNamedAndLocalObjectsAndReportsAnAbandonedMutex) {
    Event named = Event::named("sync-all-mixed", true, true);
    Mutex mutex;
    std::thread([&] { mutex.lock(); }).join(); // ends holding it
    const std::array<Waitable*, 2> objects{&named, &mutex};
    const auto r = waitAll(objects, 1000);
    // The result points at the mutex in position 1, not at the event before it.
    EXPECT_EQ(r.status, WaitStatus::Abandoned);
    EXPECT_EQ(r.index, 1u);
    EXPECT_TRUE(named.isSet()) << "manual reset";
    EXPECT_TRUE(mutex.release());
}

TEST(WaitTest, RejectsUnusableObjectLists) {
    Event a(true, true);
    Event alsoA = Event::named("sync-dup", true, true);
    Event sameName = Event::named("sync-dup", true, true);
    Event invalid = Event::named("", true, true);
    std::vector<Event> many;
    for (int i = 0; i < 65; ++i)
        many.emplace_back(true, true);
    // The pointers are collected only after the vector has stopped growing, since growth moves the
    // events to new storage.
    std::vector<Waitable*> tooMany;
    for (auto& e : many)
        tooMany.push_back(&e);

    struct Case {
        const char* what;
        std::vector<Waitable*> objects;
        // False for duplicates: waitAny returns at the first object it can take and never compares
        // entries, while waitAll refuses the list.
        bool anyFails;
    };
    const Case cases[] = {
        {"no objects", {}, true},
        {"an invalid object", {&a, &invalid}, true},
        {"a null object", {&a, nullptr}, true},
        {"more than 64", tooMany, true},
        {"one object twice", {&a, &a}, false},
        {"one named object by two handles", {&alsoA, &sameName}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(waitAll(c.objects, 0).status, WaitStatus::Failed) << c.what;
        EXPECT_EQ(waitAny(c.objects, 0).status,
                  c.anyFails ? WaitStatus::Failed : WaitStatus::Signaled)
            << c.what;
    }
}

TEST(WaitTest, TimeOutsLastTheirTime) {
    Event never(true, false);
    Event n2 = Event::named("sync-timeout", false, false);
    const std::array<Waitable*, 2> both{&never, &n2};
    struct Case {
        const char* what;
        uint32_t ms;
        std::function<WaitStatus()> wait;
    };
    const Case cases[] = {
        {"waitOne 0", 0, [&] { return waitOne(never, 0).status; }},
        {"waitOne 80", 80, [&] { return waitOne(never, 80).status; }},
        {"waitAny 80", 80, [&] { return waitAny(both, 80).status; }},
        {"waitAll 80", 80, [&] { return waitAll(both, 80).status; }},
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(c.wait(), WaitStatus::Timeout) << c.what;
        const auto took = std::chrono::steady_clock::now() - started;
        // For 80 ms the wait must end no sooner than 80 ms and before 1080 ms, which leaves room
        // for scheduling delays.
        EXPECT_GE(took, std::chrono::milliseconds(c.ms)) << c.what;
        EXPECT_LT(took, std::chrono::milliseconds(c.ms) + 1s) << c.what;
    }
    // kInfinite waits until the object comes.
    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        never.set();
    });
    // Nothing has set this event so far, so the call has to block until the setter thread acts.
    EXPECT_EQ(waitOne(never, kInfinite).status, WaitStatus::Signaled);
    setter.join();
}

} // namespace
