#include "middle/qxdisp/spin_lock.h"

#include "middle/qxdisp/disp_section.h"
#include "platform/system/process.h"

#include <sched.h>
#include <time.h>

namespace qxdisp {
namespace {

void pause(unsigned attempt) {
    if (attempt < 64) {
        ::sched_yield();
        return;
    }
    const timespec delay{0, 200'000}; // 0.2 ms
    ::nanosleep(&delay, nullptr);
}

} // namespace

SectionSpinLock::SectionSpinLock(int32_t& word) : word_(word) {
    const auto self = static_cast<int32_t>(zarn::sys::currentProcessId());
    auto lock = shared(word_);
    for (unsigned attempt = 0;; ++attempt) {
        int32_t holder = 0;
        if (lock.compare_exchange_weak(holder, self, std::memory_order_acquire))
            return;
        // Every so often look whether the holder still lives; the exchange makes sure only
        // one waiter takes over from it.
        if (holder != 0 && attempt % 16 == 15 &&
            !zarn::sys::processAlive(static_cast<uint32_t>(holder)) &&
            lock.compare_exchange_strong(holder, self, std::memory_order_acquire)) {
            tookOver_ = true;
            return;
        }
        pause(attempt);
    }
}

SectionSpinLock::~SectionSpinLock() {
    shared(word_).store(0, std::memory_order_release);
}

} // namespace qxdisp
