// Spin locks, fast mutexes, kernel events and waits, delays and ticks, user events by handle.
#include "platform/ksim/internal.h"
#include "platform/sync/waitable.h"
#include "platform/system/process.h"

#include <cstdlib>
#include <fstream>
#include <new>

using namespace ksim;

namespace {

// Declared ahead because each of the two structs refers to the other: an EventState points back at
// the ReferencedEvent whose KEVENT it lives in.
struct ReferencedEvent;

// What really lives in the opaque bytes of a KEVENT. KeInitializeEvent builds it in place, and
// every other call reaches it through stateOf.
struct EventState {
    // Set by construction and compared by stateOf, so an event whose bytes were never initialised
    // stops the kernel instead of locking a garbage mutex.
    uint32_t magic = 0x4B455654; // "KEVT"
    bool synchronization = false;
    bool signalled = false;
    // When set, the set, reset, read and wait calls go to the named event, and the flag, lock and
    // condition here stay unused.
    ReferencedEvent* user = nullptr; // set for a user event referenced by handle
    std::mutex lock;
    std::condition_variable changed;
};
// The state is placed inside the caller's KEVENT, so growing it past that size would overwrite
// whatever follows the event in the driver's memory.
static_assert(sizeof(EventState) <= sizeof(KEVENT));

// A kernel event that stands for a user process's event. The KEVENT is a member, so the pointer
// handed to a driver stays valid exactly as long as this object does.
struct ReferencedEvent {
    KEVENT event{};
    // Starts at one for the reference that ObReferenceObjectByHandle hands out;
    // ObDereferenceObject deletes the object when the last one goes.
    std::atomic<int> references{1};
    zarn::sync::Event named;
    explicit ReferencedEvent(zarn::sync::Event e) : named(std::move(e)) {}
};

EventState& stateOf(PKEVENT event) {
    auto* state = std::launder(reinterpret_cast<EventState*>(event->opaque));
    if (state->magic != 0x4B455654)
        bugCheck("an event used before KeInitializeEvent");
    return *state;
}

std::atomic<uint32_t>& spinWord(PKSPIN_LOCK lock) {
    return *std::launder(reinterpret_cast<std::atomic<uint32_t>*>(lock->opaque));
}

void requireBelowDispatch(const char* what) {
    if (threadState().irql >= DISPATCH_LEVEL)
        bugCheck(what);
}

} // namespace

struct KSIM_OBJECT_TYPE {
    const char* name;
};
namespace {
KSIM_OBJECT_TYPE gEventType{"Event"};
POBJECT_TYPE gEventTypePointer = &gEventType;
} // namespace
// One level of indirection more than the type itself, since drivers write *ExEventObjectType to
// name the type.
POBJECT_TYPE* ExEventObjectType = &gEventTypePointer;

void KeInitializeSpinLock(PKSPIN_LOCK lock) {
    new (lock->opaque) std::atomic<uint32_t>(0);
}

// Raises the thread to DISPATCH_LEVEL before it competes for the lock, so code that runs as holder
// already fails the checks on blocking waits. The old level goes to the caller, who must give it
// back to KeReleaseSpinLock.
void KeAcquireSpinLock(PKSPIN_LOCK lock, KIRQL* oldIrql) {
    *oldIrql = threadState().irql;
    if (threadState().irql < DISPATCH_LEVEL)
        threadState().irql = DISPATCH_LEVEL;
    auto& word = spinWord(lock);
    // A failed exchange writes the value it found into expected, so it is put back to 0 before
    // each retry; otherwise the next try would "acquire" a lock that is held. The acquire order
    // pairs with the release store in KeReleaseSpinLock.
    for (uint32_t expected = 0; !word.compare_exchange_weak(expected, 1, std::memory_order_acquire);
         expected = 0)
        std::this_thread::yield();
}

void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL oldIrql) {
    spinWord(lock).store(0, std::memory_order_release);
    threadState().irql = oldIrql;
}

PLIST_ENTRY ExInterlockedInsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry, PKSPIN_LOCK lock) {
    KIRQL old;
    KeAcquireSpinLock(lock, &old);
    // Read before the insertion, because afterwards Blink is the new entry. Null tells the caller
    // that the list was empty, which is often the cue to start work on it.
    PLIST_ENTRY previous = IsListEmpty(head) ? nullptr : head->Blink;
    InsertTailList(head, entry);
    KeReleaseSpinLock(lock, old);
    return previous;
}

// Returns null for an empty list. The emptiness test and the removal share one hold of the lock,
// so two callers cannot get the same entry.
PLIST_ENTRY ExInterlockedRemoveHeadList(PLIST_ENTRY head, PKSPIN_LOCK lock) {
    KIRQL old;
    KeAcquireSpinLock(lock, &old);
    PLIST_ENTRY first = nullptr;
    if (!IsListEmpty(head)) {
        first = head->Flink;
        RemoveEntryList(first);
    }
    KeReleaseSpinLock(lock, old);
    return first;
}

