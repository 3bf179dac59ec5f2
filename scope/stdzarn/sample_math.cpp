/*
 * Converts between stored sample codes, values and levels, gathers statistics over spans of
 * samples, and renders one buffer into another as a histogram or a resampled copy. The scalings
 * share one linear model in which res, min and max give a value slope of (min - max) / (2 * res),
 * so with min below max and res positive a larger code means a smaller value. spanSample builds on
 * spanStatistics and rescaleSample, and renderResampled calls it per sample for integer
 * destinations. Both renders read buffer properties through scalingOf and test the destination
 * memory before writing samples.
 */
#include "scope/stdzarn/sample_math.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace stdzarn {

// The integer type codes double as bit widths, rounded up to whole bytes: a code of 12 gives (12 +
// 7) / 8 = 2. An unlisted type gives 0, with which recordBytes succeeds at 0 bytes and
// renderResampled stops before writing.
int sampleBytes(int32_t type) {
    switch (type) {
    case dtInt8:
    case dtInt12:
    case dtInt16:
    case dtInt32:
        return (type + 7) / 8;
    case dtFloat:
        return 4;
    case dtDouble:
        return 8;
    default:
        return 0;
    }
}

// Multiplies in two checked steps, so a wrap in either is reported instead of passing as a small
// size. Negative counts are refused; zero samples succeed with 0 bytes.
bool recordBytes(int64_t samples, int32_t type, int32_t multiSampleCount, int64_t& bytes) {
    int64_t product = 0;
    if (samples < 0 || multiSampleCount < 0 ||
        __builtin_mul_overflow(samples, int64_t{sampleBytes(type)}, &product) ||
        __builtin_mul_overflow(product, int64_t{multiSampleCount}, &product))
        return false;
    bytes = product;
    return true;
}

bool sampleMemoryBytes(int64_t samples, int32_t type, int32_t multiSampleCount, int64_t& bytes) {
    int64_t b = 0;
    // The limit leaves room for the + 4095 below, which would overflow without it. On failure
    // `bytes` keeps its old value.
    if (!recordBytes(samples, type, multiSampleCount, b) || b > INT64_MAX - 4095)
        return false;
    // Rounds up to whole blocks of 4096: 1 becomes 4096, 4096 stays as it is, 4097 becomes 8192
    // and 0 stays 0.
    bytes = (b + 4095) / 4096 * 4096;
    return true;
}

// Solves sampleToValue for the sample and cuts the fraction towards zero. With res 128, min -1 and
// max 1, a value of 0.5 gives 0.5 * 256 / -2 = -64. Equal min and max divide by zero, so a caller
// must expect an infinity or NaN; renderResampled stores 0 for those.
double valueToSample(double v, double res, double min, double max) {
    return std::trunc(((min + max) / 2 + v) * 2 * res / (min - max));
}

// Goes through the value domain: code 64 at res 128 over -1..1 is the value -0.5, which at res
// 2048 over the same range is code 1024.
double rescaleSample(double s, double res1, double min1, double max1, double res2, double min2,
                     double max2) {
    // Equal scalings skip the round trip, because its truncation could move a code by one when the
    // division leaves it just short of a whole number.
    if (res1 == res2 && min1 == min2 && max1 == max2)
        return s;
    return valueToSample(sampleToValue(s, res1, min1, max1), res2, min2, max2);
}

// Works out one level per storable code. The 12-bit type gets the full range of a signed 16-bit
// word, since its samples are stored in such words and the lookup does no range check.
LevelTable::LevelTable(int32_t type, double res, double min, double max, bool direct) {
    int32_t first = 0, last = -1;
    if (type == dtInt8) {
        first = 0; // bytes; the code is byte - 128
        last = 255;
    } else if (type == dtInt12 || type == dtInt16) {
        first = INT16_MIN;
        last = INT16_MAX;
    }
    // Types that are not narrow keep last at -1, so the table stays empty and byStored gives null.
    if (last < first)
        return;
    // The bias moves the lowest stored code to index 0: it is 0 for bytes and 32768 for words, so
    // word -32768 reads levels_[0].
    bias_ = -first;
    levels_.resize(static_cast<size_t>(last - first + 1));
    const int32_t codeOffset = type == dtInt8 ? -128 : 0;
    // The counter is 32 bits wide so that it can step past 32767 and end the loop.
    for (int32_t stored = first; stored <= last; ++stored)
        levels_[static_cast<size_t>(stored - first)] =
            sampleToLevel(res, min, max, static_cast<double>(stored + codeOffset), direct);
}

