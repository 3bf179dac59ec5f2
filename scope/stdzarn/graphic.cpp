/*
 * Maps a value window to positions and draws a buffer's samples inside it. A draw sizes the point
 * list to the pixel width, has the buffer render into it through pointList and pointsRendered, and
 * then strokes the result with GDI. Hit tests and value-to-pixel lookups read the same list
 * afterwards, so they describe the last rendering and not the current window values. The list, its
 * capacity, its filled count and its layout flag must therefore change together, which freeList
 * and drawGraphic take care of.
 */
#include "scope/stdzarn/graphic.h"

#include "platform/com/ole/property_page.h"
#include "platform/com/persist.h"
#include "platform/ui/gdi/dc.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace stdzarn {

using zarn::com::Bstr;

namespace {

// The control description keeps this map's address, so the map is static. It lists the extent
// alone; window values and name are not in it.
const zarn::com::PropertyMap& graphicProperties() {
    static const zarn::com::PropertyMap map(1, {{"_cx", 0, zarn::com::PersistEntry::ExtentX},
                                                {"_cy", 0, zarn::com::PersistEntry::ExtentY}});
    return map;
}

// A pixel coordinate from a double; NaN and the infinities never reach an integer.
int toCoordinate(double v) {
    // NaN is the one value unequal to itself, and clamp cannot order it.
    if (!(v == v))
        return 0;
    // Both limits are exact as doubles, so the cast stays in range; an infinity becomes the nearer
    // limit.
    return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

} // namespace

CZarnGraphic::CZarnGraphic() : noPoints_(this, {}) {
    Description d;
    d.clsid = CLSID_ZarnGraphic;
    d.typeLibrary = &serverTypeLibrary();
    d.properties = &graphicProperties();
    d.windowed = false;
    d.extent = SIZEL{5080, 5080};
    d.propertyPages = {CLSID_StockColorPage};
    setControlDescription(std::move(d));
}

CZarnGraphic::~CZarnGraphic() {
    freeList();
    buffer_ = nullptr;
}

// Zeroing the filled count makes pointsInUse return 0, so no reader touches the freed list.
// capacity_ is left alone: a caller that wants a new list at the next draw must zero it too.
void CZarnGraphic::freeList() {
    delete[] list_;
    delete[] segmentCounts_;
    list_ = nullptr;
    segmentCounts_ = nullptr;
    listPoints_ = 0;
    filledPoints_ = 0;
    pairs_ = false;
}

HRESULT CZarnGraphic::init(IDispatch* parent, double start, double finish, double min, double max) {
    start_ = start;
    finish_ = finish;
    min_ = min;
    max_ = max;
    setParent(parent);
    return S_OK;
}

HRESULT CZarnGraphic::get_Buffer(IZarnBuffer** buffer) {
    if (!buffer)
        return E_POINTER;
    return buffer_.copyTo(buffer);
}

// Setting the buffer already held changes nothing, not even an unset window. Removing the buffer
// keeps the window values, so the next buffer appears in the same window.
HRESULT CZarnGraphic::put_Buffer(IZarnBuffer* buffer) {
    if (buffer == buffer_.get())
        return S_OK;
    buffer_ = nullptr;
    if (!buffer)
        return S_OK;
    // A window of 0 to 0 means not set yet. With a buffer running from 0 to 2 it becomes 0 to 2,
    // while a window of 1 to 3 is kept. The vertical pair is decided separately.
    if (start_ == 0.0 && finish_ == 0.0) {
        buffer->get_Start(&start_);
        buffer->get_Finish(&finish_);
    }
    if (min_ == 0.0 && max_ == 0.0) {
        buffer->get_Min(&min_);
        buffer->get_Max(&max_);
    }
    buffer_ = ComPtr<IZarnBuffer>(buffer);
    invalidate();
    return S_OK;
}

// The address holds until freeList runs, for example when the next draw has another width.
HRESULT CZarnGraphic::get_Data(LONG_PTR* address) {
    return out(address, reinterpret_cast<LONG_PTR>(list_));
}

// Only the graphic's own list, or none, can be named: the buffer writes into the list with
// the list's capacity, never into memory a client names by its address.
HRESULT CZarnGraphic::put_Data(LONG_PTR address) {
    // Lets a client write back the address it read; it also covers zero while there is no list.
    if (address == reinterpret_cast<LONG_PTR>(list_))
        return S_OK;
    if (address != 0)
        return E_INVALIDARG;
    // Zero drops the list, and capacity 0 makes the next draw with a positive width allocate
    // again.
    freeList();
    capacity_ = 0;
    return S_OK;
}

// Without a buffer this gives the window's left edge. Otherwise it places the buffer's start in
// the window: start 5 in a window of 0 to 10 gives 0, the centre.
HRESULT CZarnGraphic::get_BufferStartPos(double* value) {
    if (!buffer_)
        return out(value, -0.5);
    double v = 0;
    buffer_->get_Start(&v);
    return HorValueToPos(v, value);
}
HRESULT CZarnGraphic::get_BufferFinishPos(double* value) {
    if (!buffer_)
        return out(value, 0.5);
    double v = 0;
    buffer_->get_Finish(&v);
    return HorValueToPos(v, value);
}
HRESULT CZarnGraphic::get_BufferMinPos(double* value) {
    if (!buffer_)
        return out(value, -0.5);
    double v = 0;
    buffer_->get_Min(&v);
    return VertValueToPos(v, value);
}
HRESULT CZarnGraphic::get_BufferMaxPos(double* value) {
    if (!buffer_)
        return out(value, 0.5);
    double v = 0;
    buffer_->get_Max(&v);
    return VertValueToPos(v, value);
}

HRESULT CZarnGraphic::Offset(double cx, double cy) {
    start_ += cx;
    finish_ += cx;
    min_ += cy;
    max_ += cy;
    return S_OK;
}

// Adds the values at the two positions (not the spans they cover), as callers expect.
HRESULT CZarnGraphic::OffsetPos(double cxPos, double cyPos) {
    // In a window of 0 to 10, cxPos 0.1 stands for the value 6, so the window moves by 6 and not
    // by 1.
    double cx = 0, cy = 0;
    HorPosToValue(cxPos, &cx);
    VertPosToValue(cyPos, &cy);
    return Offset(cx, cy);
}

// Position -0.5 gives start_ and +0.5 gives finish_. For a window of 2 to 6, position 0.25 gives 4
// * 0.25 + 4 = 5.
HRESULT CZarnGraphic::HorPosToValue(double p, double* value) {
    return out(value, (finish_ - start_) * p + (start_ + finish_) / 2);
}
HRESULT CZarnGraphic::VertPosToValue(double q, double* value) {
    return out(value, (max_ - min_) * q + (max_ + min_) / 2);
}
HRESULT CZarnGraphic::VertValueToPos(double v, double* pos) {
    return out(pos, (v - min_) / (max_ - min_) - 0.5);
}
// The inverse of HorPosToValue. It needs start_ and finish_ to differ; equal ends give an infinity
// or NaN, not an error code.
HRESULT CZarnGraphic::HorValueToPos(double v, double* pos) {
    return out(pos, (v - start_) / (finish_ - start_) - 0.5);
}

// The position is read in the current window, which then changes, so the same call repeated moves
// the start again: from 0 to 10, position 0 gives 5 and then 7.5.
HRESULT CZarnGraphic::put_StartPos(double p) {
    double v = 0;
    HRESULT hr = HorPosToValue(p, &v);
    return FAILED(hr) ? hr : put_Start(v);
}
HRESULT CZarnGraphic::put_FinishPos(double p) {
    double v = 0;
    HRESULT hr = HorPosToValue(p, &v);
    return FAILED(hr) ? hr : put_Finish(v);
}
HRESULT CZarnGraphic::put_MinPos(double p) {
    double v = 0;
    HRESULT hr = VertPosToValue(p, &v);
    return FAILED(hr) ? hr : put_Min(v);
}
HRESULT CZarnGraphic::put_MaxPos(double p) {
    double v = 0;
    HRESULT hr = VertPosToValue(p, &v);
    return FAILED(hr) ? hr : put_Max(v);
}

// Both values are computed before either is stored, because storing the start alters the mapping.
// For 0 to 10 and positions -0.25 and 0.25 the result is 2.5 to 7.5; storing the start first would
// put the finish at 8.125.
HRESULT CZarnGraphic::SetHorScalePos(double startPos, double finishPos) {
    double s = 0, f = 0;
    HRESULT hr = HorPosToValue(startPos, &s);
    if (SUCCEEDED(hr))
        hr = HorPosToValue(finishPos, &f);
    if (SUCCEEDED(hr))
        hr = put_Start(s);
    if (SUCCEEDED(hr))
        hr = put_Finish(f);
    return hr;
}

// Keeps the same compute-then-store order as SetHorScalePos, for the same reason.
HRESULT CZarnGraphic::SetVertScalePos(double minPos, double maxPos) {
    double lo = 0, hi = 0;
    HRESULT hr = VertPosToValue(minPos, &lo);
    if (SUCCEEDED(hr))
        hr = VertPosToValue(maxPos, &hi);
    if (SUCCEEDED(hr))
        hr = put_Min(lo);
    if (SUCCEEDED(hr))
        hr = put_Max(hi);
    return hr;
}

// An own name wins, then the buffer's name, then the fixed text.
HRESULT CZarnGraphic::get_Name(BSTR* value) {
    if (!value)
        return E_POINTER;
    if (!name_.empty()) {
        *value = Bstr(name_).detach();
        return S_OK;
    }
    if (buffer_)
        return buffer_->get_Name(value);
    *value = Bstr(u"None").detach();
    return S_OK;
}

// A null or empty value clears the own name, so get_Name falls back to the buffer's. The copy ends
// at the first zero character.
HRESULT CZarnGraphic::put_Name(BSTR value) {
    name_.clear();
    if (value)
        for (const char16_t* c = value; *c; ++c)
            name_.push_back(*c);
    return S_OK;
}

HRESULT CZarnGraphic::get_Color(OLE_COLOR* value) {
    if (!value)
        return E_POINTER;
    if (!buffer_) {
        *value = 0xC0C0C0;
        return S_OK;
    }
    return buffer_->get_Color(value);
}

// The colour lives in the buffer, so graphics that show the same buffer change together.
HRESULT CZarnGraphic::put_Color(OLE_COLOR value) {
    return buffer_ ? buffer_->put_Color(value) : E_FAIL;
}

// NumPoints counts pairs in the pair layout, and a client can set it to any LONG. The result is
// therefore doubled in 64 bits and held to what was rendered: 100 pairs with 150 filled points
// give 150.
int64_t CZarnGraphic::pointsInUse() const {
    const int64_t n = pairs_ ? 2 * int64_t{numPoints_} : int64_t{numPoints_};
    return std::clamp<int64_t>(n, 0, filledPoints_);
}

// The hit test measures from pixel (0, 0), not from the position rectangle's corner.
HRESULT CZarnGraphic::TestPoint(double horPos, double vertPos, LONG* thisIs) {
    if (!thisIs)
        return E_POINTER;
    const RECT& r = positionRect();
    const double x = std::trunc(double(r.right - r.left) * (horPos + 0.5));
    // Pixel rows grow downwards, so vertPos +0.5 is row 0 and -0.5 is the full height.
    const double y = std::trunc(double(r.bottom - r.top) * (0.5 - vertPos));
    *thisIs = 0;
    const int64_t n = pointsInUse();
    for (int64_t i = 0; i < n; ++i) {
        const double px = list_[i].x, py = list_[i].y;
        // Strict bounds on whole pixels: a point at 100 is hit from 98 to 102. Lines between
        // points are not tested.
        if (px - 3 < x && x < px + 3 && py - 3 < y && y < py + 3) {
            *thisIs = 1;
            break;
        }
    }
    return S_OK;
}

// Finds the pixel of the curve at a value. A value outside the part shared by buffer and window is
// moved to its nearer end and answered with S_FALSE, coordinates included.
HRESULT CZarnGraphic::HorzValueToCoords(double value, int* pnX, int* pnY) {
    if (!pnX || !pnY)
        return E_POINTER;
    const int64_t n = numPoints_;
    if (n <= 0 || !buffer_ || filledPoints_ <= 0)
        return E_FAIL;
    // The layout the last rendering wrote, whatever the collection did to Ratio since.
    int64_t last = pairs_ ? 2 * n - 1 : n - 1;
    // NumPoints may exceed what was rendered, so the filled count sets the last index that may be
    // read.
    last = std::min(last, filledPoints_ - 1);
    double bufferStart = 0, bufferFinish = 0;
    buffer_->get_Start(&bufferStart);
    buffer_->get_Finish(&bufferFinish);
    const double lo = std::max(bufferStart, start_);
    const double hi = std::min(bufferFinish, finish_);
    const HRESULT status = value < lo || value > hi ? S_FALSE : S_OK;
    const double v = std::max(lo, std::min(value, hi));
    const POINT* p = list_;
    // A range of zero width would divide by zero below.
    if (hi == lo) {
        *pnX = p[0].x;
        *pnY = p[0].y;
        return status;
    }
    const double x0 = p[0].x;
    const double span = p[last].x - x0;
    // Assumes the points spread evenly from first to last: with x from 0 to 100, a value a quarter
    // along gives 25.
    const int X = toCoordinate(std::trunc(span * ((v - lo) / (hi - lo)) + x0 + 0.5));
    *pnX = X;

    // A first guess at the index, from evenly spaced points: 101 points and a quarter of the range
    // give 25, or entry 50 in the pair layout.
    int64_t u = toCoordinate(std::trunc((v - lo) * double(n - 1) / (hi - lo)));
    if (pairs_)
        u *= 2;
    u = std::clamp<int64_t>(u, 0, last);
    // Looks at up to 11 segments from five before the guess; the end keeps i + 1 inside the filled
    // points. If none holds X, the guess itself is used.
    const int64_t first = std::max<int64_t>(0, std::min(u - 5, last));
    const int64_t end = std::max<int64_t>(0, std::min(first + 11, last - 1));
    int64_t k = u;
    for (int64_t i = first; i < end; ++i)
        if (p[i].x <= X && (X < p[i + 1].x || (p[i].x == X && p[i + 1].x == X))) {
            k = i;
            break;
        }
    if (last == 0) {
        *pnY = p[0].y;
        return status;
    }
    if (k >= last)
        k = last - 1; // no point after the last one: its segment is the one before
    const POINT a = p[k], b = p[k + 1];
    // A vertical segment has no slope, so its middle is taken. Otherwise y is interpolated: from
    // (10, 0) to (14, 8), X = 11 gives 2.
    if (a.x == b.x)
        *pnY = (a.y + b.y) / 2;
    else
        *pnY = toCoordinate(
            std::trunc((double(X - a.x) * b.y + double(b.x - X) * a.y) / double(b.x - a.x) + 0.5));
    return status;
}

HRESULT CZarnGraphic::EnumConnectionPoints(IEnumConnectionPoints** points) {
    return noPoints_.enumerate(points);
}

HRESULT CZarnGraphic::FindConnectionPoint(REFIID, IConnectionPoint** point) {
    if (point)
        *point = nullptr;
    return CONNECT_E_NOCONNECTION;
}

// Capacity is in points, not pixel columns. The graphic keeps ownership of the list.
POINT* CZarnGraphic::pointList(int64_t* capacity) {
    if (capacity)
        *capacity = list_ ? listPoints_ : 0;
    return list_;
}

// A count beyond the allocation is cut to it, so later reads stay inside the list.
void CZarnGraphic::pointsRendered(int64_t points, bool pairs) {
    filledPoints_ = std::clamp<int64_t>(points, 0, listPoints_);
    pairs_ = pairs;
}

void CZarnGraphic::draw(CDC& dc, const RECT& bounds) {
    // drawGraphic uses buffer_ without a test of its own and relies on this one.
    if (!buffer_)
        return;
    if (hasAmbientSite())
        drawBuffered(dc, bounds, [this](CDC& memory, const RECT& r) { drawGraphic(memory, r); });
    else
        drawGraphic(dc, bounds);
}

void CZarnGraphic::drawGraphic(CDC& dc, const RECT& r) {
    // Must come before the rendering, which reads this rectangle through GetRect.
    setPositionRect(r);
    const LONG w = r.right - r.left;
    // Both values are reset before allocating, so a failed allocation is tried again at the next
    // draw.
    if (capacity_ != w || renderType_ != allocatedType_) {
        freeList();
        capacity_ = 0;
        allocatedType_ = rgMinMax;
        if (w > 0 && (renderType_ == rgMinMax || renderType_ == rgMean)) {
            // rgMinMax needs two points per column, so 300 pixels take 600 points; rgMean takes
            // 300.
            const int64_t points = renderType_ == rgMinMax ? 2 * int64_t{w} : w;
            list_ = new (std::nothrow) POINT[static_cast<size_t>(points)];
            if (list_ && renderType_ == rgMinMax) {
                segmentCounts_ = new (std::nothrow) DWORD[static_cast<size_t>(w)];
                // List and counts exist together or not at all, since PolyPolyline needs both.
                if (!segmentCounts_) {
                    delete[] list_;
                    list_ = nullptr;
                } else {
                    std::fill(segmentCounts_, segmentCounts_ + w, DWORD{2});
                }
            }
            if (list_) {
                listPoints_ = points;
                capacity_ = w;
                allocatedType_ = renderType_;
            }
        }
    }
    // S_FALSE marks points that form one connected line instead of a separate segment per column.
    const bool perSample = buffer_->RenderGraphic(this) == S_FALSE;
    OLE_COLOR colour = 0;
    if (FAILED(get_Color(&colour)))
        return;
    COLORREF c = 0;
    if (FAILED(OleTranslateColor(colour, nullptr, &c)))
        c = colour & 0x00FFFFFF;
    CPen pen(PS_SOLID, 0, c);
    CPen* previous = dc.SelectObject(&pen);
    const int64_t used = pointsInUse();
    if (list_ && numPoints_ != 0 && used > 0) {
        if (selected_) {
            // Shifts a copy, because hit tests read the original list later.
            std::vector<POINT> shifted(list_, list_ + used);
            for (POINT& q : shifted) {
                q.x += 1;
                q.y += 1;
            }
            // R2_NOT inverts the pixels beneath, so this second line ignores the pen colour. The
            // old mode must return before the curve itself is drawn.
            const int mix = dc.SetROP2(R2_NOT);
            dc.Polyline(shifted.data(), static_cast<int>(shifted.size()));
            dc.SetROP2(mix);
        }
        // used is at most twice the width, so used / 2 never exceeds the entries in
        // segmentCounts_.
        if (renderType_ == rgMinMax && !perSample && pairs_)
            dc.PolyPolyline(list_, segmentCounts_, static_cast<int>(used / 2));
        else if (renderType_ == rgMinMax || renderType_ == rgMean)
            dc.Polyline(list_, static_cast<int>(used));
    }
    // The pen must be out of the device context before it is destroyed at the end of the scope.
    dc.SelectObject(previous);
}

} // namespace stdzarn
