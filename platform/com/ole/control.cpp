// The control base: site, in-place activation, drawing, stock colours, events and
// persistence over the control's property map.
#include "platform/com/ole/control.h"

#include "platform/com/ole/property_page.h"
#include "platform/ui/core/detail.h"
#include "platform/ui/core/wnd.h"
#include "platform/ui/gdi/dc.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <algorithm>

using namespace zarn::com;

// Turns an OLE_COLOR into plain RGB by its top byte: 0x00 and 0x02 carry the colour in the low 24
// bits, 0x80 carries a system colour index, and other values fail. For example 0x02112233 gives
// 0x00112233, and 0x80000005 looks up index 5, the palette's Base. On failure *out is left
// unwritten.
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
        // Indexes up to 30 without a case of their own share the Window colour; 31 and above are
        // refused, which lets putBackColor and putForeColor use this function as their validity
        // check.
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
        // The control draws into an off-screen image that is then copied to the widget in one
        // step. The white fill shows wherever the drawing leaves pixels untouched; without it they
        // would be uninitialised memory.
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

// Lists the interfaces that sinks can connect to: the class's default event source when the type
// library names one, and IPropertyNotifySink in either case. A control without a type library can
// still report property changes but has no event point.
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

// The connection points depend on the class id and the type library, so the list is rebuilt here.
// Sinks connected to the earlier list are not carried over, so this belongs before the container
// connects.
void ControlBase::setDescription(Description description) {
    description_ = description;
    extent_ = description.extent;
    points_ = std::make_unique<ConnectionPointList>(this, outgoingOf(description_));
}

ControlBase::~ControlBase() {
    // The window paints through this object, so it must not outlive it.
    deactivate();
}

// The casts matter: each interface is a separate base that can have its own address, and out is
// untyped. An interface also answers for the ones it extends, as IViewObjectEx does for
// IViewObject2 and IViewObject. out must not be null.
HRESULT ControlBase::queryControl(REFIID iid, void** out) {
    *out = nullptr;
    if (iid == IID_IOleControl)
        *out = static_cast<IOleControl*>(this);
    else if (iid == IID_IViewObjectEx || iid == IID_IViewObject2 || iid == IID_IViewObject)
        *out = static_cast<IViewObjectEx*>(this);
    else if (iid == IID_IPersistStreamInit || iid == IID_IPersist)
        *out = static_cast<IPersistStreamInit*>(this);
    else if (iid == IID_IPersistStorage)
        *out = static_cast<IPersistStorage*>(this);
    else if (iid == IID_IConnectionPointContainer)
        *out = static_cast<IConnectionPointContainer*>(this);
    else if (iid == IID_IProvideClassInfo2 || iid == IID_IProvideClassInfo)
        *out = static_cast<IProvideClassInfo2*>(this);
    else if (iid == IID_IOleInPlaceObjectWindowless || iid == IID_IOleInPlaceObject ||
             iid == IID_IOleWindow)
        *out = static_cast<IOleInPlaceObjectWindowless*>(this);
    else if (iid == IID_IOleInPlaceActiveObject)
        *out = static_cast<IOleInPlaceActiveObject*>(this);
    else if (iid == IID_ISpecifyPropertyPages)
        *out = static_cast<ISpecifyPropertyPages*>(this);
    else if (iid == IID_IQuickActivate)
        *out = static_cast<IQuickActivate*>(this);
    else if (iid == IID_IDataObject)
        *out = static_cast<IDataObject*>(this);
    if (!*out)
        return E_NOINTERFACE;
    static_cast<IUnknown*>(*out)->AddRef();
    return S_OK;
}

// Gives the caller a copy of the page list, to be freed with CoTaskMemFree as showProperties does.
// An empty list succeeds with a zero count and a null array; the fields are cleared first, so a
// failed allocation leaves them that way too.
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
    // Deactivation comes before the site is replaced, so the window goes while the old site is
    // still held.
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
    tellObjectSinks([](IAdviseSink* sink) { sink->OnClose(); });
    return S_OK;
}

