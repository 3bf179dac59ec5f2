// Axis values with SI prefixes.
#include "scope/zarnview/axis_format.h"

#include <cmath>
#include <cstdio>

namespace zarnview {

// Finds the first row of a rising table whose limit lies above |x|, divides x by that row's
// divisor and prints the signed quotient; anything from 1e12 up falls through to T.
std::string formatAxisValue(const char* unit, double x) {
    struct Prefix {
        double below; // the row holds values under this
        double divisor;
        const char* prefix;
    };
    static const Prefix rows[] = {{1e-9, 1e-12, "p"}, {1e-6, 1e-9, "n"}, {0.001, 1e-6, "u"},
                                  {1, 0.001, "m"},    {1000, 1, ""},     {1e6, 1000, "K"},
                                  {1e9, 1e6, "M"},    {1e12, 1e9, "G"}};
    const double a = std::fabs(x);
    char text[96];
    if (!(a >= 1e-12)) { // also NaN
        std::snprintf(text, sizeof text, "%.2f %s", 0.0, unit);
        return text;
    }
    for (const Prefix& p : rows) {
        // The row is chosen before rounding: 1500 gives "1.50 K", but 999.999 stays in the row
        // without prefix and prints as 1000.00.
        if (a < p.below) {
            std::snprintf(text, sizeof text, "%.2f %s%s", x / p.divisor, p.prefix, unit);
            return text;
        }
    }
    std::snprintf(text, sizeof text, "%.2f T%s", x / 1e12, unit);
    return text;
}

} // namespace zarnview
