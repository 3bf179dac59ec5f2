#pragma once
// What the emulated-systems file says about one system, as the system manager keeps it.

#include "middle/qxdrv/qxdrv_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::qxdemo {

// A sample rate offered by a system and the Mode bits it is offered for (kept in memory only).
struct DemoRateEntry {
    int64_t Rate;
    char Text[32];
    uint32_t Mask;
};

inline constexpr uint32_t kFirstHandle = 0x123401;
inline constexpr int32_t kMaxSensitivity = 20;
inline constexpr int32_t kDefaultSensitivity = 10;

struct QXDEMOSYSTEMDESCRIPTOR {
    uint32_t handle = 0;
    QXSYSTEMINFO systemInfo{};
    QXBOARDINFO boardInfo{};
    QX_FFT_FIRMWARE_INFO firmwareInfo{};
    QXVERSIONINFO versionInfo{};
    std::vector<uint32_t> channelTypes; // 0 sine, 1 square, 2 triangle, 3 two-tone
    std::vector<DemoRateEntry> rates;
    std::vector<QXCAPSVALUEENTRY> ranges;
    int32_t sensitivity = kDefaultSensitivity;
    std::string boardElementName;
};

} // namespace zarn::qxdemo