HRESULT ControlBase::Advise(IAdviseSink* sink, DWORD* connection) {
    if (!sink || !connection)
        return E_POINTER;
    *connection = nextObjectSink_++;
    objectSinks_.emplace_back(*connection, ComPtr<IAdviseSink>(sink));
    return S_OK;
}

HRESULT ControlBase::Unadvise(DWORD connection) {
    for (auto it = objectSinks_.begin(); it != objectSinks_.end(); ++it)
        if (it->first == connection) {
            objectSinks_.erase(it);
            return S_OK;
        }
    return OLE_E_NOCONNECTION;
}

// Each sink is called holding a reference, on a copy of the list: a sink may unadvise.
template <typename F> void ControlBase::tellObjectSinks(F&& call) {
    auto sinks = objectSinks_;
    for (auto& [cookie, sink] : sinks)
        call(sink.get());
}

HRESULT ControlBase::DoVerb(LONG verb, MSG*, IOleClientSite* site, LONG, HWND, const RECT*) {
    // A site passed with the verb is taken only when none is set; it does not replace the current
    // one.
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
    case OLEIVERB_PROPERTIES:
        return showProperties();
    default:
        return E_NOTIMPL; // OLEOBJ_E_NOVERBS stands for any verb the control has not
    }
}

// Asks the site for the control's rectangle and, for a windowed control, a parent widget, then
// builds the window. active_ and position_ change only after these steps have worked, so a failure
// leaves the control inactive. A windowless control gets no widget; invalidate asks the site to
// repaint it instead.
HRESULT ControlBase::activateInPlace() {
    if (active_)
        return S_OK;
    if (!site_)
        return E_UNEXPECTED;
    ComPtr<IZarnControlSite> host;
    if (FAILED(site_->QueryInterface(__uuidof(IZarnControlSite), host.outVoid())))
        return E_NOINTERFACE;
    RECT r{};
    if (FAILED(host->GetControlRect(&r)))
        return E_FAIL;
    if (description_.windowed) {
        QWidget* parent = nullptr;
        if (FAILED(host->GetParentWidget(&parent)) || !parent)
            return E_FAIL;
        constexpr DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        if (CWnd* own = ownWindow()) {
            // The control's own class: a window of the layer, created as a child would be.
            auto* host = new zarn::ui::detail::HostWidget<QWidget>(own, parent);
            host->setFocusPolicy(Qt::StrongFocus);
            host->setMouseTracking(true);
            host->setAttribute(Qt::WA_OpaquePaintEvent);
            host->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
            own->attachWidget(host, host, ownWindowClass(), style, 0);
            // Both members are set before sendCreate, so code run by the create handler, such as
            // invalidate, already finds the window.
            ownWindow_ = own;
            window_ = host;
            own->sendCreate(nullptr, nullptr);
            // Creation can end with the widget destroyed, and window_ then reads null. ownWindow_
            // must be cleared as well, or deactivate would try to destroy the window again.
            if (!window_) {
                ownWindow_ = nullptr;
                return E_FAIL;
            }
        } else {
            window_ = new ControlWindow(parent, this);
            windowHandle_ = std::make_unique<CWnd>();
            windowHandle_->attachWidget(window_.data(), nullptr, "ZarnControl", style, 0);
            window_->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
        window_->show();
    }
    position_ = r;
    active_ = true;
    site_->ShowObject();
    invalidate();
    return S_OK;
}

// The window goes at once, before its handle: it paints through this control.
void ControlBase::deactivate() {
    // ownWindow_ is cleared before DestroyWindow, so a call that comes back here or into
    // invalidate during the destruction no longer finds it.
    if (ownWindow_) {
        CWnd* own = ownWindow_;
        ownWindow_ = nullptr;
        own->DestroyWindow();
    }
    // A control that was not given a window passes null here, which delete ignores, so callers
    // need not check first.
    delete window_.data();
    windowHandle_.reset();
    active_ = false;
}

HRESULT ControlBase::GetWindow(HWND* window) {
    if (!window)
        return E_POINTER;
    *window = nullptr;
    if (!description_.windowed)
        return E_FAIL;
    CWnd* wnd = window_ ? CWnd::FromWidget(window_.data()) : nullptr;
    if (!wnd)
        return E_UNEXPECTED;
    *window = wnd->m_hWnd;
    return S_OK;
}

HRESULT ControlBase::InPlaceDeactivate() {
    deactivate();
    return S_OK;
}

// Takes the new place only while active. Edges become a position and a size: left 10, top 20,
// right 110, bottom 70 puts the widget at 10,20 with a size of 100 by 50. The clip rectangle is
// ignored.
HRESULT ControlBase::SetObjectRects(const RECT* position, const RECT*) {
    if (!position)
        return E_POINTER;
    if (!active_)
        return E_UNEXPECTED;
    position_ = *position;
    if (window_)
        window_->setGeometry(position->left, position->top, position->right - position->left,
                             position->bottom - position->top);
    invalidate();
    return S_OK;
}

HRESULT ControlBase::GetUserClassID(CLSID* clsid) {
    return GetClassID(clsid);
}

// Only records the size that GetExtent and Save use; the window keeps the rectangle from
// activation or SetObjectRects. A zero size is accepted, a negative one is not.
HRESULT ControlBase::SetExtent(DWORD aspect, SIZEL* size) {
    if (!size)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return E_FAIL;
    if (size->cx < 0 || size->cy < 0)
        return E_INVALIDARG;
    extent_ = *size;
    dirty_ = true;
    return S_OK;
}

HRESULT ControlBase::GetExtent(DWORD aspect, SIZEL* size) {
    if (!size)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return E_FAIL;
    *size = extent_;
    return S_OK;
}

// The registered status; a class used without registration answers the bits every control
// here works with.
HRESULT ControlBase::GetMiscStatus(DWORD aspect, DWORD* status) {
    if (!status)
        return E_POINTER;
    HRESULT hr = OleRegGetMiscStatus(description_.clsid, aspect, status);
    // Any answer other than an unregistered class is final, including other failures.
    if (hr != REGDB_E_CLASSNOTREG)
        return hr;
    if (aspect != DVASPECT_CONTENT)
        return E_INVALIDARG;
    *status = OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT;
    return S_OK;
}

HRESULT ControlBase::GetUserType(DWORD form, LPOLESTR* type) {
    return OleRegGetUserType(description_.clsid, form, type);
}

// The properties verb: the control's pages in a modal frame titled with its name.
HRESULT ControlBase::showProperties() {
    CAUUID pages;
    HRESULT hr = GetPages(&pages);
    if (FAILED(hr))
        return hr;
    if (pages.cElems == 0)
        return E_NOTIMPL;
    LPOLESTR name = nullptr;
    // A failed lookup resets name, so the title falls back to "Control" and the CoTaskMemFree
    // below gets null, which it ignores.
    if (FAILED(GetUserType(USERCLASSTYPE_SHORT, &name)))
        name = nullptr;
    IUnknown* objects[] = {static_cast<IOleObject*>(this)};
    hr = OleCreatePropertyFrame(nullptr, 0, 0, name ? name : u"Control", 1, objects, pages.cElems,
                                pages.pElems, LOCALE_USER_DEFAULT, 0, nullptr);
    CoTaskMemFree(name);
    CoTaskMemFree(pages.pElems);
    return hr;
}

HRESULT ControlBase::OnAmbientPropertyChange(DISPID id) {
    // DISPID_UNKNOWN says that several ambient properties may have changed, so the colours are
    // read again.
    if (id == DISPID_AMBIENT_BACKCOLOR || id == DISPID_AMBIENT_FORECOLOR || id == DISPID_UNKNOWN)
        takeAmbientColours();
    return S_OK;
}

HRESULT ControlBase::FreezeEvents(BOOL freeze) {
    // Freezes nest: after two freezes and one thaw the count is 1 and events stay off. A thaw at
    // zero is ignored, so a stray one cannot take the count negative and upset the next freeze.
    freezeCount_ += freeze ? 1 : (freezeCount_ > 0 ? -1 : 0);
    return S_OK;
}

// Colours the control was not given itself follow the container's.
void ControlBase::takeAmbientColours() {
    ComPtr<IDispatch> ambient;
    if (!site_ || FAILED(site_->QueryInterface(IID_IDispatch, ambient.outVoid())))
        return;
    // A property that is absent or does not convert to VT_UI4 leaves the colour as it was. The
    // field is written directly, without propertyChanged, so following the container neither sets
    // dirty_ nor tells the property sinks.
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

// Serves both the container and the control's plain window, whose paintEvent calls it with an
// image's DC. Only the aspect, the drawing DC and the bounds are used.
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
    // Cleared after the load, because property setters such as putBackColor set it while the
    // stored values are being put.
    dirty_ = false;
    invalidate();
    return S_OK;
}

// Writes the properties together with the extent, the same data that Load reads back. dirty_ drops
// only when the write worked and the caller asked for it; the sinks hear OnSave after either kind
// of successful save.
HRESULT ControlBase::Save(IStream* stream, BOOL clearDirty) {
    if (!description_.properties)
        return E_NOTIMPL;
    HRESULT hr = description_.properties->save(controlDispatch(), static_cast<uint32_t>(extent_.cx),
                                               static_cast<uint32_t>(extent_.cy), stream);
    if (SUCCEEDED(hr) && clearDirty)
        dirty_ = false;
    if (SUCCEEDED(hr))
        tellObjectSinks([](IAdviseSink* sink) { sink->OnSave(); });
    return hr;
}

HRESULT ControlBase::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    if (!description_.properties)
        return E_NOTIMPL;
    return description_.properties->sizeMax(controlDispatch(), size->QuadPart);
}

