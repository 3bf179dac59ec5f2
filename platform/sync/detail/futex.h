#pragma once
// Sleeping on the sequence words of one or several objects.

#include <atomic>
#include <cstdint>
#include <ctime>

namespace zarn::sync::detail {

struct FutexWord {
    std::atomic<uint32_t>* word;
    uint32_t expected;
    bool shared;
};

// Sleeps until one of the words may have changed from its expected value or the absolute
// CLOCK_MONOTONIC deadline passes (null: no deadline). May return early; callers look again.
void futexWaitAny(const FutexWord* words, size_t count, const timespec* deadline);
void futexWakeAll(std::atomic<uint32_t>* word, bool shared);

timespec monotonicNow();
timespec addMilliseconds(timespec t, uint64_t ms);
bool before(const timespec& a, const timespec& b);

} // namespace zarn::sync::detail
