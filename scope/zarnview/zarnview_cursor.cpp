// The measurement cursors: their properties, placement on the trace, drawing and hit test.
#include "scope/zarnview/zarnview_cursor.h"

#include "platform/com/ole/control.h"
#include "platform/com/runtime.h"
#include "scope/zarnview/zarnview_ctrl.h"

#include <cmath>
#include <cstdio>

using namespace zarn::com;

namespace zarnview {
namespace {

// Usable both as OLE_COLOR and as COLORREF, because with a zero high byte the two have the same
// layout.
constexpr OLE_COLOR kSilver = 0x00C0C0C0;

// Asks the graphic for the rectangle it occupies on the screen. It is zeroed first, so callers
// that ignore the result can recognise failure by an empty rectangle.
bool rectOf(IZarnGraphic* g, RECTL& r) {
    ComPtr<IViewObjectEx> view;
    r = {0, 0, 0, 0};
    return g && SUCCEEDED(g->QueryInterface(IID_IViewObjectEx, view.outVoid())) &&
           SUCCEEDED(view->GetRect(DVASPECT_CONTENT, &r));
}

bool isVisible(IZarnGraphic* g) {
    LONG v = 0;
    return g && SUCCEEDED(g->get_Visible(&v)) && v != 0;
}

// Without a buffer the end counts as 0, so a position above 0 is then treated as beyond the data.
// The graphic itself must not be null.
double bufferFinish(IZarnGraphic* g) {
    ComPtr<IZarnBuffer> b;
    double finish = 0;
    if (SUCCEEDED(g->get_Buffer(b.out())) && b)
        b->get_Finish(&finish);
    return finish;
}

} // namespace

// The dispatch id of the cursor is answered with the same object pointer as IZarnViewCursor, which
// derives from IDispatch.
HRESULT CZarnViewCursor::queryOther(REFIID iid, void** out) {
    if (iid == IID_DZarnViewCursor) {
        *out = static_cast<IZarnViewCursor*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// Sets the error information of the cursor interface and answers `hr`.
HRESULT CZarnViewCursor::fail(HRESULT hr, const char* text) {
    ComPtr<ICreateErrorInfo> create;
    // The description is an extra: if the error object cannot be made, the caller still gets `hr`.
    if (SUCCEEDED(CreateErrorInfo(create.out()))) {
        create->SetGUID(IID_IZarnViewCursor);
        Bstr description(text), source("ZARNVIEW.ZarnViewCursor");
        create->SetDescription(description.get());
        create->SetSource(source.get());
        ComPtr<IErrorInfo> info;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.outVoid())))
            SetErrorInfo(0, info.get());
    }
    return hr;
}

HRESULT CZarnViewCursor::get_Position(double* v) {
    if (!v)
        return E_POINTER;
    *v = position_;
    return S_OK;
}

HRESULT CZarnViewCursor::get_PositionString(BSTR* v) {
    if (!v)
        return E_POINTER;
    char text[64];
    // A position of 1234.5 reads "1234.500 Hz". The caller owns the returned string and has to
    // free it.
    std::snprintf(text, sizeof text, "%.3f Hz", position_);
    *v = Bstr(text).detach();
    return S_OK;
}

// Reads the value back from the pixel row that the last draw left in pixelY_, so it is only as
// fine as the screen and needs a drawn graphic. With max 10, min -10, a top margin of 20, a
// rectangle 200 high and row 70, the result is 10 - 50 * 20 / 200 = 5. Beyond the data it is 0
// with S_OK.
HRESULT CZarnViewCursor::value(double& v) {
    v = 0;
    if (!graphic_)
        return E_FAIL;
    if (bufferFinish(graphic_.get()) < position_)
        return S_OK; // beyond the data
    RECTL r{};
    rectOf(graphic_.get(), r);
    if (r.bottom == r.top)
        return E_FAIL; // never drawn: no rectangle to read the value in
    double min = 0, max = 0;
    graphic_->get_Min(&min);
    graphic_->get_Max(&max);
    const int top = owner_ ? owner_->topMargin() : 0;
    v = max - (pixelY_ - top) * (max - min) / double(r.bottom - r.top);
    return S_OK;
}