// A fresh control has never been saved: it counts as changed.
HRESULT ControlBase::InitNew() {
    dirty_ = true;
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

// Accepts only a colour that OleTranslateColor understands, then lets the property sinks refuse
// the edit, and only then stores it. 0x80000005 passes; 0x80000028, index 40, is refused. The
// value is stored untranslated, so a system colour can keep following the palette.
HRESULT ControlBase::putBackColor(OLE_COLOR colour) {
    COLORREF check;
    if (FAILED(OleTranslateColor(colour, nullptr, &check)))
        return CTL_E_INVALIDPROPERTYVALUE;
    if (points_->requestEdit(DISPID_BACKCOLOR) == S_FALSE)
        return E_ACCESSDENIED;
    backColor_ = colour;
    // From here on, ambient colours and the ones passed to QuickActivate no longer overwrite this
    // colour.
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
    // S_FALSE is a sink's veto. The question comes before the fields change, so a refusal leaves
    // nothing to undo.
    if (points_->requestEdit(DISPID_FORECOLOR) == S_FALSE)
        return E_ACCESSDENIED;
    foreColor_ = colour;
    foreColorSet_ = true;
    propertyChanged(DISPID_FORECOLOR);
    return S_OK;
}

// Events raised while frozen are dropped, not queued. Others go to the sinks of the default source
// interface, the one outgoingOf made a point for; without a type library there is no such
// interface and the call does nothing.
void ControlBase::fireEvent(DISPID id, std::vector<Variant> args) {
    if (freezeCount_ > 0)
        return;
    IID source{};
    if (description_.typeLibrary &&
        SUCCEEDED(description_.typeLibrary->defaultSource(description_.clsid, source)))
        points_->fireDispatch(source, id, std::move(args));
}

HRESULT ControlBase::requestEdit(DISPID id) {
    // While frozen, as during Load, the edit is allowed without asking the sinks.
    return freezeCount_ > 0 ? S_OK : points_->requestEdit(id);
}

void ControlBase::notifyChanged(DISPID id) {
    if (freezeCount_ == 0)
        points_->notifyChanged(id);
}

void ControlBase::propertyChanged(DISPID id) {
    // Set before the sinks run: if a sink saves with clearDirty during the notification, the flag
    // stays cleared, whereas setting it afterwards would mark the saved state as changed.
    dirty_ = true;
    points_->notifyChanged(id);
    invalidate();
}

// Tells the view sink first, then asks at most one target to repaint: the control's own window
// class, else the plain widget, else, for an active control without a window, the site. An
// inactive control with no window has only the view sink to tell.
void ControlBase::invalidate() {
    if (viewSink_ && (viewAspects_ & DVASPECT_CONTENT)) {
        ComPtr<IAdviseSink> sink = viewSink_; // the sink may drop itself during the call
        sink->OnViewChange(DVASPECT_CONTENT, -1);
        if (viewFlags_ & ADVF_ONLYONCE)
            viewSink_ = {};
    }
    if (ownWindow_ && ownWindow_->m_hWnd) {
        ownWindow_->Invalidate(FALSE);
        return;
    }
    if (window_) {
        window_->update();
        return;
    }
    ComPtr<IZarnControlSite> host;
    if (active_ && site_ &&
        SUCCEEDED(site_->QueryInterface(__uuidof(IZarnControlSite), host.outVoid())))
        host->InvalidateControl();
}

// One view sink is held at a time: a new one replaces the old, and null also clears the aspects
// and flags, so GetAdvise then reports zeros.
HRESULT ControlBase::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
    viewSink_ = ComPtr<IAdviseSink>(sink);
    viewAspects_ = sink ? aspects : 0;
    viewFlags_ = sink ? flags : 0;
    return S_OK;
}

