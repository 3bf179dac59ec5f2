// The control base: site, in-place activation, drawing, stock colours, events and
// persistence over the control's property map.
#include "platform/com/ole/control.h"

#include "platform/ui/core/wnd.h"
#include "platform/ui/gdi/dc.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <algorithm>

using namespace zarn::com;

extern "C" HRESULT OleTranslateColor(OLE_COLOR colour, HPALETTE, COLORREF* out) {
    if (!out)
        return E_POINTER;
    const DWORD kind = colour >> 24;
    if (kind == 0x00 || kind == 0x02) {
        *out = colour & 0x00FFFFFF;
        return S_OK;
    }
    if (kind != 0x80)
        return E_INVALIDARG;
    QPalette::ColorRole role;
    switch (colour & 0x00FFFFFF) {
    case 5: // window
        role = QPalette::Base;
        break;
    case 8: // window text
        role = QPalette::Text;
        break;
    case 13: // highlight
        role = QPalette::Highlight;
        break;
    case 14: // highlighted text
        role = QPalette::HighlightedText;
        break;
    case 15: // button face
        role = QPalette::Button;
        break;
    case 18: // button text
        role = QPalette::ButtonText;
        break;
    case 16: // button shadow
        role = QPalette::Mid;
        break;
    case 20: // button highlight
        role = QPalette::Light;
        break;
    default:
        if ((colour & 0x00FFFFFF) > 30)
            return E_INVALIDARG;
        role = QPalette::Window;
        break;
    }
    zarn::ole::ensureGuiApplication();
    QColor c = QGuiApplication::palette().color(QPalette::Active, role);
    *out = RGB(c.red(), c.green(), c.blue());
    return S_OK;
}

namespace zarn::ole {
namespace {

// The window of a windowed control: it paints through the control's drawing.
class ControlWindow final : public QWidget {
public:
    ControlWindow(QWidget* parent, IViewObject* view) : QWidget(parent), view_(view) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QImage image(size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        CDC dc;
        dc.AttachImage(&image);
        RECTL bounds{0, 0, width(), height()};
        view_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.GetSafeHdc(), &bounds,
                    nullptr, nullptr, 0);
        dc.DeleteDC();
        QPainter(this).drawImage(0, 0, image);
    }

private:
    IViewObject* view_; // the control owns the window
};

std::vector<IID> outgoingOf(const ControlBase::Description& d) {
    std::vector<IID> iids;
    IID source{};
    if (d.typeLibrary && SUCCEEDED(d.typeLibrary->defaultSource(d.clsid, source)))
        iids.push_back(source);
    iids.push_back(IID_IPropertyNotifySink);
    return iids;
}

} // namespace

ControlBase::ControlBase()
    : points_(std::make_unique<ConnectionPointList>(this, outgoingOf(description_))),
      extent_(description_.extent) {}

void ControlBase::setDescription(Description description) {
    description_ = description;
    extent_ = description.extent;
    points_ = std::make_unique<ConnectionPointList>(this, outgoingOf(description_));
}

ControlBase::~ControlBase() {
    delete window_.data();
}

HRESULT ControlBase::queryControl(REFIID iid, void** out) {
    *out = nullptr;
    if (iid == IID_IOleControl)
        *out = static_cast<IOleControl*>(this);
    else if (iid == IID_IViewObject)
        *out = static_cast<IViewObject*>(this);
    else if (iid == IID_IPersistStreamInit || iid == IID_IPersist)
        *out = static_cast<IPersistStreamInit*>(this);
    else if (iid == IID_IConnectionPointContainer)
        *out = static_cast<IConnectionPointContainer*>(this);
    else if (iid == IID_IProvideClassInfo2 || iid == IID_IProvideClassInfo)
        *out = static_cast<IProvideClassInfo2*>(this);
    else if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow)
        *out = static_cast<IOleInPlaceObject*>(this);
    else if (iid == IID_ISpecifyPropertyPages)
        *out = static_cast<ISpecifyPropertyPages*>(this);
    if (!*out)
        return E_NOINTERFACE;
    static_cast<IUnknown*>(*out)->AddRef();
    return S_OK;
}

HRESULT ControlBase::GetPages(CAUUID* pages) {
    if (!pages)
        return E_POINTER;
    pages->cElems = 0;
    pages->pElems = nullptr;
    const auto& list = description_.propertyPages;
    if (list.empty())
        return S_OK;
    auto* elems = static_cast<GUID*>(CoTaskMemAlloc(list.size() * sizeof(GUID)));
    if (!elems)
        return E_OUTOFMEMORY;
    std::copy(list.begin(), list.end(), elems);
    pages->cElems = static_cast<ULONG>(list.size());
    pages->pElems = elems;
    return S_OK;
}

