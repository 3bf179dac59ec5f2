// Handles and the waits. A wait looks at its objects under their locks, takes what it may,
// and otherwise sleeps on their sequence words until one changes or the time is up. Waiting
// for all takes every lock at once, in an order every process agrees on, so it acquires all
// objects together or none.
#include "platform/sync/waitable.h"

#include "platform/sync/detail/futex.h"
#include "platform/sync/detail/object_state.h"
#include "platform/sync/named.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace zarn::sync {

namespace {

constexpr size_t kMaximumWaitObjects = 64;
// A waiter for a mutex that another thread holds looks this often whether that thread ended.
constexpr uint64_t kOwnerPollMs = 20;

const char* kindName(detail::ObjectType type) {
    switch (type) {
    case detail::ObjectType::Event:
        return "event";
    case detail::ObjectType::Mutex:
        return "mutex";
    case detail::ObjectType::Semaphore:
        return "semaphore";
    }
    return "object";
}

// Destroys the lock before its memory is freed. This applies to local states only; a named state
// lives in a section that other processes may still be using.
struct LocalStateDeleter {
    void operator()(detail::ObjectState* state) const {
        pthread_mutex_destroy(&state->lock);
        delete state;
    }
};

} // namespace

// One of the two members is filled: makeLocal sets the local state, openNamed the section. waitAll
// relies on this when it tests the section to choose an ordering key.
struct Waitable::Holder {
    std::unique_ptr<detail::ObjectState, LocalStateDeleter> local;
    named::Section section;
};

Waitable::Waitable() = default;

// Only the handle moves; the state keeps its address. The source's pointer is cleared so that it
// reports itself invalid instead of pointing at a state it no longer owns.
Waitable::Waitable(Waitable&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), holder_(std::move(other.holder_)),
      existed_(std::exchange(other.existed_, false)) {}

Waitable& Waitable::operator=(Waitable&& other) noexcept {
    // Without this test, moving a local handle onto itself would free its state in the reset below
    // and then keep the pointer to it.
    if (this == &other)
        return *this;
    holder_.reset();
    state_ = std::exchange(other.state_, nullptr);
    holder_ = std::move(other.holder_);
    existed_ = std::exchange(other.existed_, false);
    return *this;
}

Waitable::~Waitable() = default;

void Waitable::makeLocal(detail::ObjectType type, const StateInitialiser& initialise) {
    holder_ = std::make_unique<Holder>();
    holder_->local.reset(new detail::ObjectState{});
    state_ = holder_->local.get();
    state_->type = type;
    detail::initialiseLock(*state_, false);
    initialise(*state_);
}

void Waitable::openNamed(detail::ObjectType type, std::string_view name,
                         const StateInitialiser& initialise) {
    auto setUp = [&](void* data) {
        // The object is built in place because the memory belongs to the section.
        auto* state = new (data) detail::ObjectState{};
        state->type = type;
        detail::initialiseLock(*state, true);
        initialise(*state);
    };
    int error = 0;
    named::Section section = named::Section::createOrOpen(
        kindName(type), name, sizeof(detail::ObjectState), setUp, &error);
    if (!section.valid())
        return;
    auto* state = static_cast<detail::ObjectState*>(section.data());
    // An opened section may hold something other than the expected state, so its header is checked
    // before any member of the handle changes. On a mismatch the handle stays as it was.
    if (state->magic != detail::kStateMagic || state->type != type || state->shared != 1)
        return;
    holder_ = std::make_unique<Holder>();
    // The state pointer was taken before this move, so it relies on the mapping staying at the
    // same address when the section changes hands.
    holder_->section = std::move(section);
    state_ = state;
    existed_ = holder_->section.existed();
}

namespace {

// Lock order: named objects by their identity on the host, then local ones by address.
using OrderKey = std::tuple<int, uint64_t, uint64_t>;

// Targets stay in the caller's order, so that their positions can be returned as result indexes.
struct Target {
    detail::ObjectState* state;
    OrderKey key;
};

WaitResult fromTry(detail::TryResult r, size_t index) {
    switch (r) {
    case detail::TryResult::Acquired:
        return {WaitStatus::Signaled, index};
    case detail::TryResult::Abandoned:
        return {WaitStatus::Abandoned, index};
    default:
        return {WaitStatus::Failed, index};
    }
}

// Fixes the end of the wait once, at the start, so that repeated wake-ups do not extend it. With
// kInfinite the computed time is never consulted, and with 0 the deadline counts as passed from
// the beginning.
class Deadline {
public:
    explicit Deadline(uint32_t timeoutMs)
        : infinite_(timeoutMs == kInfinite), zero_(timeoutMs == 0),
          at_(detail::addMilliseconds(detail::monotonicNow(), timeoutMs)) {}
    bool passed() const {
        return zero_ || (!infinite_ && !detail::before(detail::monotonicNow(), at_));
    }
    // The next time to look again: the deadline, or sooner while an owner must be watched.
    std::optional<timespec> nextWake(bool pollOwners) const {
        std::optional<timespec> wake;
        if (!infinite_)
            wake = at_;
        // With a time-out of 50 ms and a mutex held elsewhere, the wake-ups fall near 20, 40 and
        // 50 ms: the third poll would come at 60, so the deadline is earlier and wins.
        if (pollOwners) {
            const timespec poll = detail::addMilliseconds(detail::monotonicNow(), kOwnerPollMs);
            if (!wake || detail::before(poll, *wake))
                wake = poll;
        }
        return wake;
    }

private:
    bool infinite_;
    bool zero_;
    timespec at_;
};

// A null time means sleeping without a limit. The outcome of the sleep is ignored because the
// callers examine their objects again after every wake-up, whatever caused it.
void sleepOn(const std::vector<detail::FutexWord>& words, const Deadline& deadline,
             bool pollOwners) {
    const std::optional<timespec> wake = deadline.nextWake(pollOwners);
    detail::futexWaitAny(words.data(), words.size(), wake ? &*wake : nullptr);
}

} // namespace

