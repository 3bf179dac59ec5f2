#pragma once
// Time and numbers with the semantics the suite's arithmetic depends on.

#include <chrono>
#include <cstdint>
#include <functional>

namespace zarn::sys {

// Milliseconds since an arbitrary start, as a 32-bit value that wraps every 49.7 days.
uint32_t tickCount();
uint64_t tickCount64();

// The tick source that tests can replace, as Clock below: the function answers milliseconds
// as tickCount64 would, and tickCount answers its low 32 bits.
class Tick {
public:
    using CountFn = std::function<uint64_t()>;
    // Replaces the tick for the whole process; an empty function restores the real one.
    static void inject(CountFn fn);
};

// Wall clock that tests can replace. Local time broken down as SYSTEMTIME would be.
struct LocalTime {
    int year, month, day, hour, minute, second, milliseconds, dayOfWeek;
};
class Clock {
public:
    using NowFn = std::function<std::chrono::system_clock::time_point()>;
    static std::chrono::system_clock::time_point now();
    static LocalTime localNow();
    // Replaces the clock for the whole process; an empty function restores the real one.
    static void inject(NowFn fn);
};

// The pseudo-random sequence of the MSVC runtime: srand(seed), then rand() in 0..32767.
// Per thread, seed 1 at start, as there.
void msvcSrand(uint32_t seed);
int msvcRand();
inline constexpr int kMsvcRandMax = 32767;

} // namespace zarn::sys