HRESULT ControlBase::SetClientSite(IOleClientSite* site) {
    if (!site)
        deactivate();
    site_ = ComPtr<IOleClientSite>(site);
    if (site)
        takeAmbientColours();
    return S_OK;
}

HRESULT ControlBase::GetClientSite(IOleClientSite** site) {
    if (!site)
        return E_POINTER;
    *site = site_.get();
    if (*site)
        (*site)->AddRef();
    return S_OK;
}

HRESULT ControlBase::Close(DWORD) {
    deactivate();
    return S_OK;
}

HRESULT ControlBase::DoVerb(LONG verb, MSG*, IOleClientSite* site, LONG, HWND, const RECT*) {
    if (site && !site_)
        SetClientSite(site);
    switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_UIACTIVATE:
    case OLEIVERB_INPLACEACTIVATE:
        return activateInPlace();
    case OLEIVERB_HIDE:
        if (window_)
            window_->hide();
        return S_OK;
    default:
        return E_NOTIMPL; // OLEOBJ_E_NOVERBS stands for any verb the control has not
    }
}

HRESULT ControlBase::activateInPlace() {
    if (active_)
        return S_OK;
    if (!site_)
        return E_UNEXPECTED;
    ComPtr<IZarnControlSite> host;
    if (FAILED(site_->QueryInterface(__uuidof(IZarnControlSite), host.outVoid())))
        return E_NOINTERFACE;
    if (description_.windowed) {
        QWidget* parent = nullptr;
        RECT r{};
        if (FAILED(host->GetParentWidget(&parent)) || !parent || FAILED(host->GetControlRect(&r)))
            return E_FAIL;
        window_ = new ControlWindow(parent, this);
        window_->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
        window_->show();
    }
    active_ = true;
    site_->ShowObject();
    invalidate();
    return S_OK;
}

void ControlBase::deactivate() {
    delete window_.data();
    active_ = false;
}

HRESULT ControlBase::GetWindow(HWND* window) {
    if (!window)
        return E_POINTER;
    *window = nullptr;
    CWnd* wnd = window_ ? CWnd::FromWidget(window_.data()) : nullptr;
    if (!wnd)
        return E_FAIL;
    *window = wnd->m_hWnd;
    return S_OK;
}

HRESULT ControlBase::InPlaceDeactivate() {
    deactivate();
    return S_OK;
}

HRESULT ControlBase::SetObjectRects(const RECT* position, const RECT*) {
    if (!position)
        return E_POINTER;
    if (!active_)
        return E_UNEXPECTED;
    if (window_)
        window_->setGeometry(position->left, position->top, position->right - position->left,
                             position->bottom - position->top);
    invalidate();
    return S_OK;
}

HRESULT ControlBase::GetUserClassID(CLSID* clsid) {
    return GetClassID(clsid);
}

HRESULT ControlBase::SetExtent(DWORD aspect, SIZEL* size) {
    if (!size)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT || size->cx < 0 || size->cy < 0)
        return E_INVALIDARG;
    extent_ = *size;
    dirty_ = true;
    return S_OK;
}

HRESULT ControlBase::GetExtent(DWORD aspect, SIZEL* size) {
    if (!size)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return E_INVALIDARG;
    *size = extent_;
    return S_OK;
}

HRESULT ControlBase::GetMiscStatus(DWORD aspect, DWORD* status) {
    if (!status)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return E_INVALIDARG;
    *status = OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT;
    return S_OK;
}

HRESULT ControlBase::OnAmbientPropertyChange(DISPID id) {
    if (id == DISPID_AMBIENT_BACKCOLOR || id == DISPID_AMBIENT_FORECOLOR || id == DISPID_UNKNOWN)
        takeAmbientColours();
    return S_OK;
}

HRESULT ControlBase::FreezeEvents(BOOL freeze) {
    freezeCount_ += freeze ? 1 : (freezeCount_ > 0 ? -1 : 0);
    return S_OK;
}

// Colours the control was not given itself follow the container's.
void ControlBase::takeAmbientColours() {
    ComPtr<IDispatch> ambient;
    if (!site_ || FAILED(site_->QueryInterface(IID_IDispatch, ambient.outVoid())))
        return;
    auto colourOf = [&](DISPID id, OLE_COLOR& colour) {
        Variant v, u;
        if (SUCCEEDED(getProperty(ambient.get(), id, v)) && SUCCEEDED(v.changeType(VT_UI4, u)))
            colour = u.ulVal;
    };
    if (!backColorSet_)
        colourOf(DISPID_AMBIENT_BACKCOLOR, backColor_);
    if (!foreColorSet_)
        colourOf(DISPID_AMBIENT_FORECOLOR, foreColor_);
    invalidate();
}

