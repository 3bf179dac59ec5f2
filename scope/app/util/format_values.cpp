/*
 * Builds display texts from numbers in two families. The value formatters pick a prefix index,
 * divide by that prefix's power of ten and print the quotient with given or size-dependent digits.
 * The size formatters use integers and binary units, where 1 k is 1024. Prefix and divisor must
 * come from the same index, or the text shows a wrong magnitude.
 */
#include "scope/app/util/format_values.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr const char* kPrefixes[] = {"f", "p", "n", "<", "m", "", "k", "M", "G", "T"};

// The prefix index of a value: 5 (none) for 0, else by its decade, from femto to tera.
int prefixIndex(double value) {
    if (value == 0 || !std::isfinite(value))
        return 5;
    // Three decades share a prefix: 1500 has decade 3 and index (3 + 15) / 3 = 6, "k"; 0.0123 has
    // decade -2 and index 4, "m".
    int decade = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    if (decade < -15)
        decade = -15;
    const int index = (decade + 15) / 3;
    // Values from 1e15 up stay in "T", so their printed number grows past 999.
    return index > 9 ? 9 : index;
}

double scaleOf(int index) {
    return std::pow(10.0, 3 * (index - 5));
}

} // namespace

std::string FormatEngineering(double value, int precision, const std::string& unit) {
    const int index = prefixIndex(value);
    char text[96];
    std::snprintf(text, sizeof text, "%.*f ", precision < 0 ? 0 : precision,
                  value / scaleOf(index));
    return text + std::string(kPrefixes[index]) + unit;
}

std::string FormatAutoPrecision(double value, const std::string& unit) {
    const int index = prefixIndex(value);
    const double scaled = value / scaleOf(index);
    const double y = std::fabs(scaled);
    int digits = 2;
    // From 100 up a whole number drops its decimals: 250 prints as "250", 250.5 as "250.5".
    if (y >= 100)
        digits = y == static_cast<double>(static_cast<int32_t>(y)) ? 0 : 1;
    else if (y >= 10)
        digits = 1;
    char text[96];
    std::snprintf(text, sizeof text, "%.*f ", digits, scaled);
    return text + std::string(kPrefixes[index]) + unit;
}

std::string FormatScaledValue(double value, const std::string& unit) {
    // Raised before the prefix is chosen, so 950 becomes 1013.3 and prints as "1.01 k"; zero and
    // negative values stay as they are.
    if (value > 0)
        value *= 1.0666666666666667;
    return FormatAutoPrecision(value, unit);
}

std::string FormatByteSize(int64_t size) {
    char text[64];
    if (size <= 4096) {
        std::snprintf(text, sizeof text, "%lld Bytes", static_cast<long long>(size));
        return text;
    }
    int shift = 30;
    const char* unit = "GB";
    // Each limit still belongs to the smaller unit: 0x20000000 bytes print as "512.0 MB", one byte
    // more as "0.5 GB".
    if (size <= 0x100000) {
        shift = 10;
        unit = "kB";
    } else if (size <= 0x20000000) {
        shift = 20;
        unit = "MB";
    }
    const int64_t whole = size >> shift;
    // For 5000 bytes whole is 4 and the remainder 904 gives 9040 >> 10 = 8, so "4.8 kB".
    const int64_t tenth = ((size - (whole << shift)) * 10) >> shift;
    std::snprintf(text, sizeof text, "%lld.%lld %s", static_cast<long long>(whole),
                  static_cast<long long>(tenth), unit);
    return text;
}

std::string FormatSizeShort(uint64_t count) {
    // The roundings are added in 64 bits, so counts near the top still carry.
    const uint64_t n = count;
    char text[32];
    // The largest unit is tried first, and half a unit less one is added before the shift: 512
    // stays "512", 513 gives "1 k" and 600000 gives "1 M".
    if (const uint64_t g = (n + 0x1FFFFFFF) >> 30; g > 0)
        std::snprintf(text, sizeof text, "%llu G", static_cast<unsigned long long>(g));
    else if (const uint64_t m = (n + 0x7FFFF) >> 20; m > 0)
        std::snprintf(text, sizeof text, "%llu M", static_cast<unsigned long long>(m));
    else if (const uint64_t k = (n + 511) >> 10; k > 0)
        std::snprintf(text, sizeof text, "%llu k", static_cast<unsigned long long>(k));
    else
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(count));
    return text;
}