// The storage holds the mutex and, right behind it, one KIRQL with the level to restore; the
// assertion keeps room for both.
void ExInitializeFastMutex(PFAST_MUTEX mutex) {
    static_assert(sizeof(std::mutex) + sizeof(KIRQL) <= sizeof(FAST_MUTEX));
    new (mutex->opaque) std::mutex();
}
void ExAcquireFastMutex(PFAST_MUTEX mutex) {
    if (threadState().irql > APC_LEVEL)
        bugCheck("IRQL_NOT_LESS_OR_EQUAL: ExAcquireFastMutex above APC_LEVEL");
    std::launder(reinterpret_cast<std::mutex*>(mutex->opaque))->lock();
    // Written only once the mutex is held: the saved level belongs to the holder, and a waiting
    // thread must not overwrite it.
    mutex->opaque[sizeof(std::mutex)] = threadState().irql;
    threadState().irql = APC_LEVEL;
}
void ExReleaseFastMutex(PFAST_MUTEX mutex) {
    // Read before the unlock, since the next owner stores its own level in the same byte as soon
    // as it gets the mutex.
    threadState().irql = mutex->opaque[sizeof(std::mutex)];
    std::launder(reinterpret_cast<std::mutex*>(mutex->opaque))->unlock();
}

void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state) {
    auto* created = new (event->opaque) EventState();
    created->synchronization = type == SynchronizationEvent;
    created->signalled = state != 0;
}

// Returns the previous state for a kernel event. Setting an event that is already set changes
// nothing, so two sets before a wait release one waiter of a synchronization event, not two.
LONG KeSetEvent(PKEVENT event, KPRIORITY, BOOLEAN) {
    auto& state = stateOf(event);
    if (state.user != nullptr)
        return state.user->named.set() ? 0 : 0;
    std::lock_guard lock(state.lock);
    const LONG previous = state.signalled ? 1 : 0;
    state.signalled = true;
    // A synchronization event lets a single waiter through, so waking one is enough; a
    // notification event stays set and releases all of them.
    if (state.synchronization)
        state.changed.notify_one();
    else
        state.changed.notify_all();
    return previous;
}

void KeClearEvent(PKEVENT event) {
    (void)KeResetEvent(event);
}

LONG KeResetEvent(PKEVENT event) {
    auto& state = stateOf(event);
    if (state.user != nullptr) {
        const LONG previous = state.user->named.isSet() ? 1 : 0;
        state.user->named.reset();
        return previous;
    }
    std::lock_guard lock(state.lock);
    const LONG previous = state.signalled ? 1 : 0;
    state.signalled = false;
    return previous;
}

LONG KeReadStateEvent(PKEVENT event) {
    auto& state = stateOf(event);
    if (state.user != nullptr)
        return state.user->named.isSet() ? 1 : 0;
    std::lock_guard lock(state.lock);
    return state.signalled ? 1 : 0;
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN,
                               PLARGE_INTEGER timeout) {
    // A zero timeout only polls, which is allowed at DISPATCH_LEVEL; a null one waits without
    // limit.
    const bool mayBlock = timeout == nullptr || timeout->QuadPart != 0;
    if (mayBlock && threadState().irql >= DISPATCH_LEVEL)
        bugCheck("IRQL_NOT_LESS_OR_EQUAL: a wait that can block at DISPATCH_LEVEL or above");
    auto& state = stateOf(static_cast<PKEVENT>(object));
    if (state.user != nullptr) {
        // Stays infinite for a null timeout. Relative timeouts are negative counts of 100 ns, so
        // -10000000 is one second of kernel time, which realDuration converts before it is cut to
        // milliseconds.
        uint32_t ms = zarn::sync::kInfinite;
        if (timeout != nullptr)
            ms = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           realDuration(-timeout->QuadPart))
                                           .count());
        const auto result = zarn::sync::waitOne(state.user->named, ms);
        return result.status == zarn::sync::WaitStatus::Signaled ? STATUS_SUCCESS : STATUS_TIMEOUT;
    }
    std::unique_lock lock(state.lock);
    // Tested under the lock, so neither a spurious wake-up nor a signal that another waiter has
    // already taken ends the wait.
    const auto ready = [&] { return state.signalled; };
    if (timeout == nullptr) {
        state.changed.wait(lock, ready);
    } else if (!state.changed.wait_for(lock, realDuration(-timeout->QuadPart), ready)) {
        return STATUS_TIMEOUT;
    }
    // Taken back while the lock is still held, so one set satisfies exactly one wait.
    if (state.synchronization)
        state.signalled = false;
    return STATUS_SUCCESS;
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval) {
    requireBelowDispatch("IRQL_NOT_LESS_OR_EQUAL: KeDelayExecutionThread at DISPATCH_LEVEL");
    // Relative intervals are negative, in 100 ns units: -10000 asks for 1 ms of kernel time.
    if (interval != nullptr && interval->QuadPart < 0)
        std::this_thread::sleep_for(realDuration(-interval->QuadPart));
    return STATUS_SUCCESS;
}

