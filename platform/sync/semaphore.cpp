/*
 * Creates counting semaphores, private or named, and gives counts back to them. The state record
 * holds the count and its maximum; a release raises the count under the state lock, then announces
 * the change and wakes waiters before it lets go of the lock.
 */
#include "platform/sync/detail/object_state.h"

namespace zarn::sync {

namespace {

bool validCounts(int32_t initialCount, int32_t maximumCount) {
    return maximumCount > 0 && initialCount >= 0 && initialCount <= maximumCount;
}

detail::StateInitialiser semaphoreState(int32_t initialCount, int32_t maximumCount) {
    // Captures by copy, because the returned initialiser outlives this call's parameters.
    return [=](detail::ObjectState& state) {
        state.count = initialCount;
        state.maximum = maximumCount;
    };
}

} // namespace

// Counts that make no sense (a maximum below 1, an initial count outside 0..maximum) give
// an invalid semaphore.
Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount) {
    if (validCounts(initialCount, maximumCount))
        makeLocal(detail::ObjectType::Semaphore, semaphoreState(initialCount, maximumCount));
}

Semaphore Semaphore::named(std::string_view name, int32_t initialCount, int32_t maximumCount) {
    Semaphore semaphore;
    if (validCounts(initialCount, maximumCount))
        semaphore.openNamed(detail::ObjectType::Semaphore, name,
                            semaphoreState(initialCount, maximumCount));
    return semaphore;
}

bool Semaphore::release(int32_t count, int32_t* previousCount) {
    if (state_ == nullptr || count <= 0)
        return false;
    {
        detail::StateLock lock(*state_);
        // Compares with the room left instead of adding first, so a huge count cannot overflow: at
        // 2 of 3 the room is 1, and both 2 and INT_MAX are refused before anything changes.
        if (count > state_->maximum - state_->count)
            return false;
        if (previousCount != nullptr)
            *previousCount = state_->count;
        state_->count += count;
        detail::announceChange(*state_);
        detail::wakeWaiters(*state_); // under the lock: a waiter may free the semaphore
    }
    return true;
}

} // namespace zarn::sync
