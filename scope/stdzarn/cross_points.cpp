// The cross-point search: middle-level crossings with hysteresis, then in each stretch
// between them the low and high crossings and the extreme values.
#include "scope/stdzarn/points.h"
#include "scope/stdzarn/sample_math.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace stdzarn {
namespace {

struct Levels {
    double low, middle, high;
};

// The signal as the search reads it: levels of stored samples and times of indices.
template <typename T> struct Signal {
    const uint8_t* data;
    bool isFloat;
    double res, min, max;
    bool direct;
    int64_t size;
    double start, finish;
    const double* levels; // the levels of narrow codes by stored code, or null

    double level(int64_t i) const {
        T raw;
        std::memcpy(&raw, data + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
        if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int16_t>)
            if (levels)
                return levels[raw];
        if (isFloat)
            return static_cast<double>(raw);
        double code = static_cast<double>(raw);
        if constexpr (std::is_same_v<T, uint8_t>)
            code -= 128;
        return sampleToLevel(res, min, max, code, direct);
    }
    double time(int64_t i) const { return indexToTime(size, start, finish, i); }
};

struct Crossing {
    PointData point;
    int64_t index; // the sample nearest the crossing
};

template <typename T>
std::vector<PointData> middleCrossings(const Signal<T>& sig, int64_t first, int64_t end, double m,
                                       double h) {
    std::vector<PointData> found;
    if (end <= first)
        return found;
    enum { below, above, undecided } state = undecided;
    const double v0 = sig.level(first);
    if (v0 > m + h)
        state = above;
    else if (v0 < m - h)
        state = below;
    double candidate = sig.time(first);
    bool pending = false;
    auto add = [&](int32_t type) { found.push_back({candidate, m, type, rtMiddleReference}); };
    double previous = v0;
    for (int64_t i = first + 1; i < end; ++i) {
        // Between crossings nothing happens until the signal passes the middle: those samples
        // are skipped in a tight loop.
        if (!pending && state != undecided) {
            const int64_t from = i;
            if (state == below)
                while (i < end && !(sig.level(i) > m))
                    ++i;
            else
                while (i < end && !(sig.level(i) < m))
                    ++i;
            if (i == end)
                break;
            if (i > from)
                previous = sig.level(i - 1);
        }
        const double v = sig.level(i);
        switch (state) {
        case below:
            if (!pending && v > m) {
                candidate = interpolate(sig.time(i - 1), previous, sig.time(i), v, m);
                pending = true;
            }
            if (pending && v > m + h) {
                add(ptUp);
                state = above;
                pending = false;
            }
            break;
        case above:
            if (!pending && v < m) {
                candidate = interpolate(sig.time(i - 1), previous, sig.time(i), v, m);
                pending = true;
            }
            if (pending && v < m - h) {
                add(ptDown);
                state = below;
                pending = false;
            }
            break;
        case undecided:
            // Until the signal leaves the band around the middle, the crossing is placed at
            // the first sample.
            if (v > m + h) {
                add(ptUp);
                state = above;
            } else if (v < m - h) {
                add(ptDown);
                state = below;
            }
            break;
        }
        previous = v;
    }
    if (pending)
        add(state == below ? ptUp : ptDown);
    return found;
}

// One scan over a stretch: the first sample past a level, and the extreme samples.
struct Scan {
    int64_t found = -1;
    int64_t maxAt = -1, minAt = -1;
    double maxValue = 0, minValue = 0;
};

template <typename T, typename Past>
Scan scanForward(const Signal<T>& sig, int64_t from, int64_t end, Past past) {
    Scan s;
    for (int64_t i = from; i < end; ++i) {
        const double v = sig.level(i);
        if (s.found < 0 && past(v))
            s.found = i;
        if (s.maxAt < 0 || v > s.maxValue) {
            s.maxAt = i;
            s.maxValue = v;
        }
        if (s.minAt < 0 || v < s.minValue) {
            s.minAt = i;
            s.minValue = v;
        }
    }
    return s;
}

// Backwards; extremes of equal level keep the earliest sample.
template <typename T, typename Past>
Scan scanBackward(const Signal<T>& sig, int64_t from, int64_t down, Past past) {
    Scan s;
    for (int64_t i = from; i >= down; --i) {
        const double v = sig.level(i);
        if (s.found < 0 && past(v))
            s.found = i;
        if (s.maxAt < 0 || v >= s.maxValue) {
            s.maxAt = i;
            s.maxValue = v;
        }
        if (s.minAt < 0 || v <= s.minValue) {
            s.minAt = i;
            s.minValue = v;
        }
    }
    return s;
}

// Both scans of a stretch in one forward pass: the forward scan over [from, end) and the
// backward scan over [from, back], whose found sample is the last one past the level and whose
// extremes are the earliest ones. Integer levels only: they are never NaN, so both orders of
// comparing agree.
template <typename T, typename Past>
void scanBoth(const Signal<T>& sig, int64_t from, int64_t end, int64_t back, Past past, Scan& fw,
              Scan& bw) {
    // Kept in locals, which the compiler holds in registers.
    int64_t fFound = -1, fMaxAt = -1, fMinAt = -1, bFound = -1, bMaxAt = -1, bMinAt = -1;
    double fMax = 0, fMin = 0, bMax = 0, bMin = 0;
    const int64_t common = std::min(end, back + 1);
    int64_t i = from;
    for (; i < common; ++i) {
        const double v = sig.level(i);
        if (past(v)) {
            if (fFound < 0)
                fFound = i;
            bFound = i;
        }
        if (fMaxAt < 0 || v > fMax) {
            fMaxAt = i;
            fMax = v;
        }
        if (fMinAt < 0 || v < fMin) {
            fMinAt = i;
            fMin = v;
        }
    }
    // Up to here both scans saw the same samples.
    bMaxAt = fMaxAt;
    bMax = fMax;
    bMinAt = fMinAt;
    bMin = fMin;
    for (int64_t j = i; j < end; ++j) { // the forward scan's own tail
        const double v = sig.level(j);
        if (fFound < 0 && past(v))
            fFound = j;
        if (fMaxAt < 0 || v > fMax) {
            fMaxAt = j;
            fMax = v;
        }
        if (fMinAt < 0 || v < fMin) {
            fMinAt = j;
            fMin = v;
        }
    }
    for (int64_t j = i; j <= back; ++j) { // the backward scan's own tail
        const double v = sig.level(j);
        if (past(v))
            bFound = j;
        if (bMaxAt < 0 || v > bMax) {
            bMaxAt = j;
            bMax = v;
        }
        if (bMinAt < 0 || v < bMin) {
            bMinAt = j;
            bMin = v;
        }
    }
    fw = Scan{fFound, fMaxAt, fMinAt, fMax, fMin};
    bw = Scan{bFound, bMaxAt, bMinAt, bMax, bMin};
}

template <typename T>
double forwardPosition(const Signal<T>& sig, int64_t at, int64_t s, double level) {
    if (at <= s || at < 1)
        return sig.time(at);
    return interpolate(sig.time(at - 1), sig.level(at - 1), sig.time(at), sig.level(at), level);
}

template <typename T>
double backwardPosition(const Signal<T>& sig, int64_t at, int64_t f, double level) {
    if (at >= f || at + 1 >= sig.size)
        return sig.time(at + 1);
    return interpolate(sig.time(at), sig.level(at), sig.time(at + 1), sig.level(at + 1), level);
}

template <typename T>
std::vector<std::vector<PointData>> stretchPoints(const Signal<T>& sig,
                                                  const std::vector<Crossing>& crossings, int64_t s,
                                                  int64_t f, const Levels& lv) {
    const size_t n = crossings.size();
    std::vector<std::vector<PointData>> stretches(n + 1);
    auto at = [&](int64_t i, double v, int32_t type, int32_t ref) {
        return PointData{sig.time(i), v, type, ref};
    };
    auto belowLow = [&](double v) { return v < lv.low; };
    auto aboveHigh = [&](double v) { return v > lv.high; };

    if (n == 0)
        return stretches;
    {
        // Before the first crossing, scanning back to the start.
        auto& out = stretches[0];
        const bool up = crossings[0].point.type == ptUp;
        const int64_t from = std::min(f, crossings[0].index + 1);
        Scan sc = up ? scanBackward(sig, from, s, belowLow) : scanBackward(sig, from, s, aboveHigh);
        if (sc.found >= 0) {
            const double level = up ? lv.low : lv.high;
            out.push_back({backwardPosition(sig, sc.found, f, level), level, up ? ptUp : ptDown,
                           up ? rtLowReference : rtHighReference});
        }
        if (up && sc.minAt >= 0)
            out.push_back(sc.found >= 0 ? at(sc.minAt, sc.minValue, ptBottom, rtNone)
                                        : at(sc.minAt, sc.minValue, ptUp, rtLowReference));
        if (!up && sc.maxAt >= 0)
            out.push_back(sc.found >= 0 ? at(sc.maxAt, sc.maxValue, ptTop, rtNone)
                                        : at(sc.maxAt, sc.maxValue, ptDown, rtHighReference));
    }
    for (size_t k = 1; k <= n; ++k) {
        auto& out = stretches[k];
        const bool up = crossings[k - 1].point.type == ptUp;
        const bool last = k == n;
        const int64_t from = std::max<int64_t>(0, crossings[k - 1].index - 1);
        const int64_t end = last ? f : crossings[k].index;
        // The last stretch has no next crossing to scan back from.
        const int64_t back = last ? f : std::min(f, crossings[k].index + 1);
        Scan fw, bw;
        const bool together = !std::is_floating_point_v<T> && !last;
        if (together) {
            if (up)
                scanBoth(sig, from, end, back, aboveHigh, fw, bw);
            else
                scanBoth(sig, from, end, back, belowLow, fw, bw);
        } else {
            fw =
                up ? scanForward(sig, from, end, aboveHigh) : scanForward(sig, from, end, belowLow);
        }
        const double level = up ? lv.high : lv.low;
        if (fw.found >= 0)
            out.push_back({forwardPosition(sig, fw.found, s, level), level, up ? ptUp : ptDown,
                           up ? rtHighReference : rtLowReference});
        const int64_t extremeAt = up ? fw.maxAt : fw.minAt;
        const double extreme = up ? fw.maxValue : fw.minValue;
        if (extremeAt >= 0) {
            const bool substitute = fw.found < 0;
            if (!(substitute && last))
                out.push_back(at(extremeAt, extreme, up ? ptTop : ptBottom, rtNone));
            if (substitute)
                out.push_back(at(extremeAt, extreme, up ? ptUp : ptDown,
                                 up ? rtHighReference : rtLowReference));
        }
        if (fw.found < 0 || last)
            continue;
        // The same stretch from its end: the level crossed on the way to the next crossing.
        if (!together)
            bw = up ? scanBackward(sig, back, from, aboveHigh)
                    : scanBackward(sig, back, from, belowLow);
        if (bw.found >= 0)
            out.push_back({backwardPosition(sig, bw.found, f, level), level, up ? ptDown : ptUp,
                           up ? rtHighReference : rtLowReference});
        const int64_t bwAt = up ? bw.maxAt : bw.minAt;
        const double bwExtreme = up ? bw.maxValue : bw.minValue;
        if (bwAt >= 0) {
            out.push_back(at(bwAt, bwExtreme, up ? ptTop : ptBottom, rtNone));
            if (bw.found < 0)
                out.push_back(
                    at(bwAt, bwExtreme, up ? ptDown : ptUp, up ? rtHighReference : rtLowReference));
        }
    }
    return stretches;
}

} // namespace

