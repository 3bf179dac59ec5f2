#pragma once
// The text of an axis value: two decimals, a blank, an SI prefix and the unit.

#include <string>

namespace zarnview {

// "%.2f <prefix><unit>" with the prefix that suits |value| (p, n, u, m, none, K, M, G, T);
// values under 1e-12 (and NaN) show as 0.
std::string formatAxisValue(const char* unit, double value);

} // namespace zarnview
