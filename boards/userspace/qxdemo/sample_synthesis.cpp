/*
 * Produces sample codes in blocks: instants first, then the generator's volts, then added noise,
 * then conversion to bytes or words. SynthesizeCodes asks a TimeAxis to plan the instants. If that
 * succeeds, a block depends only on its sample index, so large requests can be split into chunks
 * for the worker pool; if not, the instants are summed one after another in the calling thread.
 * The choice between scalar and vector conversion is made once per request.
 */
#include "boards/userspace/qxdemo/sample_synthesis.h"

#include "boards/userspace/qxdemo/time_axis.h"
#include "boards/userspace/qxdemo/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zarn::qxdemo {
namespace {

// Also the length of the stack buffers, so CodesOfBlock must not be given a larger n.
constexpr size_t kBlock = 512;
// Samples per task of the worker pool; a request of fewer than two tasks runs in the caller.
constexpr int64_t kChunk = 1 << 16;

// Adds the noise entries of indexes index .. index + n - 1 (u32, wrapping) to the values.
void AddNoise(const std::vector<double>& table, uint32_t index, double* values, size_t n) {
    // The table must not be empty, since its size is the divisor below.
    const size_t size = table.size();
    size_t done = 0;
    while (done < n) {
        const size_t position = index % size;
        const uint64_t untilWrap = uint64_t{std::numeric_limits<uint32_t>::max()} - index + 1;
        // A run ends at the block's end, the table's end or the u32 wrap. With 1000 entries, index
        // 990 and n = 512, it takes 10 and then 502. The wrap needs its own limit because the
        // table size need not divide 2^32: after index 4294967295 the position restarts at 0.
        const size_t take =
            static_cast<size_t>(std::min<uint64_t>({n - done, size - position, untilWrap}));
        const double* noise = table.data() + position;
        double* out = values + done;
        if (VectorKernelsAvailable()) {
            AddVector(noise, out, take);
        } else {
            for (size_t k = 0; k < take; ++k)
                out[k] += noise[k];
        }
        done += take;
        index += static_cast<uint32_t>(take);
    }
}

void CodesOfBlock(const CBaseSignal& generator, const CodeFormat& format, bool vectorCodes,
                  const double* times, size_t n, uint32_t noiseIndex, uint8_t* out) {
    double volts[kBlock];
    generator.ValuesAt(times, volts, n);
    AddNoise(generator.NoiseTable(), noiseIndex, volts, n);
    if (vectorCodes)
        CodesVector(format, volts, n, out);
    else
        CodesScalar(format, volts, n, out);
}

} // namespace

int64_t TruncateSafe(double x) {
    // Only NaN differs from itself.
    if (!(x == x))
        return 0;
    // The limit lies slightly below 2^63, about 9.223e18, so the cast at the end cannot overflow.
    if (x >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (x <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

void CodesScalar(const CodeFormat& f, const double* volts, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) {
        const double v = std::min(std::max(volts[i] * f.gain, f.low), f.high);
        const double q = (v - f.offset) * f.scale;
        if (f.eightBit) {
            // Bytes subtract before truncating: zero 127 and q 10.7 give 116.3, so 116. Words
            // below truncate q first.
            out[i] = static_cast<uint8_t>(std::clamp<int64_t>(TruncateSafe(f.zero - q), 0, 255));
            continue;
        }
        // Keeps the low 16 bits as a signed number, so a q of 40000 wraps to -25536.
        // CodesFitVector keeps formats that can get here out of the vector route.
        const int32_t q16 = static_cast<int16_t>(static_cast<uint16_t>(TruncateSafe(q) & 0xFFFF));
        const int32_t code = std::clamp(f.zero - q16, -32768, 32767);
        // The mask clears low bits after the subtraction: a code of -10 is 0xFFF6, and a mask of
        // 0xFFF0 turns it into 0xFFF0, or -16.
        const uint16_t word = static_cast<uint16_t>(code) & f.mask;
        out[2 * i] = static_cast<uint8_t>(word & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
}

void SynthesizeCodes(const CBaseSignal& generator, const CodeFormat& format, double start,
                     double step, uint32_t noiseIndex, int64_t count, uint8_t* out) {
    const size_t width = format.eightBit ? 1 : 2;
    const bool vectorCodes = VectorKernelsAvailable() && CodesFitVector(format);
    double times[kBlock];

    TimeAxis axis;
    if (!axis.Plan(start, step, count)) {
        // Instants that runs cannot describe are accumulated one by one, in order.
        double t = start;
        for (int64_t first = 0; first < count; first += kBlock) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(kBlock, count - first));
            for (size_t k = 0; k < n; ++k) {
                times[k] = t;
                t += step;
            }
            CodesOfBlock(generator, format, vectorCodes, times, n,
                         noiseIndex + static_cast<uint32_t>(first), out + width * first);
        }
        return;
    }
    // Works from absolute sample indexes, with its own time buffer and its own part of out, so
    // that several stretches can run at once.
    auto stretch = [&](int64_t first, int64_t length) {
        double blockTimes[kBlock];
        for (int64_t done = 0; done < length; done += kBlock) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(kBlock, length - done));
            const int64_t index = first + done;
            axis.Fill(index, n, blockTimes);
            CodesOfBlock(generator, format, vectorCodes, blockTimes, n,
                         noiseIndex + static_cast<uint32_t>(index), out + width * index);
        }
    };
    // Rounds up: 65536 samples make one chunk and stay in the caller, 65537 make two, the second
    // with a single sample.
    const int64_t chunks = (count + kChunk - 1) / kChunk;
    if (chunks < 2) {
        stretch(0, count);
        return;
    }
    // The lambdas refer to locals of this function, so they must have finished before it returns.
    WorkerPool::Instance().Run(static_cast<size_t>(chunks), [&](size_t chunk) {
        const int64_t first = static_cast<int64_t>(chunk) * kChunk;
        stretch(first, std::min(kChunk, count - first));
    });
}

} // namespace zarn::qxdemo
