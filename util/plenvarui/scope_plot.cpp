// Turning samples into pixels: every source's page read in chunks into a lent array and
// handed to the plotter of its sample type (line by line, or one bar per pixel column when
// 16 or more frames share a column), with markers and the point cache for the tips; and the
// scan of the same page that sets the value range to fit.
#include "platform/ui/gdi/gdi_objects.h"
#include "util/plenvarui/markers.h"
#include "util/plenvarui/pixel.h"
#include "util/plenvarui/scope_ctrl.h"
#include "util/plenvarui/system_metrics.h"

#include <cmath>
#include <limits>

using namespace zarn::com;

namespace plenvarui {

// Carries the state of one source's page from read to read: DrawTraces refills data, frames,
// pageIndex and lastChunk before each plotChunk call, and plotChunk clears firstChunk. The object
// must outlive the whole page, since the start wedge and the x positions depend on what earlier
// chunks left here.
struct ChunkContext {
    CDC* dc = nullptr;
    bool drawMarkers = false;
    bool cachePoints = false;
    uint32_t channels = 0;
    uint32_t firstId = 0;
    const void* data = nullptr;
    VARTYPE type = VT_EMPTY;
    uint32_t frames = 0;
    // Frame offset from the left edge of the page, not the position in the source; x is worked out
    // from it, so it starts at 0 whatever startSample_ is.
    uint64_t pageIndex = 0;
    bool firstChunk = true;
    bool lastChunk = false;
};

namespace {

constexpr uint32_t kDrawChunk = 65536;
constexpr uint32_t kScanChunk = 8192;
constexpr double kReduceScale = 0.0625;

// Declared without a body, so storing a sample type that has no specialisation below does not
// build.
template <typename T> constexpr VARTYPE variantTypeOf();
template <> constexpr VARTYPE variantTypeOf<int8_t>() {
    return VT_I1;
}
template <> constexpr VARTYPE variantTypeOf<uint8_t>() {
    return VT_UI1;
}
template <> constexpr VARTYPE variantTypeOf<int16_t>() {
    return VT_I2;
}
template <> constexpr VARTYPE variantTypeOf<uint16_t>() {
    return VT_UI2;
}
template <> constexpr VARTYPE variantTypeOf<int32_t>() {
    return VT_I4;
}
template <> constexpr VARTYPE variantTypeOf<uint32_t>() {
    return VT_UI4;
}
template <> constexpr VARTYPE variantTypeOf<float>() {
    return VT_R4;
}
template <> constexpr VARTYPE variantTypeOf<double>() {
    return VT_R8;
}

// Clears the old value first, so v must already be an initialised VARIANT. The union's members
// share one address, so copying the value's own bytes to llVal fills the member that vt names; the
// widest type, double, needs all 8 bytes.
template <typename T> void storeValue(VARIANT& v, T value) {
    VariantClear(&v);
    v.vt = variantTypeOf<T>();
    std::memcpy(&v.llVal, &value, sizeof value);
}

// Runs `f` with the element type of `vt`; false for a type no plotter takes.
template <typename F> bool withSampleType(VARTYPE vt, F&& f) {
    switch (vt) {
    case VT_I1:
        // The zero passed here is a carrier for the type: callers take decltype of the argument
        // and ignore its value.
        f(int8_t{});
        return true;
    case VT_UI1:
        f(uint8_t{});
        return true;
    case VT_I2:
        f(int16_t{});
        return true;
    case VT_UI2:
        f(uint16_t{});
        return true;
    case VT_I4:
        f(int32_t{});
        return true;
    case VT_UI4:
        f(uint32_t{});
        return true;
    case VT_R4:
        f(float{});
        return true;
    case VT_R8:
        f(double{});
        return true;
    default:
        return false;
    }
}

// The array lent to a source for one read, typed as the source delivers.
struct LentArray {
    VARIANT v;
    // There is no VariantClear when this object goes, so the array stays with sampleBuffers_ and
    // can be lent again for the next read.
    LentArray(SAFEARRAY* sa, VARTYPE vt) {
        VariantInit(&v);
        v.vt = VARTYPE(VT_ARRAY | vt);
        v.parray = sa;
    }
};

} // namespace

// Plots one chunk channel by channel. T must match the type the array was created with, because
// c.data is cast without a check; withSampleType makes that choice from the same vt. Samples are
// interleaved: with 2 channels, frame 3 of channel 1 is data[1 + 3 * 2], element 7.
template <typename T> HRESULT CScopeCtrl::plotChunk(ChunkContext& c) {
    const T* data = static_cast<const T*>(c.data);
    const int plotHeight = plotRect_.bottom - plotRect_.top;
    const double minValue = double(minSampleValue_);
    const double ys = yScale_, xs = xScale_;
    auto xOf = [xs](uint64_t p) { return pixelOf(double(p) * xs); };
    // Rows grow downwards, so minSampleValue_ lands on the bottom row, plotHeight - 1, and larger
    // values rise from it. With a height of 100, a minimum of 0 and a scale of 0.5, the value 40
    // is 20 pixels up, on row 79.
    auto yOf = [&](double v) { return (plotHeight - 1) - pixelOf((v - minValue) * ys); };
    const bool reduce = xs <= kReduceScale;
    const int r = pointRadius_;
    CDC& dc = *c.dc;
    for (uint32_t ch = 0; ch < c.channels; ++ch) {
        auto it = book_.channels().find(c.firstId + ch);
        if (it == book_.channels().end() || it->second.hidden())
            continue;
        CLocalChanState& st = it->second;
        dc.SelectObject(st.pen.get());
        if (c.drawMarkers)
            dc.SelectObject(st.brush.get());
        const COLORREF pixel = TranslateColorOrWhite(st.color);
        const uint32_t n = c.channels;
        const uint64_t p0 = c.pageIndex;
        const double v0 = double(data[ch]);
        const int x0 = xOf(p0), y0 = yOf(v0);
        dc.MoveTo(x0, y0);
        // In the first chunk the loop below starts at frame 1, so frame 0 has to be cached here.
        // It also sets count back to 1, which leaves the entries of an earlier, longer page
        // outside the count. With several frames to a column no points are stored.
        if (c.cachePoints && !reduce && p0 < st.points.entries.size()) {
            PlottedPoint& e = st.points.entries[p0];
            e.x = x0;
            e.y = y0;
            storeValue(e.value, data[ch]);
            st.points.count = uint32_t(p0 + 1);
        }
        uint32_t j = 0;
        if (c.firstChunk) {
            if (c.drawMarkers)
                drawStartWedge(dc, x0, y0, r);
            // -1 means that no column is open, so the first frame the reducing loop meets opens
            // one without drawing. The column state lives in the channel, not in a local, so that
            // a column split between two chunks carries on in the next call.
            st.lastColumnX = -1;
            j = 1;
        }
        const uint32_t frames = c.frames;
        if (!reduce) {
            for (; j < frames; ++j) {
                const uint64_t p = p0 + j;
                const T raw = data[ch + size_t(j) * n];
                const int x = xOf(p), y = yOf(double(raw));
                dc.LineTo(x, y);
                if (c.drawMarkers) {
                    // The very last frame of the page gets the end wedge in place of an ordinary
                    // marker.
                    if (c.lastChunk && j + 1 == frames)
                        drawEndWedge(dc, x, y, r);
                    else
                        drawFullMarker(dc, x, y, r);
                }
                // The bound is the size reserved by DrawTraces, so a frame past it is drawn but
                // not cached.
                if (c.cachePoints && p < st.points.entries.size()) {
                    PlottedPoint& e = st.points.entries[p];
                    e.x = x;
                    e.y = y;
                    storeValue(e.value, raw);
                    st.points.count = uint32_t(p + 1);
                }
            }
        } else {
            for (; j < frames; ++j) {
                const double v = double(data[ch + size_t(j) * n]);
                const int x = xOf(p0 + j);
                // A frame in the open column just widens its range. The page's last frame is kept
                // out of this branch even when it shares the column, because a column is drawn
                // when a later frame gets past this test and nothing would follow to draw it.
                if (x == st.lastColumnX && !(c.lastChunk && j + 1 == frames)) {
                    if (st.columnMin > v)
                        st.columnMin = v;
                    else if (v > st.columnMax)
                        st.columnMax = v;
                    continue;
                }
                // Draws the finished column, then opens the next. If column 10 held 3, 9 and 5 and
                // the value 7 starts column 11, a line runs at x = 10 from the row of 9 to the row
                // of 7, joining the two columns, and the bar covers 3 to 9. Column 11 then starts
                // with minimum and maximum both 7.
                if (st.lastColumnX >= 0) {
                    const int X = st.lastColumnX;
                    const int yMin = yOf(st.columnMin), yMax = yOf(st.columnMax), yCur = yOf(v);
                    dc.MoveTo(X, yMax);
                    dc.LineTo(X, yCur);
                    // GDI draws nothing for a line that ends where it starts, so a column whose
                    // extremes share a row needs a pixel of its own.
                    if (yMin == yMax) {
                        dc.SetPixelV(X, yMin, pixel);
                    } else {
                        dc.MoveTo(X, yMin);
                        dc.LineTo(X, yMax);
                    }
                }
                st.lastColumnX = x;
                st.columnMin = st.columnMax = v;
            }
        }
    }
    // Cleared after the channel loop, not inside it, because each visible channel needs its own
    // start wedge and column reset in the first chunk.
    c.firstChunk = false;
    return S_OK;
}

// Draws every source even if some fail: S_OK when none failed, E_FAIL when all did, S_FALSE for a
// mixture. A source that returns S_FALSE, such as one whose arbiter is not ready, does not count
// as failed.
HRESULT CScopeCtrl::DrawAllSources(CDC& dc) {
    const bool drawMarkers = ShouldDrawMarkers(false);
    const int saved = dc.SaveDC();
    size_t failed = 0, total = 0;
    // The ids are copied so that no map iterator is held while sources are called; DrawTraces
    // looks each id up again and returns E_INVALIDARG if it has gone.
    std::vector<uint32_t> ids;
    for (const auto& [id, source] : book_.sources())
        ids.push_back(id);
    for (uint32_t id : ids) {
        ++total;
        if (FAILED(DrawTraces(dc, drawMarkers, id)))
            ++failed;
    }
    // Puts back the pen and brush that were selected on entry, so no channel's own objects stay
    // selected in the DC after drawing.
    dc.RestoreDC(saved);
    if (failed == 0)
        return S_OK;
    return failed == total ? E_FAIL : S_FALSE;
}

HRESULT CScopeCtrl::DrawTraces(CDC& dc, bool drawMarkers, uint32_t sourceId) {
    auto src = book_.sources().find(sourceId);
    if (src == book_.sources().end())
        return E_INVALIDARG;
    // Holds a reference of its own for the whole draw, so the source outlives its entry in the
    // book if that is removed meanwhile.
    ComPtr<IScopePlenvarChannelSource> source = src->second;
    uint32_t n = 0;
    VARTYPE vt = VT_EMPTY;
    uint32_t firstId = kNoId;
    if (FAILED(source->GetChannelCount(&n)) || n == 0)
        return E_FAIL;
    if (FAILED(source->GetChannelSampleType(0, &vt)))
        vt = VT_EMPTY;
    if (FAILED(book_.firstChannelIdForSource(sourceId, &firstId)))
        return E_FAIL;
    const bool cachePoints = drawMarkers || ShouldDrawMarkers(true);

    // The arbiter of the source's first channel speaks for all its channels. Any answer but S_OK,
    // S_FALSE included, puts the draw off: the arbiter is told that data is wanted and nothing is
    // drawn now.
    auto first = book_.channels().find(firstId);
    if (first != book_.channels().end() && first->second.arbiter) {
        ComPtr<IScopePlenvarChannelArbiter> arbiter = first->second.arbiter;
        if (arbiter->SafeToObtainChannelData(sourceId) != S_OK) {
            arbiter->OnScopeNeedsDataWhenAvailable(sourceId);
            return S_FALSE;
        }
    }
    for (uint32_t ch = 0; ch < n; ++ch) {
        CLocalChanState& st = book_.channels()[firstId + ch];
        const COLORREF colour = TranslateColorOrWhite(st.color);
        // Pen and brush are made on first use and then kept, so a change of st.color reaches the
        // lines and markers only once the old objects have been dropped.
        if (!st.pen)
            st.pen.reset(CreatePen(PS_SOLID, 1, colour));
        if (drawMarkers && !st.brush)
            st.brush.reset(CreateSolidBrush(colour));
        if (!st.pen || (drawMarkers && !st.brush))
            return E_OUTOFMEMORY;
        if (cachePoints && !st.points.reserve(pageWidth_))
            return E_OUTOFMEMORY;
    }
    const uint32_t chunk = std::min(pageWidth_, kDrawChunk);
    SAFEARRAY* sa = nullptr;
    // The element count is passed as 32 bits. A full chunk of 65536 frames fits with 65535
    // channels, while 65536 channels would make exactly 2^32 and wrap to 0.
    if (uint64_t(chunk) * n > UINT32_MAX)
        return E_OUTOFMEMORY;
    HRESULT hr = sampleBuffers_.get(vt, chunk * n, &sa);
    if (hr == E_NOTIMPL) {
        // No plotter takes this type: nothing is drawn.
        return E_NOTIMPL;
    }
    if (FAILED(hr) || !sa)
        return E_OUTOFMEMORY;
    // The lock is held over all the reads so that pvData stays valid for the plotter. From here on
    // the loop must leave by break, not return, to reach the unlock.
    if (FAILED(SafeArrayLock(sa)))
        return E_OUTOFMEMORY;

    ChunkContext c;
    c.dc = &dc;
    c.drawMarkers = drawMarkers;
    c.cachePoints = cachePoints;
    c.channels = n;
    c.firstId = firstId;
    c.type = vt;
    uint64_t position = startSample_;
    uint64_t remaining = pageWidth_;
    HRESULT result = S_OK;
    // A page of 100000 frames takes two reads: 65536 frames, then the 34464 remaining, where
    // copied equals remaining and marks the last chunk.
    while (remaining > 0) {
        const uint32_t m = uint32_t(std::min<uint64_t>(chunk, remaining));
        uint32_t copied = 0;
        LentArray lent(sa, vt);
        ++sourceReads_;
        hr = source->GetChannelData(0, position, m, &lent.v, &copied);
        // An error or an empty read ends the page. Chunks already plotted stay on the DC, and an
        // empty read is reported as S_FALSE, not as a failure.
        if (FAILED(hr) || copied == 0) {
            result = FAILED(hr) ? hr : S_FALSE;
            break;
        }
        // A source may report more frames than it was asked for; the cap keeps the plotter inside
        // the lent array.
        copied = std::min(copied, m);
        position += copied;
        // A read that ends the data is the last one: the end wedge and the last column
        // belong to it.
        c.lastChunk = copied == remaining || copied < m;
        c.data = sa->pvData;
        c.frames = copied;
        bool known = withSampleType(vt, [&](auto t) { result = plotChunk<decltype(t)>(c); });
        if (!known)
            result = E_NOTIMPL;
        // pageIndex moves by copied and remaining by m. The two are equal whenever the loop goes
        // on, since a short read breaks out just below.
        c.pageIndex += copied;
        remaining -= m;
        if (c.lastChunk && copied < m)
            break;
    }
    SafeArrayUnlock(sa);
    return result;
}

// Scaling -----------------------------------------------------------------------------------

template <typename T>
bool CScopeCtrl::scanChunk(const T* data, uint32_t frames, uint32_t n, uint32_t firstId, double& mn,
                           double& mx) {
    // Tells the caller whether any channel was looked at. A channel with no entry in the book
    // counts as visible here, whereas plotChunk skips it.
    bool visible = false;
    for (uint32_t ch = 0; ch < n; ++ch) {
        auto it = book_.channels().find(firstId + ch);
        if (it != book_.channels().end() && it->second.hidden())
            continue;
        visible = true;
        for (uint32_t j = 0; j < frames; ++j) {
            const double v = double(data[ch + size_t(j) * n]);
            // One test per value is enough because mn never exceeds mx. A NaN fails both
            // comparisons and so leaves the range alone.
            if (v > mx)
                mx = v;
            else if (v < mn)
                mn = v;
        }
    }
    return visible;
}

HRESULT CScopeCtrl::AutoSetScaling() {
    // Both ends start at 0, so the fitted range takes in zero: samples between 100 and 200 give 0
    // to 200 before the margin.
    double mn = 0.0, mx = 0.0;
    bool scanned = false;
    std::vector<uint32_t> ids;
    for (const auto& [id, source] : book_.sources())
        ids.push_back(id);
    for (uint32_t id : ids) {
        ComPtr<IScopePlenvarChannelSource> source = book_.sources().at(id);
        uint32_t n = 0, firstId = kNoId;
        VARTYPE vt = VT_EMPTY;
        if (FAILED(source->GetChannelCount(&n)) || n == 0)
            continue;
        if (FAILED(source->GetChannelSampleType(0, &vt)))
            vt = VT_EMPTY;
        book_.firstChannelIdForSource(id, &firstId);
        SAFEARRAY* sa = nullptr;
        HRESULT hr = sampleBuffers_.get(vt, n * kScanChunk, &sa);
        // A source whose type has no buffer is passed over, and the others still set the range.
        if (hr == E_NOTIMPL)
            continue;
        if (FAILED(hr) || !sa)
            return E_OUTOFMEMORY;
        uint64_t position = startSample_, remaining = pageWidth_;
        // Unlike the drawing loop, a short read does not end the scan: the next read goes on from
        // where it stopped, until the page is covered or a read fails or returns nothing. What was
        // scanned until then still counts.
        while (remaining > 0) {
            const uint32_t m = uint32_t(std::min<uint64_t>(kScanChunk, remaining));
            uint32_t copied = 0;
            LentArray lent(sa, vt);
            ++sourceReads_;
            hr = source->GetChannelData(0, position, m, &lent.v, &copied);
            if (FAILED(hr) || copied == 0)
                break;
            copied = std::min(copied, m);
            if (FAILED(SafeArrayLock(sa)))
                break;
            withSampleType(vt, [&](auto t) {
                using T = decltype(t);
                if (scanChunk(static_cast<const T*>(sa->pvData), copied, n, firstId, mn, mx))
                    scanned = true;
            });
            SafeArrayUnlock(sa);
            position += copied;
            remaining -= copied;
        }
    }
    // With no source read, or every channel hidden, the current range is left untouched.
    if (!scanned)
        return S_FALSE;
    // For -100 to 200 the margin is 15, giving -115 and 215, and the extra 4 at each end makes
    // -119 and 219. For 0 to 1 the margin of 0.05 is truncated away and the span is too small for
    // the extra, so the range stays 0 to 1.
    const double margin = (mx - mn) * 0.05;
    // The results are kept within 32 bits: 32-bit unsigned and double data exceed them.
    auto clamp32 = [](double v) {
        // Only NaN differs from itself. std::clamp would let it through, and converting it to an
        // integer is undefined.
        if (!(v == v))
            return 0.0;
        return std::clamp(v, double(INT32_MIN), double(INT32_MAX));
    };
    int64_t lo = int64_t(clamp32(std::trunc(std::ceil(mn) - margin)));
    int64_t hi = int64_t(clamp32(std::trunc(std::ceil(mx) + margin)));
    if (hi - lo > 8) {
        lo -= 4;
        hi += 4;
    }
    // Keeps the maximum at least one above the minimum: data that is all zero gives 0 and 0 here
    // and ends as 0 and 1. Capping the minimum at INT32_MAX - 1 leaves room for that step.
    minSampleValue_ = LONG(std::clamp<int64_t>(lo, INT32_MIN, INT32_MAX - 1));
    maxSampleValue_ = LONG(std::clamp<int64_t>(hi, int64_t(minSampleValue_) + 1, INT32_MAX));
    // Both limits and the scales are up to date before either change is announced.
    RecomputeScales();
    FireOnChanged(22);
    FireOnChanged(23);
    InvalidateLayout();
    return S_OK;
}

} // namespace plenvarui
