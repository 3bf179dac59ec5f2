#pragma once
// Engineering texts of values with an SI prefix ("<" stands for micro in the application's
// own font).

#include <string>

// The value with `precision` digits, one blank, the prefix and the unit: "12.30 <V".
std::string FormatEngineering(double value, int precision, const std::string& unit);
// As FormatEngineering with 2, 1 or 0 digits by the size of the scaled value: "250.5 kHz".
std::string FormatAutoPrecision(double value, const std::string& unit);
