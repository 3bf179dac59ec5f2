#pragma once
// Sample arithmetic of the waveform server: sample widths, sample/value and index/time
// conversions, span statistics, the two buffer-to-buffer renders and value texts.

#include "scope/stdzarn/stdzarn.h"

#include <cstdint>
#include <string>

namespace stdzarn {

int sampleBytes(int32_t type);
// false when the product overflows 64 bits; `bytes` then untouched.
bool recordBytes(int64_t samples, int32_t type, int32_t multiSampleCount, int64_t& bytes);
bool sampleMemoryBytes(int64_t samples, int32_t type, int32_t multiSampleCount, int64_t& bytes);

double sampleToValue(double s, double res, double min, double max);
double valueToSample(double v, double res, double min, double max);
double rescaleSample(double s, double res1, double min1, double max1, double res2, double min2,
                     double max2);
double sampleToLevel(double res, double min, double max, double s, bool direct);
double indexToTime(int64_t count, double start, double finish, int64_t i);
int64_t timeToIndex(int64_t count, double start, double finish, double t);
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

HRESULT renderHistogram(double start, double finish, IZarnBuffer* source, IZarnBuffer* destination);
HRESULT renderResampled(IZarnBuffer* source, IZarnBuffer* destination, int op);

std::string formatUnit(const std::string& unit, double x, int decimals);
std::string formatShort(double x);

} // namespace stdzarn
