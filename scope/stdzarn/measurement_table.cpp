// The measurement table: names, unit classes, icons and the calculator of each measurement.
// Occurrence n counts points from the range's Start; "after a" is the first point after a.
#include "scope/stdzarn/measurements.h"
#include "scope/stdzarn/ranges.h"

#include <cmath>

namespace stdzarn {

using zarn::com::Variant;

namespace {

// The largest finite double, which frequency() reports instead of dividing by a vanishing period.
constexpr double kLargest = 1.7976931348623157e308;

// Clears the old content first, so out must already be an initialized VARIANT. It returns S_OK so
// that a calculator can end with it.
HRESULT real(VARIANT& out, double x) {
    VariantClear(&out);
    out.vt = VT_R8;
    out.dblVal = x;
    return S_OK;
}

// The distance from the n-th point of (t1, r1) to the first point of (t2, r2) after it.
HRESULT span(MeasureContext& c, int64_t n, int32_t t1, int32_t r1, int32_t t2, int32_t r2,
             VARIANT& out) {
    // The second search starts at the position found by the first, and the || skips it when the
    // first fails, so a.position is set whenever it is read. A start edge at 3 and the next end
    // edge at 5 give 2.
    PointData a, b;
    if (!c.range.crossPoint(n, t1, r1, c.range.start(), a) ||
        !c.range.crossPoint(1, t2, r2, a.position, b))
        return E_FAIL;
    return real(out, b.position - a.position);
}

HRESULT pointValue(MeasureContext& c, int64_t n, int32_t type, VARIANT& out) {
    PointData p;
    if (!c.range.crossPoint(n, type, rtNone, c.range.start(), p))
        return E_FAIL;
    return real(out, p.value);
}

// The occurrence is ignored. With the histogram method the result is the upper flat level, so
// spikes above it do not count; otherwise it is the plain maximum.
HRESULT top(MeasureContext& c, int64_t, VARIANT& out) {
    if (c.range.method() != crmHistogram)
        return real(out, c.range.statistics().max);
    double low = 0, high = 0;
    if (FAILED(c.range.flatLevels(low, high)))
        return E_FAIL;
    return real(out, high);
}

HRESULT bottom(MeasureContext& c, int64_t, VARIANT& out) {
    if (c.range.method() != crmHistogram)
        return real(out, c.range.statistics().min);
    double low = 0, high = 0;
    if (FAILED(c.range.flatLevels(low, high)))
        return E_FAIL;
    return real(out, low);
}

HRESULT mean(MeasureContext& c, int64_t, VARIANT& out) {
    return real(out, c.range.statistics().mean);
}

HRESULT rms(MeasureContext& c, int64_t, VARIANT& out) {
    return real(out, c.range.statistics().rms);
}

// Rounding can make RMS² fall just below Mean² for a flat signal.
HRESULT sigma(MeasureContext& c, int64_t, VARIANT& out) {
    // The deviation follows from the two statistics without another pass over the samples: RMS 5
    // and Mean 4 give the root of 25 - 16, which is 3.
    const auto& s = c.range.statistics();
    return real(out, std::sqrt(std::max(0.0, s.rms * s.rms - s.mean * s.mean)));
}

// Goes through pv() rather than calling top() and bottom(), so the values cached by those
// measurements are used again.
HRESULT amplitude(MeasureContext& c, int64_t n, VARIANT& out) {
    double t = 0, b = 0;
    if (!c.pv("Top", n, t) || !c.pv("Bottom", n, b))
        return E_FAIL;
    return real(out, t - b);
}

HRESULT peakToPeak(MeasureContext& c, int64_t n, VARIANT& out) {
    double peak = 0, trough = 0;
    bool havePeak = c.pv("Peak", n, peak);
    bool haveTrough = c.pv("Trough", n, trough);
    // Only the first occurrence may fall back to Top and Bottom. They ignore n and would succeed
    // for any occurrence, so a fallback for all of them would keep the averaging walk in
    // CZarnParameter::value from ending.
    if (n == 1) {
        havePeak = havePeak || c.pv("Top", 1, peak);
        haveTrough = haveTrough || c.pv("Bottom", 1, trough);
    }
    if (!havePeak || !haveTrough)
        return E_FAIL;
    return real(out, peak - trough);
}

// Every occurrence takes the direction of the first middle crossing after Start.
HRESULT period(MeasureContext& c, int64_t n, VARIANT& out) {
    // ptCross matches either direction, and the type of the point found then fixes the direction
    // for both ends. With crossings up at 1, down at 2 and up at 3, occurrence 1 gives 2.
    PointData first;
    if (!c.range.crossPoint(1, ptCross, rtMiddleReference, c.range.start(), first))
        return E_FAIL;
    return span(c, n, first.type, rtMiddleReference, first.type, rtMiddleReference, out);
}

HRESULT frequency(MeasureContext& c, int64_t n, VARIANT& out) {
    double p = 0;
    if (!c.pv("Period", n, p))
        return E_FAIL;
    // A period of 0.001 gives 1000; one below 1e-25, zero included, gives kLargest.
    return real(out, p >= 1e-25 ? 1.0 / p : kLargest);
}

// Time stamps of the buffer: counts with their width and seconds per count.
struct Stamps {
    // The defaults below stay in force when the buffer is absent or a query fails.
    IZarnBuffer* buffer = nullptr;
    double increment = 5e-8;
    LONG bits = 40;
    LONG records = 1, current = 0;

