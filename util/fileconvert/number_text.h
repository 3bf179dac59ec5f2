#pragma once
// Numbers in texts of data files and command lines, always in the C locale: the readers take
// what the C library's atoi, atof and "%x" scans take, without their undefined overflow.

#include <cstdint>
#include <string>
#include <string_view>

namespace zarn::fileconvert {

// Leading blanks, an optional sign, digits up to the first other character; no digits give 0.
// A value beyond the type saturates.
int32_t parseInt32(std::string_view text);
int64_t parseInt64(std::string_view text);
// A decimal floating-point number after leading blanks; text that is no number, or reads as
// NaN, gives 0.
double parseDouble(std::string_view text);
// The hexadecimal digits of "%x" (optional sign, optional "0x"), kept to 32 bits.
uint32_t parseHex32(std::string_view text);

// "%d", "%f" (six decimals), "%.9f" and "0x%08X" without the locale.
void appendInt(std::string& out, int64_t value);
void appendFixed(std::string& out, double value, int decimals);
void appendHex8(std::string& out, uint32_t value);
std::string intText(int64_t value);

// The text trimmed of blanks (spaces, tabs, CR, LF) at both ends.
std::string_view trimBlanks(std::string_view text);
std::string toLowerAscii(std::string_view text);

// Groups of three digits after the first: 10,000,000.
std::string withThousands(int64_t value);

// Decimal digits of a non-negative count (1 for 0).
int decimalDigits(int64_t value);

} // namespace zarn::fileconvert
