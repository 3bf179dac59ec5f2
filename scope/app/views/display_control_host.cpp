// The display control's client item, dispatch driver and event sink.

#include "scope/app/views/display_control_host.h"

#include "platform/ui/core/wnd.h"
#include "platform/ui/gdi/dc.h"
#include "scope/app/views/fft_view.h"
#include "scope/app/views/fft_view_links.h"

using zarn::com::ComPtr;
using zarn::com::Variant;

// ---- Client item

CAxCntrItem::CAxCntrItem(CDocument* document) : document_(document) {}

// The item owns its site, so Close both releases the control and deletes the site.
CAxCntrItem::~CAxCntrItem() {
    Close();
}

// The previous control is closed first, so a failed call leaves the item empty instead of keeping
// the old control. The new site is stored in site_ only after both creation and initialization
// succeed; until then this function must clean it up itself.
bool CAxCntrItem::CreateFromClsid(const std::string& clsidText) {
    Close();
    auto* site = new zarn::ole::ControlSite();
    if (FAILED(site->create(clsidText)) || FAILED(site->initNew())) {
        site->release();
        delete site;
        return false;
    }
    site_ = site;
    return true;
}

bool CAxCntrItem::ActivateInPlace(CWnd* view) {
    if (!site_ || view == nullptr || view->widget() == nullptr)
        return false;
    // The parent and the rectangle are set before the site is shown and activated, so the control
    // starts inside the view at its final size. active_ records only whether activation succeeded;
    // on failure the site still exists and keeps its parent.
    site_->setParent(view->widget());
    RECT client{};
    view->GetClientRect(&client);
    SetItemRects(client);
    site_->show();
    active_ = SUCCEEDED(site_->activate());
    return active_;
}

void CAxCntrItem::SetItemRects(const RECT& r) {
    // setGeometry takes a width and height, not a right and bottom edge. An inverted rectangle,
    // such as left 10 and right 5, gives width 0 instead of -5.
    if (site_)
        site_->setGeometry(r.left, r.top, std::max(0L, long(r.right - r.left)),
                           std::max(0L, long(r.bottom - r.top)));
}

RECT CAxCntrItem::ItemRect() const {
    if (!site_)
        return RECT{};
    const QRect g = site_->geometry();
    // Right and bottom are computed from the size because QRect::right() is left + width - 1. A
    // site at 0 with width 100 thus gives right 100, the same convention SetItemRects takes.
    return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

bool CAxCntrItem::IsOpenOrActive() const {
    return site_ && site_->control() != nullptr && active_;
}

bool CAxCntrItem::IsInPlaceActive() const {
    return IsOpenOrActive() && site_->isVisible();
}

// Only controls that report OLEMISC_INSIDEOUT are hidden. active_ is left alone, so afterwards
// IsOpenOrActive can still be true while IsInPlaceActive is false.
void CAxCntrItem::OnDeactivateUI() {
    IOleObject* object = Object();
    if (object == nullptr)
        return;
    DWORD status = 0;
    if (SUCCEEDED(object->GetMiscStatus(DVASPECT_CONTENT, &status)) &&
        (status & OLEMISC_INSIDEOUT) != 0) {
        object->DoVerb(OLEIVERB_HIDE, nullptr, nullptr, 0, nullptr, nullptr);
        site_->hide();
    }
}

bool CAxCntrItem::OnChangeItemPosition(const RECT& position) {
    if (!site_)
        return false;
    SetItemRects(position);
    return true;
}

// Clearing site_ and active_ makes a repeated call harmless, which matters because CreateFromClsid
// and the destructor both call this unconditionally.
void CAxCntrItem::Close() {
    active_ = false;
    if (site_) {
        site_->release();
        delete site_.data();
    }
    site_.clear();
}

IOleObject* CAxCntrItem::Object() const {
    return site_ ? site_->control() : nullptr;
}

IDispatch* CAxCntrItem::Dispatch() const {
    return site_ ? site_->dispatch() : nullptr;
}

// The window is asked from the control on each call, not cached; null means there is no control,
// no in-place interface or no window.
HWND CAxCntrItem::ControlWindow() const {
    IOleObject* object = Object();
    ComPtr<IOleInPlaceObject> inPlace;
    if (object == nullptr ||
        FAILED(object->QueryInterface(IID_IOleInPlaceObject, inPlace.outVoid())))
        return nullptr;
    HWND h = nullptr;
    return SUCCEEDED(inPlace->GetWindow(&h)) ? h : nullptr;
}

// Renders through IViewObject into the given device context, so it does not depend on active_. The
// bounds are copied because the interface takes a RECTL.
bool CAxCntrItem::Draw(CDC* dc, const RECT& bounds) {
    IOleObject* object = Object();
    ComPtr<IViewObject> view;
    if (object == nullptr || dc == nullptr ||
        FAILED(object->QueryInterface(IID_IViewObject, view.outVoid())))
        return false;
    const RECTL r{bounds.left, bounds.top, bounds.right, bounds.bottom};
    return SUCCEEDED(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc->GetSafeHdc(),
                                &r, nullptr, nullptr, 0));
}