// Picks the nearest sample by adding one half before truncating: with 100 samples over 0..1, t =
// 0.256 gives 25.6 + 0.5, hence index 26. Results are held to 0..count - 1, and an empty record or
// one of zero duration gives 0.
int64_t timeToIndex(int64_t count, double start, double finish, double t) {
    if (start == finish)
        return 0;
    double x = std::trunc((t - start) * static_cast<double>(count) / (finish - start) + 0.5);
    if (!(x > 0)) // NaN lands at 0 too
        return 0;
    // Clamping happens on the double, so the cast at the end sees only values that fit 64 bits.
    if (x >= static_cast<double>(count - 1))
        return count > 0 ? count - 1 : 0;
    return static_cast<int64_t>(x);
}

// Extends the line beyond x0..x1 when x lies outside. Two points at the same x have no slope, so
// their mean is returned instead of a division by zero.
double interpolate(double y0, double x0, double y1, double x1, double x) {
    if (x0 == x1)
        return (y0 + y1) / 2;
    return y0 + (x - x0) / (x1 - x0) * (y1 - y0);
}

// Forces a window into the buffer's range and into ascending order. A start and finish that are
// both 0 stand for the whole buffer.
void clampWindow(double& start, double& finish, double bufferStart, double bufferFinish) {
    if (start == 0 && finish == 0) {
        start = bufferStart;
        finish = bufferFinish;
        return;
    }
    // The first pair trims the sides and the second pulls in a window lying wholly outside: over a
    // buffer of 0..10, 12..15 becomes 10..10. The last line collapses a reversed window, so 8..3
    // becomes 3..3.
    start = std::max(start, bufferStart);
    finish = std::min(finish, bufferFinish);
    start = std::min(start, bufferFinish);
    finish = std::max(finish, bufferStart);
    start = std::min(start, finish);
}

// Reads through memcpy, so the data need not be aligned for its type. The index is not checked and
// must lie inside the record. Float and double samples come back with their fraction, and an
// unlisted type gives 0.
double sampleAt(const void* data, int32_t type, int64_t i) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (type) {
    case dtInt8:
        return static_cast<int>(bytes[i]) - 128;
    case dtInt12:
    case dtInt16: {
        int16_t v;
        std::memcpy(&v, bytes + 2 * i, 2);
        return v;
    }
    case dtInt32: {
        int32_t v;
        std::memcpy(&v, bytes + 4 * i, 4);
        return v;
    }
    case dtFloat: {
        float v;
        std::memcpy(&v, bytes + 4 * i, 4);
        return v;
    }
    case dtDouble: {
        double v;
        std::memcpy(&v, bytes + 8 * i, 8);
        return v;
    }
    default:
        return 0;
    }
}

