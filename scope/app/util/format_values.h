#pragma once
// Engineering texts of values with an SI prefix ("<" stands for micro in the application's
// own font), and the texts of byte sizes and sample counts.

#include <cstdint>
#include <string>

// The value with `precision` digits, one blank, the prefix and the unit: "12.30 <V".
std::string FormatEngineering(double value, int precision, const std::string& unit);
// As FormatEngineering with 2, 1 or 0 digits by the size of the scaled value: "250.5 kHz".
std::string FormatAutoPrecision(double value, const std::string& unit);
// FormatAutoPrecision of a positive value raised by 16/15 (the display's headroom).
std::string FormatScaledValue(double value, const std::string& unit);
// "4096 Bytes", "4.0 kB", "0.5 GB": whole units and a truncated tenth.
std::string FormatByteSize(int64_t size);
// A count rounded to its largest whole unit, half a unit rounding down: "512", "1 k", "32 M",
// "4 G"; counts beyond 32 bits keep their unit ("8 G").
std::string FormatSizeShort(uint64_t count);
