#pragma once
// The signal-file header's codes and tables as the converter and the normaliser use them:
// the sample-rate table, the input-range codes, the board-type codes, the known version
// texts and the rules that bring an older header up to date, all on the 512 header bytes.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zarn::fileconvert {

inline constexpr size_t kSigHeaderSize = 512;
using SigHeaderBytes = std::array<uint8_t, kSigHeaderSize>;

// Header offsets.
namespace sig {
inline constexpr size_t kVersion = 0, kName = 16, kComment = 27, kTextEnd = 285, kRateIndex = 287,
                        kOperationMode = 289, kPostTrigger = 291, kTotalSamples = 301,
                        kRangeCode = 305, kCoupling = 307, kTriggerLow = 309, kStartAddress = 313,
                        kTriggerAddress = 317, kEndAddress = 321, kDosTime = 325, kDosDate = 327,
                        kAverage = 333, kInversion = 335, kBoardType = 337, kSizeCode = 339,
                        kRecordMode = 341, kRangeMultiplier = 343, kOffset16 = 345,
                        kResolution16 = 347, kSampleBits = 349, kPackedTime = 351, kPeriodNs = 359,
                        kRateHz = 363, kBoardFlags = 371, kFlags = 373, kSamplesPerRecord = 381,
                        kOffset32 = 385, kResolution32 = 389, kRecordCount = 393,
                        kDcOffsetCode = 397, kScale = 399, kUnit = 403;
} // namespace sig

// Little-endian fields at any offset.
inline int16_t getI16(const uint8_t* h, size_t at) {
    return static_cast<int16_t>(h[at] | h[at + 1] << 8);
}
inline uint16_t getU16(const uint8_t* h, size_t at) {
    return static_cast<uint16_t>(h[at] | h[at + 1] << 8);
}
inline int32_t getI32(const uint8_t* h, size_t at) {
    return static_cast<int32_t>(uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 |
                                uint32_t(h[at + 2]) << 16 | uint32_t(h[at + 3]) << 24);
}
inline float getF32(const uint8_t* h, size_t at) {
    uint32_t bits = static_cast<uint32_t>(getI32(h, at));
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
inline void putI16(uint8_t* h, size_t at, int32_t value) {
    h[at] = static_cast<uint8_t>(value);
    h[at + 1] = static_cast<uint8_t>(value >> 8);
}
inline void putI32(uint8_t* h, size_t at, int64_t value) {
    for (int i = 0; i < 4; ++i)
        h[at + i] = static_cast<uint8_t>(uint64_t(value) >> (8 * i));
}
inline void putF32(uint8_t* h, size_t at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    putI32(h, at, bits);
}

struct RateRow {
    int16_t mantissa;
    int16_t unit; // 1 Hz, 2 kHz, 3 MHz, 4 GHz, 5 external
    float periodNs;
    const char* text;
};
inline constexpr int kExternalClockIndex = 47;
// Rows 0-47; an index outside answers the external row.
const RateRow& rateRow(int index);
// The rate of a row in Hz (0 for the external row).
int64_t rateOfRow(int index);
// The first of rows 0-46 whose period is within 0.01 % of `periodNs`; 47 when none is.
int RateIndexFromPeriod(double periodNs);

// Full range in mV (peak to peak) of a range code.
int32_t RangeCodeToMilliVolts(int32_t code);
struct RangeCode {
    int32_t code;
    int32_t multiplierCode;
};
RangeCode MilliVoltsToRangeCode(int32_t milliVolts);

// 8 -> 130, 12 -> 14, 14 -> 4102, 16 -> 32774, 32 -> 258, any other -> 2.
int32_t BoardTypeFromBits(int32_t bits);

// The version text of a header: its first 14 bytes up to a NUL.
std::string headerVersion(const uint8_t* header);
// One of the sixteen versions the converter knows, compared ignoring case.
bool isKnownVersion(std::string_view version);

// The rate index of an older header in today's table.
int32_t RemapRateIndex(std::string_view version, int32_t index);
// The board type an older header implies.
int32_t InferBoardType(const uint8_t* header);
// Brings an older header up to date in place: rate index, sample form, range code, board type
// and sample bits.
void UpgradeHeader(uint8_t* header);

} // namespace zarn::fileconvert
