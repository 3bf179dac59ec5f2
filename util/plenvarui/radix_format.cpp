// The digits are produced without a fixed buffer: radix 2 of a negative value alone needs 64.
#include "util/plenvarui/radix_format.h"

#include <algorithm>
#include <clocale>

namespace plenvarui {

namespace {

std::string digitsOf(uint64_t value, int32_t radix) {
    // Any radix outside 2 to 36 falls back to 10, which keeps the divisor from being zero and the
    // digits within '0' to '9' and 'A' to 'Z'.
    if (radix < 2 || radix > 36)
        radix = 10;
    std::string out;
    // The test comes last so that 0 still gives one digit, "0". Digits arrive lowest first and are
    // reversed below: 26 in radix 16 gives 'A', then '1', and comes out as "1A".
    do {
        const unsigned d = unsigned(value % uint64_t(radix));
        out.push_back(char(d < 10 ? '0' + d : 'A' + d - 10));
        value /= uint64_t(radix);
    } while (value);
    std::reverse(out.begin(), out.end());
    return out;
}

std::string thousandsSeparator() {
    const lconv* conv = localeconv();
    if (conv && conv->thousands_sep && *conv->thousands_sep)
        return conv->thousands_sep;
    return ",";
}

std::string grouped(const std::string& digits) {
    const std::string sep = thousandsSeparator();
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        // A separator goes in wherever a multiple of three digits remains: for "1234567" that is
        // before i = 1 and i = 4.
        if (i > 0 && (n - i) % 3 == 0)
            out += sep;
        out.push_back(digits[i]);
    }
    return out;
}

} // namespace

std::string FormatRadixValueUnsigned(uint64_t value, int32_t radix) {
    std::string digits = digitsOf(value, radix);
    return radix == 10 && value >= 1000 ? grouped(digits) : digits;
}

std::string FormatRadixValue(int64_t value, int32_t radix) {
    if (radix != 10)
        return digitsOf(uint64_t(value), radix);
    // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude of 2^63 does not
    // fit in an int64_t.
    const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    std::string digits = digitsOf(magnitude, 10);
    if (magnitude >= 1000)
        digits = grouped(digits);
    return value < 0 ? "-" + digits : digits;
}

} // namespace plenvarui