// Tries the objects one at a time in list order, holding one lock at a time, and returns at the
// first that is not busy. That gives the lowest index its priority and leaves later objects
// untouched.
WaitResult waitAny(std::span<Waitable* const> objects, uint32_t timeoutMs) {
    if (objects.empty() || objects.size() > kMaximumWaitObjects)
        return {};
    for (Waitable* object : objects) {
        if (object == nullptr || !object->valid())
            return {};
    }
    const detail::ThreadIdentity self = detail::currentThread();
    const Deadline deadline(timeoutMs);
    std::vector<detail::FutexWord> words(objects.size());
    for (;;) {
        bool pollOwners = false;
        for (size_t i = 0; i < objects.size(); ++i) {
            detail::ObjectState& state = *objects[i]->state_;
            detail::StateLock lock(state);
            const detail::TryResult r = detail::tryAcquire(state, self);
            if (r != detail::TryResult::Busy)
                return fromTry(r, i);
            // The sequence is read under the same lock as the failed attempt. If the object
            // changes after the lock is dropped, the word no longer matches this value and the
            // sleep ends at once, so no signal is lost.
            words[i] = {&state.sequence, state.sequence.load(std::memory_order_acquire),
                        state.shared != 0};
            pollOwners = pollOwners || detail::heldByOther(state, self);
        }
        // Tested only after a complete pass, so a time-out of 0 still looks once and a signal that
        // arrives right at the deadline is still taken.
        if (deadline.passed())
            return {WaitStatus::Timeout, 0};
        sleepOn(words, deadline, pollOwners);
    }
}

WaitResult waitOne(Waitable& object, uint32_t timeoutMs) {
    std::array<Waitable*, 1> one{&object};
    return waitAny(one, timeoutMs);
}

WaitResult waitAll(std::span<Waitable* const> objects, uint32_t timeoutMs) {
    if (objects.empty() || objects.size() > kMaximumWaitObjects)
        return {};
    std::vector<Target> targets;
    targets.reserve(objects.size());
    for (Waitable* object : objects) {
        if (object == nullptr || !object->valid())
            return {};
        const named::Section& section = object->holder_->section;
        // Named objects are keyed by device and inode because their mapped address can differ
        // between processes and between two handles. The leading 0 or 1 sorts them before local
        // objects.
        const OrderKey key = section.valid()
                                 ? OrderKey{0, section.device(), section.inode()}
                                 : OrderKey{1, 0, reinterpret_cast<uintptr_t>(object->state_)};
        targets.push_back({object->state_, key});
    }
    // Sorts positions rather than the targets themselves, so locking follows the common order
    // while results keep the caller's indexes.
    std::vector<size_t> order(targets.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return targets[a].key < targets[b].key; });
    // The same object twice (by one handle or two) cannot be waited for.
    for (size_t i = 1; i < order.size(); ++i) {
        // Sorting puts equal keys side by side, so comparing neighbours is enough: A, B, A becomes
        // A, A, B. Going on would lock the same state twice.
        if (targets[order[i - 1]].key == targets[order[i]].key)
            return {};
    }

    const detail::ThreadIdentity self = detail::currentThread();
    const Deadline deadline(timeoutMs);
    std::vector<detail::FutexWord> words(targets.size());
    for (;;) {
        bool ready = true;
        bool pollOwners = false;
        {
            // The locks are held from the check through the acquisition, so nothing can change in
            // between. They are dropped at the end of this block, before sleeping, or no other
            // thread could signal the objects.
            std::vector<std::unique_ptr<detail::StateLock>> locks;
            locks.reserve(order.size());
            for (const size_t i : order)
                locks.push_back(std::make_unique<detail::StateLock>(*targets[i].state));
            // The loop goes on after finding an object that is not ready, since the sleep needs a
            // current word for every one of them.
            for (size_t i = 0; i < targets.size(); ++i) {
                const detail::ObjectState& state = *targets[i].state;
                if (!detail::canAcquire(state, self))
                    ready = false;
                words[i] = {&targets[i].state->sequence,
                            state.sequence.load(std::memory_order_acquire), state.shared != 0};
                pollOwners = pollOwners || detail::heldByOther(state, self);
            }
            if (ready) {
                WaitResult result{WaitStatus::Signaled, 0};
                for (size_t i = 0; i < targets.size(); ++i) {
                    const detail::TryResult r = detail::tryAcquire(*targets[i].state, self);
                    // Only the first abandoned mutex is reported: if those at positions 1 and 3
                    // were abandoned, the index is 1, though both are acquired.
                    if (r == detail::TryResult::Abandoned && result.status == WaitStatus::Signaled)
                        result = {WaitStatus::Abandoned, i};
                }
                return result;
            }
        }
        if (deadline.passed())
            return {WaitStatus::Timeout, 0};
        sleepOn(words, deadline, pollOwners);
    }
}

} // namespace zarn::sync
