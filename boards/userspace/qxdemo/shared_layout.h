#pragma once
// The section "QxDemo-shared" that every process loading the driver maps: the attach count,
// the last count of systems, the handles listed last and the spin lock around load and unload.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace zarn::qxdemo {

inline constexpr const char* kSharedSectionName = "QxDemo-shared";
inline constexpr size_t kSharedSystemRecords = 50;

#pragma pack(push, 1)
struct QxDemoSharedSystem {
    uint32_t handle;
    uint8_t reserved[524];
};
struct QxDemoShared {
    uint32_t attachCount;
    uint8_t reserved4[4];
    uint16_t systemCount;
    uint8_t reserved10[6];
    QxDemoSharedSystem systems[kSharedSystemRecords];
    uint32_t spinLock; // 0 free, 1 taken
    uint8_t reserved26420[4];
};
#pragma pack(pop)

static_assert(sizeof(QxDemoSharedSystem) == 528);
static_assert(sizeof(QxDemoShared) == 26424);
static_assert(offsetof(QxDemoShared, systemCount) == 8);
static_assert(offsetof(QxDemoShared, systems) == 16);
static_assert(offsetof(QxDemoShared, spinLock) == 26416);
static_assert(offsetof(QxDemoShared, attachCount) % alignof(uint32_t) == 0);
static_assert(offsetof(QxDemoShared, spinLock) % alignof(uint32_t) == 0);

// Holds the section's spin lock for its lifetime.
class SharedSpinLock {
public:
    explicit SharedSpinLock(QxDemoShared* shared) : word_(shared ? &shared->spinLock : nullptr) {
        if (word_ == nullptr)
            return;
        std::atomic_ref<uint32_t> lock(*word_);
        uint32_t expected = 0;
        while (!lock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
            expected = 0;
            std::this_thread::yield();
        }
    }
    ~SharedSpinLock() {
        if (word_ != nullptr)
            std::atomic_ref<uint32_t>(*word_).store(0, std::memory_order_release);
    }
    SharedSpinLock(const SharedSpinLock&) = delete;
    SharedSpinLock& operator=(const SharedSpinLock&) = delete;

private:
    uint32_t* word_;
};

} // namespace zarn::qxdemo
