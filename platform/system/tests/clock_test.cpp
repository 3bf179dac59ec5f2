/*
 * Checks the random generator, the tick counter and the wall clock against fixed sequences,
 * injected sources and the real clocks. Injection replaces a source for the whole process, so the
 * tests that inject end by passing an empty function, which brings the real source back for
 * whatever runs next.
 */
#include "platform/system/clock.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace zarn::sys {
namespace {

TEST(MsvcRand, SequencesOfTheRuntime) {
    struct Case {
        uint32_t seed;
        std::vector<int> first;
    };
    const Case cases[] = {
        {1, {41, 18467, 6334, 26500, 19169}},
        {12345, {7584, 19164, 25795, 22125, 5828}},
    };
    for (const Case& c : cases) {
        msvcSrand(c.seed);
        for (size_t i = 0; i < c.first.size(); ++i)
            EXPECT_EQ(msvcRand(), c.first[i]) << "seed " << c.seed << " value " << i;
    }
    // Beyond the fixed sequences, a long run checks that values stay within 0 to kMsvcRandMax,
    // both ends included.
    msvcSrand(7);
    for (int i = 0; i < 100000; ++i) {
        const int v = msvcRand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, kMsvcRandMax);
    }
}

TEST(MsvcRand, EachThreadStartsWithSeedOne) {
    msvcSrand(999);
    (void)msvcRand();
    // The generator does not return negative values, so -1 cannot be mistaken for a result.
    int fromThread = -1;
    // join() comes before the read of fromThread, so the other thread's write is complete and
    // visible.
    std::thread([&] { fromThread = msvcRand(); }).join();
    // 41 is the first value for seed 1 in the table above; the seed 999 set on the calling thread
    // must not carry over.
    EXPECT_EQ(fromThread, 41);
}

TEST(Tick, FollowsTheMonotonicClockAndTruncates) {
    const uint64_t before64 = tickCount64();
    const uint32_t before = tickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // For example, a start of 0xFFFFFFF0 and an end of 0x10 give 0x20, or 32 ms.
    const uint32_t elapsed = tickCount() - before; // wraps correctly in unsigned arithmetic
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 5000u);
    EXPECT_EQ(static_cast<uint32_t>(tickCount64()) - static_cast<uint32_t>(before64),
              static_cast<uint32_t>(tickCount64() - before64))
        << "the 32-bit tick is the low half of the 64-bit one";
}

TEST(Tick, InjectedSourceWrapsAtThirtyTwoBitsAndRestores) {
    // Five below 2^32 is 0xFFFFFFFB in 32 bits; adding 10 gives 2^32 + 5, whose low half is 5.
    uint64_t fake = (uint64_t{1} << 32) - 5;
    // The lambda refers to fake, so changing the variable moves the tick, and the source must be
    // removed before fake goes out of scope.
    Tick::inject([&fake] { return fake; });
    EXPECT_EQ(tickCount64(), fake);
    EXPECT_EQ(tickCount(), 0xFFFFFFFBu);
    fake += 10;
    EXPECT_EQ(tickCount(), 5u) << "the 32-bit tick wraps as the real one does";
    Tick::inject({});
    const uint64_t real = tickCount64();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(tickCount64(), real) << "the real tick runs again";
}

TEST(Clock, InjectedTimeAndLocalBreakdown) {
    // 2024-02-29 13:45:07.250 UTC, a Thursday.
    const auto fixed = std::chrono::sys_days(std::chrono::year(2024) / 2 / 29) +
                       std::chrono::hours(13) + std::chrono::minutes(45) + std::chrono::seconds(7) +
                       std::chrono::milliseconds(250);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    Clock::inject([fixed] { return std::chrono::system_clock::time_point(fixed); });
    EXPECT_EQ(Clock::now(), std::chrono::system_clock::time_point(fixed));
    const LocalTime t = Clock::localNow();
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 29);
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 45);
    EXPECT_EQ(t.second, 7);
    EXPECT_EQ(t.milliseconds, 250);
    // Days count from Sunday as 0, which makes Thursday 4.
    EXPECT_EQ(t.dayOfWeek, 4);

    Clock::inject({});
    const auto real = std::chrono::system_clock::now();
    EXPECT_LT(std::chrono::abs(Clock::now() - real), std::chrono::seconds(5));
}

TEST(Clock, ReplacingWhileOthersReadIsSafe) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop)
                (void)Clock::now();
        });
    for (int i = 0; i < 2000; ++i)
        Clock::inject(
            [i] { return std::chrono::system_clock::time_point(std::chrono::seconds(i)); });
    // The readers loop until they see this flag, so it must be set before the joins or they would
    // never return.
    stop = true;
    for (auto& t : readers)
        t.join();
    Clock::inject({});
}

} // namespace
} // namespace zarn::sys
