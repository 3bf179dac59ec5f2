// The rules by which each kind of object lets a waiter through, under the object's lock.
#include "platform/sync/detail/object_state.h"

#include "platform/sync/detail/futex.h"

#include <cerrno>
#include <climits>

namespace zarn::sync::detail {

// Decides whether a thread may pass an event, semaphore or mutex, and records the passage.
// initialiseLock must run before the first StateLock, and canAcquire, tryAcquire and heldByOther
// read the record under that lock. After a change, wakeWaiters rouses all sleepers on the sequence
// word, and tryAcquire then settles who gets through.
void initialiseLock(ObjectState& state, bool shared) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    if (shared) {
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    }
    pthread_mutex_init(&state.lock, &attr);
    pthread_mutexattr_destroy(&attr);
    state.shared = shared ? 1 : 0;
}

StateLock::StateLock(ObjectState& state) : state_(state) {
    // A process killed while it held the lock leaves the record as it was: every change
    // under the lock is a few plain stores, so the record is still usable.
    if (pthread_mutex_lock(&state_.lock) == EOWNERDEAD)
        pthread_mutex_consistent(&state_.lock);
}

StateLock::~StateLock() {
    // After an owner's death this unlock would make a robust mutex permanently unusable, had the
    // constructor not marked it consistent.
    pthread_mutex_unlock(&state_.lock);
}

void wakeWaiters(ObjectState& state) {
    futexWakeAll(&state.sequence, state.shared != 0);
}

namespace {

bool ownedBy(const ObjectState& state, const ThreadIdentity& self) {
    return state.ownerPid == self.pid && state.ownerTid == self.tid;
}

bool ownerGone(const ObjectState& state) {
    return state.ownerPid != 0 && !threadAlive(state.ownerPid, state.ownerTid, state.ownerStart);
}

void takeMutex(ObjectState& state, const ThreadIdentity& self) {
    state.ownerPid = self.pid;
    state.ownerTid = self.tid;
    state.ownerStart = self.start;
    state.count = 1;
}

} // namespace

bool heldByOther(const ObjectState& state, const ThreadIdentity& self) {
    // Also true for a dead owner: a death bumps no sequence, so waiters have to check for it
    // themselves.
    return state.type == ObjectType::Mutex && state.ownerPid != 0 && !ownedBy(state, self);
}

// Must match tryAcquire case by case: true exactly where that would return Acquired or Abandoned.
bool canAcquire(const ObjectState& state, const ThreadIdentity& self) {
    switch (state.type) {
    case ObjectType::Event:
        return state.count != 0;
    case ObjectType::Semaphore:
        return state.count > 0;
    case ObjectType::Mutex:
        if (state.ownerPid == 0)
            return true;
        if (ownedBy(state, self))
            return state.count < INT_MAX;
        return ownerGone(state);
    }
    return false;
}

TryResult tryAcquire(ObjectState& state, const ThreadIdentity& self) {
    switch (state.type) {
    case ObjectType::Event:
        if (state.count == 0)
            return TryResult::Busy;
        // An auto-reset event is used up by the first thread through; a manual-reset one stays
        // set.
        if (state.manualReset == 0)
            state.count = 0;
        return TryResult::Acquired;
    case ObjectType::Semaphore:
        if (state.count <= 0)
            return TryResult::Busy;
        --state.count;
        return TryResult::Acquired;
    case ObjectType::Mutex:
        if (state.ownerPid == 0) {
            takeMutex(state, self);
            return TryResult::Acquired;
        }
        if (ownedBy(state, self)) {
            // One more level would overflow the signed depth, so the mutex stays as it is.
            if (state.count == INT_MAX)
                return TryResult::Failed;
            ++state.count;
            return TryResult::Acquired;
        }
        if (!ownerGone(state))
            return TryResult::Busy;
        // The dead owner's depth is dropped: had it locked three times, count still restarts at 1
        // and a single release frees the mutex. Abandoned means the caller owns it, but the data
        // it guards may be half changed.
        takeMutex(state, self);
        return TryResult::Abandoned;
    }
    return TryResult::Failed;
}

} // namespace zarn::sync::detail
