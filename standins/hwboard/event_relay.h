#pragma once
// The board's trigger and end-of-acquisition events, relayed to the caller. The library
// registers events of its own with the driver (the kernel host signals only events it
// knows) and a thread per kind passes each signal on to the event the caller registered, if
// any. What was seen since the last start gives the acquisition status.

#include "middle/qxdrv/qxdrv_records.h"
#include "platform/ksim/ksim_user.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace hwboard {

class BoardDevice;

class EventRelay {
public:
    EventRelay() = default;
    ~EventRelay() { stop(nullptr); }
    EventRelay(const EventRelay&) = delete;
    EventRelay& operator=(const EventRelay&) = delete;

    bool running() const { return running_; }
    // Creates the events, registers them on the board and starts the threads; 1 or the
    // driver's refusal.
    int32_t start(const BoardDevice& device);
    // Withdraws the events from the board (when given) and ends the threads.
    void stop(const BoardDevice* device);

    // Before a start: nothing seen yet.
    void arm();
    // After an abort: the board is idle.
    void disarm();
    // 0 ready, 1 waiting for the trigger, 2 triggered.
    uint32_t acquisitionStatus() const;

    // Null withdraws the caller's event of that kind (0 trigger, 1 end of acquisition).
    void setCallerEvent(uint32_t kind, QXHANDLE event) { caller_[kind] = event; }

private:
    void relay(uint32_t kind);

    bool running_ = false;
    KSIM_HANDLE events_[2] = {KSIM_INVALID_HANDLE_VALUE, KSIM_INVALID_HANDLE_VALUE};
    std::thread threads_[2];
    std::atomic<bool> stopping_{false};
    std::atomic<QXHANDLE> caller_[2] = {nullptr, nullptr};
    std::atomic<bool> armed_{false};
    std::atomic<bool> seen_[2] = {false, false};
};

} // namespace hwboard
