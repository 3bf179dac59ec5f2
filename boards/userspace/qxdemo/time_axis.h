#pragma once
// The sample instants of a transfer, t(0) = start and t(i + 1) = t(i) + dt in double
// arithmetic, described as runs t(first + k) = runStart + k * step that give the very same
// doubles. Within one binade of t the rounded sum advances by one constant step, so each run
// can be evaluated at any index, in any order and on any thread; the few samples where t
// crosses into another binade are runs of their own.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarn::qxdemo {

struct TimeRun {
    int64_t first; // sample index of the run's first instant
    int64_t count; // samples in the run
    double start;  // the instant of sample `first`
    double step;   // exact distance of consecutive instants inside the run
};

class TimeAxis {
public:
    // False when the instants cannot be described so (a start or step that is not finite or a
    // step of 0, a step below the resolution of t, ties in the rounding); the caller then
    // accumulates them one by one.
    bool Plan(double start, double step, int64_t count);

    // Writes the instants of samples first .. first + n - 1 (inside the planned count).
    void Fill(int64_t first, size_t n, double* out) const;

    const std::vector<TimeRun>& Runs() const { return runs_; }

private:
    std::vector<TimeRun> runs_;
};

} // namespace zarn::qxdemo