// ---- Dispatch driver

CAxDispatch::CAxDispatch(IDispatch* control) {
    // QueryInterface gives this driver its own reference. With a null control dispatch_ stays
    // empty, and later calls return an error, zero or null, or do nothing.
    if (control != nullptr)
        control->QueryInterface(IID_IDispatch, dispatch_.outVoid());
}

HRESULT CAxDispatch::call(DISPID id, std::vector<Variant> args, VARIANT* result) {
    if (!dispatch_)
        return E_POINTER;
    // IDispatch expects arguments last to first, so EnableCursor's index, enable, graphic are sent
    // as graphic, enable, index. The VARIANT copies are shallow; args still owns the values and
    // must outlive Invoke.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS p{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    return dispatch_->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &p, result, nullptr, nullptr);
}

long CAxDispatch::getLong(DISPID id) {
    Variant v;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!dispatch_ || FAILED(dispatch_->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                                               v.out(), nullptr, nullptr)))
        return 0;
    Variant l;
    // The result is converted, so a control may answer with another numeric type. A failure also
    // yields 0 and cannot be told from a real zero.
    return SUCCEEDED(v.changeType(VT_I4, l)) ? l.lVal : 0;
}

void CAxDispatch::putLong(DISPID id, long value) {
    if (!dispatch_)
        return;
    Variant v = Variant::i4(static_cast<LONG>(value));
    // A property put must name its value argument DISPID_PROPERTYPUT, which is why this does not
    // go through call.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p{&v, &named, 1, 1};
    dispatch_->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr);
}

IZarnGraphics* CAxDispatch::Graphics() {
    Variant v;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!dispatch_ ||
        FAILED(dispatch_->Invoke(zarnview::kGraphics, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                                 v.out(), nullptr, nullptr)) ||
        v.vt != VT_DISPATCH || v.pdispVal == nullptr)
        return nullptr;
    IZarnGraphics* g = nullptr;
    // The reference added here passes to the caller, who must release it.
    v.pdispVal->QueryInterface(IID_IZarnGraphics, reinterpret_cast<void**>(&g));
    return g;
}

void CAxDispatch::SetGridVisible(bool on) {
    putLong(zarnview::kGridVisible, on ? 1 : 0);
}

void CAxDispatch::SetPersistenceTime(long t) {
    call(zarnview::kSetPersistenceTime, {Variant::i4(static_cast<LONG>(t))});
}

namespace {
Variant shortValue(short s) {
    Variant v;
    v.vt = VT_I2;
    v.iVal = s;
    return v;
}
} // namespace

void CAxDispatch::EnableCursor(short index, bool enable, IDispatch* graphic) {
    // A null graphic is replaced by a default Variant so that the call still carries three
    // arguments.
    call(zarnview::kEnableCursor, {shortValue(index), Variant::i4(enable ? 1 : 0),
                                   graphic != nullptr ? Variant::dispatch(graphic) : Variant()});
}

bool CAxDispatch::IsCursorEnabled(short index) {
    Variant r;
    // Failure, or a result that is not VT_I4, reads as disabled; there is no conversion here as in
    // getLong.
    return SUCCEEDED(call(zarnview::kIsCursorEnabled, {shortValue(index)}, r.out())) &&
           r.vt == VT_I4 && r.lVal != 0;
}

void CAxDispatch::EnableTrackMode(bool on) {
    call(zarnview::kEnableTrackMode, {Variant::i4(on ? 1 : 0)});
}

bool CAxDispatch::IsTrackModeEnabled() {
    Variant r;
    return SUCCEEDED(call(zarnview::kIsTrackModeEnabled, {}, r.out())) && r.vt == VT_I4 &&
           r.lVal != 0;
}

