#pragma once
// The information records an emulated system reports: system, board, version and firmware.

#include "middle/qxdrv/qxdrv_records.h"

#include <cstdint>
#include <string_view>

namespace zarn::qxdemo {

inline constexpr int64_t kEmulatedMaxMemory = 0x2000000;

// Board counts and trigger counts that the service key overrides when not 0.
struct RegistryOverrides {
    uint32_t boardCount = 0;
    uint32_t triggerCount = 0;
};
RegistryOverrides ReadRegistryOverrides();

QXSYSTEMINFO MakeSystemInfo(uint32_t sampleBits, uint32_t channelCount, std::string_view boardName,
                            const RegistryOverrides& overrides);
// `position` is the board element's 1-based position in its section.
QXBOARDINFO MakeBoardInfo(uint32_t sampleBits, uint32_t position, uint32_t boardType);
QXVERSIONINFO MakeVersionInfo(uint32_t dateWord);
QX_FFT_FIRMWARE_INFO MakeFirmwareInfo(const QXVERSIONINFO& version);

// Version 1.0.0 and the date of a compiler build-date text ("Oct  2 2023").
uint32_t VersionDateWord(std::string_view buildDate);
// The word for the date this library was built.
uint32_t BuildDateWord();

} // namespace zarn::qxdemo
