/*
 * Turns samples into POINT entries ready to draw. generatePoints compares the time between samples
 * with the time one pixel column covers, then walks either sample by sample or column by column.
 * In the column walk, spanRange or meanStatistic reduces the samples under a column to one or two
 * statistics, which RowMap converts to clamped pixel rows. Nothing is kept between calls, and
 * RowMap only refers to the caller's source and window.
 */
#include "scope/stdzarn/point_generator.h"

#include "scope/stdzarn/sample_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace stdzarn {
namespace {

// Eight 16-bit lanes: the min/max pass over 16-bit codes runs at the speed of reading them.
using Lanes16 = int16_t __attribute__((vector_size(16)));

// Takes blocks of 32 codes as four vectors, then finishes one by one: for n = 70 the blocks cover
// 0 to 63 and the tail 64 to 69. The tail reads through p directly, so p must be aligned for
// int16_t, which spanRange checks before choosing this path.
void minMax16(const int16_t* p, int64_t n, int16_t& lo, int16_t& hi) {
    int64_t i = 0;
    int16_t l = INT16_MAX, h = INT16_MIN;
    if (n >= 32) {
        Lanes16 l0, l1, l2, l3, h0, h1, h2, h3;
        std::memcpy(&l0, p, 16);
        l1 = l2 = l3 = h0 = h1 = h2 = h3 = l0;
        for (; i + 32 <= n; i += 32) {
            Lanes16 a, b, c, d;
            std::memcpy(&a, p + i, 16);
            std::memcpy(&b, p + i + 8, 16);
            std::memcpy(&c, p + i + 16, 16);
            std::memcpy(&d, p + i + 24, 16);
            l0 = a < l0 ? a : l0;
            l1 = b < l1 ? b : l1;
            l2 = c < l2 ? c : l2;
            l3 = d < l3 ? d : l3;
            h0 = a > h0 ? a : h0;
            h1 = b > h1 ? b : h1;
            h2 = c > h2 ? c : h2;
            h3 = d > h3 ? d : h3;
        }
        l0 = l0 < l1 ? l0 : l1;
        l2 = l2 < l3 ? l2 : l3;
        l0 = l0 < l2 ? l0 : l2;
        h0 = h0 > h1 ? h0 : h1;
        h2 = h2 > h3 ? h2 : h3;
        h0 = h0 > h2 ? h0 : h2;
        for (int k = 0; k < 8; ++k) {
            l = std::min<int16_t>(l, l0[k]);
            h = std::max<int16_t>(h, h0[k]);
        }
    }
    for (; i < n; ++i) {
        l = std::min(l, p[i]);
        h = std::max(h, p[i]);
    }
    lo = l;
    hi = h;
}

// Both ends are inclusive and the sample at first is read unconditionally, so the span must not be
// empty. Copying with memcpy allows addresses not aligned for T.
template <typename T>
void minMaxOf(const uint8_t* bytes, int64_t first, int64_t last, double& lo, double& hi) {
    T l, h;
    std::memcpy(&l, bytes + first * int64_t(sizeof(T)), sizeof(T));
    h = l;
    for (int64_t i = first + 1; i <= last; ++i) {
        T v;
        std::memcpy(&v, bytes + i * int64_t(sizeof(T)), sizeof(T));
        l = v < l ? v : l;
        h = v > h ? v : h;
    }
    lo = static_cast<double>(l);
    hi = static_cast<double>(h);
}

// The mean statistic of a span: the integer mean (truncating) of integer codes, the plain
// mean of floats.
double meanStatistic(const void* data, int32_t type, int64_t first, int64_t last) {
    const SpanStats s = spanStatistics(data, type, first, last);
    const int64_t n = last - first + 1;
    if (n <= 0)
        return 0;
    return s.isFloat ? s.fsum / static_cast<double>(n) : static_cast<double>(s.isum / n);
}

bool isFloatType(int32_t type) {
    return type == dtFloat || type == dtDouble;
}

// Maps statistics of the source to pixel rows of the window.
class RowMap {
public:
    RowMap(const SampleSource& s, const PointWindow& w)
        : s_(s), w_(w), res_(std::trunc(s.resolution + 0.5)), float_(isFloatType(s.type)) {}

    // The row of a statistic given as a stored code (integers) or a value (floats).
    LONG row(double statistic) const {
        double level;
        if (float_)
            level = s_.polarity ? statistic : -statistic;
        else
            // The level the buffer's statistics give a code: a range not centred on zero keeps
            // its middle, whatever the polarity.
            level = sampleToLevel(res_, s_.min, s_.max, statistic, s_.polarity);
        // The distance from the top, scaled to rows: with top 1, bottom -1 and height 100, level
        // 0.5 gives 25. An upside-down window works too, since both signs flip. Equal top and
        // bottom would divide by zero, so generatePoints returns before that.
        double q = (w_.top - level) / (w_.top - w_.bottom) * w_.height;
        if (!(q > 0)) // NaN as well
            q = 0;
        // Clamping before the cast keeps a far-off level within the range of LONG. The limit is
        // height itself, so the result can be y0 + height.
        if (q > w_.height)
            q = w_.height;
        return static_cast<LONG>(q) + w_.y0;
    }

private:
    const SampleSource& s_;
    const PointWindow& w_;
    double res_;
    bool float_;
};

} // namespace

