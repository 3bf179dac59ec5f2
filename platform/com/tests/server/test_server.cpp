// A server for the component-model tests: a dual class with one property per automation
// type, members with optional, named and out arguments, a collection, arrays, events from
// this or another thread and stream persistence; a dispatch-only class; and two controls.
#include "platform/com/tests/server/test_server.h"

#include <cstring>
#include <thread>

using namespace zarn::com;

namespace {

// Implements the in-process server that the component tests create and call. Calls reach
// TestValues through its vtable or by DISPID through the tables built in the dispatchTable
// specialisations, and the same tables describe the interfaces to typeLibrary. describeServer
// pairs each class id with its creator and its registry data for the module. Load and Save move
// the properties listed in persistMap through the object's own IDispatch, and IsDirty reports
// dirty_. Event sinks are held by points_, which Fire and put_I4 call. The ids are repeated in
// several tables, so a change to one has to be made in the others too.
class TestValues final
    : public ObjectBase<DualImpl<ITestValues>, IConnectionPointContainer, IPersistStreamInit,
                        ISupportErrorInfo, IProvideClassInfo2> {
public:
    TestValues() : points_(this, {IID_DTestValuesEvents, IID_IPropertyNotifySink}) {}

// Writes the getter and setter of a property that is a plain copy of one field. The setter marks
// the object dirty but neither asks nor tells a property sink, which is why I4 is written out by
// hand below.
#define SCALAR(Name, T, member)                                                                    \
    HRESULT get_##Name(T* v) override {                                                            \
        if (!v)                                                                                    \
            return E_POINTER;                                                                      \
        *v = member;                                                                               \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT put_##Name(T v) override {                                                             \
        member = v;                                                                                \
        dirty_ = true;                                                                             \
        return S_OK;                                                                               \
    }
    SCALAR(I1, char, i1_)
    SCALAR(UI1, unsigned char, ui1_)
    SCALAR(I2, short, i2_)
    SCALAR(UI2, unsigned short, ui2_)
    SCALAR(UI4, ULONG, ui4_)
    SCALAR(I8, LONGLONG, i8_)
    SCALAR(UI8, ULONGLONG, ui8_)
    SCALAR(R4, float, r4_)
    SCALAR(R8, double, r8_)
    SCALAR(Cy, CY, cy_)
    SCALAR(Date, DATE, date_)
    SCALAR(Flag, VARIANT_BOOL, flag_)
    SCALAR(Decimal, DECIMAL, decimal_)
#undef SCALAR
    HRESULT get_I4(LONG* v) override {
        if (!v)
            return E_POINTER;
        *v = i4_;
        return S_OK;
    }
    HRESULT put_I4(LONG v) override {
        // The 5 is the DISPID of I4 in dispatchTable<ITestValues>. Sinks are asked before anything
        // changes, so after a refusal (S_FALSE) the old value and the dirty flag are as they were.
        if (points_.requestEdit(5) == S_FALSE)
            return E_ACCESSDENIED;
        i4_ = v;
        dirty_ = true;
        // Comes after the store, so that a sink that reads I4 back from inside the notification
        // gets the new value.
        points_.notifyChanged(5);
        return S_OK;
    }
    // The caller gets a string of its own: detach() gives up the temporary's ownership, and the
    // caller frees the result with SysFreeString.
    HRESULT get_Text(BSTR* v) override {
        if (!v)
            return E_POINTER;
        *v = Bstr(text_).detach();
        return S_OK;
    }
    HRESULT put_Text(BSTR v) override {
        text_ = Bstr::attach(nullptr);
        // The length comes from the BSTR's own prefix, not from a search for a terminator, so text
        // with a zero character inside is not cut short. A null BSTR is a legal empty string and
        // has to be tested before a view is made of it.
        text_ = v ? Bstr(std::u16string_view(v, SysStringLen(v))) : Bstr();
        dirty_ = true;
        return S_OK;
    }
    HRESULT get_Any(VARIANT* v) override {
        if (!v)
            return E_POINTER;
        // VariantCopy first clears its destination. The caller's VARIANT is an out argument that
        // may hold stray bytes, so it has to be made empty before the copy.
        VariantInit(v);
        return VariantCopy(v, &any_);
    }
    HRESULT put_Any(VARIANT v) override {
        // VariantCopy releases what any_ held before and takes a copy of its own, so the caller
        // still owns and clears its argument.
        return VariantCopy(&any_, &v);
    }
    HRESULT get_Object(IDispatch** v) override {
        return object_.copyTo(v);
    }
    HRESULT putref_Object(IDispatch* v) override {
        object_ = ComPtr<IDispatch>(v);
        return S_OK;
    }
    HRESULT get_Unknown(IUnknown** v) override {
        return unknown_.copyTo(v);
    }
    HRESULT putref_Unknown(IUnknown* v) override {
        unknown_ = ComPtr<IUnknown>(v);
        return S_OK;
    }