HRESULT CZarnViewCursor::get_Value(double* v) {
    if (!v)
        return E_POINTER;
    HRESULT hr = value(*v);
    return FAILED(hr) ? fail(hr, "The cursor has no value: it is attached to no drawn graphic.")
                      : hr;
}

HRESULT CZarnViewCursor::get_ValueString(BSTR* v) {
    if (!v)
        return E_POINTER;
    *v = nullptr;
    double d = 0;
    HRESULT hr = value(d);
    if (FAILED(hr))
        return fail(hr, "The cursor has no value: it is attached to no drawn graphic.");
    char text[64];
    std::snprintf(text, sizeof text, "%.3f db", d);
    *v = Bstr(text).detach();
    return S_OK;
}

HRESULT CZarnViewCursor::get_Visible(VARIANT_BOOL* v) {
    if (!v)
        return E_POINTER;
    *v = static_cast<VARIANT_BOOL>(visible_ ? 1 : 0); // 1, not VARIANT_TRUE
    return S_OK;
}

HRESULT CZarnViewCursor::get_Color(DWORD* v) {
    if (!v)
        return E_POINTER;
    OLE_COLOR c = kSilver;
    // A failed call may have left something in `c`, so the fallback is written again.
    if (graphic_ && FAILED(graphic_->get_Color(&c)))
        c = kSilver;
    *v = c;
    return S_OK;
}

// Without a graphic the answer is S_FALSE and null. That still counts as success, so callers must
// test the pointer before using it.
HRESULT CZarnViewCursor::get_Graphic(IZarnGraphic** v) {
    if (!v)
        return E_POINTER;
    *v = graphic_.get();
    if (!*v)
        return S_FALSE;
    (*v)->AddRef();
    return S_OK;
}

// Once the owner is gone the cursor still answers its properties but raises no more events.
void CZarnViewCursor::changed() {
    if (owner_)
        owner_->fireCursorChanged(index_, static_cast<IZarnViewCursor*>(this));
}

void CZarnViewCursor::show(bool visible) {
    visible_ = visible;
    changed();
}

void CZarnViewCursor::setPosition(double value) {
    position_ = value;
    changed();
}

// The repaint precedes the event, so that where painting happens at once a handler reads a value
// from the new placement. Null detaches the cursor.
void CZarnViewCursor::attach(IZarnGraphic* graphic) {
    graphic_ = zarn::com::ComPtr<IZarnGraphic>(graphic);
    if (owner_)
        owner_->repaintNow();
    changed();
}

// Turns a pixel column into a position by linear interpolation over the graphic's rectangle: with
// a span of 0 to 1000 across columns 40 to 440, x = 140 gives 250. A cursor on a hidden graphic
// does not move; one without a graphic borrows the scale of the first item in the collection.
void CZarnViewCursor::moveToPixel(int x) {
    ComPtr<IZarnGraphic> g = graphic_;
    if (g && !isVisible(g.get()))
        return;
    if (!g) {
        IZarnGraphics* c = owner_ ? owner_->collection() : nullptr;
        if (!c || FAILED(c->get_Item(1, g.out())) || !g)
            return;
    }
    RECTL r{};
    rectOf(g.get(), r);
    double start = 0, finish = 0;
    g->get_Start(&start);
    g->get_Finish(&finish);
    // A graphic not drawn yet, or one without a span, leaves the cursor where it is.
    if (r.right <= r.left || finish == start)
        return;
    setPosition(start + double(x - r.left) / double(r.right - r.left) * (finish - start));
}