ComPtr<IDispatch> CAxDispatch::GetCursor(short index) {
    if (!dispatch_)
        return {};
    IDispatch* raw = nullptr;
    VARIANT args[2];
    // The array is filled by hand in reversed order: the by-reference output comes last in the
    // method, so it is element 0 and the index is element 1. The control writes through the
    // address of raw.
    args[0].vt = VT_BYREF | VT_DISPATCH;
    args[0].ppdispVal = &raw;
    args[1].vt = VT_I2;
    args[1].iVal = index;
    DISPPARAMS p{args, nullptr, 2, 0};
    if (FAILED(dispatch_->Invoke(zarnview::kGetCursor, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr,
                                 nullptr, nullptr)))
        return {};
    // The returned pointer already carries a reference, so attach takes it over without adding
    // another.
    return ComPtr<IDispatch>::attach(raw);
}

void CAxDispatch::DetachCursorForRemovedChannel(IDispatch* buffer) {
    call(zarnview::kDetachCursorForRemovedChannel, {Variant::dispatch(buffer)});
}

void CAxDispatch::SetPrinting(bool on) {
    call(zarnview::kSetPrinting, {Variant::i4(on ? 1 : 0)});
}

// ---- Event sink

CAxSink::CAxSink(VTAxView* view) : view_(view) {}

CAxSink::~CAxSink() {
    // The handler holds a plain this pointer, so the connection must end before the sink object
    // goes away.
    Unadvise();
}

bool CAxSink::Advise(IUnknown* control) {
    // Dropping the old connection first keeps at most one alive, even when the new control is null
    // or refuses the connection.
    Unadvise();
    if (control == nullptr)
        return false;
    auto handler = [this](DISPID id, const std::vector<Variant>& args) {
        // A missing argument or one of another type becomes null, which OnCursorPositionChanged
        // then ignores.
        auto dispatchArg = [&](size_t i) -> IDispatch* {
            return i < args.size() && args[i].vt == VT_DISPATCH ? args[i].pdispVal : nullptr;
        };
        if (id == zarnview::kHorizontalLabelUpdate) {
            OnHorizontalLabelUpdate(dispatchArg(0));
        } else if (id == zarnview::kCursorPositionChanged && !args.empty()) {
            Variant index;
            if (SUCCEEDED(args[0].changeType(VT_I4, index)))
                OnCursorPositionChanged(index.lVal, dispatchArg(1));
        }
    };
    if (FAILED(zarn::com::createEventSink(IID__DZarnViewEvents, handler, sink_.out())))
        return false;
    DWORD cookie = 0;
    if (FAILED(zarn::com::advise(control, IID__DZarnViewEvents, sink_.get(), cookie))) {
        sink_.reset();
        return false;
    }
    // attach does not add a reference, so this AddRef supplies the one source_ will release. The
    // control therefore stays alive until Unadvise.
    control->AddRef();
    source_ = ComPtr<IUnknown>::attach(control);
    cookie_ = cookie;
    return true;
}

void CAxSink::Unadvise() {
    // The connection is broken while source_ and the cookie are still valid; only then are they
    // cleared. A zero cookie means not connected, so calling this twice does nothing more.
    if (source_ && cookie_ != 0)
        zarn::com::unadvise(source_.get(), IID__DZarnViewEvents, cookie_);
    cookie_ = 0;
    source_.reset();
    sink_.reset();
}

void CAxSink::OnHorizontalLabelUpdate(IDispatch*) {
    if (view_ != nullptr)
        VTGetFftViewLinks().statusBar->UpdateSpanAndCenter(view_);
}

void CAxSink::OnCursorPositionChanged(long index, IDispatch* cursor) {
    ComPtr<IZarnViewCursor> c;
    if (view_ == nullptr || cursor == nullptr ||
        FAILED(cursor->QueryInterface(IID_IZarnViewCursor, c.outVoid())) || !c)
        return;
    double position = 0;
    c->get_Position(&position);
    VARIANT_BOOL visible = VARIANT_FALSE;
    c->get_Visible(&visible);
    uint32_t colour = 0xFF000000u;
    double value = 0;
    // A hidden cursor is still reported, with the initial colour and a value of 0, so the status
    // bar hears about it being switched off.
    if (visible != 0) {
        if (FAILED(c->get_Value(&value))) {
            colour = 0xC0C0C0u;
            // A visible cursor without a readable value gets its own colour, and value is reset in
            // case the failed call wrote to it. The position is passed on as usual.
            value = 0;
        } else {
            DWORD ole = 0;
            c->get_Color(&ole);
            COLORREF translated = 0;
            // An OLE colour may be a system colour index, so it has to be translated to a COLORREF
            // before use.
            colour =
                SUCCEEDED(OleTranslateColor(ole, nullptr, &translated)) ? translated : 0xFFFFFFu;
        }
    }
    VTGetFftViewLinks().statusBar->SetCursorReadout(view_, static_cast<int>(index), colour,
                                                    position, value);
}