HRESULT ControlBase::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC drawDc,
                          const RECTL* bounds, const RECTL*, BOOL (*)(ULONG_PTR), ULONG_PTR) {
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!bounds)
        return E_INVALIDARG;
    CDC* dc = CDC::FromHandle(drawDc);
    if (!dc)
        return E_INVALIDARG;
    draw(*dc, RECT{bounds->left, bounds->top, bounds->right, bounds->bottom});
    return S_OK;
}

HRESULT ControlBase::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = description_.clsid;
    return S_OK;
}

HRESULT ControlBase::Load(IStream* stream) {
    if (!description_.properties)
        return E_NOTIMPL;
    uint32_t cx = 0, cy = 0;
    // Setting the loaded properties is not a change the container hears of as an event.
    ++freezeCount_;
    HRESULT hr = description_.properties->load(controlDispatch(), stream, cx, cy);
    --freezeCount_;
    if (FAILED(hr))
        return hr;
    extent_ = SIZEL{static_cast<LONG>(cx), static_cast<LONG>(cy)};
    dirty_ = false;
    invalidate();
    return S_OK;
}

HRESULT ControlBase::Save(IStream* stream, BOOL clearDirty) {
    if (!description_.properties)
        return E_NOTIMPL;
    HRESULT hr = description_.properties->save(controlDispatch(), static_cast<uint32_t>(extent_.cx),
                                               static_cast<uint32_t>(extent_.cy), stream);
    if (SUCCEEDED(hr) && clearDirty)
        dirty_ = false;
    return hr;
}

HRESULT ControlBase::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    if (!description_.properties)
        return E_NOTIMPL;
    return description_.properties->sizeMax(controlDispatch(), size->QuadPart);
}

HRESULT ControlBase::InitNew() {
    dirty_ = false;
    return S_OK;
}

HRESULT ControlBase::EnumConnectionPoints(IEnumConnectionPoints** points) {
    return points_->enumerate(points);
}

HRESULT ControlBase::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    return points_->find(iid, point);
}

HRESULT ControlBase::GetClassInfo(ITypeInfo** info) {
    if (!info)
        return E_POINTER;
    *info = nullptr;
    if (!description_.typeLibrary)
        return E_NOTIMPL;
    return description_.typeLibrary->classInfo(description_.clsid, info);
}

HRESULT ControlBase::GetGUID(DWORD kind, GUID* guid) {
    if (!guid)
        return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID)
        return E_INVALIDARG;
    if (!description_.typeLibrary)
        return E_FAIL;
    return description_.typeLibrary->defaultSource(description_.clsid, *guid);
}

HRESULT ControlBase::getBackColor(OLE_COLOR* colour) {
    if (!colour)
        return E_POINTER;
    *colour = backColor_;
    return S_OK;
}

HRESULT ControlBase::putBackColor(OLE_COLOR colour) {
    COLORREF check;
    if (FAILED(OleTranslateColor(colour, nullptr, &check)))
        return CTL_E_INVALIDPROPERTYVALUE;
    if (points_->requestEdit(DISPID_BACKCOLOR) == S_FALSE)
        return E_ACCESSDENIED;
    backColor_ = colour;
    backColorSet_ = true;
    propertyChanged(DISPID_BACKCOLOR);
    return S_OK;
}

HRESULT ControlBase::getForeColor(OLE_COLOR* colour) {
    if (!colour)
        return E_POINTER;
    *colour = foreColor_;
    return S_OK;
}

HRESULT ControlBase::putForeColor(OLE_COLOR colour) {
    COLORREF check;
    if (FAILED(OleTranslateColor(colour, nullptr, &check)))
        return CTL_E_INVALIDPROPERTYVALUE;
    if (points_->requestEdit(DISPID_FORECOLOR) == S_FALSE)
        return E_ACCESSDENIED;
    foreColor_ = colour;
    foreColorSet_ = true;
    propertyChanged(DISPID_FORECOLOR);
    return S_OK;
}

void ControlBase::fireEvent(DISPID id, std::vector<Variant> args) {
    if (freezeCount_ > 0)
        return;
    IID source{};
    if (description_.typeLibrary &&
        SUCCEEDED(description_.typeLibrary->defaultSource(description_.clsid, source)))
        points_->fireDispatch(source, id, std::move(args));
}

void ControlBase::propertyChanged(DISPID id) {
    dirty_ = true;
    points_->notifyChanged(id);
    invalidate();
}

void ControlBase::invalidate() {
    if (window_) {
        window_->update();
        return;
    }
    ComPtr<IZarnControlSite> host;
    if (active_ && site_ &&
        SUCCEEDED(site_->QueryInterface(__uuidof(IZarnControlSite), host.outVoid())))
        host->InvalidateControl();
}

} // namespace zarn::ole
