#pragma once
// The coded fields of the SIG header: sample-rate rows, range and multiplier codes, board
// types, the DC offset and the packed time formats.

#include <cstdint>
#include <optional>

namespace qxfs {

inline constexpr int kExternalRateRow = 47;
inline constexpr int kRateRowCount = 48;

// The row whose period lies within 0.01 % of 1e9 / rate; the external row when none does.
int rateRowFor(int64_t sampleRate);
// Samples per second of a row 0 to 46.
int64_t rateOfRow(int row);
// Samples per second of the external row, from the header's two float fields.
int64_t externalRate(float clockPeriodNs, float sampleRateHz);

struct RangeCodes {
    int16_t range;
    int16_t multiplier;
};
RangeCodes rangeCodesFor(uint32_t inputRangeMv);
// Full scale in mV of a range code (1 for a code that names no range).
uint32_t fullScaleOfRangeCode(int16_t code);
// The multiplier a multiplier code stands for (1 for codes no writer produces).
uint32_t multiplierOfCode(int16_t code);

int16_t boardTypeCodeFor(uint32_t sampleBits);
int16_t dcOffsetCodeFor(int32_t dcOffsetMv, uint32_t inputRangeMv);
int32_t dcOffsetOfCode(int16_t code, uint32_t inputRangeMv);

uint32_t packTimeStamp(uint32_t hour, uint32_t minute, uint32_t second, uint32_t hundredths);
uint16_t dosDate(int year, int month, int day);

// Conversion of a floating-point value to an integer that saturates instead of overflowing;
// NaN gives 0.
int64_t saturatingInt64(double value);
int32_t saturatingInt32(double value);

} // namespace qxfs
