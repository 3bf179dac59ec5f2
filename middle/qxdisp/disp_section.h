#pragma once
// The dispatcher's section "QxDisp_Shared_Memory", one per host: the driver list in load
// order, the system table, the attach count, the last status, the mode word and the spin
// lock. Every field sits at its natural alignment, so the layout needs no packing and the
// words that several processes change at once can be used atomically.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qxdisp {

inline constexpr std::string_view kSectionBaseName = "QxDisp_Shared_Memory";
inline constexpr size_t kMaxDrivers = 64;
inline constexpr size_t kMaxSystems = 50;
inline constexpr size_t kNameSlotBytes = 50;

// One system of the table.
struct QXDISPSYSTEMENTRY {
    int32_t DriverHandle; // the board library's own handle; 0 = unused
    int32_t LookupHandle; // bound by QxDrvUpdateLookupTable
    char DriverName[kNameSlotBytes];
    char Padding[2];
};

struct DispSharedMemory {
    uint16_t DriverCount;
    uint16_t SystemCount;
    QXDISPSYSTEMENTRY Systems[kMaxSystems];
    char DriverNames[kMaxDrivers][kNameSlotBytes];
    int32_t AttachCount;
    int32_t LastStatus;
    int32_t ModeWord;
    int32_t SpinLock; // 0 free, else the process id of the holder
};

static_assert(sizeof(QXDISPSYSTEMENTRY) == 60);
static_assert(offsetof(QXDISPSYSTEMENTRY, LookupHandle) == 4);
static_assert(offsetof(QXDISPSYSTEMENTRY, DriverName) == 8);
static_assert(sizeof(DispSharedMemory) == 6220);
static_assert(offsetof(DispSharedMemory, SystemCount) == 2);
static_assert(offsetof(DispSharedMemory, Systems) == 4);
static_assert(offsetof(DispSharedMemory, DriverNames) == 3004);
static_assert(offsetof(DispSharedMemory, AttachCount) == 6204);
static_assert(offsetof(DispSharedMemory, LastStatus) == 6208);
static_assert(offsetof(DispSharedMemory, ModeWord) == 6212);
static_assert(offsetof(DispSharedMemory, SpinLock) == 6216);
static_assert(std::atomic_ref<int32_t>::required_alignment <= alignof(int32_t));

// A name slot read from shared memory: at most 49 characters, cut at the first zero.
inline std::string boundedName(const char (&slot)[kNameSlotBytes]) {
    size_t length = 0;
    while (length < kNameSlotBytes - 1 && slot[length] != '\0')
        ++length;
    return std::string(slot, length);
}

// Writes a name into a slot, zero-padded; the caller has checked that it fits.
inline void storeName(char (&slot)[kNameSlotBytes], std::string_view name) {
    size_t i = 0;
    for (; i < name.size() && i < kNameSlotBytes - 1; ++i)
        slot[i] = name[i];
    for (; i < kNameSlotBytes; ++i)
        slot[i] = '\0';
}

inline std::atomic_ref<int32_t> shared(int32_t& word) {
    return std::atomic_ref<int32_t>(word);
}

} // namespace qxdisp
