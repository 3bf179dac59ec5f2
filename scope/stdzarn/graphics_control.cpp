/*
 * Runs a set of graphics as one control: it scales, aligns, selects, hit-tests and paints them
 * together. The group methods loop over a list from graphics(), which drops hidden graphics only
 * when the caller asks for filtering and onlyVisible_ is set. Add and Remove change the collection
 * and then call Revise, which spans one common window over the buffers, writes it to the graphics
 * and refits their Ratios. The control's rectangle is handed down to the graphics both when one is
 * added and when the control itself is moved.
 */
#include "scope/stdzarn/graphics_control.h"

#include "platform/com/persist.h"
#include "platform/ui/gdi/dc.h"
#include "scope/stdzarn/buffer.h"

#include <algorithm>
#include <limits>

namespace stdzarn {

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr DWORD kMiscStatus = 131473;

// The map is a local static because the constructor stores its address in the control's
// description, so it has to outlive the controls that point to it.
const zarn::com::PropertyMap& collectionProperties() {
    static const zarn::com::PropertyMap map(1, {{"_cx", 0, zarn::com::PersistEntry::ExtentX},
                                                {"_cy", 0, zarn::com::PersistEntry::ExtentY}});
    return map;
}

} // namespace

CZarnGraphics::CZarnGraphics() {
    Description d;
    d.clsid = CLSID_ZarnGraphics;
    d.typeLibrary = &serverTypeLibrary();
    d.properties = &collectionProperties();
    d.windowed = false;
    d.extent = SIZEL{5080, 5080};
    setControlDescription(std::move(d));
}

// With the filter off the graphic is not even asked. With it on, visible starts at 0, so a graphic
// whose getter fails without writing counts as hidden.
bool CZarnGraphics::passes(IZarnGraphic* g) {
    if (!onlyVisible_)
        return true;
    LONG visible = 0;
    g->get_Visible(&visible);
    return visible != 0;
}

// Builds a separate list that holds its own references, so a caller may delete a graphic while
// looping, as Remove does. Collection indexes are 1-based, hence the loop from 1 to n inclusive.
std::vector<ComPtr<IZarnGraphic>> CZarnGraphics::graphics(bool filtered) {
    std::vector<ComPtr<IZarnGraphic>> out;
    const LONG n = static_cast<LONG>(size());
    for (LONG i = 1; i <= n; ++i) {
        ComPtr<IZarnGraphic> g;
        if (SUCCEEDED(itemAt(i, g.out())) && (!filtered || passes(g.get())))
            out.push_back(std::move(g));
    }
    return out;
}

HRESULT CZarnGraphics::redraw() {
    invalidate();
    return S_OK;
}

// Folds one getter over the filtered graphics into the lowest or the highest value. The search
// starts at the opposite extreme, so the first graphic's value replaces it. The clamp is applied
// to each value inside the loop, so it has no effect when there are no graphics.
double CZarnGraphics::extent(HRESULT (IZarnGraphic::*get)(double*), bool lowest, double clampTo) {
    double running = lowest ? kLargest : -kLargest;
    for (auto& g : graphics(true)) {
        double v = 0;
        (g.get()->*get)(&v);
        if (clampTo == clampTo) // a bound to widen to, for the graphics forms
            v = lowest ? std::min(v, clampTo) : std::max(v, clampTo);
        running = lowest ? std::min(running, v) : std::max(running, v);
    }
    return running;
}

namespace {
// NaN can mean "no clamp" because it is unequal to itself, which is what the clampTo == clampTo
// test in extent checks. Compiling with options that assume NaN never occurs would break that
// test.
constexpr double kNoClamp = std::numeric_limits<double>::quiet_NaN();
// The caller's extent argument is evaluated before this check, so a null pointer still costs a
// pass over the graphics, but nothing is written.
HRESULT outValue(double* to, double v) {
    if (!to)
        return E_POINTER;
    *to = v;
    return S_OK;
}
} // namespace

