// Futex waits on sequence words. Several words are waited on together with futex_waitv where
// the kernel has it (5.16 and later); elsewhere the waiter sleeps on the first word for a
// few milliseconds at a time and looks at all of them again.
#include "platform/sync/detail/futex.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace zarn::sync::detail {
namespace {

// Puts threads to sleep on 32-bit words and wakes them. futexWaitAny sends a single word to
// waitOne and several to waitv, and when waitv declines it sleeps briefly on the first word only.
// No outcome is reported, so a return means no more than that the caller must look again.
// Deadlines are absolute CLOCK_MONOTONIC times.
constexpr uint64_t kFallbackPollMs = 2;
constexpr unsigned kFutexSize32 = 2; // FUTEX2_SIZE_U32
constexpr unsigned kFutexPrivate = FUTEX_PRIVATE_FLAG;
constexpr size_t kMaxWaitv = 128;

// The record of futex_waitv, declared here so that older kernel headers still build.
struct WaitvEntry {
    uint64_t value;
    uint64_t address;
    uint32_t flags;
    uint32_t reserved;
};
static_assert(sizeof(WaitvEntry) == 24);

#ifndef SYS_futex_waitv
#define SYS_futex_waitv 449
#endif

// Set at the first ENOSYS so that later waits skip the call; relaxed order is enough, as a stale
// false costs just one more attempt.
std::atomic<bool> waitvMissing{false};

uint32_t* address(std::atomic<uint32_t>* word) {
    return reinterpret_cast<uint32_t*>(word);
}

void waitOne(const FutexWord& w, const timespec* deadline) {
    // FUTEX_WAIT_BITSET takes an absolute deadline, where plain FUTEX_WAIT takes a relative one.
    // The kernel sleeps only while the word still equals `expected`, so a change made just before
    // the call is not slept through.
    const int op = FUTEX_WAIT_BITSET | (w.shared ? 0 : FUTEX_PRIVATE_FLAG);
    ::syscall(SYS_futex, address(w.word), op, w.expected, deadline, nullptr,
              FUTEX_BITSET_MATCH_ANY);
}

bool waitv(const FutexWord* words, size_t count, const timespec* deadline) {
    if (waitvMissing.load(std::memory_order_relaxed) || count > kMaxWaitv)
        return false;
    std::vector<WaitvEntry> entries(count);
    for (size_t i = 0; i < count; ++i) {
        entries[i].value = words[i].expected;
        entries[i].address = reinterpret_cast<uintptr_t>(address(words[i].word));
        entries[i].flags = kFutexSize32 | (words[i].shared ? 0 : kFutexPrivate);
        entries[i].reserved = 0;
    }
    const long rc = ::syscall(SYS_futex_waitv, entries.data(), static_cast<unsigned>(count), 0u,
                              deadline, CLOCK_MONOTONIC);
    // A wake, a timeout, a signal or an already changed word all count as handled.
    if (rc < 0 && errno == ENOSYS) {
        waitvMissing.store(true, std::memory_order_relaxed);
        return false;
    }
    return true;
}

} // namespace

void futexWaitAny(const FutexWord* words, size_t count, const timespec* deadline) {
    if (count == 0)
        return;
    if (count == 1) {
        waitOne(words[0], deadline);
        return;
    }
    if (waitv(words, count, deadline))
        return;
    timespec poll = addMilliseconds(monotonicNow(), kFallbackPollMs);
    // With 1 ms left the sleep ends at the deadline, not after 2 ms.
    if (deadline != nullptr && before(*deadline, poll))
        poll = *deadline;
    waitOne(words[0], &poll);
}

void futexWakeAll(std::atomic<uint32_t>* word, bool shared) {
    // The private flag must match the one used by the waiters, or the wake does not find them.
    const int op = FUTEX_WAKE | (shared ? 0 : FUTEX_PRIVATE_FLAG);
    ::syscall(SYS_futex, address(word), op, INT_MAX, nullptr, nullptr, 0);
}

timespec monotonicNow() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

timespec addMilliseconds(timespec t, uint64_t ms) {
    t.tv_sec += static_cast<time_t>(ms / 1000);
    t.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
    // One carry is enough for a normalised time: 999000000 ns plus 2 ms becomes one more second
    // and 1000000 ns.
    if (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
    return t;
}

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace zarn::sync::detail
