#include "boards/userspace/qxdemo/time_axis.h"

#include "boards/userspace/qxdemo/signal_kernels.h"

#include <algorithm>
#include <cmath>

namespace zarn::qxdemo {
namespace {

// Shorter stretches are stepped one sample at a time.
constexpr int64_t kShortestRun = 16;
// Beyond this many runs the plan is given up (t would have to cross very many binades).
constexpr size_t kMostRuns = 4096;

// With dt > 0: the number of steps s such that t + j * D + dt rounds to t + (j + 1) * D for
// every j < s, D = (t + dt) - t; 0 when the next step already leaves the binade of t.
int64_t StepsInBinade(double t, double dt, double& stepOut) {
    if (t == 0)
        return 0;
    const double magnitude = std::fabs(t);
    const int exponent = std::ilogb(magnitude);
    const double binadeLow = std::ldexp(1.0, exponent);
    const double binadeHigh = std::ldexp(1.0, exponent + 1);
    const double ulp = std::ldexp(1.0, exponent - 52);
    if (dt < ulp)
        return 0;
    const double next = t + dt;
    // Rising t must stay below the binade's top; falling magnitude (t < 0) at or above its foot.
    const double limit = t > 0 ? binadeHigh - ulp : -binadeLow;
    if (t < 0 && magnitude == binadeLow)
        return 0;
    if (next > limit)
        return 0;
    const double step = next - t; // exact: both lie in one binade
    // A sum exactly halfway between two multiples of the ulp rounds to even, which alternates.
    if (std::fabs(dt - step) == ulp / 2)
        return 0;
    const double room = (limit - dt - t) / step;
    if (!(room >= 0))
        return 0;
    int64_t steps = static_cast<int64_t>(std::min(std::floor(room), 4.0e15)) - 2;
    if (steps < 1)
        return 0;
    // Confirm at the last step: the property holds for every earlier one, as t only grows.
    const double last = t + static_cast<double>(steps - 1) * step;
    if (last + dt != last + step || last + step > limit)
        return 0;
    stepOut = step;
    return steps;
}

} // namespace

bool TimeAxis::Plan(double start, double step, int64_t count) {
    runs_.clear();
    if (!std::isfinite(start) || !std::isfinite(step) || step == 0 || count < 0)
        return false;
    // Rounding to nearest is symmetric, so a falling axis is the mirror image of a rising one.
    const double sign = step < 0 ? -1.0 : 1.0;
    double t = sign * start;
    const double dt = sign * step;
    int64_t index = 0;
    while (index < count) {
        if (runs_.size() >= kMostRuns)
            return false;
        double runStep = 0;
        const int64_t steps = StepsInBinade(t, dt, runStep);
        if (steps >= kShortestRun) {
            const int64_t samples = std::min<int64_t>(steps + 1, count - index);
            runs_.push_back({index, samples, sign * t, sign * runStep});
            const double last = t + static_cast<double>(samples - 1) * runStep;
            index += samples;
            t = last + dt;
            continue;
        }
        runs_.push_back({index, 1, sign * t, 0.0});
        ++index;
        t = t + dt;
        if (!std::isfinite(t))
            return false;
    }
    return true;
}

void TimeAxis::Fill(int64_t first, size_t n, double* out) const {
    // The run that holds `first`.
    auto run = std::upper_bound(runs_.begin(), runs_.end(), first,
                                [](int64_t index, const TimeRun& r) { return index < r.first; });
    if (run != runs_.begin())
        --run;
    size_t done = 0;
    while (done < n && run != runs_.end()) {
        const int64_t index = first + static_cast<int64_t>(done);
        const int64_t offset = index - run->first;
        const size_t take = static_cast<size_t>(
            std::min<int64_t>(run->count - offset, static_cast<int64_t>(n - done)));
        const double start = run->start;
        const double runStep = run->step;
        const double base = static_cast<double>(offset);
        if (VectorKernelsAvailable()) {
            RampVector(start, base, runStep, out + done, take);
        } else {
            for (size_t k = 0; k < take; ++k)
                out[done + k] = start + (base + static_cast<double>(k)) * runStep;
        }
        done += take;
        ++run;
    }
}

} // namespace zarn::qxdemo