HRESULT CZarnGraphics::get_BuffersStartPos(double* value) {
    return outValue(value, extent(&IZarnGraphic::get_BufferStartPos, true, kNoClamp));
}
HRESULT CZarnGraphics::get_BuffersFinishPos(double* value) {
    return outValue(value, extent(&IZarnGraphic::get_BufferFinishPos, false, kNoClamp));
}
HRESULT CZarnGraphics::get_BuffersMinPos(double* value) {
    return outValue(value, extent(&IZarnGraphic::get_BufferMinPos, true, kNoClamp));
}
HRESULT CZarnGraphics::get_BuffersMaxPos(double* value) {
    return outValue(value, extent(&IZarnGraphic::get_BufferMaxPos, false, kNoClamp));
}
HRESULT CZarnGraphics::get_GraphicsStartPos(double* value) {
    return get_BuffersStartPos(value);
}
HRESULT CZarnGraphics::get_GraphicsFinishPos(double* value) {
    return get_BuffersFinishPos(value);
}
// The bound keeps the result at -0.5 or lower once there is a graphic: minima of -0.2 and 0.1 give
// -0.5, while -0.8 and 0.1 give -0.8.
HRESULT CZarnGraphics::get_GraphicsMinPos(double* value) {
    return outValue(value, extent(&IZarnGraphic::get_BufferMinPos, true, -0.5));
}
// Mirror of the minimum: maxima of 0.3 and 0.4 give 0.5, while 0.3 and 0.9 give 0.9.
HRESULT CZarnGraphics::get_GraphicsMaxPos(double* value) {
    return outValue(value, extent(&IZarnGraphic::get_BufferMaxPos, false, 0.5));
}

// Slides each graphic's time window, without changing its width, so that the given value falls at
// the given position. For a window of 0 to 10 whose position now reads 4, a wanted value of 1
// gives d = 3 and a window of -3 to 7.
HRESULT CZarnGraphics::HorizontalAlign(double value, double position) {
    for (auto& g : graphics(true)) {
        double s = 0, f = 0, v = 0;
        g->get_Start(&s);
        g->get_Finish(&f);
        // The value is read before either edge is written, so that both edges move by the same d.
        g->HorPosToValue(position, &v);
        const double d = v - value;
        g->put_Start(s - d);
        g->put_Finish(f - d);
    }
    redraw();
    return S_OK;
}

// Does the same for the vertical window: Min and Max move by one shared difference, so the height
// stays as it was.
HRESULT CZarnGraphics::VerticalAlign(double value, double position) {
    for (auto& g : graphics(true)) {
        double lo = 0, hi = 0, v = 0;
        g->get_Min(&lo);
        g->get_Max(&hi);
        g->VertPosToValue(position, &v);
        const double d = v - value;
        g->put_Max(hi - d);
        g->put_Min(lo - d);
    }
    redraw();
    return S_OK;
}

// Results of the single setters are dropped, so one refusing graphic neither stops the loop nor
// shows in the return value. Nothing is redrawn here.
HRESULT CZarnGraphics::forEach(HRESULT (IZarnGraphic::*put)(double), double value) {
    for (auto& g : graphics(true))
        (g.get()->*put)(value);
    return S_OK;
}

// Succeeds only while the graphics agree exactly, with no tolerance. Values 2, 2, 3 return E_FAIL
// and leave 2, the first graphic's value, in the output. With no graphics it returns S_OK and
// leaves the output untouched, so callers should preset it.
HRESULT CZarnGraphics::common(HRESULT (IZarnGraphic::*get)(double*), double* value) {
    if (!value)
        return E_POINTER;
    bool first = true;
    for (auto& g : graphics(true)) {
        double v = 0;
        (g.get()->*get)(&v);
        if (first) {
            *value = v;
            first = false;
        } else if (v != *value) {
            return E_FAIL;
        }
    }
    return S_OK;
}

HRESULT CZarnGraphics::put_StartPos(double v) {
    return forEach(&IZarnGraphic::put_StartPos, v);
}
HRESULT CZarnGraphics::put_FinishPos(double v) {
    return forEach(&IZarnGraphic::put_FinishPos, v);
}
HRESULT CZarnGraphics::put_MinPos(double v) {
    return forEach(&IZarnGraphic::put_MinPos, v);
}
HRESULT CZarnGraphics::put_MaxPos(double v) {
    return forEach(&IZarnGraphic::put_MaxPos, v);
}
HRESULT CZarnGraphics::get_Start(double* v) {
    return common(&IZarnGraphic::get_Start, v);
}
HRESULT CZarnGraphics::put_Start(double v) {
    return forEach(&IZarnGraphic::put_Start, v);
}
HRESULT CZarnGraphics::get_Finish(double* v) {
    return common(&IZarnGraphic::get_Finish, v);
}
HRESULT CZarnGraphics::put_Finish(double v) {
    return forEach(&IZarnGraphic::put_Finish, v);
}
HRESULT CZarnGraphics::get_Min(double* v) {
    return common(&IZarnGraphic::get_Min, v);
}
HRESULT CZarnGraphics::put_Min(double v) {
    return forEach(&IZarnGraphic::put_Min, v);
}
HRESULT CZarnGraphics::get_Max(double* v) {
    return common(&IZarnGraphic::get_Max, v);
}
HRESULT CZarnGraphics::put_Max(double v) {
    return forEach(&IZarnGraphic::put_Max, v);
}

