// The test server's controls: one windowed and one windowless, on the control base.
#include "platform/com/ole/control.h"
#include "platform/com/ole/property_page.h"
#include "platform/com/tests/server/test_server.h"
#include "platform/ui/gdi/dc.h"

using namespace zarn::com;
using zarn::ole::ControlBase;

namespace {

// Built once, on first use, and shared by both controls. Entries are written in this order without
// their names, so reordering them changes the stream layout. The numbers must match those in the
// dispatch table below. Font and Picture are not listed, so this map does not save them.
const PropertyMap& meterProperties() {
    static const PropertyMap map(test_server::kMeterStreamVersion,
                                 {{"_ExtentX", 0, PersistEntry::ExtentX},
                                  {"_ExtentY", 0, PersistEntry::ExtentY},
                                  {"BackColor", DISPID_BACKCOLOR, PersistEntry::Tagged},
                                  {"ForeColor", DISPID_FORECOLOR, PersistEntry::Tagged},
                                  {"Value", 1, PersistEntry::Tagged},
                                  {"Caption", 2, PersistEntry::Tagged}});
    return map;
}

// One implementation serves both controls: Windowed picks the class id and tells the base whether
// to use a window. Colours and event delivery come from ControlBase, while value, caption, font
// and picture are kept here.
template <bool Windowed>
class TestMeter final : public ObjectBase<DualImpl<ITestMeter>, ControlBase> {
public:
    TestMeter() {
        Description d{Windowed ? CLSID_TestGauge : CLSID_TestLamp, &test_server::typeLibrary(),
                      &meterProperties(), Windowed};
        d.propertyPages = {CLSID_StockColorPage, CLSID_StockFontPage, CLSID_StockPicturePage};
        setDescription(std::move(d));
        FONTDESC font;
        font.lpstrName = const_cast<LPOLESTR>(u"Sans Serif");
        // The size is a currency value scaled by 10000, so 80000 means 8 points.
        font.cySize.int64 = 80000;
        // The result is not checked: should creation fail, font_ stays null and get_Font returns
        // success with a null object.
        OleCreateFontIndirect(&font, IID_IDispatch, font_.outVoid());
        PICTDESC none;
        OleCreatePictureIndirect(&none, IID_IDispatch, TRUE, picture_.outVoid());
    }

    HRESULT get_BackColor(ULONG* colour) override { return getBackColor(colour); }
    HRESULT put_BackColor(ULONG colour) override { return putBackColor(colour); }
    HRESULT get_ForeColor(ULONG* colour) override { return getForeColor(colour); }
    HRESULT put_ForeColor(ULONG colour) override { return putForeColor(colour); }
    HRESULT get_Value(LONG* value) override {
        if (!value)
            return E_POINTER;
        *value = value_;
        return S_OK;
    }
    // Values outside 0 to 100 are refused before anything changes. An accepted value is stored
    // first, so that a listener reading it back during the notification or the event sees the new
    // one. Setting the same value again still notifies.
    HRESULT put_Value(LONG value) override {
        if (value < 0 || value > 100)
            return CTL_E_INVALIDPROPERTYVALUE;
        value_ = value;
        propertyChanged(1);
        fireEvent(test_server::DISPID_Changed, {Variant::i4(value_)});
        return S_OK;
    }
    HRESULT get_Caption(BSTR* caption) override {
        if (!caption)
            return E_POINTER;
        *caption = Bstr(caption_).detach();
        return S_OK;
    }
    HRESULT put_Caption(BSTR caption) override {
        caption_ = toUtf8(caption);
        propertyChanged(2);
        return S_OK;
    }
    // Sends the Changed event with the current value but no property notification, as nothing has
    // changed.
    HRESULT Pulse() override {
        fireEvent(test_server::DISPID_Changed, {Variant::i4(value_)});
        return S_OK;
    }
    HRESULT get_Font(IDispatch** font) override { return getObject(font_, font); }
    HRESULT putref_Font(IDispatch* font) override {
        return putObject(font, IID_IFont, font_, DISPID_FONT);
    }
    HRESULT get_Picture(IDispatch** picture) override { return getObject(picture_, picture); }
    HRESULT putref_Picture(IDispatch* picture) override {
        return putObject(picture, IID_IPicture, picture_, DISPID_PICTURE);
    }

protected:
    HRESULT queryOther(REFIID iid, void** out) override { return queryControl(iid, out); }
    // The cast selects the ITestMeter side of the object, whose members are the ones in the
    // dispatch table below.
    IDispatch* controlDispatch() override { return static_cast<DualImpl<ITestMeter>*>(this); }
    void draw(CDC& dc, const RECT& bounds) override {
        OLE_COLOR back = 0, fore = 0;
        getBackColor(&back);
        getForeColor(&fore);
        COLORREF b = 0, f = 0;
        // An OLE_COLOR may name a system colour instead of an RGB value, so it has to be
        // translated before a brush can use it.
        OleTranslateColor(back, nullptr, &b);
        OleTranslateColor(fore, nullptr, &f);
        CBrush backBrush(b), foreBrush(f);
        dc.FillRect(&bounds, &backBrush);
        const LONG inner = bounds.right - bounds.left - 4;
        // Bounds of 4 units or less leave no room inside the 2-unit margins, and a value of 0 has
        // no bar; only the background is drawn then.
        if (inner > 0 && value_ > 0) {
            // Multiplying before dividing keeps the fraction: with bounds from 0 to 104, inner is
            // 100 and a value of 25 puts the bar from 2 to 27. Dividing first would give 0 for
            // every value below 100.
            RECT bar{bounds.left + 2, bounds.top + 2, bounds.left + 2 + inner * value_ / 100,
                     bounds.bottom - 2};
            dc.FillRect(&bar, &foreBrush);
        }
    }

private:
    static HRESULT getObject(const ComPtr<IDispatch>& held, IDispatch** out) {
        if (!out)
            return E_POINTER;
        *out = held.get();
        // The caller gets its own reference. An empty property is not an error: it gives null and
        // S_OK.
        if (*out)
            (*out)->AddRef();
        return S_OK;
    }
    // Only an object of the property's kind is taken.
    HRESULT putObject(IDispatch* given, const IID& kind, ComPtr<IDispatch>& held, DISPID id) {
        // Serves only to probe for the wanted interface; the object itself is kept as IDispatch,
        // the type the getters return. Null is refused too, so a property cannot be cleared this
        // way.
        ComPtr<IUnknown> check;
        if (!given || FAILED(given->QueryInterface(kind, check.outVoid())))
            return CTL_E_INVALIDPROPERTYVALUE;
        // Replaced before the notification, so that a listener reading the property gets the new
        // object.
        held = ComPtr<IDispatch>(given);
        propertyChanged(id);
        return S_OK;
    }

