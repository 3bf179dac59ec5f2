// The cross-point search: middle-level crossings with hysteresis, then in each stretch
// between them the low and high crossings and the extreme values.
#include "scope/stdzarn/points.h"
#include "scope/stdzarn/sample_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <type_traits>

namespace stdzarn {
namespace {

// The middle level finds the crossings and the other two divide the stretches between them. High
// is expected above low, since the hysteresis band is computed from high - low and must not be
// negative.
struct Levels {
    double low, middle, high;
};

// The signal as the search reads it: levels of stored samples and times of indices.
template <typename T> struct Signal {
    // The start of the record as bytes; level() copies each sample out of it, so that read needs
    // no alignment.
    const uint8_t* data;
    bool isFloat;
    double res, min, max;
    bool direct;
    // The sample count of the whole record, not of the searched part: the conversion from index to
    // time depends on it.
    int64_t size;
    double start, finish;
    const double* levels; // the levels of narrow codes by stored code, or null

    double level(int64_t i) const {
        T raw;
        std::memcpy(&raw, data + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
        // The table is indexed by the code as stored. For 16-bit samples that code may be
        // negative, so levels points at the entry for code 0 with valid entries on both sides,
        // from -32768 to 32767.
        if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int16_t>)
            if (levels)
                return levels[raw];
        // Floating-point samples are levels already and skip the scaling.
        if (isFloat)
            return static_cast<double>(raw);
        double code = static_cast<double>(raw);
        // Eight-bit samples are stored with an offset of 128: stored 128 is code 0 and stored 0 is
        // code -128.
        if constexpr (std::is_same_v<T, uint8_t>)
            code -= 128;
        return sampleToLevel(res, min, max, code, direct);
    }
    double time(int64_t i) const { return indexToTime(size, start, finish, i); }
};

// Where the levels of a narrow record's stored codes rise (or fall) strictly with the code, a
// level compared with a threshold is the code compared with the threshold's code, and the
// highest level is the highest (lowest) code: the long scans then read the codes alone.
struct CodeTest {
    // Starting values for records without a usable order; the callers check `usable` before they
    // consult a test.
    int32_t bound = 0;
    bool atLeast = true;
    bool operator()(int32_t code) const { return atLeast ? code >= bound : code <= bound; }
};

// Checks whether a record's codes can stand in for its levels, and translates thresholds into
// codes. Everything but `usable` is meaningless while that flag is false.
template <typename T> struct CodeOrder {
    bool usable = false;
    bool rising = true;
    int32_t first = 0, last = -1; // the stored codes
    const double* levels = nullptr;

    explicit CodeOrder(const Signal<T>& sig) {
        if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int16_t>) {
            if (!sig.levels)
                return;
            first = std::is_same_v<T, uint8_t> ? 0 : INT16_MIN;
            last = std::is_same_v<T, uint8_t> ? 255 : INT16_MAX;
            levels = sig.levels;
            rising = levels[last] > levels[first];
            // One pair of neighbouring codes with equal or reversed levels is enough to give up.
            // Two codes of the same level would make the extreme code differ from the earliest
            // sample with the extreme level.
            for (int32_t c = first; c < last; ++c)
                if (!(rising ? levels[c] < levels[c + 1] : levels[c] > levels[c + 1]))
                    return;
            usable = true;
        }
    }
    // The first code of [first, last + 1] from which `holds` is true, `holds` being false
    // and then true along the codes.
    template <typename Holds> int32_t partition(Holds holds) const {
        // Binary search over a half-open range. The answer last + 1 means that the condition holds
        // for no code.
        int32_t lo = first, hi = last + 1;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (holds(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }
    // level > x
    CodeTest above(double x) const {
        // Example with levels (code - 128) * 0.25 and x = 0.5: code 130 is exactly 0.5 and fails,
        // code 131 is the first to pass, so the test is code >= 131. If no level is above x, the
        // bound is last + 1 and no code passes.
        if (rising)
            return {partition([&](int32_t c) { return levels[c] > x; }), true};
        // Falling levels turn the test round. With (128 - code) * 0.25 and x = 0.5, code 126 is
        // the first one not above x, so the test is code <= 125.
        return {partition([&](int32_t c) { return !(levels[c] > x); }) - 1, false};
    }
    // level < x
    CodeTest below(double x) const {
        if (rising)
            return {partition([&](int32_t c) { return !(levels[c] < x); }) - 1, false};
        return {partition([&](int32_t c) { return levels[c] < x; }), true};
    }
    // The order of levels as an order of integers: a higher key is a higher level.
    int32_t key(int32_t code) const { return rising ? code : -code; }
};

template <typename T> int32_t storedCode(const Signal<T>& sig, int64_t i) {
    T raw;
    std::memcpy(&raw, sig.data + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
    return static_cast<int32_t>(raw);
}

// The first index of [i, end) whose code passes the bound (`end` when none).
template <bool AtLeast, typename T>
int64_t firstPassing(const Signal<T>& sig, int64_t i, int64_t end, int32_t bound) {
    // The codes are read in place as T, so the record has to be aligned for that type, unlike in
    // level().
    const auto* codes = reinterpret_cast<const T*>(sig.data);
    if constexpr (std::is_same_v<T, int16_t>) {
        // Eight codes at a time while none passes; a bound beyond the codes passes all or none.
        if (bound > INT16_MIN && bound <= INT16_MAX) {
            // code >= bound is code > bound - 1; code <= bound is bound + 1 > code.
            const __m128i edge = _mm_set1_epi16(static_cast<int16_t>(AtLeast ? bound - 1 : bound));
            // Whole blocks are skipped while no code passes. When a block has a hit, i stays at
            // its start: a hit at 19 in the block from 16 stops with i = 16, and the loop below
            // walks on to 19.
            for (; i + 8 <= end; i += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i));
                const __m128i hit =
                    AtLeast ? _mm_cmpgt_epi16(v, edge)
                            : _mm_or_si128(_mm_cmplt_epi16(v, edge), _mm_cmpeq_epi16(v, edge));
                if (_mm_movemask_epi8(hit) != 0)
                    break;
            }
        }
    }
    // Finds the exact index inside the block with the hit, and also covers the last few codes that
    // do not fill a block and the sample types without the fast path.
    for (; i < end; ++i) {
        const int32_t code = codes[i];
        if (AtLeast ? code >= bound : code <= bound)
            break;
    }
    return i;
}

// Ties a middle crossing to a place in the record, so that the scans of the neighbouring stretches
// know where to begin and end.
struct Crossing {
    PointData point;
    int64_t index; // the sample nearest the crossing
};

// Walks the samples as a state machine. A crossing gets its position where the signal first passes
// m, but is entered only once the signal has gone beyond m by more than h. With m = 0, h = 0.1 and
// levels -1, 0.05, -0.05, 0.3 there is one upward crossing, placed between the first two samples;
// the small dip neither cancels nor moves it.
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
    // Used as the position when the first sample lies inside the band and the direction is still
    // unknown.
    double candidate = sig.time(first);
    bool pending = false;
    auto add = [&](int32_t type) { found.push_back({candidate, m, type, rtMiddleReference}); };
    double previous = v0;
    const CodeOrder<T> order(sig);
    const CodeTest aboveMiddle = order.usable ? order.above(m) : CodeTest{};
    const CodeTest belowMiddle = order.usable ? order.below(m) : CodeTest{};
    for (int64_t i = first + 1; i < end; ++i) {
        // Between crossings nothing happens until the signal passes the middle: those samples
        // are skipped in a tight loop.
        if (!pending && state != undecided) {
            const int64_t from = i;
            if (order.usable) {
                const CodeTest passed = state == below ? aboveMiddle : belowMiddle;
                i = passed.atLeast ? firstPassing<true>(sig, i, end, passed.bound)
                                   : firstPassing<false>(sig, i, end, passed.bound);
            } else if (state == below) {
                // Written as a negated comparison so that a NaN sample is skipped too and does not
                // count as a crossing.
                while (i < end && !(sig.level(i) > m))
                    ++i;
            } else {
                while (i < end && !(sig.level(i) < m))
                    ++i;
            }
            // Nothing is pending on this path, so leaving the loop here adds no crossing at the
            // end.
            if (i == end)
                break;
            // The skipped samples did not update `previous`; the interpolation below needs the
            // level directly before i.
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
            // Tested after the block above and not as its alternative: on a steep edge one sample
            // can pass the middle and leave the band at once.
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
            // Mirror of the upward case: the crossing counts once the signal has fallen below m -
            // h.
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
    // The samples ended while the signal was past the middle but still inside the band. The
    // crossing is kept, with the direction in which it was heading.
    if (pending)
        add(state == below ? ptUp : ptDown);
    return found;
}

// One scan over a stretch: the first sample past a level, and the extreme samples.
struct Scan {
    // An index of -1 means that nothing was found, and the matching value is then a mere 0 that
    // must not be used.
    int64_t found = -1;
    int64_t maxAt = -1, minAt = -1;
    double maxValue = 0, minValue = 0;
};

// The extremes cover the whole of [from, end), not just the part after the found sample. The
// strict comparisons keep the earliest of several equal extremes. An empty range returns the
// starting values.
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
    // Both ends are included here, unlike in the forward scan, which stops before `end`.
    for (int64_t i = from; i >= down; --i) {
        const double v = sig.level(i);
        if (s.found < 0 && past(v))
            s.found = i;
        // Equal levels replace the held one because the walk runs towards lower indices. For
        // levels 2, 5, 5, 1 at 10 to 13 the maximum moves from 12 to 11, the sample the forward
        // scan would choose.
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
    // The forward range excludes its end and the backward range includes `back`, hence the + 1.
    // With from 100, end 200 and back 201 the shared part is 100 to 199, and samples 200 and 201
    // belong to the backward scan alone.
    const int64_t common = std::min(end, back + 1);
    int64_t i = from;
    for (; i < common; ++i) {
        const double v = sig.level(i);
        if (past(v)) {
            if (fFound < 0)
                fFound = i;
            // Overwritten by each later hit, so it ends as the last sample past the level, the one
            // a backward scan would meet first.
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
        // The tail runs forwards, so the strict comparison still keeps the earliest extreme,
        // matching what scanBackward gets with its inclusive one.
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

// scanBoth over the codes of a record whose levels follow its codes strictly; `Rising` and
// `AtLeast` fixed at compile time keep the loops free of their tests.
template <bool Rising, bool AtLeast, typename T>
void scanCodes(const T* codes, int64_t from, int64_t end, int64_t back, int32_t bound, Scan& fw,
               Scan& bw, const double* levels) {
    // For falling levels the negated code rises with the level, so the same comparisons find the
    // highest and lowest level. Codes have at most 16 bits, and negating them in 32 bits cannot
    // overflow.
    auto key = [](int32_t code) { return Rising ? code : -code; };
    auto past = [bound](int32_t code) { return AtLeast ? code >= bound : code <= bound; };
    int64_t fFound = -1, fMaxAt = -1, fMinAt = -1, bFound = -1;
    // These starting values lie outside the range of the keys, so the first sample replaces both
    // and the loop needs no test for an empty extreme.
    int32_t fMax = INT32_MIN, fMin = INT32_MAX;
    const int64_t common = std::min(end, back + 1);
    int64_t i = from;
    for (; i < common; ++i) {
        const int32_t code = codes[i];
        const int32_t k = key(code);
        if (past(code)) {
            if (fFound < 0)
                fFound = i;
            bFound = i;
        }
        if (k > fMax) {
            fMaxAt = i;
            fMax = k;
        }
        if (k < fMin) {
            fMinAt = i;
            fMin = k;
        }
    }
    // From here the two scans differ, so the backward one goes on from its own copy of the
    // extremes.
    int64_t bMaxAt = fMaxAt, bMinAt = fMinAt;
    int32_t bMax = fMax, bMin = fMin;
    for (int64_t j = i; j < end; ++j) {
        const int32_t code = codes[j];
        const int32_t k = key(code);
        if (fFound < 0 && past(code))
            fFound = j;
        if (k > fMax) {
            fMaxAt = j;
            fMax = k;
        }
        if (k < fMin) {
            fMinAt = j;
            fMin = k;
        }
    }
    for (int64_t j = i; j <= back; ++j) {
        const int32_t code = codes[j];
        const int32_t k = key(code);
        if (past(code))
            bFound = j;
        if (k > bMax) {
            bMaxAt = j;
            bMax = k;
        }
        if (k < bMin) {
            bMinAt = j;
            bMin = k;
        }
    }
    // Applying key() a second time restores the stored code, which looks up the level. The test of
    // the index comes first, since the starting values of an empty scan are no valid table
    // positions.
    auto levelOf = [&](int64_t at, int32_t k) { return at < 0 ? 0.0 : levels[key(k)]; };
    fw = Scan{fFound, fMaxAt, fMinAt, levelOf(fMaxAt, fMax), levelOf(fMinAt, fMin)};
    bw = Scan{bFound, bMaxAt, bMinAt, levelOf(bMaxAt, bMax), levelOf(bMinAt, bMin)};
}

// Chooses one of four compiled loops from the direction of the levels and of the test. It may be
// called only for a usable order, because the loops take codes and the level table on trust.
template <typename T>
void scanBothCodes(const Signal<T>& sig, const CodeOrder<T>& order, int64_t from, int64_t end,
                   int64_t back, CodeTest past, Scan& fw, Scan& bw) {
    const auto* codes = reinterpret_cast<const T*>(sig.data);
    if (order.rising)
        past.atLeast
            ? scanCodes<true, true>(codes, from, end, back, past.bound, fw, bw, order.levels)
            : scanCodes<true, false>(codes, from, end, back, past.bound, fw, bw, order.levels);
    else
        past.atLeast
            ? scanCodes<false, true>(codes, from, end, back, past.bound, fw, bw, order.levels)
            : scanCodes<false, false>(codes, from, end, back, past.bound, fw, bw, order.levels);
}

// `at` is the first sample past the level, so the crossing lies between it and the sample before.
// At the start of the search, or at index 0, there is no earlier sample to use and the sample's
// own time is returned.
template <typename T>
double forwardPosition(const Signal<T>& sig, int64_t at, int64_t s, double level) {
    if (at <= s || at < 1)
        return sig.time(at);
    return interpolate(sig.time(at - 1), sig.level(at - 1), sig.time(at), sig.level(at), level);
}

// Counterpart for the last sample past the level: the crossing lies between it and the next one.
// At f or at the end of the record, the time of at + 1 is computed without reading a sample there.
template <typename T>
double backwardPosition(const Signal<T>& sig, int64_t at, int64_t f, double level) {
    if (at >= f || at + 1 >= sig.size)
        return sig.time(at + 1);
    return interpolate(sig.time(at), sig.level(at), sig.time(at + 1), sig.level(at + 1), level);
}

// Builds the points between the middle crossings. For n crossings it returns n + 1 lists: list 0
// lies before the first crossing, and list k follows crossing k - 1. The points within a list are
// not yet in order of time; the caller sorts them.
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
    const CodeOrder<T> order(sig);
    const CodeTest aboveHighCode = order.usable ? order.above(lv.high) : CodeTest{};
    const CodeTest belowLowCode = order.usable ? order.below(lv.low) : CodeTest{};

    // Without a crossing there is no direction to tell which level to look for, so the single list
    // stays empty.
    if (n == 0)
        return stretches;
    {
        // Before the first crossing, scanning back to the start.
        auto& out = stretches[0];
        // The direction of the first crossing tells where the signal came from: before an upward
        // one it was low, so the low level and the minimum are of interest.
        const bool up = crossings[0].point.type == ptUp;
        // The index is that of the nearest sample, which can lie on either side of the crossing,
        // so the scan starts one sample later, but not beyond f.
        const int64_t from = std::min(f, crossings[0].index + 1);
        Scan sc = up ? scanBackward(sig, from, s, belowLow) : scanBackward(sig, from, s, aboveHigh);
        if (sc.found >= 0) {
            const double level = up ? lv.low : lv.high;
            out.push_back({backwardPosition(sig, sc.found, f, level), level, up ? ptUp : ptDown,
                           up ? rtLowReference : rtHighReference});
        }
        // If the signal got below the low level, its minimum is entered as a bottom. If not, the
        // minimum stands in for the missing low-level point, with its own level as the value.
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
        // One sample before the nearest one, so that the sample ahead of the crossing is included;
        // limited to 0 for a crossing at the record's start.
        const int64_t from = std::max<int64_t>(0, crossings[k - 1].index - 1);
        const int64_t end = last ? f : crossings[k].index;
        // The last stretch has no next crossing to scan back from.
        const int64_t back = last ? f : std::min(f, crossings[k].index + 1);
        Scan fw, bw;
        // The joint pass is for integer samples, which cannot be NaN, and for stretches that have
        // a next crossing; the last one needs no backward scan.
        const bool together = !std::is_floating_point_v<T> && !last;
        if (together && order.usable) {
            scanBothCodes(sig, order, from, end, back, up ? aboveHighCode : belowLowCode, fw, bw);
        } else if (together) {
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
            // The signal turned back before it reached the level. With a high level of 0.9 and a
            // peak of 0.7, the peak takes the place of the high-level point.
            const bool substitute = fw.found < 0;
            if (!(substitute && last))
                out.push_back(at(extremeAt, extreme, up ? ptTop : ptBottom, rtNone));
            if (substitute)
                out.push_back(at(extremeAt, extreme, up ? ptUp : ptDown,
                                 up ? rtHighReference : rtLowReference));
        }
        // A stretch that did not reach the level has no way back through it, and the last one has
        // no next crossing to lead up to.
        if (fw.found < 0 || last)
            continue;
        // The same stretch from its end: the level crossed on the way to the next crossing.
        if (!together)
            bw = up ? scanBackward(sig, back, from, aboveHigh)
                    : scanBackward(sig, back, from, belowLow);
        // The direction is opposite to that of the forward point: after an upward crossing the
        // signal leaves the high level downwards.
        if (bw.found >= 0)
            out.push_back({backwardPosition(sig, bw.found, f, level), level, up ? ptDown : ptUp,
                           up ? rtHighReference : rtLowReference});
        const int64_t bwAt = up ? bw.maxAt : bw.minAt;
        const double bwExtreme = up ? bw.maxValue : bw.minValue;
        // The extreme of the backward scan is a second entry beside the forward one, taken over a
        // range that can reach one sample past the next crossing.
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

// Adds the cross points of the range's buffer between start and finish to this list. The middle
// crossings go in first; then the stretches around them are searched, and the results are merged
// in order of position. S_FALSE means that no middle crossing was found and no points were added.
HRESULT CZarnPoints::GetCrossPoints(IRange* range, double level1, double level2, double level3,
                                    double start, double finish) {
    // Set before the first insertion, because the merge below relies on a list ordered by
    // position.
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
    // After this test the address, the size and the sample type can be relied on; nothing reads a
    // sample earlier.
    if (FAILED(b->get_Data(&data)) || !data || size <= 0 || sampleBytes(type) == 0)
        return E_FAIL;
    // Two zeros stand for the whole buffer.
    if (start == 0 && finish == 0) {
        start = bs;
        finish = bf;
    }
    const Levels lv{level1, level2, level3};
    // Low and high must be at least a twentieth of the value range apart: for -5 to 5 that is 0.5.
    // Closer levels would leave a band too narrow to tell a crossing from noise.
    if (0.05 * std::fabs(max - min) > std::fabs(lv.high - lv.low))
        return E_FAIL;
    // With low 1, high 9 and middle 5 the band is 0.4, so a crossing counts once the signal is
    // above 5.4 or below 4.6.
    const double h = 0.05 * (lv.high - lv.low);
    const int64_t s = timeToIndex(size, bs, bf, start);
    const int64_t f = timeToIndex(size, bs, bf, finish);
    // The middle search uses times cut to the buffer's own span, while the stretches work with the
    // indices of the times as given.
    const int64_t first = timeToIndex(size, bs, bf, std::max(start, bs));
    const int64_t end = timeToIndex(size, bs, bf, std::min(finish, bf));

    // A table of levels costs time to fill, so it is built only when enough samples are searched.
    // It has to outlive the search, because the signal holds a pointer into it.
    const LevelTable table =
        end - first >= LevelTable::kWorthFrom
            ? LevelTable(type, static_cast<double>(res), min, max, polarity != 0)
            : LevelTable();
    // The argument serves only to carry the sample type, so one body handles each storage format
    // and the tests of the type stay out of the loops.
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
        // The indices are worked out anew from the stored positions, since the list may also hold
        // points that were there before this call.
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
        // Room for the largest result: a stretch after a crossing yields at most four points, the
        // crossing itself is the fifth, and the stretch before the first yields at most two.
        merged.reserve(items_.size() * 5 + 4);
        for (size_t k = 0; k < made.size(); ++k) {
            // Sorting is confined to the part that belongs to this stretch, so a point whose
            // position equals or oversteps that of a crossing cannot change places with it.
            const size_t from = merged.size();
            for (Entry& e : made[k]) {
                adopt(e);
                insertSorted(merged, from, merged.size(), std::move(e));
            }
            // Lists and crossings alternate, starting and ending with a list; the last list has no
            // crossing after it.
            if (k < items_.size())
                merged.push_back(std::move(items_[k]));
        }
        // The finished list replaces the old one in a single step, and the version number changes
        // after that.
        items_.swap(merged);
        ++version_;
        return S_OK;
    };
    switch (type) {
    case dtInt8:
        return run(uint8_t{});
    // Twelve-bit samples occupy 16-bit words and are read like the 16-bit ones.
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
