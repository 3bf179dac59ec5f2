// The control-site widget and its client site object.
#include "platform/com/ole/control_site.h"

#include "platform/ui/gdi/dc.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <strings.h>

using namespace zarn::com;

namespace zarn::ole {

// The ambient properties as a dispatch interface: gets of the ambient dispids only.
class AmbientDispatch : public IDispatch {
public:
    using ZarnInterface = IDispatch;
    // Zero type infos matches GetTypeInfo() below, which has none to give; callers have to go
    // through GetIDsOfNames() or fixed dispids.
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!names || !ids)
            return E_POINTER;
        static const std::pair<const char*, DISPID> known[] = {
            {"BackColor", DISPID_AMBIENT_BACKCOLOR},
            {"ForeColor", DISPID_AMBIENT_FORECOLOR},
            {"UserMode", DISPID_AMBIENT_USERMODE}};
        HRESULT hr = S_OK;
        // Names after the first would be argument names, and these properties take no arguments,
        // so only index 0 is looked up, ignoring case. For {"backcolor", "x"}, ids[0] gets
        // DISPID_AMBIENT_BACKCOLOR, ids[1] gets DISPID_UNKNOWN, and the call as a whole returns
        // DISP_E_UNKNOWNNAME.
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            std::string name = toUtf8(names[i]);
            for (auto& [n, id] : known)
                if (i == 0 && strcasecmp(n, name.c_str()) == 0)
                    ids[i] = id;
            if (ids[i] == DISPID_UNKNOWN)
                hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, UINT*) override {
        // This tests one bit rather than the whole value, so a caller that combines
        // DISPATCH_METHOD with DISPATCH_PROPERTYGET is still served.
        if (!(flags & DISPATCH_PROPERTYGET))
            return DISP_E_MEMBERNOTFOUND;
        if (params && params->cArgs != 0)
            return DISP_E_BADPARAMCOUNT;
        Variant value;
        if (!ambientValue(id, value))
            return DISP_E_MEMBERNOTFOUND;
        // The old content is cleared before it is overwritten, so the caller must pass an
        // initialised VARIANT. It stays untouched on the error paths above, and a null result
        // still reports whether the property exists.
        if (result) {
            VariantClear(result);
            *result = value.detach();
        }
        return S_OK;
    }

protected:
    // Returns false for a property that is not offered, which Invoke() turns into
    // DISP_E_MEMBERNOTFOUND.
    virtual bool ambientValue(DISPID id, Variant& value) = 0;
};

// The object the control talks back to. It is reference counted, so a control that keeps a
// reference can make it outlive the widget; for that reason its methods test owner_ before they
// use it.
class ControlSite::ClientSite final
    : public ObjectBase<IOleClientSite, IZarnControlSite, AmbientDispatch> {
public:
    explicit ClientSite(ControlSite* owner) : owner_(owner) {}
    void detach() { owner_ = nullptr; }
    bool windowed() const { return windowed_; }

    // IOleClientSite
    HRESULT SaveObject() override { return S_OK; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return S_OK; }
    HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IZarnControlSite
    HRESULT GetParentWidget(QWidget** parent) override {
        if (!parent)
            return E_POINTER;
        *parent = owner_;
        // A control that asks for its parent is taken to be windowed, and paintEvent() then stops
        // drawing it. A new create() makes a new site object, which starts out windowless again.
        windowed_ = owner_ != nullptr;
        return owner_ ? S_OK : E_UNEXPECTED;
    }
    HRESULT GetControlRect(RECT* rect) override {
        if (!rect)
            return E_POINTER;
        if (!owner_)
            return E_UNEXPECTED;
        *rect = RECT{0, 0, owner_->width(), owner_->height()};
        return S_OK;
    }
    // Repaints the whole widget. After detach() there is nothing to repaint, and the call still
    // succeeds.
    HRESULT InvalidateControl() override {
        if (owner_)
            owner_->update();
        return S_OK;
    }

protected:
    bool ambientValue(DISPID id, Variant& value) override {
        if (!owner_)
            return false;
        switch (id) {
        case DISPID_AMBIENT_BACKCOLOR:
            value = colourValue(owner_->ambientBack_);
            return true;
        case DISPID_AMBIENT_FORECOLOR:
            value = colourValue(owner_->ambientFore_);
            return true;
        case DISPID_AMBIENT_USERMODE:
            value = Variant::boolean(true);
            return true;
        default:
            return false;
        }
    }

private:
    // Colours travel unsigned: a system colour has the top bit set.
    static Variant colourValue(OLE_COLOR colour) {
        Variant v;
        v.vt = VT_UI4;
        v.ulVal = colour;
        return v;
    }
    // Not owned. ControlSite::release() sets it to null through detach() before the widget goes
    // away.
    ControlSite* owner_;
    bool windowed_ = false;
};