    HRESULT Sum3(LONG a, LONG b, LONG c, LONG* result) override {
        if (!result)
            return E_POINTER;
        *result = a + b + c;
        return S_OK;
    }
    // Shows what arrived for each argument as one string. By DISPID with only a = 1, the table
    // fills in b = 5 and leaves c out, which gives "1,5,missing". A caller through the vtable has
    // to pass all three itself.
    HRESULT Optional(LONG a, LONG b, VARIANT c, BSTR* result) override {
        if (!result)
            return E_POINTER;
        std::string text = std::to_string(a) + "," + std::to_string(b) + ",";
        // Automation marks an omitted VARIANT argument with this pair of type and code. Both are
        // tested because a VT_ERROR with another code is a value that was really passed.
        if (c.vt == VT_ERROR && c.scode == DISP_E_PARAMNOTFOUND) {
            text += "missing";
        } else {
            Variant s;
            // A value with no string form adds "?" and the call still succeeds, so a caller can't
            // tell this from the return code.
            text += SUCCEEDED(VariantChangeType(&s, &c, 0, VT_BSTR)) ? toUtf8(s.bstrVal) : "?";
        }
        *result = Bstr(text).detach();
        return S_OK;
    }
    // Division truncates toward zero and the remainder takes the sign of a: Divide(-7, 2) gives
    // the quotient -3 and the remainder -1.
    HRESULT Divide(LONG a, LONG b, LONG* quotient, LONG* remainder, VARIANT_BOOL* ok) override {
        if (!quotient || !remainder || !ok)
            return E_POINTER;
        // A zero divisor is reported through ok, not through the HRESULT. The other two outputs
        // are set to 0 so that they are defined in this case as well.
        if (b == 0) {
            *quotient = *remainder = 0;
            *ok = VARIANT_FALSE;
            return S_OK;
        }
        *quotient = a / b;
        *remainder = a % b;
        *ok = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT Fail(BSTR text) override {
        // The IID named here is the one that InterfaceSupportsErrorInfo accepts. A client asks
        // that method before it trusts the error object, so the two have to agree.
        return reportError(E_INVALIDARG, toUtf8(text), "ZarnComTest.Values", IID_ITestValues);
    }
    HRESULT Swap(VARIANT* a, VARIANT* b) override {
        if (!a || !b)
            return E_POINTER;
        // Swaps the bytes of the two VARIANTs. Strings and interface pointers change places
        // together with their ownership, so nothing is copied, and no reference is added or
        // released.
        std::swap(*a, *b);
        return S_OK;
    }
    HRESULT get_Item(LONG index, VARIANT* item) override {
        if (!item)
            return E_POINTER;
        // Done before the range check, so that after a bad index the caller holds an empty VARIANT
        // that it can clear.
        VariantInit(item);
        // Indexes start at 1, as is usual for automation collections: with three items 1 to 3 are
        // valid, Item(1) reads items_[0], and 0 or 4 gives E_FAIL.
        if (index < 1 || static_cast<size_t>(index) > items_.size())
            return E_FAIL;
        return VariantCopy(item, &items_[index - 1]);
    }
    HRESULT get_Count(LONG* count) override {
        if (!count)
            return E_POINTER;
        *count = static_cast<LONG>(items_.size());
        return S_OK;
    }
    HRESULT get__NewEnum(IUnknown** enumerator) override {
        if (!enumerator)
            return E_POINTER;
        // The cast keeps the address as it is. This works because IEnumVARIANT derives from
        // IUnknown alone, so a pointer to one serves as a pointer to the other.
        return createVariantEnumerator(items_, reinterpret_cast<IEnumVARIANT**>(enumerator));
    }
    HRESULT Add(VARIANT item) override {
        // The new item goes last, so its index is the new Count. The collection is not in
        // persistMap and so is not part of what Save writes.
        items_.emplace_back(item);
        return S_OK;
    }
    // Returns a new array of doubles from 0 in steps of one half: Ramp(4) gives 0, 0.5, 1 and 1.5,
    // and Ramp(0) an array without elements. The caller destroys the array.
    HRESULT Ramp(LONG count, SAFEARRAY** values) override {
        if (!values)
            return E_POINTER;
        // Has to come before the cast to ULONG below, where -1 would turn into a request for
        // 4294967295 elements.
        if (count < 0)
            return E_INVALIDARG;
        SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(count));
        if (!a)
            return E_OUTOFMEMORY;
        double* data = nullptr;
        SafeArrayAccessData(a, reinterpret_cast<void**>(&data));
        for (LONG i = 0; i < count; ++i)
            data[i] = i * 0.5;
        // Takes back the lock set by SafeArrayAccessData. An array handed out while locked could
        // not be destroyed by the caller.
        SafeArrayUnaccessData(a);
        *values = a;
        return S_OK;
    }
    HRESULT Total(SAFEARRAY* values, double* total) override {
        if (!values || !total)
            return E_POINTER;
        *total = 0;
        // The elements lie in one block, so an array of any shape is summed as a flat run: bounds
        // of 2 and 3 give n = 6. A dimension of length 0 makes n zero, and the total stays 0.
        size_t n = 1;
        for (UINT d = 0; d < values->cDims; ++d)
            n *= values->rgsabound[d].cElements;
        for (size_t i = 0; i < n; ++i) {
            VARIANT element;
            VariantInit(&element);
            if (values->vt == VT_VARIANT) {
                VariantCopy(&element, static_cast<VARIANT*>(values->pvData) + i);
            } else {
                element.vt = values->vt;
                std::memcpy(&element.llVal,
                            static_cast<uint8_t*>(values->pvData) + i * values->cbElements,
                            values->cbElements);
            }
            Variant number;
            // Numbers of other types, and strings that read as numbers, are added as doubles. The
            // first element that can't be converted ends the call with its error, and *total then
            // holds the sum of those before it.
            HRESULT hr = VariantChangeType(&number, &element, 0, VT_R8);
            VariantClear(&element);
            if (FAILED(hr))
                return hr;
            *total += number.dblVal;
        }
        return S_OK;
    }
    HRESULT Fire(LONG count, VARIANT_BOOL fromThread) override {
        // The arguments stand in the order of the Tick entry in the event table, the number first
        // and then the text. Fire(2) sends (1, "tick 1") and (2, "tick 2"); a count of 0 or less
        // sends nothing.
        auto fire = [this, count] {
            for (LONG n = 1; n <= count; ++n)
                points_.fireDispatch(IID_DTestValuesEvents, test_server::DISPID_Tick,
                                     {Variant::i4(n), Variant::text("tick " + std::to_string(n))});
        };
        if (!fromThread) {
            fire();
            return S_OK;
        }
        std::thread worker(fire);
        // The lambda holds a bare this, so the worker has to end before the call returns. It also
        // means that every sink has been called by the time Fire returns, on either path.
        worker.join();
        return S_OK;
    }
    // Gives out the address of a field, so it is valid only while this object lives, and only
    // inside the process that holds the object.
    HRESULT get_Address(LONG_PTR* address) override {
        if (!address)
            return E_POINTER;
        *address = reinterpret_cast<LONG_PTR>(samples_);
        return S_OK;
    }

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
        return points_.enumerate(points);
    }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return points_.find(iid, point);
    }

    // IPersistStreamInit
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_TestValues;
        return S_OK;
    }
    HRESULT IsDirty() override {
        // Both answers are success codes, so a caller has to compare with S_OK; SUCCEEDED() is
        // true for a clean object as well.
        return dirty_ ? S_OK : S_FALSE;
    }
    HRESULT Load(IStream* stream) override {
        // The map's load also yields an extent. This class has no size to restore, so the two
        // numbers are dropped, and Save passes zeros in their place.
        uint32_t cx = 0, cy = 0;
        HRESULT hr = persistMap().load(dispatch(), stream, cx, cy);
        // Cleared after the load and not before it, since the property setters set the flag. After
        // a failed load the flag stays as it is.
        if (SUCCEEDED(hr))
            dirty_ = false;
        return hr;
    }
    HRESULT Save(IStream* stream, BOOL clearDirty) override {
        HRESULT hr = persistMap().save(dispatch(), 0, 0, stream);
        // With clearDirty false the object stays dirty, as for a copy written elsewhere. A failed
        // save leaves the flag set too, so the change is not forgotten.
        if (SUCCEEDED(hr) && clearDirty)
            dirty_ = false;
        return hr;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size)
            return E_POINTER;
        return persistMap().sizeMax(dispatch(), size->QuadPart);
    }
    HRESULT InitNew() override {
        // Sets no values, because the field initialisers have done so already. A new object counts
        // as dirty since no stream holds it yet.
        dirty_ = true;
        return S_OK;
    }

    // IProvideClassInfo2
    HRESULT GetClassInfo(ITypeInfo** info) override;
    HRESULT GetGUID(DWORD kind, GUID* guid) override;

    // ISupportErrorInfo
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return iid == IID_ITestValues ? S_OK : S_FALSE;
    }

