/*
 * Computes the ranges for an averaged channel's count, depth, start and record from the source's
 * data and acquisition state, and moves the four values into them. The clamp takes the computed
 * limits but derives the start range itself, from the depth it has just bounded.
 */
#include "scope/app/dialogs/pages/avg_limits.h"

#include <algorithm>

namespace velotrace::pages {

namespace {
constexpr int64_t kMax32 = 2147483647;

int64_t bounded(int64_t value, int64_t low, int64_t high) {
    return std::max(std::min(value, high), low);
}
} // namespace

int64_t VTAvgSampleBitsLimit(int32_t sampleBits) {
    const int32_t exponent = 31 - sampleBits;
    // 16 bits give an exponent of 15 and so 32768; 31 or 32 bits give 1.
    if (exponent <= 0)
        return 1;
    return exponent >= 62 ? int64_t(1) << 62 : int64_t(1) << exponent;
}

VTAvgLimits VTComputeAvgLimits(const VTAvgLimitInputs& in) {
    VTAvgLimits l;
    const bool runningAverage = in.Average && in.Running;
    l.Count = in.AppLimit;
    if (in.MulRec)
        l.Count = std::min(l.Count, in.RecordCount);
    if (runningAverage)
        l.Count = std::min<int64_t>(l.Count, 256);
    l.Count = std::max<int64_t>(std::min(l.Count, VTAvgSampleBitsLimit(in.SampleBits)), 1);
    l.Depth = std::min(runningAverage ? int64_t(8192) : kMax32, in.StartAddress + in.DataLength);
    l.Depth = std::max<int64_t>(l.Depth, 1);
    l.Record = std::max<int64_t>(in.RecordCount, 1);
    l.RecordControlsVisible = in.Running && in.RecordCount > 1;
    return l;
}

void VTClampAvgValues(const VTAvgLimitInputs& in, VTAvgValues& v) {
    const VTAvgLimits l = VTComputeAvgLimits(in);
    v.Depth = bounded(v.Depth, 1, l.Depth);
    // With StartAddress 100, DataLength 1000 and the full depth of 1100, both ends are -100, which
    // leaves a single possible start.
    const int64_t startMin = std::max(-kMax32, -in.StartAddress);
    const int64_t startMax = std::min(kMax32, in.DataLength - v.Depth);
    v.Start = bounded(v.Start, startMin, startMax);
    v.Record = bounded(v.Record, 1, l.Record);
    v.Count = bounded(v.Count, 1, l.Count);
}

} // namespace velotrace::pages
