#pragma once
// Holds a platform mutex for a scope: taken within a time limit (or without one), given back
// on every way out when it was obtained.

#include "platform/sync/waitable.h"

#include <cstdint>

class VTMutexHold {
public:
    explicit VTMutexHold(zarn::sync::Mutex& mutex, uint32_t timeoutMs = zarn::sync::kInfinite)
        : mutex_(mutex) {
        const zarn::sync::WaitStatus s = mutex.lock(timeoutMs).status;
        held_ = s == zarn::sync::WaitStatus::Signaled || s == zarn::sync::WaitStatus::Abandoned;
    }
    VTMutexHold(const VTMutexHold&) = delete;
    VTMutexHold& operator=(const VTMutexHold&) = delete;
    ~VTMutexHold() {
        if (held_)
            mutex_.release();
    }
    bool Held() const { return held_; }

private:
    zarn::sync::Mutex& mutex_;
    bool held_ = false;
};