private:
    IDispatch* dispatch() {
        return static_cast<DualImpl<ITestValues>*>(this);
    }
    // Built on first use and shared by all instances. Each name and DISPID repeats an entry of
    // dispatchTable<ITestValues>, for example Text with 13. A property that is not listed here is
    // not saved.
    static const PropertyMap& persistMap() {
        static const PropertyMap map(test_server::kStreamVersion,
                                     {{"I4", 5, PersistEntry::Tagged},
                                      {"Text", 13, PersistEntry::Tagged},
                                      {"R8", 10, PersistEntry::Tagged},
                                      {"Flag", 14, PersistEntry::Tagged},
                                      {"Object", 16, PersistEntry::Tagged}});
        return map;
    }

    ConnectionPointList points_;
    char i1_ = 0;
    unsigned char ui1_ = 0;
    short i2_ = 0;
    unsigned short ui2_ = 0;
    LONG i4_ = 0;
    ULONG ui4_ = 0;
    LONGLONG i8_ = 0;
    ULONGLONG ui8_ = 0;
    float r4_ = 0;
    double r8_ = 0;
    CY cy_{0};
    DATE date_ = 0;
    VARIANT_BOOL flag_ = VARIANT_FALSE;
    DECIMAL decimal_{};
    Bstr text_;
    Variant any_;
    ComPtr<IDispatch> object_;
    ComPtr<IUnknown> unknown_;
    std::vector<Variant> items_;
    bool dirty_ = false;
    // get_Address hands out the address of this array, so it has to stay a direct member that is
    // never moved.
    double samples_[4] = {0.5, 1.5, 2.5, 3.5};
};

