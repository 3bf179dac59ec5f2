#include "platform/sync/detail/object_state.h"

namespace zarn::sync {

namespace {

detail::StateInitialiser eventState(bool manualReset, bool initiallySet) {
    return [=](detail::ObjectState& state) {
        state.manualReset = manualReset ? 1 : 0;
        state.count = initiallySet ? 1 : 0;
    };
}

} // namespace

Event::Event(bool manualReset, bool initiallySet) {
    makeLocal(detail::ObjectType::Event, eventState(manualReset, initiallySet));
}

Event Event::named(std::string_view name, bool manualReset, bool initiallySet) {
    Event event;
    event.openNamed(detail::ObjectType::Event, name, eventState(manualReset, initiallySet));
    return event;
}

bool Event::set() {
    if (state_ == nullptr)
        return false;
    {
        detail::StateLock lock(*state_);
        if (state_->count != 0)
            return true;
        state_->count = 1;
        detail::announceChange(*state_);
        // Every waiter looks; an auto-reset event lets only the first through and is reset
        // by it. Woken under the lock: a waiter may free the event as soon as it gets it, so
        // nothing here touches the object after the lock is released.
        detail::wakeWaiters(*state_);
    }
    return true;
}

bool Event::reset() {
    if (state_ == nullptr)
        return false;
    detail::StateLock lock(*state_);
    state_->count = 0;
    return true;
}

bool Event::isSet() const {
    if (state_ == nullptr)
        return false;
    detail::StateLock lock(*state_);
    return state_->count != 0;
}

} // namespace zarn::sync