    explicit Stamps(CRange& range) {
        ComPtr<IZarnBuffer> b;
        range.get_Buffer(b.out());
        buffer = b.get(); // the range's buffer outlives this call
        if (!buffer)
            return;
        double inc = 0;
        if (SUCCEEDED(buffer->get_TimeStampInc(&inc)))
            increment = inc;
        LONG width = 0;
        // A width the counter cannot have is taken as unreadable.
        if (SUCCEEDED(buffer->get_TmbCounterBits(&width)) && width > 0 && width < 63)
            bits = width;
        buffer->get_Records(&records);
        buffer->get_CurrentRecord(&current);
    }
    HRESULT count(int64_t index, int64_t& value) const {
        if (!buffer)
            return E_FAIL;
        // get_TimeStamp takes a LONG, so an index outside its range is refused before the cast.
        // Occurrence 0 becomes index -1 and fails here too.
        if (index < 0 || index > 0x7FFFFFFF)
            return E_FAIL;
        LONG low = 0, high = 0;
        HRESULT hr = buffer->get_TimeStamp(static_cast<LONG>(index), &low, &high);
        if (FAILED(hr))
            return hr;
        // Both halves pass through uint32_t first; otherwise a low half with its top bit set would
        // be sign-extended and overwrite the high half. High 1 and low -1 give 0x1FFFFFFFF.
        value = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                     static_cast<uint32_t>(low));
        return S_OK;
    }
    // The number of counts before the counter starts again, 2^40 by default. The limit on bits in
    // the constructor keeps this shift within int64_t.
    int64_t wrap() const { return int64_t{1} << bits; }
};

HRESULT timeStamp(MeasureContext& c, int64_t n, VARIANT& out) {
    Stamps s(c.range);
    int64_t index = n - 1;
    // With several records the stamp is that of the current record, whichever occurrence is asked
    // for; CZarnParameter's cache key holds the current record for such cases.
    if (s.records > 1)
        index = s.current;
    int64_t stamp = 0;
    HRESULT hr = s.count(index, stamp);
    if (FAILED(hr)) {
        // CZarnParameter::value drops the VARIANT when the call fails, so this negative number
        // does not reach its callers.
        real(out, -s.increment);
        return hr;
    }
    if (stamp < 0)
        stamp += s.wrap();
    return real(out, static_cast<double>(stamp) * s.increment);
}

HRESULT timeInterval(MeasureContext& c, int64_t n, VARIANT& out) {
    Stamps s(c.range);
    int64_t k = n - 1;
    if (s.records > 1 && k == 0)
        k = s.current;
    int64_t c0 = 0, c1 = 0;
    HRESULT hr = s.count(k, c0);
    if (SUCCEEDED(hr))
        hr = s.count(k + 1, c1);
    if (FAILED(hr)) {
        real(out, -s.increment);
        return hr;
    }
    // With 40 bits, a start 10 counts before the wrap and an end at 5 give 15 counts, which is 750
    // ns at 5e-8 s per count. One wrap at most can be recognised.
    if (c1 < c0) // the counter wrapped
        c1 += s.wrap();
    return real(out, static_cast<double>(c1 - c0) * s.increment);
}

// Both edges must be falling, the high reference first and the low one after it; riseTime mirrors
// this.
HRESULT fallTime(MeasureContext& c, int64_t n, VARIANT& out) {
    return span(c, n, ptDown, rtHighReference, ptDown, rtLowReference, out);
}
HRESULT riseTime(MeasureContext& c, int64_t n, VARIANT& out) {
    return span(c, n, ptUp, rtLowReference, ptUp, rtHighReference, out);
}
HRESULT posWidth(MeasureContext& c, int64_t n, VARIANT& out) {
    return span(c, n, ptUp, rtMiddleReference, ptDown, rtMiddleReference, out);
}
HRESULT negWidth(MeasureContext& c, int64_t n, VARIANT& out) {
    return span(c, n, ptDown, rtMiddleReference, ptUp, rtMiddleReference, out);
}

// Width and period are looked up for the same occurrence, and the result is in percent: a width of
// 2 in a period of 8 gives 25.
HRESULT duty(MeasureContext& c, int64_t n, const char* width, VARIANT& out) {
    double w = 0, p = 0;
    if (!c.pv(width, n, w) || !c.pv("Period", n, p))
        return E_FAIL;
    return real(out, w * 100 / p);
}
HRESULT posDuty(MeasureContext& c, int64_t n, VARIANT& out) {
    return duty(c, n, "PosWidth", out);
}
HRESULT negDuty(MeasureContext& c, int64_t n, VARIANT& out) {
    return duty(c, n, "NegWidth", out);
}

HRESULT posOvershoot(MeasureContext& c, int64_t n, VARIANT& out) {
    double peak = 0, low = 0, high = 0;
    // Needs the flat levels of the histogram method; with another method there is no settled level
    // to compare with, so the call fails.
    if (c.range.method() != crmHistogram || !c.pv("Peak", n, peak) ||
        FAILED(c.range.flatLevels(low, high)))
        return E_FAIL;
    return real(out, std::max(0.0, peak - high));
}
HRESULT negOvershoot(MeasureContext& c, int64_t n, VARIANT& out) {
    double trough = 0, low = 0, high = 0;
    if (c.range.method() != crmHistogram || !c.pv("Trough", n, trough) ||
        FAILED(c.range.flatLevels(low, high)))
        return E_FAIL;
    // The result is zero or negative: a trough at -0.2 under a low level of 0 gives -0.2, and a
    // trough above the low level gives 0.
    return real(out, std::min(0.0, trough - low));
}

HRESULT peak(MeasureContext& c, int64_t n, VARIANT& out) {
    return pointValue(c, n, ptTop, out);
}
HRESULT trough(MeasureContext& c, int64_t n, VARIANT& out) {
    return pointValue(c, n, ptBottom, out);
}

// The only calculator that returns VT_I4 instead of VT_R8.
HRESULT numCycles(MeasureContext& c, int64_t, VARIANT& out) {
    VariantClear(&out);
    out.vt = VT_I4;
    out.lVal = c.range.cycleCount();
    return S_OK;
}

// The row order becomes the collection order, so moving a row changes the positions clients use.
// The names are also the keys for pv(): renaming Top or Period, for example, breaks the
// measurements derived from it. A row whose fourth field is 1 can be averaged, so its calculator
// must fail at some occurrence, or the averaging walk would not end.
const MeasurementDefinition kTable[] = {
    {"Top", vtVolt, 246, 0, &top},
    {"Bottom", vtVolt, 248, 0, &bottom},
    {"Mean", vtVolt, 214, 0, &mean},
    {"RMS", vtVolt, 216, 0, &rms},
    {"Sigma", vtVolt, 288, 0, &sigma},
    {"Amplitude", vtVolt, 218, 0, &amplitude},
    {"PeakToPeak", vtVolt, 220, 1, &peakToPeak},
    {"Period", vtSec, 222, 1, &period},
    {"Frequency", vtHz, 224, 1, &frequency},
    {"TimeStamp", vtSec, 282, 0, &timeStamp},
    {"TimeInterval", vtSec, 284, 1, &timeInterval},
    {"FallTime", vtSec, 226, 1, &fallTime},
    {"RiseTime", vtSec, 228, 1, &riseTime},
    {"PosWidth", vtSec, 230, 1, &posWidth},
    {"NegWidth", vtSec, 232, 1, &negWidth},
    {"PosDuty", vtDouble, 234, 1, &posDuty},
    {"NegDuty", vtDouble, 236, 1, &negDuty},
    {"PosOvershoot", vtVolt, 238, 1, &posOvershoot},
    {"NegOvershoot", vtVolt, 240, 1, &negOvershoot},
    {"Peak", vtVolt, 242, 1, &peak},
    {"Trough", vtVolt, 244, 1, &trough},
    {"NumCycles", vtLong, 256, 0, &numCycles},
};

} // namespace

const MeasurementDefinition* measurementTable(size_t& count) {
    count = std::size(kTable);
    return kTable;
}

} // namespace stdzarn
