/*
 * Gives a control its content-aspect sizing, hit testing, storage persistence and off-screen
 * drawing, mostly by checking arguments and then deferring to ControlBase. setControlDescription
 * supplies the properties_ that Load and Save need, so both return E_NOTIMPL while it is null.
 * SetObjectRects records position_, which GetRect reports and the hit tests fall back on when the
 * caller passes no bounds.
 */
#include "scope/stdzarn/std_control.h"

#include "platform/com/persist.h"
#include "platform/ui/gdi/dc.h"

namespace stdzarn {

using zarn::com::ComPtr;
using zarn::com::Variant;

void StdControl::setControlDescription(Description description) {
    // Must come before the move below, which may leave description.properties empty.
    properties_ = description.properties;
    setDescription(std::move(description));
}

HRESULT StdControl::SetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT)
        return E_FAIL;
    return ControlBase::SetExtent(aspect, size);
}

HRESULT StdControl::GetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT)
        return E_FAIL;
    return ControlBase::GetExtent(aspect, size);
}

HRESULT StdControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, SIZEL* size) {
    return GetExtent(aspect, size);
}

HRESULT StdControl::GetRect(DWORD aspect, RECTL* rect) {
    if (!rect)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    const RECT r = position_;
    *rect = RECTL{r.left, r.top, r.right, r.bottom};
    return S_OK;
}

HRESULT StdControl::QueryHitPoint(DWORD aspect, const RECT* bounds, POINT p, LONG,
                                  DWORD* hitResult) {
    if (!hitResult)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return E_FAIL;
    // Right and bottom edges are exclusive: with left 0 and right 100, x = 99 can hit but x = 100
    // is outside.
    const RECT r = bounds ? *bounds : position_;
    *hitResult = p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom
                     ? HITRESULT_HIT
                     : HITRESULT_OUTSIDE;
    return S_OK;
}

HRESULT StdControl::QueryHitRect(DWORD aspect, const RECT* bounds, const RECT* location, LONG,
                                 DWORD* hitResult) {
    if (!hitResult || !location)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return E_FAIL;
    const RECT r = bounds ? *bounds : position_;
    // Strict comparisons mean that rectangles which only share an edge do not meet: a location
    // starting at 100 misses bounds ending at 100.
    const bool meet = location->left < r.right && r.left < location->right &&
                      location->top < r.bottom && r.top < location->bottom;
    *hitResult = meet ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

HRESULT StdControl::Load(IStorage* storage) {
    if (!properties_)
        return E_NOTIMPL;
    uint32_t cx = 0, cy = 0;
    HRESULT hr = properties_->loadFromStorage(controlDispatch(), storage, cx, cy);
    if (FAILED(hr))
        return hr;
    // The extent travels with the properties, and is applied only once they have loaded
    // successfully.
    SIZEL size{static_cast<LONG>(cx), static_cast<LONG>(cy)};
    return ControlBase::SetExtent(DVASPECT_CONTENT, &size);
}

HRESULT StdControl::Save(IStorage* storage, BOOL) {
    if (!properties_)
        return E_NOTIMPL;
    SIZEL size{};
    ControlBase::GetExtent(DVASPECT_CONTENT, &size);
    return properties_->saveToStorage(controlDispatch(), static_cast<uint32_t>(size.cx),
                                      static_cast<uint32_t>(size.cy), storage);
}

HRESULT StdControl::SetObjectRects(const RECT* position, const RECT* clip) {
    if (!position)
        return E_POINTER;
    // Stored even while not in-place active, so that GetRect and the hit tests have a current
    // rectangle; only an active control passes it on to the base.
    position_ = *position;
    if (!inPlaceActive())
        return S_OK;
    return ControlBase::SetObjectRects(position, clip);
}

bool StdControl::hasAmbientSite() {
    ComPtr<IOleClientSite> site;
    GetClientSite(site.out());
    ComPtr<IDispatch> ambient;
    return site && SUCCEEDED(site->QueryInterface(IID_IDispatch, ambient.outVoid()));
}

void StdControl::drawBuffered(CDC& dc, const RECT& r,
                              const std::function<void(CDC&, const RECT&)>& inner) {
    RECT device = r;
    dc.LPtoDP(&device);
    // The bitmap has its own origin, so r = {10, 20, 110, 70} becomes {0, 0, 100, 50}, and inner
    // must draw relative to that.
    const RECT moved{0, 0, r.right - r.left, r.bottom - r.top};
    CDC memory;
    if (!memory.CreateCompatibleDC(&dc))
        return;
    CBitmap bitmap;
    // Made from dc, not memory: a new memory DC holds a monochrome bitmap, and a bitmap compatible
    // with it would lose colour.
    if (!bitmap.CreateCompatibleBitmap(&dc, moved.right, moved.bottom))
        return;
    CBitmap* previous = memory.SelectObject(&bitmap);
    ComPtr<IOleClientSite> site;
    GetClientSite(site.out());
    ComPtr<IDispatch> ambient;
    Variant back, colour;
    // The container's background is optional: if any step fails, the fill is skipped and inner
    // still runs.
    if (site && SUCCEEDED(site->QueryInterface(IID_IDispatch, ambient.outVoid())) &&
        SUCCEEDED(zarn::com::getProperty(ambient.get(), DISPID_AMBIENT_BACKCOLOR, back)) &&
        SUCCEEDED(back.changeType(VT_UI4, colour))) {
        COLORREF c = 0;
        if (SUCCEEDED(OleTranslateColor(colour.ulVal, containerPalette(), &c))) {
            CBrush brush(c);
            memory.FillRect(&moved, &brush);
        }
    }
    inner(memory, moved);
    dc.BitBlt(device.left, device.top, device.right - device.left, device.bottom - device.top,
              &memory, 0, 0, SRCCOPY);
    // bitmap is destroyed before memory, and GDI cannot delete a bitmap still selected into a DC.
    memory.SelectObject(previous);
}

} // namespace stdzarn
