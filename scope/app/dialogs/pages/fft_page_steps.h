#pragma once
// The steps of the FFT pages' spins: points by a tenth with the power-of-two rule, the
// vertical limits on multiples of 5 and the horizontal centre and span in decimal steps.

#include <cstdint>

namespace velotrace::pages {

// Points times 11/10 (up) or 10/11 (down). Going up, a value that passes a power of two
// snaps to it unless the old value was one; going down, it stops at the power of two below
// the old value.
int64_t VTStepFftPoints(int64_t points, bool up);
// A vertical limit snapped down to a multiple of 5, then moved by 5.
double VTStepVerticalLimit(double value, bool up);
// A vertical limit snapped down to a multiple of 5 (the limit that does not move).
double VTSnapVerticalLimit(double value);
// 10^(int(log10 v) - 1) above 10, else 1.
double VTHorizontalStep(double value);

} // namespace velotrace::pages