HRESULT ControlBase::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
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

HRESULT ControlBase::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, SIZEL* size) {
    return GetExtent(aspect, size);
}

HRESULT ControlBase::GetRect(DWORD, RECTL* rect) {
    if (!rect)
        return E_POINTER;
    *rect = RECTL{position_.left, position_.top, position_.right, position_.bottom};
    return S_OK;
}

HRESULT ControlBase::GetViewStatus(DWORD* status) {
    if (!status)
        return E_POINTER;
    *status = VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
    return S_OK;
}

HRESULT ControlBase::QueryHitPoint(DWORD aspect, const RECT*, POINT location, LONG,
                                   DWORD* hitResult) {
    if (!hitResult)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return E_FAIL;
    const RECT& r = position_;
    // The right and bottom edges are outside: with left 10 and right 110, x 109 can hit and x 110
    // cannot. The point is compared in the coordinates of position_, not relative to the control's
    // corner.
    const bool inside = location.x >= r.left && location.x < r.right && location.y >= r.top &&
                        location.y < r.bottom;
    *hitResult = inside ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

HRESULT ControlBase::QueryHitRect(DWORD aspect, const RECT*, const RECT* location, LONG,
                                  DWORD* hitResult) {
    if (!hitResult || !location)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return E_FAIL;
    const RECT& r = position_;
    // The comparisons are strict, so rectangles that only share an edge do not meet: one whose
    // right is 10 misses a control starting at 10, while one whose right is 11 overlaps it by one.
    const bool meet = location->left < r.right && r.left < location->right &&
                      location->top < r.bottom && r.top < location->bottom;
    *hitResult = meet ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

HRESULT ControlBase::GetNaturalExtent(DWORD aspect, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*,
                                      SIZEL* size) {
    return GetExtent(aspect, size);
}

HRESULT ControlBase::OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT* result) {
    if (result)
        *result = 0;
    // S_FALSE tells the container that the message was not handled here.
    return S_FALSE;
}

HRESULT ControlBase::GetDropTarget(IDropTarget** target) {
    if (!target)
        return E_POINTER;
    *target = nullptr;
    return E_NOTIMPL;
}

// Does in one call what a container otherwise does in steps: site, colours, view sink, event sink,
// property sink and status. Both structures must be at least full size, since their fields are
// read and written up to the end.
HRESULT ControlBase::QuickActivate(QACONTAINER* container, QACONTROL* control) {
    if (!container || !control)
        return E_POINTER;
    if (container->cbSize < sizeof(QACONTAINER) || control->cbSize < sizeof(QACONTROL))
        return E_INVALIDARG;
    palette_ = container->hpal;
    // SetClientSite may read ambient colours from the site, so it has to run before the
    // container's colours are copied; those then win.
    HRESULT hr = SetClientSite(container->pClientSite);
    if (FAILED(hr))
        return hr;
    // The colours passed here stand for the ambient ones unless the control has its own.
    if (!backColorSet_)
        backColor_ = container->colorBack;
    if (!foreColorSet_)
        foreColor_ = container->colorFore;
    if (container->pAdviseSink)
        SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
    // Zero stands for no connection, and it remains when the container passes no sink or the
    // matching point is not found.
    control->dwEventCookie = 0;
    control->dwPropNotifyCookie = 0;
    IID source{};
    ComPtr<IConnectionPoint> point;
    if (container->pUnkEventSink && description_.typeLibrary &&
        SUCCEEDED(description_.typeLibrary->defaultSource(description_.clsid, source)) &&
        SUCCEEDED(points_->find(source, point.out())))
        point->Advise(container->pUnkEventSink, &control->dwEventCookie);
    point = {};
    if (container->pPropertyNotifySink &&
        SUCCEEDED(points_->find(IID_IPropertyNotifySink, point.out())))
        point->Advise(container->pPropertyNotifySink, &control->dwPropNotifyCookie);
    GetMiscStatus(DVASPECT_CONTENT, &control->dwMiscStatus);
    GetViewStatus(&control->dwViewStatus);
    control->dwPointerActivationPolicy = 0;
    invalidate();
    return S_OK;
}

HRESULT ControlBase::SetContentExtent(SIZEL* size) {
    return SetExtent(DVASPECT_CONTENT, size);
}

HRESULT ControlBase::GetContentExtent(SIZEL* size) {
    return GetExtent(DVASPECT_CONTENT, size);
}

HRESULT ControlBase::InitNew(IStorage* storage) {
    if (!storage)
        return E_POINTER;
    return InitNew();
}

HRESULT ControlBase::Load(IStorage* storage) {
    if (!storage)
        return E_POINTER;
    if (!description_.properties)
        return E_NOTIMPL;
    uint32_t cx = 0, cy = 0;
    ++freezeCount_;
    HRESULT hr = description_.properties->loadFromStorage(controlDispatch(), storage, cx, cy);
    --freezeCount_;
    if (FAILED(hr))
        return hr;
    extent_ = SIZEL{static_cast<LONG>(cx), static_cast<LONG>(cy)};
    dirty_ = false;
    invalidate();
    return S_OK;
}

HRESULT ControlBase::Save(IStorage* storage, BOOL sameAsLoad) {
    if (!storage)
        return E_POINTER;
    if (!description_.properties)
        return E_NOTIMPL;
    HRESULT hr =
        description_.properties->saveToStorage(controlDispatch(), static_cast<uint32_t>(extent_.cx),
                                               static_cast<uint32_t>(extent_.cy), storage);
    // A save to another storage is a copy: the control still differs from the storage it was
    // loaded from, so dirty_ stays. OnSave is sent in both cases.
    if (SUCCEEDED(hr) && sameAsLoad)
        dirty_ = false;
    if (SUCCEEDED(hr))
        tellObjectSinks([](IAdviseSink* sink) { sink->OnSave(); });
    return hr;
}

HRESULT ControlBase::GetData(FORMATETC* format, STGMEDIUM* medium) {
    if (!format || !medium)
        return E_POINTER;
    // The medium is emptied even though no format is served, so a caller that releases it
    // regardless finds nothing to free.
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
    return DV_E_FORMATETC;
}

HRESULT ControlBase::QueryGetData(FORMATETC* format) {
    return format ? DV_E_FORMATETC : E_POINTER;
}

HRESULT ControlBase::DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) {
    // The holder is made on the first request; until then DUnadvise and EnumDAdvise return their
    // failure codes without one.
    if (!dataAdvise_) {
        HRESULT hr = CreateDataAdviseHolder(dataAdvise_.out());
        if (FAILED(hr))
            return hr;
    }
    return dataAdvise_->Advise(static_cast<IDataObject*>(this), format, flags, sink, connection);
}

HRESULT ControlBase::DUnadvise(DWORD connection) {
    return dataAdvise_ ? dataAdvise_->Unadvise(connection) : OLE_E_NOCONNECTION;
}

HRESULT ControlBase::EnumDAdvise(IEnumSTATDATA** advises) {
    if (!advises)
        return E_POINTER;
    *advises = nullptr;
    return dataAdvise_ ? dataAdvise_->EnumAdvise(advises) : E_FAIL;
}

} // namespace zarn::ole
