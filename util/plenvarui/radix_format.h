#pragma once
// Numbers as the plot's labels show them: 64-bit values in a radix of 2 to 36, upper case,
// and in radix 10 with the locale's thousands separator between groups of three digits.

#include <cstdint>
#include <string>

namespace plenvarui {

// A minus sign only in radix 10; other radixes show the two's-complement pattern.
std::string FormatRadixValue(int64_t value, int32_t radix);
std::string FormatRadixValueUnsigned(uint64_t value, int32_t radix);

} // namespace plenvarui