// Dispatch-only: its members are its own C++ members.
class TestDispOnly final : public ObjectBase<DispatchOnlyImpl<TestDispOnly, DTestDispOnly>> {
public:
    // The name is held as UTF-8 and converted on each call, so the caller gets a fresh BSTR that
    // it has to free.
    HRESULT getName(BSTR* v) {
        *v = Bstr(name_).detach();
        return S_OK;
    }
    HRESULT putName(BSTR v) {
        name_ = toUtf8(v);
        return S_OK;
    }
    HRESULT twice(LONG value, LONG* result) {
        *result = 2 * value;
        return S_OK;
    }

private:
    std::string name_ = "plain";
};

} // namespace

// Binds DISPIDs and names to vtable members. A getter and its setter share one id, and the ids are
// what clients and persistMap rely on. The last pointer of a method that returns something is its
// result and needs no name, as with Sum3. Date names its type because DATE is a plain double in
// C++, and would otherwise look the same as R8.
template <> const InterfaceTable& zarn::com::dispatchTable<ITestValues>() {
    using I = ITestValues;
    // A local static is built on the first call, so typeLibrary below can already use the table
    // while the library's globals are being initialised.
    static const InterfaceTable table(
        IID_ITestValues, "ITestValues",
        {
            get<&I::get_I1>(1, "I1"),
            put<&I::put_I1>(1, "I1"),
            get<&I::get_UI1>(2, "UI1"),
            put<&I::put_UI1>(2, "UI1"),
            get<&I::get_I2>(3, "I2"),
            put<&I::put_I2>(3, "I2"),
            get<&I::get_UI2>(4, "UI2"),
            put<&I::put_UI2>(4, "UI2"),
            get<&I::get_I4>(5, "I4"),
            put<&I::put_I4>(5, "I4"),
            get<&I::get_UI4>(6, "UI4"),
            put<&I::put_UI4>(6, "UI4"),
            get<&I::get_I8>(7, "I8"),
            put<&I::put_I8>(7, "I8"),
            get<&I::get_UI8>(8, "UI8"),
            put<&I::put_UI8>(8, "UI8"),
            get<&I::get_R4>(9, "R4"),
            put<&I::put_R4>(9, "R4"),
            get<&I::get_R8>(10, "R8"),
            put<&I::put_R8>(10, "R8"),
            get<&I::get_Cy>(11, "Cy"),
            put<&I::put_Cy>(11, "Cy"),
            get<&I::get_Date>(12, "Date", {typed("value", VT_DATE)}),
            put<&I::put_Date>(12, "Date", {typed("value", VT_DATE)}),
            get<&I::get_Text>(13, "Text"),
            put<&I::put_Text>(13, "Text"),
            get<&I::get_Flag>(14, "Flag"),
            put<&I::put_Flag>(14, "Flag"),
            get<&I::get_Any>(15, "Any"),
            put<&I::put_Any>(15, "Any"),
            get<&I::get_Object>(16, "Object"),
            putRef<&I::putref_Object>(16, "Object"),
            get<&I::get_Unknown>(17, "Unknown"),
            putRef<&I::putref_Unknown>(17, "Unknown"),
            get<&I::get_Decimal>(18, "Decimal"),
            put<&I::put_Decimal>(18, "Decimal"),
            method<&I::Sum3>(20, "Sum3", {"a", "b", "c"}),
            method<&I::Optional>(21, "Optional",
                                 {"a", optional("b", Variant::i4(5)), optional("c")}),
            method<&I::Divide>(22, "Divide", {"a", "b", "quotient", "remainder", "ok"}),
            method<&I::Fail>(23, "Fail", {"text"}),
            method<&I::Swap>(24, "Swap", {"a", "b"}, false),
            get<&I::get_Item>(DISPID_VALUE, "Item", {"index"}),
            get<&I::get_Count>(0x67, "Count"),
            get<&I::get__NewEnum>(DISPID_NEWENUM, "_NewEnum"),
            method<&I::Add>(25, "Add", {"item"}),
            method<&I::Ramp>(26, "Ramp", {"count"}),
            method<&I::Total>(27, "Total", {"values"}),
            method<&I::Fire>(28, "Fire", {"count", optional("fromThread")}),
            get<&I::get_Address>(29, "Address"),
        },
        InterfaceKind::Dual, nullptr, "Values of every automation type");
    return table;
}