namespace {
// Hands samples first..last, both included, to f in stored form. The type is fixed at compile
// time, which keeps the type switch outside the loop.
template <typename T, typename F> void walk(const uint8_t* p, int64_t first, int64_t last, F&& f) {
    for (int64_t i = first; i <= last; ++i) {
        T v;
        std::memcpy(&v, p + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
        f(v);
    }
}
} // namespace

// Takes both ends as included. A null pointer, a reversed span or a negative start returns the
// untouched initial extremes, with the minimum above the maximum and the sums at 0. The end of the
// record is not known here, so the caller must keep `last` inside it.
SpanStats spanStatistics(const void* data, int32_t type, int64_t first, int64_t last) {
    SpanStats s;
    // Set before the early return, because spanValue chooses its branch by this flag even for an
    // empty span.
    s.isFloat = type == dtFloat || type == dtDouble;
    if (!data || last < first || first < 0)
        return s;
    const auto* p = static_cast<const uint8_t*>(data);
    auto integer = [&s](int64_t v) {
        s.imin = std::min(s.imin, v);
        s.imax = std::max(s.imax, v);
        s.isum += v;
    };
    // A NaN fails both comparisons and leaves the extremes as they were, but it does turn the sum,
    // and so the mean, into NaN.
    auto real = [&s](double v) {
        s.fmin = std::min(s.fmin, v);
        s.fmax = std::max(s.fmax, v);
        s.fsum += v;
    };
    switch (type) {
    case dtInt8:
        walk<uint8_t>(p, first, last, [&](uint8_t v) { integer(int64_t{v} - 128); });
        break;
    case dtInt12:
    case dtInt16:
        walk<int16_t>(p, first, last, [&](int16_t v) { integer(v); });
        break;
    case dtInt32:
        walk<int32_t>(p, first, last, [&](int32_t v) { integer(v); });
        break;
    case dtFloat:
        walk<float>(p, first, last, [&](float v) { real(v); });
        break;
    case dtDouble:
        walk<double>(p, first, last, [&](double v) { real(v); });
        break;
    default:
        break;
    }
    return s;
}

// Integer statistics are taken on codes and converted afterwards, while floating samples are
// returned as they are. spanMin therefore means the smallest code: at res 128 over -1..1, code
// -128 converts to the value 1, the top of the range.
double spanValue(const void* data, int32_t type, double res, double min, double max, int64_t first,
                 int64_t last, int kind) {
    SpanStats s = spanStatistics(data, type, first, last);
    int64_t n = last >= first ? last - first + 1 : 0;
    if (s.isFloat) {
        switch (kind) {
        case spanMin:
            return s.fmin;
        case spanMax:
            return s.fmax;
        case spanMean:
        case spanRawMean:
            return n ? s.fsum / static_cast<double>(n) : 0;
        default:
            return 0;
        }
    }
    // Integer division drops the fraction towards zero: codes -3 and -4 sum to -7 and average to
    // -3. An empty span gives 0 instead of dividing by zero.
    int64_t mean = n ? s.isum / n : 0;
    switch (kind) {
    case spanMin:
        return sampleToValue(static_cast<double>(s.imin), res, min, max);
    case spanMax:
        return sampleToValue(static_cast<double>(s.imax), res, min, max);
    case spanMean:
        return sampleToValue(static_cast<double>(mean), res, min, max);
    case spanRawMean:
        return static_cast<double>(mean);
    default:
        return 0;
    }
}

// Expresses a statistic of the source span as a code of the second scaling. Floating samples go
// from value to code directly; integer codes go through rescaleSample, so equal scalings keep them
// exact.
double spanSample(const void* data, int32_t type, double res1, double min1, double max1,
                  double res2, double min2, double max2, int64_t first, int64_t last, int kind) {
    if (type == dtFloat || type == dtDouble)
        return valueToSample(spanValue(data, type, res1, min1, max1, first, last, kind), res2, min2,
                             max2);
    SpanStats s = spanStatistics(data, type, first, last);
    int64_t n = last >= first ? last - first + 1 : 0;
    double raw;
    switch (kind) {
    case spanMin:
        raw = static_cast<double>(s.imin);
        break;
    case spanMax:
        raw = static_cast<double>(s.imax);
        break;
    case spanMean:
        raw = static_cast<double>(n ? s.isum / n : 0);
        break;
    case spanRawMean:
        // The raw mean of integer codes leaves without rescaling, which is how renderResampled
        // carries source codes over for rgOriginal.
        return static_cast<double>(n ? s.isum / n : 0);
    default:
        return 0;
    }
    return rescaleSample(raw, res1, min1, max1, res2, min2, max2);
}

namespace {

// The scaling of a buffer as the renders read it.
struct Scaling {
    double start = 0, finish = 0, min = 0, max = 0, scale = 1;
    LONG resolution = 0, polarity = 1;
    LONGLONG size = 0;
    dataType type = dataType(0);
    LONG_PTR data = 0;
    int64_t bytes = 0; // bytes of the current record that `data` addresses
};

// Gathers the properties in one snapshot, so later changes to the buffer do not show in it. Failed
// data access becomes a null address and an overflowing size becomes 0 bytes, and the renders test
// for both.
Scaling scalingOf(IZarnBuffer* b) {
    Scaling s;
    b->get_Start(&s.start);
    b->get_Finish(&s.finish);
    b->get_Min(&s.min);
    b->get_Max(&s.max);
    b->get_Scale(&s.scale);
    b->get_Resolution(&s.resolution);
    b->get_Polarity(&s.polarity);
    b->get_Size(&s.size);
    b->get_Type(&s.type);
    if (FAILED(b->get_Data(&s.data)))
        s.data = 0;
    short multi = 1;
    b->get_MultiSampleCount(&multi);
    if (!recordBytes(s.size, s.type, multi, s.bytes))
        s.bytes = 0;
    return s;
}

} // namespace

// Counts the samples between two times into the destination's bins, one bin per destination
// sample. Integer codes are tallied first and binned once per distinct code where a table is
// practical; floating samples are binned one by one.
HRESULT renderHistogram(double start, double finish, IZarnBuffer* source, IZarnBuffer* destination,
                        const CodeCounts* known) {
    if (!source || !destination)
        return E_POINTER;
    Scaling src = scalingOf(source);
    Scaling dst = scalingOf(destination);
    // Counts are written only into a 32-bit destination holding memory for every bin.
    if (dst.type != dtInt32 || dst.size < 1 || !dst.data ||
        dst.bytes < dst.size * static_cast<int64_t>(sizeof(int32_t)))
        return E_INVALIDARG;
    auto* bins = reinterpret_cast<int32_t*>(dst.data);
    std::memset(bins, 0, static_cast<size_t>(dst.size) * sizeof(int32_t));
    const int64_t binCount = dst.size;
    const double low = src.scale * src.min;
    // The destination's axis turns into the level range, so bin r begins at low + r * width.
    destination->put_Start(low);
    destination->put_Finish(src.scale * src.max);
    const double width = (src.max - src.min) * src.scale / static_cast<double>(binCount);
    // The counted span is half open: sample i0 is included and sample i1 is not.
    int64_t i0 = timeToIndex(src.size, src.start, src.finish, start);
    int64_t i1 = timeToIndex(src.size, src.start, src.finish, finish);
    int32_t smallest = 2147483647, largest = -2147483647;
    const void* data = reinterpret_cast<const void*>(src.data);
    // Integer codes count against the natural scale, mirrored when the polarity is direct, so
    // that a bin holds the level the statistics give the code. Floats and doubles are levels
    // already: they are counted where they lie, whatever the polarity.
    const bool levels = src.type == dtFloat || src.type == dtDouble;
    auto binOf = [&](double v) {
        double rf = std::floor((v - low) / width);
        // Huge quotients are replaced before the cast, because converting a double beyond 64 bits
        // is undefined. The substitutes -1 and binCount are still outside the bins, so `count`
        // reports them; a NaN or infinity goes to 0.
        int64_t r = std::isfinite(rf) ? (rf < -1e18 ? -1 : rf > 1e18 ? binCount : int64_t(rf)) : 0;
        if (src.polarity != 0 && !levels)
            r = binCount - 1 - r;
        return r;
    };
    auto codeBin = [&](int64_t code) {
        // The negated value is (max - min) * code / (2 * res) + (min + max) / 2. With res 128,
        // range -1..1, scale 1 and 256 bins, code 64 gives 0.5 and bin 1.5 / 0.0078125 = 192, or
        // 63 once mirrored.
        return binOf(-sampleToValue(static_cast<double>(code), src.resolution, src.min, src.max));
    };
    bool counted = false;
    // Samples outside the range are kept in the nearest edge bin, with one line on stderr per
    // sample, so the bins still add up to the span.
    auto count = [&](int64_t r, int64_t times) {
        if (r < 0 || r >= binCount) {
            for (int64_t k = 0; k < times; ++k)
                std::fputs(r < 0 ? "### Histogram underflow!\n" : "### Histogram overflow!\n",
                           stderr);
            r = r < 0 ? 0 : binCount - 1;
        }
        bins[r] += static_cast<int32_t>(times);
        counted = true;
    };
    if (data && i1 > i0) {
        // A code's bin depends on the code alone: integer samples are first counted per code,
        // and every code then lands in its bin with all its samples at once.
        std::vector<int64_t> perCode;
        int64_t lowest = 0;
        const auto* bytes = static_cast<const uint8_t*>(data);
        const bool narrow = src.type == dtInt8 || src.type == dtInt12 || src.type == dtInt16;
        // Ready counts replace the pass over the samples, so they must cover exactly i0..i1 - 1.
        // Wider types ignore them.
        if (narrow && known && !known->perCode.empty()) {
            perCode = known->perCode;
            lowest = known->lowest;
        } else if (src.type == dtInt8) {
            perCode.assign(256, 0);
            lowest = -128;
            for (int64_t i = i0; i < i1; ++i)
                ++perCode[bytes[i]];
        } else if (src.type == dtInt12 || src.type == dtInt16) {
            perCode.assign(65536, 0);
            lowest = INT16_MIN;
            const auto* words = reinterpret_cast<const int16_t*>(bytes);
            // Four tables in turn, so that a run of equal codes does not wait on its own count.
            std::vector<uint32_t> four(4 * 65536, 0);
            for (int64_t from = i0; from < i1;) {
                const int64_t to = std::min(i1, from + (int64_t{1} << 30)); // no table overflows
                int64_t i = from;
                for (; i + 4 <= to; i += 4) {
                    // Subtracting INT16_MIN maps codes -32768..32767 to 0..65535, matching
                    // `lowest`.
                    ++four[static_cast<size_t>(words[i] - INT16_MIN)];
                    ++four[65536 + static_cast<size_t>(words[i + 1] - INT16_MIN)];
                    ++four[2 * 65536 + static_cast<size_t>(words[i + 2] - INT16_MIN)];
                    ++four[3 * 65536 + static_cast<size_t>(words[i + 3] - INT16_MIN)];
                }
                for (; i < to; ++i)
                    ++four[static_cast<size_t>(words[i] - INT16_MIN)];
                for (size_t c = 0; c < 65536; ++c) {
                    perCode[c] += int64_t{four[c]} + four[65536 + c] + four[2 * 65536 + c] +
                                  four[3 * 65536 + c];
                    four[c] = four[65536 + c] = four[2 * 65536 + c] = four[3 * 65536 + c] = 0;
                }
                from = to;
            }
        } else if (src.type == dtInt32) {
            const auto* dwords = reinterpret_cast<const int32_t*>(bytes);
            int32_t lo = dwords[i0], hi = dwords[i0];
            for (int64_t i = i0 + 1; i < i1; ++i) {
                lo = std::min(lo, dwords[i]);
                hi = std::max(hi, dwords[i]);
            }
            // Codes of a capture span far fewer values than 32 bits hold.
            if (int64_t{hi} - lo < (int64_t{1} << 20)) {
                perCode.assign(static_cast<size_t>(int64_t{hi} - lo + 1), 0);
                lowest = lo;
                for (int64_t i = i0; i < i1; ++i)
                    ++perCode[static_cast<size_t>(int64_t{dwords[i]} - lo)];
            } else {
                // Widely spread codes are binned one at a time; perCode stays empty, so the loop
                // after the branches adds nothing.
                for (int64_t i = i0; i < i1; ++i)
                    count(codeBin(dwords[i]), 1);
            }
        } else if (levels) {
            for (int64_t i = i0; i < i1; ++i)
                count(binOf(sampleAt(data, src.type, i)), 1);
        }
        for (size_t c = 0; c < perCode.size(); ++c)
            if (perCode[c] > 0)
                count(codeBin(static_cast<int64_t>(c) + lowest), perCode[c]);
    }
    // The smallest count an incremented bin reached is 1; the largest is the fullest bin.
    if (counted) {
        smallest = 1;
        largest = *std::max_element(bins, bins + binCount);
    }
    destination->put_Resolution(largest - smallest);
    destination->put_Min(largest);
    destination->put_Max(smallest);
    return S_OK;
}

// Fills the destination from the source at the destination's own sample count and type. Missing
// memory, an empty buffer or an unlisted type returns S_OK with no samples written.
HRESULT renderResampled(IZarnBuffer* source, IZarnBuffer* destination, int op) {
    if (!source || !destination)
        return E_POINTER;
    Scaling src = scalingOf(source);
    // The resolution, and for an empty destination the type and size, are set before scalingOf
    // reads the destination, because the loop relies on the snapshot taken after them.
    destination->put_Resolution(src.resolution);
    LONGLONG dstSize = 0;
    destination->get_Size(&dstSize);
    if (dstSize == 0) {
        destination->put_Type(dtFloat);
        destination->put_Size(1024);
    }
    Scaling dst = scalingOf(destination);
    const int kind = op == rgOriginal ? spanRawMean : spanMean;
    const int64_t n = dst.size, N = src.size;
    const void* in = reinterpret_cast<const void*>(src.data);
    auto* out = reinterpret_cast<uint8_t*>(dst.data);
    const int width = sampleBytes(dst.type);
    if (!in || !out || n <= 0 || N <= 0 || width == 0 || dst.bytes < n * width)
        return S_OK;
    auto roundHalf = [](double x) {
        double t = std::trunc(x + 0.5);
        return std::isfinite(t) ? t : 0.0;
    };
    // Together these give the destination's start as a sample offset into the source. For a
    // destination of 0.2..0.4 with 200 samples, o1 is 200; for a source of -0.1..0.9 with 1000
    // samples, o2 is 100; the sum 300 is the source index of 0.2.
    double o1 = roundHalf(dst.start / (dst.finish - dst.start) * static_cast<double>(n));
    double o2 = roundHalf(src.start / (src.start - src.finish) * static_cast<double>(N));
    double of = std::min(std::max(o1 + o2, 0.0), static_cast<double>(N - n - 1));
    int64_t o = of > 0 ? static_cast<int64_t>(of) : 0; // start never below the source
    for (int64_t i = 0; i < n; ++i) {
        if (dst.type == dtFloat || dst.type == dtDouble) {
            // Floating destinations step through the source one sample at a time, with 0 past its
            // end.
            int64_t at = o + i;
            double v = at < N ? sampleToLevel(src.resolution, src.min, src.max,
                                              sampleAt(in, src.type, at), true)
                              : 0;
            if (dst.type == dtFloat) {
                float f = static_cast<float>(v);
                std::memcpy(out + 4 * i, &f, 4);
            } else {
                std::memcpy(out + 8 * i, &v, 8);
            }
            continue;
        }
        int64_t at =
            timeToIndex(N, src.start, src.finish, indexToTime(n, dst.start, dst.finish, o + i));
        // The span is the single sample `at`, so both means are simply that sample.
        double s = spanSample(in, src.type, src.resolution, src.min, src.max, dst.resolution,
                              dst.min, dst.max, at, at, kind);
        // The clamp keeps the cast within 64 bits; the switch then stores the low bytes of the
        // result.
        int64_t v = std::isfinite(s) ? static_cast<int64_t>(std::clamp(s, -9.2e18, 9.2e18)) : 0;
        switch (width) {
        case 1: {
            uint8_t b = static_cast<uint8_t>(v);
            out[i] = b;
            break;
        }
        case 2: {
            int16_t w = static_cast<int16_t>(v);
            std::memcpy(out + 2 * i, &w, 2);
            break;
        }
        default: {
            int32_t w = static_cast<int32_t>(v);
            std::memcpy(out + 4 * i, &w, 4);
            break;
        }
        }
    }
    if (op == rgOriginal) {
        // With Min at -res and Max at res the slope is one unit per code: sampleToValue gives -2 *
        // res * s / (2 * res) = -s.
        destination->put_Resolution(src.resolution);
        destination->put_Min(-src.resolution);
        destination->put_Max(src.resolution);
    }
    return S_OK;
}

// Texts are made with to_chars: the C locale's digits whatever the process's locale, and no
// fixed-size buffer, so the largest doubles keep every digit.
std::string formatUnit(const std::string& unit, double x, int decimals) {
    if (!std::isfinite(x))
        return std::string(std::isnan(x) ? "nan" : (x > 0 ? "inf" : "-inf")) + " " + unit;
    static const char* prefixes[10] = {"f", "p", "n", "<", "m", "", "k", "M", "G", "T"};
    int c = 5;
    if (x != 0) {
        // For 0.0025 the exponent is -3, so c is 12 / 3 = 4 and the text reads 2.5 with prefix m.
        // Exponents below -15 stay at f and those from 12 up stay at T. The choice precedes
        // rounding, so 999.999 with two decimals prints as 1000.00 without moving on to k.
        int e = static_cast<int>(std::floor(std::log10(std::fabs(x))));
        c = std::min((std::max(e, -15) + 15) / 3, 9);
    }
    double shown = x / std::pow(10.0, (c - 5) * 3);
    // This limit is what makes the 420 characters below enough.
    decimals = std::clamp(decimals, 0, 99);
    std::string text(420, '\0'); // sign, 297 digits, point and 99 decimals at most
    auto r = std::to_chars(text.data(), text.data() + text.size(), shown, std::chars_format::fixed,
                           decimals);
    text.resize(static_cast<size_t>(r.ptr - text.data()));
    return text + " " + prefixes[c] + unit;
}

// Gives two significant digits: 0.256 becomes 0.26 and 1234 becomes 1.2e+03. Values within 1e-12
// of zero print as a plain 0, without a sign or a long exponent.
std::string formatShort(double x) {
    if (std::fabs(x) < 1e-12)
        x = 0;
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, x, std::chars_format::general, 2);
    return std::string(text, r.ptr);
}

} // namespace stdzarn