    // Stays within 0 to 100, because put_Value is the only writer; draw relies on this to keep the
    // bar inside its bounds.
    LONG value_ = 0;
    std::string caption_;
    ComPtr<IDispatch> font_;
    ComPtr<IDispatch> picture_;
};

} // namespace

// Maps names and numbers to the methods for late-bound callers. A getter and its setter share one
// number, and 1 and 2 must agree with the property map and the propertyChanged calls above. Font
// and Picture are set by reference, as they hold objects.
template <> const InterfaceTable& zarn::com::dispatchTable<ITestMeter>() {
    using I = ITestMeter;
    static const InterfaceTable table(IID_ITestMeter, "ITestMeter",
                                      {
                                          get<&I::get_BackColor>(DISPID_BACKCOLOR, "BackColor"),
                                          put<&I::put_BackColor>(DISPID_BACKCOLOR, "BackColor"),
                                          get<&I::get_ForeColor>(DISPID_FORECOLOR, "ForeColor"),
                                          put<&I::put_ForeColor>(DISPID_FORECOLOR, "ForeColor"),
                                          get<&I::get_Value>(1, "Value"),
                                          put<&I::put_Value>(1, "Value"),
                                          get<&I::get_Caption>(2, "Caption"),
                                          put<&I::put_Caption>(2, "Caption"),
                                          method<&I::Pulse>(3, "Pulse"),
                                          get<&I::get_Font>(DISPID_FONT, "Font"),
                                          putRef<&I::putref_Font>(DISPID_FONT, "Font"),
                                          get<&I::get_Picture>(DISPID_PICTURE, "Picture"),
                                          putRef<&I::putref_Picture>(DISPID_PICTURE, "Picture"),
                                      },
                                      InterfaceKind::Dual, nullptr, "A bar meter control");
    return table;
}

// Describes the outgoing interface. Its single VT_I4 argument has to match the one Variant::i4
// that put_Value and Pulse pass to fireEvent.
template <> const InterfaceTable& zarn::com::dispatchTable<DTestMeterEvents>() {
    static const InterfaceTable table(
        IID_DTestMeterEvents, "DTestMeterEvents",
        {event(test_server::DISPID_Changed, "Changed", {{"value", VT_I4}})},
        InterfaceKind::DispatchOnly);
    return table;
}

namespace {

// Fills in the registration data that both controls share. For the name Gauge it gives the
// versioned id ZarnComTest.Gauge.1, the plain id ZarnComTest.Gauge and the title Gauge Control.
ClassEntry meterClass(const CLSID& clsid, const char* name, Creator create) {
    ClassRegistration r;
    r.clsid = clsid;
    r.friendlyName = std::string(name) + " Control";
    r.progId = std::string("ZarnComTest.") + name + ".1";
    r.versionIndependentProgId = std::string("ZarnComTest.") + name;
    r.typeLib = LIBID_TestServer;
    r.control = true;
    // OLEMISC_SETCLIENTSITEFIRST asks the container to set the client site before it loads or
    // initialises the control, so ambient properties can be read by then.
    r.miscStatus = OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT;
    return ClassEntry{r, create};
}

} // namespace

// The template argument must fit the class id: TestMeter<true> describes itself as
// CLSID_TestGauge, so a mismatch would register one class and create the other.
ClassEntry test_server::gaugeClass() {
    return meterClass(CLSID_TestGauge, "Gauge", creatorOf<TestMeter<true>>());
}

ClassEntry test_server::lampClass() {
    return meterClass(CLSID_TestLamp, "Lamp", creatorOf<TestMeter<false>>());
}