HRESULT CZarnGraphics::SetHorScalePos(double startPos, double finishPos) {
    for (auto& g : graphics(true))
        g->SetHorScalePos(startPos, finishPos);
    return S_OK;
}

HRESULT CZarnGraphics::SetVertScalePos(double minPos, double maxPos) {
    for (auto& g : graphics(true))
        g->SetVertScalePos(minPos, maxPos);
    return S_OK;
}

// Works in three passes: span the filtered graphics' buffers, write that window back through the
// setters, then recompute Ratio. Buffers covering 0 to 10 and 5 to 20 give a window of 0 to 20.
HRESULT CZarnGraphics::Revise() {
    bool found = false;
    for (auto& g : graphics(true)) {
        ComPtr<IZarnBuffer> b;
        g->get_Buffer(b.out());
        if (!b)
            continue;
        double s = 0, f = 0, lo = 0, hi = 0;
        b->get_Start(&s);
        b->get_Finish(&f);
        b->get_Min(&lo);
        b->get_Max(&hi);
        // The first buffer overwrites the stored window instead of widening it, so the window can
        // shrink again after a graphic has been removed.
        if (!found) {
            start_ = s;
            finish_ = f;
            min_ = lo;
            max_ = hi;
            found = true;
        } else {
            start_ = std::min(start_, s);
            min_ = std::min(min_, lo);
            finish_ = std::max(finish_, f);
            max_ = std::max(max_, hi);
        }
    }
    // Without a graphic to take the window from, the windows and every Ratio stay.
    if (!found)
        return S_OK;
    put_Start(start_);
    put_Finish(finish_);
    put_Min(min_);
    put_Max(max_);
    // The window is read back from the graphics, so Ratio follows what they report. The stored
    // values are the fallback if a getter writes nothing.
    double s = start_, f = finish_;
    get_Start(&s);
    get_Finish(&f);
    // This pass is unfiltered, so hidden graphics get a fitting Ratio too. A window of 0 to 10
    // over a buffer of 2 to 7 gives 10 / 5 = 2.
    for (auto& g : graphics(false)) {
        ComPtr<IZarnBuffer> b;
        g->get_Buffer(b.out());
        if (!b)
            continue;
        double bs = 0, bf = 0;
        b->get_Start(&bs);
        b->get_Finish(&bf);
        if (bf != bs) // a buffer without a time span keeps its graphic's Ratio
            g->put_Ratio((f - s) / (bf - bs));
    }
    return S_OK;
}

// Creation and init come before insert, so a failure there leaves the collection as it was. The
// out pointer may be null when the caller does not need the graphic.
HRESULT CZarnGraphics::Add(IZarnBuffer* buffer, IZarnGraphic** out) {
    if (!buffer)
        return E_POINTER;
    ComPtr<IZarnGraphic> g;
    if (FAILED(CZarnGraphic::create<CZarnGraphic>(g)) || !g)
        return E_FAIL;
    auto* impl = static_cast<CZarnGraphic*>(g.get());
    if (FAILED(impl->init(static_cast<IZarnGraphics*>(this), 0, 0, 0, 0)))
        return E_FAIL;
    insert(g.get(), static_cast<CollectionItemImpl<IZarnGraphic>*>(impl));
    impl->setList(this);
    // The buffer has to be attached before Revise runs, since Revise skips graphics that have
    // none.
    g->put_Buffer(buffer);
    Revise();
    // A new graphic has missed earlier SetObjectRects calls, so it is given the control's current
    // rectangle here.
    RECTL r{};
    GetRect(DVASPECT_CONTENT, &r);
    const RECT rect{r.left, r.top, r.right, r.bottom};
    ComPtr<IOleInPlaceObject> place;
    if (SUCCEEDED(g->QueryInterface(IID_IOleInPlaceObject, place.outVoid())))
        place->SetObjectRects(&rect, &rect);
    if (out)
        g.copyTo(out);
    return redraw();
}

