/*
 * Supplies ticks, wall-clock time and pseudo-random numbers, with the first two replaceable at run
 * time. Readers copy the injected function's shared pointer under a mutex and call it after
 * unlocking, falling back to the system clock when none is set. The random state is separate for
 * each thread and needs no lock.
 */
#include "platform/system/clock.h"

#include <memory>
#include <mutex>
#include <time.h>

namespace zarn::sys {

namespace {

uint64_t monotonicMilliseconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Fractions of a millisecond are dropped: 2 s and 345678901 ns give 2345.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// The injected clock; a shared pointer so that a caller keeps using the function it got
// even while another thread replaces it.
std::mutex injectedMutex;
std::shared_ptr<const Clock::NowFn> injected;
std::mutex injectedTickMutex;
std::shared_ptr<const Tick::CountFn> injectedTick;

uint64_t currentTick() {
    std::shared_ptr<const Tick::CountFn> fn;
    {
        // The lock covers only the copy, so an injected function may itself call inject without
        // deadlocking.
        std::lock_guard lock(injectedTickMutex);
        fn = injectedTick;
    }
    return fn ? (*fn)() : monotonicMilliseconds();
}

thread_local uint32_t randState = 1;

} // namespace

uint32_t tickCount() {
    // Keeps the low 32 bits, so a tick of 4294967296 comes back as 0.
    return static_cast<uint32_t>(currentTick());
}
uint64_t tickCount64() {
    return currentTick();
}

void Tick::inject(CountFn fn) {
    auto replacement = fn ? std::make_shared<const CountFn>(std::move(fn)) : nullptr;
    std::lock_guard lock(injectedTickMutex);
    injectedTick = std::move(replacement);
}

std::chrono::system_clock::time_point Clock::now() {
    std::shared_ptr<const NowFn> fn;
    {
        std::lock_guard lock(injectedMutex);
        fn = injected;
    }
    return fn ? (*fn)() : std::chrono::system_clock::now();
}

LocalTime Clock::localNow() {
    const auto point = now();
    const auto sinceEpoch = point.time_since_epoch();
    // Rounding down keeps the milliseconds in 0..999 before the epoch too: -0.25 s becomes -1 s
    // plus 750 ms.
    auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds);
    const time_t t = static_cast<time_t>(seconds.count());
    tm broken{};
    ::localtime_r(&t, &broken);
    return LocalTime{broken.tm_year + 1900,
                     broken.tm_mon + 1,
                     broken.tm_mday,
                     broken.tm_hour,
                     broken.tm_min,
                     broken.tm_sec,
                     static_cast<int>(ms.count()),
                     broken.tm_wday};
}

void Clock::inject(NowFn fn) {
    auto replacement = fn ? std::make_shared<const NowFn>(std::move(fn)) : nullptr;
    std::lock_guard lock(injectedMutex);
    injected = std::move(replacement);
}

void msvcSrand(uint32_t seed) {
    randState = seed;
}

int msvcRand() {
    randState = randState * 214013u + 2531011u;
    // From seed 1 the state becomes 2745024, whose upper bits give 41 as the first number.
    return static_cast<int>((randState >> 16) & 0x7FFFu);
}

} // namespace zarn::sys
