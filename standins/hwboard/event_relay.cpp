/*
 * Relays the board's two signals through a pair of worker threads. start creates and registers the
 * events, then launches one thread per kind; each thread records its signal in seen_ and sets the
 * caller's event, and stop undoes all of it. arm clears what was seen before a new acquisition,
 * and acquisitionStatus derives its answer from armed_ and seen_ alone.
 */
#include "standins/hwboard/event_relay.h"

#include "platform/sync/waitable.h"
#include "standins/hwboard/board_device.h"

#include <vector>

namespace hwboard {
namespace {
constexpr uint32_t kRegisterEvent = 0x80D;
}

int32_t EventRelay::start(const BoardDevice& device) {
    if (running_)
        return 1;
    for (KSIM_HANDLE& event : events_) {
        event = KsimCreateEventA(nullptr, /*manualReset=*/1, 0, nullptr);
        if (event == KSIM_INVALID_HANDLE_VALUE) {
            stop(nullptr);
            return -13;
        }
    }
    for (uint32_t kind = 0; kind < 2; ++kind) {
        std::vector<uint32_t> out(1);
        const int32_t status =
            device.controlStatus(kRegisterEvent, {events_[kind], kind}, out, -13);
        if (status < 0) {
            // The first kind may already be registered, so the device is passed along to withdraw
            // it before the handles are closed.
            stop(&device);
            return status;
        }
    }
    stopping_ = false;
    for (uint32_t kind = 0; kind < 2; ++kind)
        threads_[kind] = std::thread(&EventRelay::relay, this, kind);
    running_ = true;
    return 1;
}

void EventRelay::stop(const BoardDevice* device) {
    if (device != nullptr && device->open()) {
        for (uint32_t kind = 0; kind < 2; ++kind) {
            std::vector<uint32_t> out(1);
            device->controlStatus(kRegisterEvent, {0, kind}, out, -13);
        }
    }
    // Set before the events are signalled, so a woken thread exits instead of taking the wake-up
    // for a signal from the board.
    stopping_ = true;
    for (uint32_t kind = 0; kind < 2; ++kind) {
        if (events_[kind] != KSIM_INVALID_HANDLE_VALUE)
            KsimSetEvent(events_[kind]);
        if (threads_[kind].joinable())
            threads_[kind].join();
    }
    for (KSIM_HANDLE& event : events_) {
        if (event != KSIM_INVALID_HANDLE_VALUE)
            KsimCloseHandle(event);
        event = KSIM_INVALID_HANDLE_VALUE;
    }
    caller_[0] = caller_[1] = nullptr;
    running_ = false;
}

void EventRelay::arm() {
    for (uint32_t kind = 0; kind < 2; ++kind) {
        seen_[kind] = false;
        if (events_[kind] != KSIM_INVALID_HANDLE_VALUE)
            KsimResetEvent(events_[kind]);
    }
    armed_ = true;
}

void EventRelay::disarm() {
    armed_ = false;
}

uint32_t EventRelay::acquisitionStatus() const {
    if (!armed_ || seen_[1])
        return 0;
    return seen_[0] ? 2 : 1;
}

void EventRelay::relay(uint32_t kind) {
    for (;;) {
        if (KsimWaitForSingleObject(events_[kind], KSIM_INFINITE) != KSIM_WAIT_OBJECT_0)
            return;
        if (stopping_)
            return;
        // Reset before the signal is recorded and passed on, so one that arrives during that work
        // wakes the next wait.
        KsimResetEvent(events_[kind]);
        // The end of an acquisition implies its trigger.
        if (kind == 1)
            seen_[0] = true;
        seen_[kind] = true;
        if (QXHANDLE event = caller_[kind].load())
            static_cast<zarn::sync::Event*>(event)->set();
    }
}

} // namespace hwboard
