#pragma once
// Sample arithmetic of the waveform server: sample widths, sample/value and index/time
// conversions, span statistics, the two buffer-to-buffer renders and value texts.

#include "scope/stdzarn/stdzarn.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace stdzarn {

int sampleBytes(int32_t type);
// false when the product overflows 64 bits; `bytes` then untouched.
bool recordBytes(int64_t samples, int32_t type, int32_t multiSampleCount, int64_t& bytes);
bool sampleMemoryBytes(int64_t samples, int32_t type, int32_t multiSampleCount, int64_t& bytes);

// The conversions run once per sample in every pass over a record: they are inline.
inline double sampleToValue(double s, double res, double min, double max) {
    return (min - max) * s / (2 * res) - (min + max) / 2;
}
double valueToSample(double v, double res, double min, double max);
double rescaleSample(double s, double res1, double min1, double max1, double res2, double min2,
                     double max2);
inline double sampleToLevel(double res, double min, double max, double s, bool direct) {
    if (res == 0)
        return 0;
    double e = (min - max) * s / (2 * res);
    if (!direct)
        e = -e;
    return e + (min + max) / 2;
}
inline double indexToTime(int64_t count, double start, double finish, int64_t i) {
    if (count == 0)
        return 0;
    double t = start + (finish - start) * static_cast<double>(i) / static_cast<double>(count);
    t = std::max(t, start);
    return std::min(t, finish);
}
int64_t timeToIndex(int64_t count, double start, double finish, double t);

// The levels of every code of a narrow integer type (dtInt8 and the 16-bit types), looked up
// instead of worked out for each sample: the same doubles sampleToLevel gives.
class LevelTable {
public:
    LevelTable() = default;
    // Empty for a type that is not narrow.
    LevelTable(int32_t type, double res, double min, double max, bool direct);
    // Worth its making only for spans of many samples.
    static constexpr int64_t kWorthFrom = 1 << 16;
    bool empty() const { return levels_.empty(); }
    // The level of a stored code: dtInt8 a byte, the 16-bit types a signed word.
    double operator[](int32_t stored) const { return levels_[static_cast<size_t>(stored + bias_)]; }
    // Indexed by the stored code itself; null when empty.
    const double* byStored() const { return empty() ? nullptr : levels_.data() + bias_; }

private:
    std::vector<double> levels_;
    int32_t bias_ = 0;
};
double interpolate(double y0, double x0, double y1, double x1, double x);
void clampWindow(double& start, double& finish, double bufferStart, double bufferFinish);

// The stored code of sample i (dtInt8 as byte - 128); floats truncated.
double sampleAt(const void* data, int32_t type, int64_t i);

struct SpanStats {
    bool isFloat = false;
    int64_t imin = 2147483647, imax = -2147483648LL, isum = 0;
    double fmin = 1.7976931348623157e308, fmax = -1.7976931348623157e308, fsum = 0;
};
SpanStats spanStatistics(const void* data, int32_t type, int64_t first, int64_t last);

enum SpanKind { spanMin = 0, spanMax = 1, spanMean = 3, spanRawMean = 4 };
double spanValue(const void* data, int32_t type, double res, double min, double max, int64_t first,
                 int64_t last, int kind);
double spanSample(const void* data, int32_t type, double res1, double min1, double max1,
                  double res2, double min2, double max2, int64_t first, int64_t last, int kind);

// How often each code occurs in a span of a narrow integer record (dtInt8 and the 16-bit
// types): perCode[c] counts code c + lowest.
struct CodeCounts {
    std::vector<int64_t> perCode;
    int64_t lowest = 0;
};
// The histogram render; `known`, when not empty, holds the counts of the codes of the span
// the render covers, made by a pass that needed them as well.
HRESULT renderHistogram(double start, double finish, IZarnBuffer* source, IZarnBuffer* destination,
                        const CodeCounts* known = nullptr);
HRESULT renderResampled(IZarnBuffer* source, IZarnBuffer* destination, int op);

std::string formatUnit(const std::string& unit, double x, int decimals);
std::string formatShort(double x);

} // namespace stdzarn