ControlSite::ControlSite(QWidget* parent) : QWidget(parent) {
    // Qt no longer erases the background, so paintEvent() has to cover the full area; it does so
    // with an image of the widget's size.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

ControlSite::~ControlSite() {
    // Runs while the members and the QWidget base still exist, because closing the control can
    // call back into the site.
    release();
}

HRESULT ControlSite::create(const std::string& progIdOrClsid) {
    // Letting the previous control go first means that a failed creation leaves an empty site, not
    // the old control.
    release();
    std::u16string wide = toUtf16(progIdOrClsid);
    CLSID clsid{};
    HRESULT hr = CLSIDFromString(wide.c_str(), &clsid);
    if (FAILED(hr))
        return hr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, object_.outVoid());
    if (FAILED(hr))
        return hr;
    // Both interfaces are optional and their results are ignored: without IViewObject,
    // paintEvent() draws just the background.
    object_->QueryInterface(IID_IDispatch, dispatch_.outVoid());
    object_->QueryInterface(IID_IViewObject, view_.outVoid());
    hr = ClientSite::create<ClientSite>(nullptr, IID_IOleClientSite, site_.outVoid(), this);
    if (FAILED(hr)) {
        release();
        return hr;
    }
    // A plain pointer to the same object, for detach() and windowed(). It is valid only while
    // site_ holds its reference, so release() clears the two together.
    siteObject_ = static_cast<ClientSite*>(site_.get());
    // Has to come before quickActivate(), which passes sink_ to the control.
    makeEventSink();
    // Quick activation has already handed over the site and the sink; going on would set the site
    // and connect the events a second time.
    if (quickActivate())
        return S_OK;
    hr = object_->SetClientSite(site_.get());
    if (FAILED(hr)) {
        release();
        return hr;
    }
    // A control whose events can't be connected is still usable, so this is not an error. The zero
    // cookie tells release() that there is no connection to cut.
    if (sink_ && FAILED(advise(object_.get(), source_, sink_.get(), cookie_))) {
        sink_ = {};
        cookie_ = 0;
    }
    return S_OK;
}

// Leaves sink_ empty if the control names no default source interface or no sink can be made for
// it. source_ is kept because connecting, disconnecting and the name lookup in eventCalled() all
// need it. The handler captures this, so the connection must be cut before the widget is
// destroyed.
void ControlSite::makeEventSink() {
    ComPtr<IProvideClassInfo2> info;
    if (FAILED(object_->QueryInterface(IID_IProvideClassInfo2, info.outVoid())) ||
        FAILED(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source_)))
        return;
    if (FAILED(createEventSink(
            source_, [this](DISPID id, const std::vector<Variant>& args) { eventCalled(id, args); },
            sink_.out())))
        sink_ = {};
}

// A control that can be quick-activated gets the site, the ambient colours and the event sink
// in one call.
bool ControlSite::quickActivate() {
    ComPtr<IQuickActivate> quick;
    if (FAILED(object_->QueryInterface(IID_IQuickActivate, quick.outVoid())))
        return false;
    QACONTAINER container;
    container.pClientSite = site_.get();
    container.pUnkEventSink = sink_.get();
    container.colorBack = ambientBack_;
    container.colorFore = ambientFore_;
    QACONTROL control;
    // On false, create() falls back to SetClientSite() and a separate advise.
    if (FAILED(quick->QuickActivate(&container, &control)))
        return false;
    cookie_ = control.dwEventCookie;
    // No cookie means no connection was made, so the sink is of no further use.
    if (!cookie_)
        sink_ = {};
    return true;
}

void ControlSite::eventCalled(DISPID id, const std::vector<Variant>& args) {
    if (!events_)
        return;
    // The fallback name if the source interface has no table or the table lacks the member: dispid
    // 5 arrives as "#5".
    std::string name = "#" + std::to_string(id);
    if (const InterfaceTable* table = InterfaceTable::find(source_))
        for (const Member& m : table->members())
            if (m.dispid == id) {
                name = m.name;
                break;
            }
    events_(name, args);
}

