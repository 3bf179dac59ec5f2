#pragma once
// The state of an event, mutex or semaphore. The same record lives in process memory for a
// local object and in a shared mapping for a named one, so its layout is fixed.

#include "platform/sync/waitable.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <pthread.h>

namespace zarn::sync::detail {

enum class ObjectType : uint32_t { Event = 1, Mutex = 2, Semaphore = 3 };

inline constexpr uint32_t kStateMagic = 0x4E59535Au; // "ZSYN"

struct ObjectState {
    uint32_t magic = kStateMagic;
    ObjectType type = ObjectType::Event;
    // Bumped under `lock` by every change that may let a waiter through; waiters sleep on it.
    std::atomic<uint32_t> sequence{0};
    uint32_t shared = 0;      // 1 in a shared mapping: its futexes are not process-private
    pthread_mutex_t lock;     // robust and process-shared in a shared mapping
    int32_t count = 0;        // event: 1 while set; semaphore: its count; mutex: recursion depth
    int32_t maximum = 0;      // semaphore only
    uint32_t manualReset = 0; // event only
    int32_t ownerPid = 0;     // mutex only, 0 while free
    int32_t ownerTid = 0;
    uint32_t reserved = 0;
    uint64_t ownerStart = 0; // start time of the owner thread, against reused thread ids
};
static_assert(sizeof(std::atomic<uint32_t>) == 4 && std::atomic<uint32_t>::is_always_lock_free);
static_assert(sizeof(pthread_mutex_t) == 40);
static_assert(offsetof(ObjectState, sequence) == 8);
static_assert(offsetof(ObjectState, lock) == 16);
static_assert(offsetof(ObjectState, count) == 56);
static_assert(offsetof(ObjectState, ownerPid) == 68);
static_assert(offsetof(ObjectState, ownerStart) == 80);
static_assert(sizeof(ObjectState) == 88);

// Sets up the lock of a state record; a shared one survives its holder's death.
void initialiseLock(ObjectState& state, bool shared);

// Holds a state record's lock for a scope.
class StateLock {
public:
    explicit StateLock(ObjectState& state);
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
    ~StateLock();

private:
    ObjectState& state_;
};

// Wakes every waiter of the state; called after a change that may let one through, with the
// state's sequence already bumped.
void wakeWaiters(ObjectState& state);
// Bumps the sequence (under the lock) so that waiters look again.
inline void announceChange(ObjectState& state) {
    state.sequence.fetch_add(1, std::memory_order_release);
}

// The calling thread as a mutex owner.
struct ThreadIdentity {
    int32_t pid = 0;
    int32_t tid = 0;
    uint64_t start = 0;
};
ThreadIdentity currentThread();
// False once the thread has ended (its process may have died or become a zombie).
bool threadAlive(int32_t pid, int32_t tid, uint64_t start);

enum class TryResult { Acquired, Abandoned, Busy, Failed };
// Both under the state's lock. canAcquire does not change the state.
bool canAcquire(const ObjectState& state, const ThreadIdentity& self);
TryResult tryAcquire(ObjectState& state, const ThreadIdentity& self);
// A mutex held by another thread: its waiters look at the owner from time to time.
bool heldByOther(const ObjectState& state, const ThreadIdentity& self);

} // namespace zarn::sync::detail
