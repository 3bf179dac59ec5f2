// Coded fields of the SIG header.

#include "middle/qxfs/sig_codes.h"

#include <cmath>
#include <limits>

namespace qxfs {
namespace {

// Converts between physical settings and the small integers a SIG header stores. Sample rate,
// input range with its multiplier, and DC offset go both ways; board types, time stamps and dates
// are only encoded. Rates pass through one constant table of value and unit, matched by period.
// Encoding drops digits that do not fit, so decoding may give a nearby value. The functions keep
// no mutable state and can be called in any order.
enum Unit : int16_t { kHz = 1, kKHz = 2, kMHz = 3, kGHz = 4, kExternal = 5 };

struct RateRow {
    // A 16-bit whole number, which is why 2.5 MHz is stored as 2500 kHz.
    int16_t value;
    Unit unit;
};

// The sample rates a SIG header can name by row; the last row stands for an external clock.
constexpr RateRow kRateRows[kRateRowCount] = {
    {1, kHz},    {2, kHz},     {5, kHz},     {10, kHz},   {20, kHz},   {50, kHz},
    {100, kHz},  {200, kHz},   {500, kHz},   {1, kKHz},   {2, kKHz},   {5, kKHz},
    {10, kKHz},  {20, kKHz},   {50, kKHz},   {100, kKHz}, {200, kKHz}, {500, kKHz},
    {1, kMHz},   {2, kMHz},    {2500, kKHz}, {5, kMHz},   {10, kMHz},  {12500, kKHz},
    {20, kMHz},  {25, kMHz},   {30, kMHz},   {40, kMHz},  {50, kMHz},  {60, kMHz},
    {65, kMHz},  {80, kMHz},   {100, kMHz},  {120, kMHz}, {125, kMHz}, {130, kMHz},
    {150, kMHz}, {200, kMHz},  {250, kMHz},  {300, kMHz}, {500, kMHz}, {1, kGHz},
    {2, kGHz},   {2500, kMHz}, {5, kGHz},    {8, kGHz},   {10, kGHz},  {0, kExternal},
};

constexpr int64_t unitFactor(Unit unit) {
    switch (unit) {
    case kHz:
        return 1;
    case kKHz:
        return 1000;
    case kMHz:
        return 1000000;
    case kGHz:
        return 1000000000;
    case kExternal:
        return 0;
    }
    return 0;
}

// The sample period in ns of a row as the table stores it: the f32 nearest to 1e9 / rate.
float periodOfRow(int row) {
    // The external row has rate 0, so the division below would give infinity.
    if (row == kExternalRateRow)
        return 1.0f;
    return static_cast<float>(1e9 / static_cast<double>(rateOfRow(row)));
}

} // namespace

// Indexes the table unchecked: `row` must be 0 to 47, and 47 gives 0.
int64_t rateOfRow(int row) {
    return int64_t{kRateRows[row].value} * unitFactor(kRateRows[row].unit);
}

int rateRowFor(int64_t sampleRate) {
    // Rounded to float like periodOfRow, so a rate from the table matches its own row exactly. A
    // rate of 0 gives an infinite period and a negative rate a negative tolerance; neither
    // matches, so both end in the external row.
    const float x = static_cast<float>(1e9 / static_cast<double>(sampleRate));
    for (int row = 0; row < kExternalRateRow; ++row) {
        // For 12501000 Hz, x is about 79.9936 ns; its distance of 0.0064 from 80 ns is under the
        // tolerance of 0.008, so the 12.5 MHz row is taken.
        if (std::fabs(periodOfRow(row) - x) < x * 0.0001f)
            return row;
    }
    return kExternalRateRow;
}

int64_t externalRate(float clockPeriodNs, float sampleRateHz) {
    // A nonzero rate field wins over the clock period; with both fields zero the result is 0.
    if (clockPeriodNs == 0.0f || sampleRateHz != 0.0f)
        return saturatingInt64(std::trunc(static_cast<double>(sampleRateHz)));
    const double c = 1e9 / static_cast<double>(clockPeriodNs);
    double d = 1.0;
    for (double step : {1e9, 1e6, 1e3}) {
        if (step <= c) {
            d = step;
            break;
        }
    }
    // Scaled to the largest fitting unit, a fractional rate is rounded to one decimal: 3 ns gives
    // 333.33 MHz, which becomes 333300000.
    double y = c / d;
    if (y != std::floor(y))
        y = std::floor((y + 0.05) * 10.0) / 10.0;
    return saturatingInt64(std::round(y * d));
}

RangeCodes rangeCodesFor(uint32_t inputRangeMv) {
    const uint32_t n = inputRangeMv / 2;
    constexpr struct {
        uint32_t half;
        int16_t code;
    } kFixed[] = {{100, 6}, {200, 5}, {500, 4}, {1000, 3}, {2000, 2}, {5000, 1}, {10000, 0}};
    for (const auto& f : kFixed) {
        if (n == f.half)
            return {f.code, 0};
    }
    // Other ranges become three decimal digits and a power of ten. Reducing v to 998000 first
    // keeps e at 3 or less, which fits its two bits.
    uint32_t v = n < 1 ? 2 : n;
    uint32_t multiplier = 1;
    while (v > 998000) {
        v /= 10;
        multiplier *= 10;
    }
    uint32_t e = 0;
    while (v > 998) {
        v /= 10;
        ++e;
    }
    // The last digit is halved to fit three bits, so an odd one loses 1. For 50000 mV, n is 25000,
    // v ends as 250 with e = 2, and the code is 0x9128.
    const uint32_t code = 0x8000 + e * 2048 + (v / 100) * 128 + ((v % 100) / 10) * 8 + (v % 10) / 2;
    constexpr struct {
        uint32_t multiplier;
        int16_t code;
    } kMultipliers[] = {{1, 0}, {10, 1}, {20, 2}, {50, 3}, {100, 4}, {200, 5}, {500, 6}, {1000, 7}};
    // The loop above yields powers of ten up to 10000. That last one has no table code and is
    // stored negated, as -10000, which multiplierOfCode reverses.
    int16_t multiplierCode = static_cast<int16_t>(static_cast<uint16_t>(0u - multiplier));
    for (const auto& m : kMultipliers) {
        if (m.multiplier == multiplier)
            multiplierCode = m.code;
    }
    return {static_cast<int16_t>(static_cast<uint16_t>(code)), multiplierCode};
}

uint32_t fullScaleOfRangeCode(int16_t code) {
    constexpr uint32_t kFixed[] = {20000, 10000, 4000, 2000, 1000, 400, 200};
    if (code >= 0 && code <= 6)
        return kFixed[code];
    const uint16_t c = static_cast<uint16_t>(code);
    // Composite codes have the top bit set; without it, a value above 6 names no range.
    if ((c & 0x8000) == 0)
        return 1;
    const uint32_t h = (c >> 7) & 0xF;
    const uint32_t t = (c >> 3) & 0xF;
    const uint32_t u = c & 0x7;
    const uint32_t e = (c >> 11) & 0x3;
    // Undoes the packing, doubling u because its digit was halved and the whole because half the
    // range was coded: 0x9128 gives 2 * 250 * 100 = 50000.
    uint32_t full = 2 * (100 * h + 10 * t + 2 * u);
    for (uint32_t i = 0; i < e; ++i)
        full *= 10;
    return full;
}

uint32_t multiplierOfCode(int16_t code) {
    constexpr uint32_t kMultipliers[] = {1, 10, 20, 50, 100, 200, 500, 1000};
    if (code >= 0 && code <= 7)
        return kMultipliers[code];
    if (code < 0)
        return static_cast<uint32_t>(-int32_t{code});
    return 1;
}

int16_t boardTypeCodeFor(uint32_t sampleBits) {
    switch (sampleBits) {
    case 8:
        return 130;
    case 12:
        return 14;
    case 14:
        return 4102;
    case 16:
        // Does not fit a signed 16-bit value; the casts keep its bits, so it reads as -32762.
        return static_cast<int16_t>(static_cast<uint16_t>(32774));
    case 32:
        return 258;
    default:
        return 2;
    }
}

int16_t dcOffsetCodeFor(int32_t dcOffsetMv, uint32_t inputRangeMv) {
    if (inputRangeMv == 0)
        return 0;
    // The code counts 2000ths of the input range: 500 mV in a 2000 mV range gives 500. The limits
    // of 1000 are half the range either way, and applying them first keeps the final cast within
    // int16_t.
    const float code =
        static_cast<float>(dcOffsetMv) * 200.0f / static_cast<float>(inputRangeMv) * 10.0f;
    if (code > 1000.0f)
        return 1000;
    if (code < -1000.0f)
        return -1000;
    return static_cast<int16_t>(code);
}

int32_t dcOffsetOfCode(int16_t code, uint32_t inputRangeMv) {
    const float product = static_cast<float>(code) * static_cast<float>(inputRangeMv);
    return saturatingInt32(std::trunc(static_cast<double>(product / 2000.0f)));
}

uint32_t packTimeStamp(uint32_t hour, uint32_t minute, uint32_t second, uint32_t hundredths) {
    // The masks keep an oversized value from spilling into the neighbouring field. 01:02:03.04
    // packs to 541060.
    return (hour & 0x1F) << 19 | (minute & 0x3F) << 13 | (second & 0x3F) << 7 | (hundredths & 0x7F);
}

uint16_t dosDate(int year, int month, int day) {
    // Seven bits hold the years since 1980, so 1980 to 2107 are distinct. 15 March 2024 gives
    // 22639.
    return static_cast<uint16_t>(((year - 1980) & 0x7F) << 9 | (month & 0xF) << 5 | (day & 0x1F));
}

int64_t saturatingInt64(double value) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    // This constant is 2^63, since a double cannot hold the int64_t maximum exactly; >= is needed
    // because 2^63 itself already overflows.
    if (value >= 9.2233720368547758e18)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

int32_t saturatingInt32(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace qxfs
