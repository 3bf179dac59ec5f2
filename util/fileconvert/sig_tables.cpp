/*
 * Translates between the numeric codes in a signal file's header and physical values, and rewrites
 * older headers to the current codes. The tables are constant and the functions keep no state;
 * UpgradeHeader changes only the bytes it is given. It reads the version text once, then applies
 * the rate, sample form, range and board rules in an order where later rules read what earlier
 * ones wrote. MilliVoltsToRangeCode and RangeCodeToMilliVolts are a pair and must agree on the bit
 * layout of a code.
 */
#include "util/fileconvert/sig_tables.h"

#include <cmath>

namespace zarn::fileconvert {

namespace {

constexpr float period(double rateHz) {
    return static_cast<float>(1e9 / rateHz);
}

// The row number is what a header stores, so moving or inserting a row changes the meaning of
// existing files unless RemapRateIndex gains a matching step. Fractional rates use the next
// smaller unit, as 2.5 MHz is 2500 kHz, because the mantissa is a whole number.
constexpr RateRow kRates[48] = {
    {1, 1, period(1), "1 Hz"},           {2, 1, period(2), "2 Hz"},
    {5, 1, period(5), "5 Hz"},           {10, 1, period(10), "10 Hz"},
    {20, 1, period(20), "20 Hz"},        {50, 1, period(50), "50 Hz"},
    {100, 1, period(100), "100 Hz"},     {200, 1, period(200), "200 Hz"},
    {500, 1, period(500), "500 Hz"},     {1, 2, period(1e3), "1 KHz"},
    {2, 2, period(2e3), "2 KHz"},        {5, 2, period(5e3), "5 KHz"},
    {10, 2, period(10e3), "10 KHz"},     {20, 2, period(20e3), "20 KHz"},
    {50, 2, period(50e3), "50 KHz"},     {100, 2, period(100e3), "100 KHz"},
    {200, 2, period(200e3), "200 KHz"},  {500, 2, period(500e3), "500 KHz"},
    {1, 3, period(1e6), "1 MHz"},        {2, 3, period(2e6), "2 MHz"},
    {2500, 2, period(2.5e6), "2.5 MHz"}, {5, 3, period(5e6), "5 MHz"},
    {10, 3, period(10e6), "10 MHz"},     {12500, 2, period(12.5e6), "12.5 MHz"},
    {20, 3, period(20e6), "20 MHz"},     {25, 3, period(25e6), "25 MHz"},
    {30, 3, period(30e6), "30 MHz"},     {40, 3, period(40e6), "40 MHz"},
    {50, 3, period(50e6), "50 MHz"},     {60, 3, period(60e6), "60 MHz"},
    {65, 3, period(65e6), "65 MHz"},     {80, 3, period(80e6), "80 MHz"},
    {100, 3, period(100e6), "100 MHz"},  {120, 3, period(120e6), "120 MHz"},
    {125, 3, period(125e6), "125 MHz"},  {130, 3, period(130e6), "130 MHz"},
    {150, 3, period(150e6), "150 MHz"},  {200, 3, period(200e6), "200 MHz"},
    {250, 3, period(250e6), "250 MHz"},  {300, 3, period(300e6), "300 MHz"},
    {500, 3, period(500e6), "500 MHz"},  {1, 4, period(1e9), "1 GHz"},
    {2, 4, period(2e9), "2 GHz"},        {2500, 3, period(2.5e9), "2.5 GHz"},
    {5, 4, period(5e9), "5 GHz"},        {8, 4, period(8e9), "8 GHz"},
    {10, 4, period(10e9), "10 GHz"},     {0, 5, 1.0f, "External"},
};

// All texts have the same length and shape, so comparing them byte by byte also orders them by
// version number, which olderThan relies on.
constexpr const char* kVersions[] = {"VT V.1.20", "VT V.2.00", "VT V.2.05", "VT V.2.10",
                                     "VT V.2.15", "VT V.2.20", "VT V.2.25", "VT V.2.50",
                                     "VT V.2.60", "VT V.2.65", "VT V.2.70", "VT V.2.75",
                                     "VT V.2.80", "VT V.2.85", "VT V.2.95", "VT V.3.00"};

// Byte-wise: a header is older than a reference text that compares greater.
bool olderThan(std::string_view version, std::string_view reference) {
    return version.compare(reference) < 0;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

const RateRow& rateRow(int index) {
    return index >= 0 && index < 48 ? kRates[index] : kRates[kExternalClockIndex];
}

int64_t rateOfRow(int index) {
    const RateRow& row = rateRow(index);
    // The product needs 64 bits: the 10 GHz row gives 10,000,000,000.
    int64_t multiplier = row.unit == 4   ? 1'000'000'000
                         : row.unit == 3 ? 1'000'000
                         : row.unit == 2 ? 1'000
                                         : 1;
    return row.unit == 5 ? 0 : int64_t(row.mantissa) * multiplier;
}

int RateIndexFromPeriod(double periodNs) {
    for (int i = 0; i < kExternalClockIndex; ++i)
        if (std::fabs(kRates[i].periodNs - periodNs) < periodNs * 0.0001)
            return i;
    return kExternalClockIndex;
}

int32_t RangeCodeToMilliVolts(int32_t code) {
    // The header field is read as a signed word, so codes with the top bit set arrive negative;
    // the cast gives their bits back.
    uint16_t word = static_cast<uint16_t>(code);
    if (word & 0x8000) {
        int32_t u = word & 0x7, t = (word >> 3) & 0xF, h = (word >> 7) & 0xF,
                e = (word >> 11) & 0x3;
        // Such a code holds half the range as three decimal digits and a power of ten, with the
        // last digit stored halved. 0x88A8 has digits 1, 5, 0 and exponent 1, so the half is 1500
        // and the range 3000 mV.
        int32_t half = 100 * h + 10 * t + 2 * u;
        for (int i = 0; i < e; ++i)
            half *= 10;
        return 2 * half;
    }
    static constexpr int32_t kRanges[13] = {20000, 10000,  4000,  2000, 1000, 400, 200,
                                            100,   100000, 40000, 40,   20,   10};
    return word < 13 ? kRanges[word] : 2000;
}

RangeCode MilliVoltsToRangeCode(int32_t milliVolts) {
    int32_t a = milliVolts / 2;
    // These are the halves of the first seven entries of kRanges in the same order, so the
    // position is the code.
    static constexpr int32_t kPlain[7] = {10000, 5000, 2000, 1000, 500, 200, 100};
    for (int32_t i = 0; i < 7; ++i)
        if (a == kPlain[i])
            return {i, 0};
    int64_t multiplier = 1;
    if (a <= 0)
        a = 2;
    // 998,000 is the largest half that three divisions by ten bring down to 998, and the exponent
    // has only two bits. Larger values are reduced here first, and the factor goes into the
    // multiplier code.
    while (a > 998'000) {
        a /= 10;
        multiplier *= 10;
    }
    int32_t e = 0;
    while (a > 998) {
        a /= 10;
        ++e;
    }
    // The last digit loses its lowest bit, so an odd half is rounded down: 1234 mV has the half
    // 617, is stored as 616 and reads back as 1232 mV.
    int32_t code = 0x8000 | e << 11 | (a / 100) << 7 | ((a % 100) / 10) << 3 | ((a % 10) >> 1);
    int32_t multiplierCode;
    switch (multiplier) {
    case 1:
        multiplierCode = 0;
        break;
    case 10:
        multiplierCode = 1;
        break;
    case 20:
        multiplierCode = 2;
        break;
    case 50:
        multiplierCode = 3;
        break;
    case 100:
        multiplierCode = 4;
        break;
    case 200:
        multiplierCode = 5;
        break;
    case 500:
        multiplierCode = 6;
        break;
    case 1000:
        multiplierCode = 7;
        break;
    default:
        // A factor without a code of its own is stored negated, such as -10000 for the largest
        // ranges.
        multiplierCode = static_cast<int32_t>(-multiplier);
        break;
    }
    return {code, multiplierCode};
}

int32_t BoardTypeFromBits(int32_t bits) {
    switch (bits) {
    case 8:
        return 130;
    case 12:
        return 14;
    case 14:
        return 4102;
    case 16:
        return 32774;
    case 32:
        return 258;
    default:
        return 2;
    }
}

std::string headerVersion(const uint8_t* header) {
    size_t n = 0;
    while (n < 14 && header[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(header), n);
}

bool isKnownVersion(std::string_view version) {
    for (const char* known : kVersions)
        if (equalNoCase(version, known))
            return true;
    return false;
}

// The steps run from the oldest table to the newest, each taking the index the step before
// produced, so their order matters. In a "VT V.2.00" header 26 becomes 29, then 30, then 32, the
// 100 MHz row.
int32_t RemapRateIndex(std::string_view version, int32_t index) {
    if (olderThan(version, "VT V.2.70")) {
        if (index == 26)
            index = 29;
        else if (index >= 24)
            index += 2;
        else if (index >= 20)
            index += 1;
    }
    if (olderThan(version, "VT V.2.80") && index >= 39)
        index += 1;
    if (olderThan(version, "VT V.2.85") && index >= 23)
        index += 1;
    if (olderThan(version, "VT V.3.00")) {
        if (index >= 42)
            index += 5;
        else if (index >= 33)
            index += 3;
        else if (index >= 30)
            index += 2;
    }
    return index;
}

// Goes from the strongest evidence to the weakest and stops at the first that decides: a type
// already present, the inversion field, the rate, the range code, then the sample count. The rate
// and range tests expect codes already brought up to date.
int32_t InferBoardType(const uint8_t* h) {
    int32_t existing = getI16(h, sig::kBoardType);
    if (existing != 0)
        return existing;
    if (getI16(h, sig::kInversion) != 0)
        return 512;
    int32_t rate = getI16(h, sig::kRateIndex);
    if (rate == 23 || rate == 25 || rate == 26)
        return 1024;
    if (rate == 22 || rate == 24)
        return 2048;
    if (getI16(h, sig::kRangeCode) < 2)
        return 1024;
    int64_t count = getI32(h, sig::kTotalSamples);
    switch (count) {
    case 0x20000:
    case 0x8000:
        return 1024;
    case 0x10000:
    case 0x4000:
        return 2048;
    case 0x800000:
    case 0x400000:
    case 0x200000:
    case 0x100000:
    case 0x40000:
        return 512;
    default:
        break;
    }
    // A count between the listed sizes takes the answer of the next larger one: 0x4001 gives 1024,
    // as 0x8000 does.
    if (count <= 0x4000)
        return 2048;
    if (count <= 0x8000)
        return 1024;
    if (count <= 0x10000)
        return 2048;
    if (count <= 0x20000)
        return 1024;
    if (count <= 0x800000)
        return 512;
    return 2048;
}

void UpgradeHeader(uint8_t* h) {
    std::string version = headerVersion(h);
    putI16(h, sig::kRateIndex, RemapRateIndex(version, getI16(h, sig::kRateIndex)));
    if (olderThan(version, "VT V.2.70")) {
        // For these versions the size code alone decides bits, resolution and offset, whatever the
        // fields held.
        bool oneByte = getI16(h, sig::kSizeCode) == 0;
        putI16(h, sig::kSampleBits, oneByte ? 8 : 12);
        putI16(h, sig::kResolution16, oneByte ? 128 : 2048);
        putI16(h, sig::kOffset16, oneByte ? 127 : -1);
    }
    // Must come before the next rule, which applies to this version as well: code 0 becomes 3 here
    // and 4 there, which is 1000 mV.
    if (version == "VT V.1.20")
        putI16(h, sig::kRangeCode, getI16(h, sig::kRangeCode) * 2 + 3);
    if (olderThan(version, "VT V.2.15") && getI16(h, sig::kRangeCode) > 2)
        putI16(h, sig::kRangeCode, getI16(h, sig::kRangeCode) + 1);
    // Comes after the rate and range updates because the inference reads both fields.
    putI16(h, sig::kBoardType, InferBoardType(h));
    if (getI16(h, sig::kSampleBits) == 0)
        putI16(h, sig::kSampleBits, getI16(h, sig::kSizeCode) != 0 ? 12 : 8);
}

} // namespace zarn::fileconvert
