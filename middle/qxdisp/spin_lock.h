#pragma once
// The spin lock in the dispatcher's section. The lock word holds the process id of its
// holder, so a waiter that finds the holder gone (killed while loading or unloading) takes
// the lock over instead of hanging every later process of the host.

#include <cstdint>

namespace qxdisp {

class SectionSpinLock {
public:
    explicit SectionSpinLock(int32_t& word);
    ~SectionSpinLock();
    SectionSpinLock(const SectionSpinLock&) = delete;
    SectionSpinLock& operator=(const SectionSpinLock&) = delete;

    // True when the lock was taken over from a holder that had died.
    bool tookOver() const { return tookOver_; }

private:
    int32_t& word_;
    bool tookOver_ = false;
};

} // namespace qxdisp