// The indexes count samples, not bytes. No record size is passed in, so the caller must keep last
// inside the record. On false, out is left untouched.
bool spanRange(const void* data, int32_t type, int64_t first, int64_t last, SpanRange& out) {
    if (!data || first < 0 || last < first)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (type) {
    case dtInt8:
        // Bytes are compared as unsigned and shifted afterwards, so byte 0 reports -128 and byte
        // 255 reports 127.
        minMaxOf<uint8_t>(bytes, first, last, out.lo, out.hi);
        out.lo -= 128;
        out.hi -= 128;
        return true;
    case dtInt12:
    case dtInt16: {
        int16_t lo, hi;
        if (reinterpret_cast<uintptr_t>(bytes) % 2 == 0) {
            minMax16(reinterpret_cast<const int16_t*>(bytes) + first, last - first + 1, lo, hi);
            out.lo = lo;
            out.hi = hi;
        } else {
            minMaxOf<int16_t>(bytes, first, last, out.lo, out.hi);
        }
        return true;
    }
    case dtInt32:
        minMaxOf<int32_t>(bytes, first, last, out.lo, out.hi);
        return true;
    case dtFloat:
        minMaxOf<float>(bytes, first, last, out.lo, out.hi);
        return true;
    case dtDouble:
        minMaxOf<double>(bytes, first, last, out.lo, out.hi);
        return true;
    default:
        return false;
    }
}

GeneratedPoints generatePoints(const SampleSource& source, const PointWindow& window, int mode,
                               POINT* list, int64_t capacity) {
    GeneratedPoints out;
    const int width = window.width;
    const double pixelTime = (window.right - window.left) / width;
    const double step =
        source.size ? (source.finish - source.start) / static_cast<double>(source.size) : 0.0;
    // Set before the early returns, so the caller learns the form even when no point is made. A
    // step of 0.001 against a pixel time of 0.0002 goes sample by sample; equal times go by
    // column.
    out.perSample = step > pixelTime;
    // Nothing to draw into, nothing to draw from, or a window without height in values.
    if (!source.data || source.size <= 0 || width <= 0 || !list || capacity <= 0 ||
        window.top == window.bottom)
        return out;

    int64_t c0;
    // Finds the first column to fill: 0 when the record starts before the window, else the column
    // where the record starts. -1 marks no overlap.
    if (window.left > source.start)
        c0 = window.left > source.finish ? -1 : 0;
    else
        c0 = window.right < source.start
                 ? -1
                 : timeToIndex(width, window.left, window.right, source.start);
    if (c0 < 0)
        return out; // the window lies outside the buffer

    const RowMap rows(source, window);
    auto put = [&](LONG x, LONG y) {
        list[out.points].x = x;
        list[out.points].y = y;
        ++out.points;
    };

    if (out.perSample) {
        const double t = indexToTime(width, window.left, window.right, c0);
        int64_t i = timeToIndex(source.size, source.start, source.finish, t);
        if (i > 0 && indexToTime(source.size, source.start, source.finish, i) > t)
            --i;
        // In min/max mode a sample becomes a stroke of two entries, y and y + 1, and the capacity
        // test keeps that pair whole.
        const int64_t perPoint = mode == generateMinMax ? 2 : 1;
        for (;; ++i) {
            if (out.points + perPoint > capacity)
                break;
            const double ti = indexToTime(source.size, source.start, source.finish, i);
            const LONG x =
                static_cast<LONG>(timeToIndex(width, window.left, window.right, ti)) + window.x0;
            const LONG y = rows.row(sampleAt(source.data, source.type, i));
            put(x, y);
            if (mode == generateMinMax)
                put(x, y + 1);
            // Tested after the sample is written, so the first sample at or past the right edge is
            // still included.
            if (!(i + 1 < source.size && ti < window.right))
                break;
        }
        out.count = out.points;
        return out;
    }

    const int64_t perColumn = mode == generateMinMax ? 2 : 1;
    double t0 = indexToTime(width, window.left, window.right, c0);
    int64_t c = c0;
    for (;; ++c) {
        // Stops before a column that would not fit whole and steps c back, so count covers
        // finished columns only: capacity 5 at two entries per column gives 2 columns and 4
        // points.
        if ((c - c0 + 1) * perColumn > capacity) {
            --c;
            break;
        }
        const double t1 = indexToTime(width, window.left, window.right, c + 1);
        const int64_t first = timeToIndex(source.size, source.start, source.finish, t0);
        // The next column takes its first index from this same t1, so neighbouring columns share
        // the boundary sample and leave no gap.
        const int64_t last = timeToIndex(source.size, source.start, source.finish, t1);
        const LONG x = static_cast<LONG>(c) + window.x0;
        if (mode == generateMinMax) {
            SpanRange r;
            if (!spanRange(source.data, source.type, first, last, r))
                r = SpanRange{};
            LONG yMin = rows.row(r.lo);
            LONG yMax = rows.row(r.hi);
            if (yMin == yMax)
                ++yMax; // at least one pixel long
            put(x, yMin);
            put(x, yMax);
        } else {
            put(x, rows.row(meanStatistic(source.data, source.type, first, last)));
        }
        t0 = t1;
        if (!(c + 1 < width && t1 < source.finish))
            break;
    }
    out.count = c + 1 - c0;
    return out;
}

} // namespace stdzarn
