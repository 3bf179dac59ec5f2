#pragma once
// The configuration of one simulated hardware system: one channel, one trigger, 16-bit
// samples that are the board memory's bytes, records without pre-trigger. The defaults, the
// information record and the checks of a configuration before it is put in force.

#include "middle/qxdrv/qxdrv_records.h"

#include <cstdint>
#include <string>

namespace hwboard {

// 64 MiB of board memory hold this many 16-bit samples.
inline constexpr int64_t kMaxMemorySamples = int64_t{32} << 20;
inline constexpr int64_t kDefaultDepth = 8192;
// Depths are whole memory units of the board (32 samples).
inline constexpr int64_t kDepthGranularity = 32;
inline constexpr int64_t kSampleRate = 1'000'000'000;
inline constexpr uint32_t kSampleBits = 16;
inline constexpr uint32_t kSampleSize = 2;
inline constexpr int32_t kSampleResolution = -32768;

// The board's one expert image, image 1: the streaming image. Its bit in the image option
// word (parameter 9; image 2 is absent) and the bytes that follow every streamed segment
// (parameter 201).
inline constexpr uint32_t kStreamingImageBit = 0x2000;
inline constexpr uint32_t kStreamSegmentTailBytes = 64;

struct Configuration {
    QXACQUISITIONCONFIG acquisition{};
    QXCHANNELCONFIG channel{};
    QXTRIGGERCONFIG trigger{};
};

Configuration defaultConfiguration();
QXSYSTEMINFO systemInfo(uint16_t deviceId, const std::string& link);

// Checks a whole configuration (QXSYSTEMCONFIG); with `coerce` invalid values are replaced
// in the caller's records. 1 valid, 2 valid after coercion, or the first error.
int32_t validateSystemConfig(QXSYSTEMCONFIG& config, bool coerce);
// The checks of single records, without coercion: 1 or the error.
int32_t checkAcquisition(const QXACQUISITIONCONFIG& acquisition);
int32_t checkChannel(const QXCHANNELCONFIG& channel);
int32_t checkTrigger(const QXTRIGGERCONFIG& trigger);

// The 152-byte board configuration block the driver reads for the configuration.
inline constexpr uint32_t kBoardConfigBytes = 152;
void boardConfigBlock(const QXACQUISITIONCONFIG& acquisition, unsigned char (&block)[152]);

} // namespace hwboard