// The server only calls this interface and has no C++ members for it, so the argument types are
// spelled out here. They have to match what Fire sends.
template <> const InterfaceTable& zarn::com::dispatchTable<DTestValuesEvents>() {
    static const InterfaceTable table(
        IID_DTestValuesEvents, "DTestValuesEvents",
        {event(test_server::DISPID_Tick, "Tick", {{"n", VT_I4}, {"text", VT_BSTR}})},
        InterfaceKind::DispatchOnly);
    return table;
}

// The entries point straight at members of TestDispOnly, since there is no vtable interface to
// name them.
template <> const InterfaceTable& zarn::com::dispatchTable<DTestDispOnly>() {
    static const InterfaceTable table(IID_DTestDispOnly, "DTestDispOnly",
                                      {
                                          get<&TestDispOnly::getName>(1, "Name"),
                                          put<&TestDispOnly::putName>(1, "Name"),
                                          method<&TestDispOnly::twice>(2, "Twice", {"value"}),
                                      },
                                      InterfaceKind::DispatchOnly);
    return table;
}

namespace {

// Used for typeLibrary and again in describeServer, so that the library in the process and the one
// written to the registry have the same id, version and interfaces.
TypeLibRegistration typeLibRegistration() {
    return TypeLibRegistration{LIBID_TestServer,
                               1,
                               0,
                               0,
                               "ZarnComTest 1.0 Type Library",
                               "",
                               {{IID_ITestValues, "ITestValues", false},
                                {IID_DTestValuesEvents, "DTestValuesEvents", true},
                                {IID_DTestDispOnly, "DTestDispOnly", true},
                                {IID_ITestMeter, "ITestMeter", false},
                                {IID_DTestMeterEvents, "DTestMeterEvents", true}}};
}

// Known to the process as soon as the server is loaded.
const TypeLibrary typeLibrary(typeLibRegistration(), "ZarnComTest",
                              {&dispatchTable<ITestValues>(), &dispatchTable<DTestValuesEvents>(),
                               &dispatchTable<DTestDispOnly>(), &dispatchTable<ITestMeter>(),
                               &dispatchTable<DTestMeterEvents>()},
                              {{CLSID_TestValues,
                                "TestValues",
                                "TestValues Class",
                                {{&dispatchTable<ITestValues>(), true, false},
                                 {&dispatchTable<DTestValuesEvents>(), true, true}}},
                               {CLSID_TestDispOnly,
                                "TestDispOnly",
                                "TestDispOnly Class",
                                {{&dispatchTable<DTestDispOnly>(), true, false}}},
                               {CLSID_TestGauge,
                                "TestGauge",
                                "Gauge Control",
                                {{&dispatchTable<ITestMeter>(), true, false},
                                 {&dispatchTable<DTestMeterEvents>(), true, true}},
                                true},
                               {CLSID_TestLamp,
                                "TestLamp",
                                "Lamp Control",
                                {{&dispatchTable<ITestMeter>(), true, false},
                                 {&dispatchTable<DTestMeterEvents>(), true, true}},
                                true}});

} // namespace

