#include "scope/stdzarn/std_control.h"

#include "platform/com/persist.h"
#include "platform/ui/gdi/dc.h"

namespace stdzarn {

using zarn::com::ComPtr;
using zarn::com::Variant;

void StdControl::setControlDescription(Description description) {
    properties_ = description.properties;
    setDescription(std::move(description));
}

HRESULT StdControl::queryStd(REFIID iid, void** out) {
    *out = nullptr;
    if (iid == IID_IViewObjectEx || iid == IID_IViewObject2 || iid == IID_IViewObject)
        *out = static_cast<IViewObjectEx*>(this);
    else if (iid == IID_IOleInPlaceObjectWindowless || iid == IID_IOleInPlaceObject ||
             iid == IID_IOleWindow)
        *out = static_cast<IOleInPlaceObjectWindowless*>(this);
    else if (iid == IID_IOleInPlaceActiveObject)
        *out = static_cast<IOleInPlaceActiveObject*>(this);
    else if (iid == IID_IQuickActivate)
        *out = static_cast<IQuickActivate*>(this);
    else if (iid == IID_IPersistStorage)
        *out = static_cast<IPersistStorage*>(this);
    else if (iid == IID_IDataObject)
        *out = static_cast<IDataObject*>(this);
    else
        return queryControl(iid, out);
    static_cast<IUnknown*>(*out)->AddRef();
    return S_OK;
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

HRESULT StdControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
    viewSink_ = ComPtr<IAdviseSink>(sink);
    viewAspects_ = aspects;
    viewFlags_ = flags;
    return S_OK;
}

HRESULT StdControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
    if (aspects)
        *aspects = viewAspects_;
    if (flags)
        *flags = viewFlags_;
    if (sink) {
        *sink = viewSink_.get();
        if (*sink)
            (*sink)->AddRef();
    }
    return S_OK;
}

HRESULT StdControl::GetRect(DWORD aspect, RECTL* rect) {
    if (!rect)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    *rect = RECTL{position_.left, position_.top, position_.right, position_.bottom};
    return S_OK;
}

HRESULT StdControl::GetViewStatus(DWORD* status) {
    if (!status)
        return E_POINTER;
    *status = VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
    return S_OK;
}

HRESULT StdControl::QueryHitPoint(DWORD aspect, const RECT* bounds, POINT p, LONG,
                                  DWORD* hitResult) {
    if (!hitResult)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return E_FAIL;
    const RECT& r = bounds ? *bounds : position_;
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
    const RECT& r = bounds ? *bounds : position_;
    const bool meet = location->left < r.right && r.left < location->right &&
                      location->top < r.bottom && r.top < location->bottom;
    *hitResult = meet ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

HRESULT StdControl::GetNaturalExtent(DWORD aspect, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*,
                                     SIZEL* size) {
    return GetExtent(aspect, size);
}

HRESULT StdControl::SetObjectRects(const RECT* position, const RECT* clip) {
    if (!position)
        return E_POINTER;
    position_ = *position;
    if (!inPlaceActive())
        return S_OK;
    return ControlBase::SetObjectRects(position, clip);
}

HRESULT StdControl::GetDropTarget(IDropTarget** target) {
    if (target)
        *target = nullptr;
    return E_NOTIMPL;
}

HRESULT StdControl::QuickActivate(QACONTAINER* container, QACONTROL* control) {
    if (!container || !control)
        return E_POINTER;
    palette_ = container->hpal;
    HRESULT hr = SetClientSite(container->pClientSite);
    if (FAILED(hr))
        return hr;
    GetMiscStatus(DVASPECT_CONTENT, &control->dwMiscStatus);
    GetViewStatus(&control->dwViewStatus);
    control->dwEventCookie = 0;
    control->dwPropNotifyCookie = 0;
    if (container->pAdviseSink)
        SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
    return S_OK;
}

HRESULT StdControl::Load(IStorage* storage) {
    if (!properties_)
        return E_NOTIMPL;
    uint32_t cx = 0, cy = 0;
    HRESULT hr = properties_->loadFromStorage(controlDispatch(), storage, cx, cy);
    if (FAILED(hr))
        return hr;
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

HRESULT StdControl::DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) {
    if (!dataAdvise_) {
        HRESULT hr = CreateDataAdviseHolder(dataAdvise_.out());
        if (FAILED(hr))
            return hr;
    }
    return dataAdvise_->Advise(static_cast<IDataObject*>(this), format, flags, sink, connection);
}

HRESULT StdControl::DUnadvise(DWORD connection) {
    return dataAdvise_ ? dataAdvise_->Unadvise(connection) : OLE_E_NOCONNECTION;
}

HRESULT StdControl::EnumDAdvise(IEnumSTATDATA** advises) {
    if (!advises)
        return E_POINTER;
    *advises = nullptr;
    return dataAdvise_ ? dataAdvise_->EnumAdvise(advises) : E_FAIL;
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
    const RECT moved{0, 0, r.right - r.left, r.bottom - r.top};
    CDC memory;
    if (!memory.CreateCompatibleDC(&dc))
        return;
    CBitmap bitmap;
    if (!bitmap.CreateCompatibleBitmap(&dc, moved.right, moved.bottom))
        return;
    CBitmap* previous = memory.SelectObject(&bitmap);
    ComPtr<IOleClientSite> site;
    GetClientSite(site.out());
    ComPtr<IDispatch> ambient;
    Variant back, colour;
    if (site && SUCCEEDED(site->QueryInterface(IID_IDispatch, ambient.outVoid())) &&
        SUCCEEDED(zarn::com::getProperty(ambient.get(), DISPID_AMBIENT_BACKCOLOR, back)) &&
        SUCCEEDED(back.changeType(VT_UI4, colour))) {
        COLORREF c = 0;
        if (SUCCEEDED(OleTranslateColor(colour.ulVal, palette_, &c))) {
            CBrush brush(c);
            memory.FillRect(&moved, &brush);
        }
    }
    inner(memory, moved);
    dc.BitBlt(device.left, device.top, device.right - device.left, device.bottom - device.top,
              &memory, 0, 0, SRCCOPY);
    memory.SelectObject(previous);
}

} // namespace stdzarn