HRESULT CZarnPoints::GetCrossPoints(IRange* range, double level1, double level2, double level3,
                                    double start, double finish) {
    sorting_ = SortByPosition;
    ComPtr<IZarnBuffer> b;
    if (!range || FAILED(range->get_Buffer(b.out())) || !b)
        return E_FAIL;
    double min = 0, max = 0, bs = 0, bf = 0;
    dataType type = dataType(0);
    LONGLONG size = 0;
    LONG res = 0, polarity = 1, dataId = 0;
    LONG_PTR data = 0;
    b->get_Min(&min);
    b->get_Max(&max);
    b->get_Start(&bs);
    b->get_Finish(&bf);
    b->get_Type(&type);
    b->get_Size(&size);
    b->get_Resolution(&res);
    b->get_Polarity(&polarity);
    b->get_DataID(&dataId);
    dataId_ = dataId;
    if (FAILED(b->get_Data(&data)) || !data || size <= 0 || sampleBytes(type) == 0)
        return E_FAIL;
    if (start == 0 && finish == 0) {
        start = bs;
        finish = bf;
    }
    const Levels lv{level1, level2, level3};
    if (0.05 * std::fabs(max - min) > std::fabs(lv.high - lv.low))
        return E_FAIL;
    const double h = 0.05 * (lv.high - lv.low);
    const int64_t s = timeToIndex(size, bs, bf, start);
    const int64_t f = timeToIndex(size, bs, bf, finish);
    const int64_t first = timeToIndex(size, bs, bf, std::max(start, bs));
    const int64_t end = timeToIndex(size, bs, bf, std::min(finish, bf));

    const LevelTable table =
        end - first >= LevelTable::kWorthFrom
            ? LevelTable(type, static_cast<double>(res), min, max, polarity != 0)
            : LevelTable();
    auto run = [&](auto tag) -> HRESULT {
        using T = decltype(tag);
        const Signal<T> sig{reinterpret_cast<const uint8_t*>(data),
                            type == dtFloat || type == dtDouble,
                            static_cast<double>(res),
                            min,
                            max,
                            polarity != 0,
                            size,
                            bs,
                            bf,
                            table.byStored()};
        std::vector<PointData> middle = middleCrossings(sig, first, end, lv.middle, h);
        if (middle.empty())
            return S_FALSE;
        for (const PointData& d : middle) {
            Entry e;
            HRESULT hr = makePoint(d, e);
            if (FAILED(hr))
                return hr;
            adopt(e);
            insertSorted(items_, 0, items_.size(), std::move(e));
        }
        // Every point now in the list bounds a stretch.
        std::vector<Crossing> crossings;
        crossings.reserve(items_.size());
        for (const Entry& e : items_)
            crossings.push_back(
                {e.impl->data(), timeToIndex(size, bs, bf, e.impl->data().position)});
        auto stretches = stretchPoints(sig, crossings, s, f, lv);
        // Points are made before the list is touched, so a failure leaves it whole.
        std::vector<Slice> made(stretches.size());
        for (size_t k = 0; k < stretches.size(); ++k)
            for (const PointData& d : stretches[k]) {
                Entry e;
                HRESULT hr = makePoint(d, e);
                if (FAILED(hr))
                    return hr;
                made[k].push_back(std::move(e));
            }
        Slice merged;
        merged.reserve(items_.size() * 5 + 4);
        for (size_t k = 0; k < made.size(); ++k) {
            const size_t from = merged.size();
            for (Entry& e : made[k]) {
                adopt(e);
                insertSorted(merged, from, merged.size(), std::move(e));
            }
            if (k < items_.size())
                merged.push_back(std::move(items_[k]));
        }
        items_.swap(merged);
        ++version_;
        return S_OK;
    };
    switch (type) {
    case dtInt8:
        return run(uint8_t{});
    case dtInt12:
    case dtInt16:
        return run(int16_t{});
    case dtInt32:
        return run(int32_t{});
    case dtFloat:
        return run(float{});
    case dtDouble:
        return run(double{});
    default:
        return E_FAIL;
    }
}

} // namespace stdzarn
