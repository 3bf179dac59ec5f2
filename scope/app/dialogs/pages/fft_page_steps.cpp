/*
 * Computes the next value for the FFT spins from the present value alone, keeping no state. Points
 * move by about a tenth and are caught at powers of two.
 */
#include "scope/app/dialogs/pages/fft_page_steps.h"

#include <cmath>

namespace velotrace::pages {

namespace {
bool isPowerOfTwo(int64_t v) {
    return v > 0 && (v & (v - 1)) == 0;
}
// The largest power of two not above `v` (v >= 1).
int64_t floorPowerOfTwo(int64_t v) {
    int64_t p = 1;
    while (p <= v / 2)
        p *= 2;
    return p;
}
} // namespace

int64_t VTStepFftPoints(int64_t points, bool up) {
    if (points < 1)
        return 1;
    if (up) {
        // 1000 gives 1100, which passes 1024 and so becomes 1024; from 1024 itself the step goes
        // on to 1126. Below 10 the tenth is 0, hence the extra 1.
        int64_t next = points + points / 10;
        if (next == points)
            ++next;
        const int64_t passed = floorPowerOfTwo(next);
        if (!isPowerOfTwo(points) && passed > points)
            next = passed;
        return next;
    }
    int64_t next = points / 11 * 10 + points % 11 * 10 / 11; // 10/11 without overflow
    if (next == points)
        --next;
    // 550 would give 500 but stops at 512.
    const int64_t below = points > 1 ? floorPowerOfTwo(points - 1) : 1;
    return next < below ? below : next;
}

double VTSnapVerticalLimit(double value) {
    return std::floor(value / 5) * 5;
}

double VTStepVerticalLimit(double value, bool up) {
    return VTSnapVerticalLimit(value) + (up ? 5 : -5);
}

double VTHorizontalStep(double value) {
    // Written negated so that NaN also gets step 1; 2500 gives 100.
    if (!(value > 10))
        return 1;
    return std::pow(10.0, int(std::log10(value)) - 1);
}

} // namespace velotrace::pages
