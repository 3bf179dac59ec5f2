#pragma once
// Device-control codes and records of the kernel tests' driver.

#include <cstdint>

inline constexpr uint32_t ksimTestCode(uint32_t function) {
    return 0x220000u | (function << 2);
}
inline constexpr uint32_t KSIMTEST_ECHO = ksimTestCode(0x900);
inline constexpr uint32_t KSIMTEST_PEND = ksimTestCode(0x901);    // pends, cancelable
inline constexpr uint32_t KSIMTEST_RELEASE = ksimTestCode(0x902); // completes the pended ones
inline constexpr uint32_t KSIMTEST_LATER = ksimTestCode(0x903);   // {u32 ms}: a timer completes it
inline constexpr uint32_t KSIMTEST_COMPLETE_TWICE = ksimTestCode(0x904);
inline constexpr uint32_t KSIMTEST_COMPLETE_CANCELABLE = ksimTestCode(0x905);
inline constexpr uint32_t KSIMTEST_WAIT_AT_DISPATCH = ksimTestCode(0x906);
inline constexpr uint32_t KSIMTEST_REGISTER_EVENT = ksimTestCode(0x907); // {u32 handle} -> {i32}
inline constexpr uint32_t KSIMTEST_SIGNAL_EVENT = ksimTestCode(0x908);
inline constexpr uint32_t KSIMTEST_TOUCH_MEMORY = ksimTestCode(0x909); // range -> {u32 sum}
inline constexpr uint32_t KSIMTEST_HARDWARE = ksimTestCode(0x90A);
inline constexpr uint32_t KSIMTEST_WRITE_REGISTER = ksimTestCode(0x90B);
inline constexpr uint32_t KSIMTEST_STATS = ksimTestCode(0x90C);
inline constexpr uint32_t KSIMTEST_MAP_BLOCK = ksimTestCode(0x90E);  // -> {u32 user address}
inline constexpr uint32_t KSIMTEST_READ_BLOCK = ksimTestCode(0x90F); // -> {u32 at byte 8}
inline constexpr uint32_t KSIMTEST_UNMAP_BLOCK = ksimTestCode(0x910);
inline constexpr uint32_t KSIMTEST_PEND_TOUCH =
    ksimTestCode(0x911); // range: held, written at release
inline constexpr uint32_t KSIMTEST_WAIT_INTERRUPT = ksimTestCode(0x90D); // -> KsimTestInterrupt

struct KsimTestRange {
    uint32_t address;
    uint32_t length;
};
struct KsimTestHardware {
    uint32_t deviceId;
    uint32_t configBytes;
    uint32_t windowLength;
};
struct KsimTestRegister {
    uint32_t offset;
    uint32_t value;
};
struct KsimTestInterrupt {
    uint32_t isrCount;
    uint32_t dpcCount;
    uint32_t isrLevel;
    uint32_t dpcLevel;
    uint64_t isrThread;
    uint64_t dpcThread;
};
struct KsimTestStats {
    uint32_t creates;
    uint32_t cleanups;
    uint32_t closes;
    uint32_t closedWhileHeld; // EvtFileClose ran while a request was still held
    uint32_t cancelled;
    uint32_t laterCompleted;
    uint32_t d0Entries;
    uint32_t held;
    uint32_t tickCount;
    uint32_t parameter;     // "KsimTestValue" of the driver's parameters key at the last open
    uint32_t heldAtCleanup; // requests of the file still held when its clean-up ran
};

inline constexpr const char* KSIMTEST_INTERFACE_TEXT = "{5F3C0A2E-7B41-4C1D-9E55-0A1B2C3D4E5F}";