// A control without IPersistStreamInit counts as initialised here, while load() and save() return
// the query's error, since no state could be moved.
HRESULT ControlSite::initNew() {
    ComPtr<IPersistStreamInit> persist;
    if (!object_)
        return E_UNEXPECTED;
    if (FAILED(object_->QueryInterface(IID_IPersistStreamInit, persist.outVoid())))
        return S_OK; // nothing to initialise
    return persist->InitNew();
}

HRESULT ControlSite::load(IStream* stream) {
    ComPtr<IPersistStreamInit> persist;
    if (!object_)
        return E_UNEXPECTED;
    HRESULT hr = object_->QueryInterface(IID_IPersistStreamInit, persist.outVoid());
    return FAILED(hr) ? hr : persist->Load(stream);
}

HRESULT ControlSite::save(IStream* stream) {
    ComPtr<IPersistStreamInit> persist;
    if (!object_)
        return E_UNEXPECTED;
    HRESULT hr = object_->QueryInterface(IID_IPersistStreamInit, persist.outVoid());
    // TRUE asks the control to clear its dirty flag once the state is written.
    return FAILED(hr) ? hr : persist->Save(stream, TRUE);
}

HRESULT ControlSite::activate() {
    if (!object_)
        return E_UNEXPECTED;
    RECT r{0, 0, width(), height()};
    // No window handle is passed: a control that wants a parent gets the widget from the site's
    // GetParentWidget().
    HRESULT hr = object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, nullptr, &r);
    update();
    return hr;
}

// The order matters: disconnecting needs object_, source_ and the cookie, and the control is
// closed and told to forget its site before the site loses its owner. The references go last. On
// an empty site the steps have nothing to act on, so repeated calls do no harm.
void ControlSite::release() {
    if (object_ && cookie_)
        unadvise(object_.get(), source_, cookie_);
    cookie_ = 0;
    sink_ = {};
    if (object_) {
        object_->Close(OLECLOSE_NOSAVE);
        object_->SetClientSite(nullptr);
    }
    if (siteObject_)
        siteObject_->detach();
    siteObject_ = nullptr;
    site_ = {};
    view_ = {};
    dispatch_ = {};
    object_ = {};
}

// Without a site this is true, but paintEvent() also checks view_, so nothing is drawn.
bool ControlSite::windowless() const {
    return !siteObject_ || !siteObject_->windowed();
}

void ControlSite::setAmbientBackColor(OLE_COLOR colour) {
    // Stored before the announcement, because the control reads the new value back through the
    // site's Invoke().
    ambientBack_ = colour;
    ComPtr<IOleControl> control;
    if (object_ && SUCCEEDED(object_->QueryInterface(IID_IOleControl, control.outVoid())))
        control->OnAmbientPropertyChange(DISPID_AMBIENT_BACKCOLOR);
    update();
}

void ControlSite::setAmbientForeColor(OLE_COLOR colour) {
    ambientFore_ = colour;
    ComPtr<IOleControl> control;
    if (object_ && SUCCEEDED(object_->QueryInterface(IID_IOleControl, control.outVoid())))
        control->OnAmbientPropertyChange(DISPID_AMBIENT_FORECOLOR);
    update();
}

void ControlSite::paintEvent(QPaintEvent*) {
    QImage image(size(), QImage::Format_RGB32);
    // White is used if the ambient colour can't be translated to an RGB value.
    COLORREF back = 0xFFFFFF;
    OleTranslateColor(ambientBack_, nullptr, &back);
    image.fill(QColor(GetRValue(back), GetGValue(back), GetBValue(back)));
    // A windowed control shows itself through its own child widget, so only the background is
    // painted for it.
    if (view_ && windowless()) {
        CDC dc;
        dc.AttachImage(&image);
        RECTL bounds{0, 0, width(), height()};
        view_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.GetSafeHdc(), &bounds,
                    nullptr, nullptr, 0);
        // The DC is finished with the image before the painter copies it to the widget.
        dc.DeleteDC();
    }
    QPainter(this).drawImage(0, 0, image);
}

void ControlSite::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps a windowed control's widget filling the site; children that are not widgets are
    // skipped.
    for (QObject* child : children())
        if (auto* w = qobject_cast<QWidget*>(child))
            w->setGeometry(rect());
}

} // namespace zarn::ole