ULONG KeQueryTimeIncrement() {
    // In 100 ns units, thus 15.625 ms a tick; one second of kernel time, 10000000 units, makes 64
    // ticks.
    return 156250;
}

void KeQueryTickCount(PLARGE_INTEGER tickCount) {
    tickCount->QuadPart = kernelTime100ns() / KeQueryTimeIncrement();
}

void KeStallExecutionProcessor(ULONG microseconds) {
    // Widened to 64 bits before the factor of 10, which turns microseconds into 100 ns units, so a
    // large ULONG cannot overflow. The loop spins rather than sleeps and so has no IRQL rule.
    const auto end = std::chrono::steady_clock::now() + realDuration(int64_t{microseconds} * 10);
    while (std::chrono::steady_clock::now() < end) {
    }
}

PEPROCESS IoGetCurrentProcess() {
    return threadState().process;
}
HANDLE PsGetProcessId(PEPROCESS process) {
    return process == nullptr ? nullptr : reinterpret_cast<HANDLE>(uintptr_t{process->pid});
}

BOOLEAN KsimCallerHasCapability(ULONG capability) {
    KSIM_PROCESS* process = threadState().process;
    // A shift by 64 or more would be undefined on the 64-bit mask below.
    if (process == nullptr || capability >= 64)
        return FALSE;
    // The identity must still be the caller's: a reused process id has another start time.
    const auto stat = zarn::sys::readProcStat(process->pid);
    if (!stat || stat->startTime != process->startTime)
        return FALSE;
    std::ifstream status("/proc/" + std::to_string(process->pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) != 0)
            continue;
        // Skips the seven characters of "CapEff:" and reads the hexadecimal mask; strtoull passes
        // over the tab. Capability 21 is granted when bit 21, 0x200000, is set.
        const uint64_t effective = std::strtoull(line.c_str() + 7, nullptr, 16);
        return (effective >> capability) & 1 ? TRUE : FALSE;
    }
    return FALSE;
}

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK, POBJECT_TYPE, KPROCESSOR_MODE,
                                   PVOID* object, PVOID) {
    *object = nullptr;
    KSIM_PROCESS* process = threadState().process;
    if (process == nullptr)
        return STATUS_INVALID_HANDLE;
    std::string name;
    {
        // Held only to copy the name out; the named event is opened after the lock is released.
        std::lock_guard lock(process->lock);
        const auto it =
            process->events.find(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)));
        if (it == process->events.end())
            return STATUS_OBJECT_TYPE_MISMATCH;
        name = it->second;
    }
    auto named = zarn::sync::Event::named(name, false, false);
    if (!named.valid())
        return STATUS_INVALID_HANDLE;
    auto* referenced = new ReferencedEvent(std::move(named));
    KeInitializeEvent(&referenced->event, NotificationEvent, FALSE);
    // Must follow KeInitializeEvent, which builds a fresh state with a null user. From here on the
    // event calls act on the user's event.
    stateOf(&referenced->event).user = referenced;
    *object = &referenced->event;
    return STATUS_SUCCESS;
}

void ObReferenceObject(PVOID object) {
    auto& state = stateOf(static_cast<PKEVENT>(object));
    // Only events referenced by handle are counted; a driver's own KEVENT lives in the driver's
    // storage.
    if (state.user != nullptr)
        state.user->references.fetch_add(1);
}

void ObDereferenceObject(PVOID object) {
    if (object == nullptr)
        return;
    auto& state = stateOf(static_cast<PKEVENT>(object));
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The delete also frees the KEVENT that object points to.
    if (state.user != nullptr && state.user->references.fetch_sub(1) == 1)
        delete state.user;
}

NTSTATUS WdfSpinLockCreate(PWDF_OBJECT_ATTRIBUTES attributes, WDFSPINLOCK* lock) {
    auto* created = new WDFSPINLOCK__;
    created->initialise(attributes, nullptr);
    KeInitializeSpinLock(&created->lock);
    *lock = created;
    return STATUS_SUCCESS;
}
void WdfSpinLockAcquire(WDFSPINLOCK lock) {
    KIRQL old;
    KeAcquireSpinLock(&lock->lock, &old);
    // Stored only after the lock is held, through a local: passing &lock->saved directly would let
    // a waiting thread overwrite the holder's level.
    lock->saved = old;
}
void WdfSpinLockRelease(WDFSPINLOCK lock) {
    // The saved level is read as an argument, before the lock is given up and another holder can
    // replace it.
    KeReleaseSpinLock(&lock->lock, lock->saved);
}