// Finds the pixel for the current position, stores it for value(), then paints the marker, the tab
// and the line.
void CZarnViewCursor::draw(CDC& dc, int clientWidth) {
    OLE_COLOR ole = kSilver;
    if (graphic_ && FAILED(graphic_->get_Color(&ole)))
        ole = kSilver;
    COLORREF colour = kSilver;
    if (FAILED(OleTranslateColor(ole, nullptr, &colour)))
        colour = kSilver;
    // The line style tells the cursors apart: dashed for index 0, dotted for index 1.
    CPen linePen(index_ == 0 ? PS_DASH : PS_DOT, 1, colour);
    CPen markerPen(PS_SOLID, 1, colour);

    RECTL r{0, 0, 0, 0};
    int x = pixelX_, y = pixelY_;
    const bool withGraphic = bool(graphic_);
    if (withGraphic) {
        if (!isVisible(graphic_.get()))
            return; // nothing placed, nothing shown
        rectOf(graphic_.get(), r);
        double start = 0, finish = 0;
        graphic_->get_Start(&start);
        graphic_->get_Finish(&finish);
        // Past the end of the buffer there is no sample to ask for, so the column is extrapolated
        // from the span and the row is set to 0. With columns 40 to 440, a span of 0 to 1000 and
        // position 900, x is 40 + 360 = 400.
        if (bufferFinish(graphic_.get()) < position_) {
            x = (finish == start || r.right == r.left)
                    ? int(r.left)
                    : int(r.left +
                          std::trunc((position_ - start) * (r.right - r.left) / (finish - start)));
            y = 0;
        } else if (graphic_->HorzValueToCoords(position_, &x, &y) != S_OK) {
            return;
        }
    } else {
        // An unattached cursor is placed on the scale of the first graphic. Adding 0.5 before
        // truncating rounds a positive offset to the nearest pixel, so 90.6 becomes 91.
        ComPtr<IZarnGraphic> first;
        IZarnGraphics* c = owner_ ? owner_->collection() : nullptr;
        if (c && SUCCEEDED(c->get_Item(1, first.out())) && first && rectOf(first.get(), r)) {
            double start = 0, finish = 0;
            first->get_Start(&start);
            first->get_Finish(&finish);
            x = (finish == start || r.right == r.left)
                    ? int(r.left)
                    : int(r.left +
                          std::trunc((position_ - start) * (r.right - r.left) / (finish - start) +
                                     0.5));
        } else {
            // With no graphic to measure against, the column is the middle of the window. The
            // empty rectangle makes `h` and `k` 0, so no tab is drawn.
            x = clientWidth / 2;
            r = {0, 0, 0, 0};
        }
    }
    // The early returns above leave the previous pixel pair in place.
    pixelX_ = x;
    pixelY_ = y;

    // Rounds up, so the marker grows by one pixel for each started 200 pixels of height: 300 gives
    // h = 2 and k = 3, 200 gives 1 and 1, and an empty rectangle gives 0.
    const int h = int((r.bottom - r.top + 199) / 200);
    const int k = h * 3 / 2;
    COLORREF oldText = dc.SetTextColor(colour);
    int oldMode = dc.SetBkMode(TRANSPARENT);
    CPen* oldPen = dc.SelectObject(&linePen);
    if (withGraphic) {
        // A square outline around the sample, drawn with the solid pen because dashes would break
        // up sides this short.
        dc.SelectObject(&markerPen);
        dc.MoveTo(x - h, y - h);
        dc.LineTo(x - h, y + h);
        dc.LineTo(x + h, y + h);
        dc.LineTo(x + h, y - h);
        dc.LineTo(x - h, y - h);
        dc.SelectObject(&linePen);
    }
    if (k > 0) {
        CBrush brush(colour);
        CBrush* oldBrush = dc.SelectObject(&brush);
        CPen* framePen = dc.SelectObject(&markerPen);
        POINT tab[3] = {{x - k, LONG(r.top)}, {x, LONG(r.top + k)}, {x + k, LONG(r.top)}};
        dc.Polygon(tab, 3);
        // The brush dies at the end of this block, so it must be out of the device context by
        // then; the pen put back is the line pen for the stroke below.
        dc.SelectObject(framePen);
        dc.SelectObject(oldBrush);
    }
    // The line starts at the tip of the tab and runs to the bottom of the rectangle.
    dc.MoveTo(x, int(r.top + k));
    dc.LineTo(x, int(r.bottom));
    // Each draw that gets this far raises the event, moved or not, so a handler has to expect it
    // in the middle of painting.
    changed();
    // Both pens are locals, so the earlier pen has to be selected again before they are destroyed.
    dc.SelectObject(oldPen);
    dc.SetBkMode(oldMode);
    dc.SetTextColor(oldText);
}

} // namespace zarnview