const TypeLibrary& test_server::typeLibrary() {
    // The leading :: is needed: without it the name would mean this function itself. The object is
    // local to this source, and this accessor is how others reach it. They must not call it from
    // their own static initialisers, as the order between sources is not fixed.
    return ::typeLibrary;
}

namespace {} // namespace

// Defined down here because it needs typeLibrary, which in turn needs the tables above.
HRESULT TestValues::GetClassInfo(ITypeInfo** info) {
    return typeLibrary.classInfo(CLSID_TestValues, info);
}

HRESULT TestValues::GetGUID(DWORD kind, GUID* guid) {
    if (!guid)
        return E_POINTER;
    // The default event interface is the only kind defined for this call. For this class the
    // answer comes from the entry of DTestValuesEvents in typeLibrary.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID)
        return E_INVALIDARG;
    return typeLibrary.defaultSource(CLSID_TestValues, *guid);
}

namespace {

ModuleDescription describeServer() {
    // Tables exist before a client looks for an event interface by its id.
    dispatchTable<DTestValuesEvents>();
    dispatchTable<DTestMeterEvents>();
    ModuleDescription d;
    ClassRegistration values;
    values.clsid = CLSID_TestValues;
    values.friendlyName = "TestValues Class";
    values.progId = "ZarnComTest.Values.1";
    values.versionIndependentProgId = "ZarnComTest.Values";
    values.typeLib = LIBID_TestServer;
    values.appId = APPID_TestServer;
    values.programmable = true;
    // The creator has to fit the class id just set. GetClassInfo and GetClassID answer with the
    // same CLSID_TestValues, so a client can get back from an object to its registration.
    d.classes.push_back({values, creatorOf<TestValues>()});
    // Has neither an appId nor the programmable mark, so the server registers classes both with
    // and without them.
    ClassRegistration plain;
    plain.clsid = CLSID_TestDispOnly;
    plain.friendlyName = "TestDispOnly Class";
    plain.progId = "ZarnComTest.DispOnly.1";
    plain.versionIndependentProgId = "ZarnComTest.DispOnly";
    plain.typeLib = LIBID_TestServer;
    d.classes.push_back({plain, creatorOf<TestDispOnly>()});
    d.classes.push_back(test_server::gaugeClass());
    d.classes.push_back(test_server::lampClass());
    d.typeLib = typeLibRegistration();
    d.appId = AppIdRegistration{APPID_TestServer, "ZarnComTest", "ZarnComTest.DLL"};
    return d;
}

} // namespace

ZARN_COM_SERVER(describeServer())
