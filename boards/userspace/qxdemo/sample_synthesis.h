#pragma once
// The samples of a transfer: a generator evaluated at the record's sample instants, its noise
// added and the volts converted to sample codes, block by block with the vector routines where
// the processor has them, and a large request split over the worker pool.

#include "boards/userspace/qxdemo/signal_kernels.h"
#include "boards/userspace/qxdemo/signals.h"

#include <cstddef>
#include <cstdint>

namespace zarn::qxdemo {

// Writes the codes of `count` samples into `out` (one byte or one little-endian word each):
// sample i is taken at instant t(i), t(0) = start and t(i + 1) = t(i) + step in double
// arithmetic, with the noise entry of index noiseIndex + i (u32). The generator is only read:
// its own noise index is the caller's to advance.
void SynthesizeCodes(const CBaseSignal& generator, const CodeFormat& format, double start,
                     double step, uint32_t noiseIndex, int64_t count, uint8_t* out);

// Truncation towards zero that gives 0 for NaN and saturates instead of overflowing.
int64_t TruncateSafe(double x);

// The code conversion one sample at a time, for every format.
void CodesScalar(const CodeFormat& format, const double* volts, size_t n, uint8_t* out);

} // namespace zarn::qxdemo
