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
    int decade = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    if (decade < -15)
        decade = -15;
    const int index = (decade + 15) / 3;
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
    if (y >= 100)
        digits = y == static_cast<double>(static_cast<int32_t>(y)) ? 0 : 1;
    else if (y >= 10)
        digits = 1;
    char text[96];
    std::snprintf(text, sizeof text, "%.*f ", digits, scaled);
    return text + std::string(kPrefixes[index]) + unit;
}