// A failed Load returns its own error before Add is reached, so the collection stays unchanged.
HRESULT CZarnGraphics::AddFromFile(BSTR fileName, IZarnGraphic** out) {
    ComPtr<IZarnBuffer> buffer;
    if (FAILED(CZarnBuffer::create<CZarnBuffer>(buffer)) || !buffer)
        return E_FAIL;
    HRESULT hr = buffer->Load(fileName, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF);
    if (FAILED(hr))
        return hr;
    return Add(buffer.get(), out);
}

HRESULT CZarnGraphics::ClearAll() {
    clear(); // also forgets each graphic's owner list, so a held graphic's Delete is harmless
    return redraw();
}

// Gives the 1-based index of the first graphic hit, or 0 with S_OK when none is. Hidden graphics
// are tested and counted too, so the index matches the whole collection and not the filtered list.
HRESULT CZarnGraphics::GetGraphicByPosition(double horPos, double vertPos, LONG* index) {
    if (!index)
        return E_POINTER;
    *index = 0;
    LONG i = 0;
    for (auto& g : graphics(false)) {
        ++i;
        LONG hit = 0;
        g->TestPoint(horPos, vertPos, &hit);
        if (hit) {
            *index = i;
            break;
        }
    }
    return S_OK;
}

HRESULT CZarnGraphics::SelectAll() {
    for (auto& g : graphics(false))
        g->put_Selected(1);
    return redraw();
}

HRESULT CZarnGraphics::DeselectAll() {
    for (auto& g : graphics(false))
        g->put_Selected(0);
    return redraw();
}

// The first graphic showing the very buffer object goes; the graphic argument is not used.
HRESULT CZarnGraphics::Remove(IZarnBuffer* buffer, IZarnGraphic*) {
    for (auto& g : graphics(false)) {
        ComPtr<IZarnBuffer> b;
        g->get_Buffer(b.out());
        if (b.get() != buffer)
            continue;
        g->Delete();
        // Revise follows Delete so that the common window is taken from the graphics that are
        // left.
        Revise();
        return redraw();
    }
    return S_OK;
}

HRESULT CZarnGraphics::get_OnlyVisibleGraphics(LONG* value) {
    if (!value)
        return E_POINTER;
    *value = onlyVisible_;
    return S_OK;
}

// Only stores the flag: scales and picture stay as they are, and the next filtered loop is the
// first to see the change.
HRESULT CZarnGraphics::put_OnlyVisibleGraphics(LONG value) {
    onlyVisible_ = value;
    return S_OK;
}

HRESULT CZarnGraphics::SetObjectRects(const RECT* position, const RECT* clip) {
    // The base call comes first so that GetRect below reports the new rectangle. Its result is
    // also the one returned, whatever the graphics answer.
    HRESULT hr = StdControl::SetObjectRects(position, clip);
    RECTL r{};
    GetRect(DVASPECT_CONTENT, &r);
    const RECT rect{r.left, r.top, r.right, r.bottom};
    for (auto& g : graphics(false)) {
        ComPtr<IOleInPlaceObject> place;
        if (SUCCEEDED(g->QueryInterface(IID_IOleInPlaceObject, place.outVoid())))
            place->SetObjectRects(&rect, &rect);
    }
    return hr;
}

// Only the content aspect is answered; for another aspect the output is left unwritten.
HRESULT CZarnGraphics::GetMiscStatus(DWORD aspect, DWORD* status) {
    if (!status)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return E_FAIL;
    *status = kMiscStatus;
    return S_OK;
}

// With a site, the graphics are painted into a memory context through drawBuffered; without one,
// they go straight to the given context.
void CZarnGraphics::draw(CDC& dc, const RECT& bounds) {
    if (hasAmbientSite())
        drawBuffered(dc, bounds, [this](CDC& memory, const RECT& r) { drawAll(memory, r); });
    else
        drawAll(dc, bounds);
}

// Visible graphics only, whatever the filter says; later ones paint over earlier ones.
void CZarnGraphics::drawAll(CDC& dc, const RECT& r) {
    // IViewObject::Draw takes its bounds as a RECTL, so the rectangle is copied field by field.
    const RECTL bounds{r.left, r.top, r.right, r.bottom};
    for (auto& g : graphics(false)) {
        LONG visible = 0;
        g->get_Visible(&visible);
        if (!visible)
            continue;
        ComPtr<IViewObject> view;
        if (SUCCEEDED(g->QueryInterface(IID_IViewObject, view.outVoid())))
            view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.GetSafeHdc(), &bounds,
                       nullptr, nullptr, 0);
    }
}

} // namespace stdzarn
