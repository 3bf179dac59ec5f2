#include "platform/sync/detail/object_state.h"

namespace zarn::sync {

namespace {

detail::StateInitialiser mutexState(bool initiallyOwned) {
    return [=](detail::ObjectState& state) {
        if (!initiallyOwned)
            return;
        const detail::ThreadIdentity self = detail::currentThread();
        state.ownerPid = self.pid;
        state.ownerTid = self.tid;
        state.ownerStart = self.start;
        state.count = 1;
    };
}

} // namespace

Mutex::Mutex(bool initiallyOwned) {
    makeLocal(detail::ObjectType::Mutex, mutexState(initiallyOwned));
}

// An existing mutex is opened as it is: only its creator may own it from the start.
Mutex Mutex::named(std::string_view name, bool initiallyOwned) {
    Mutex mutex{Unopened{}};
    mutex.openNamed(detail::ObjectType::Mutex, name, mutexState(initiallyOwned));
    return mutex;
}

WaitResult Mutex::lock(uint32_t timeoutMs) {
    return waitOne(*this, timeoutMs);
}

bool Mutex::release() {
    if (state_ == nullptr)
        return false;
    const detail::ThreadIdentity self = detail::currentThread();
    {
        detail::StateLock lock(*state_);
        if (state_->ownerPid != self.pid || state_->ownerTid != self.tid)
            return false;
        if (--state_->count > 0)
            return true;
        state_->ownerPid = 0;
        state_->ownerTid = 0;
        state_->ownerStart = 0;
        detail::announceChange(*state_);
        detail::wakeWaiters(*state_); // under the lock: the next owner may free the mutex
    }
    return true;
}

} // namespace zarn::sync
