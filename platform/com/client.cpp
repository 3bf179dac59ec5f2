/*
 * Drives objects through IDispatch by member name and receives their events through sinks. A named
 * call first turns the name into a dispatch id, then goes through one shared invoke routine that
 * orders the arguments and turns a server exception into a status and a text. For events, a sink
 * is created from a factory registered for the interface or, failing that, as a generic dispatch
 * sink, and is then advised on the source's connection point. The list of factories is
 * process-wide and guarded by a mutex.
 */
#include "platform/com/client.h"

#include "platform/com/dispatch_table.h"
#include "platform/com/object.h"
#include "platform/com/runtime.h"

#include <cstdio>
#include <mutex>

namespace zarn::com {

// The first match wins and some codes have two names: 0x80040200 is also SELFREG_E_TYPELIB but
// prints as CONNECT_E_NOCONNECTION. A code missing from the table is printed as eight hex digits.
std::string hresultName(HRESULT hr) {
    static const struct {
        HRESULT hr;
        const char* name;
    } names[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_FAIL, "E_FAIL"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
        {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
        {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
        {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
        {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
        {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
        {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
        {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
        {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
        {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
        {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS"},
        {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
        {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
        {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
        {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
        {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
        {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL"},
        {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION"},
        {CONNECT_E_CANNOTCONNECT, "CONNECT_E_CANNOTCONNECT"},
    };
    for (const auto& n : names)
        if (n.hr == hr)
            return n.name;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
    return text;
}

// The driver passed in is replaced only on success; after a failure it still holds its earlier
// object.
HRESULT DispatchDriver::create(const std::string& progIdOrClsid, DispatchDriver& out) {
    CLSID clsid{};
    HRESULT hr = classIdOf(progIdOrClsid, clsid);
    if (FAILED(hr))
        return hr;
    ComPtr<IDispatch> object;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.outVoid());
    if (SUCCEEDED(hr))
        out.object_ = object;
    return hr;
}

HRESULT DispatchDriver::idOf(const std::string& name, DISPID& id) const {
    if (!object_)
        return E_POINTER;
    // GetIDsOfNames takes pointers to mutable text, so the converted name sits in a local buffer
    // that outlives the call.
    std::u16string wide = toUtf16(name);
    LPOLESTR names[1] = {wide.data()};
    return object_->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
}

// Common end of the named calls. On success the error record is left untouched, so callers should
// look at it only after a failure.
HRESULT DispatchDriver::invoke(DISPID id, WORD flags, std::vector<Variant> args, Variant* result,
                               CallError* error) const {
    if (!object_)
        return E_POINTER;
    // IDispatch wants the last argument first: a, b, c is passed as c, b, a. The elements are not
    // cleared here, as args still owns the values and stays alive throughout the call.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // A property put must label its new value with this id. The value comes last in args, so for
    // an indexed put of (index, value) the reversed array starts with the value, and the single
    // named id applies to it.
    DISPID named = DISPID_PROPERTYPUT;
    bool isPut = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    DISPPARAMS params{reversed.data(), isPut ? &named : nullptr, static_cast<UINT>(reversed.size()),
                      isPut ? 1u : 0u};
    // Zeroed so that any field the server leaves unset reads as null or 0 below.
    EXCEPINFO exception{};
    UINT argError = 0;
    HRESULT hr = object_->Invoke(id, GUID_NULL, 0, flags, &params, result ? result->out() : nullptr,
                                 &exception, &argError);
    if (hr == DISP_E_EXCEPTION) {
        // A server may postpone filling in the details, so this must run before the code and the
        // strings are read.
        if (exception.pfnDeferredFillIn)
            exception.pfnDeferredFillIn(&exception);
        // The record may carry no status of its own; E_FAIL then makes sure the caller still sees
        // a failure.
        HRESULT inner = exception.scode ? exception.scode : E_FAIL;
        if (error) {
            error->hr = inner;
            error->text =
                exception.bstrDescription ? toUtf8(exception.bstrDescription) : hresultName(inner);
        }
        // The strings belong to the caller of Invoke and are freed even if no error record was
        // asked for. The description has been copied into the text by now, and null strings are
        // ignored.
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        return inner;
    }
    if (FAILED(hr) && error) {
        error->hr = hr;
        error->text = hresultName(hr);
    }
    return hr;
}

HRESULT DispatchDriver::call(const std::string& name, std::vector<Variant> args, Variant* result,
                             CallError* error) const {
    DISPID id = 0;
    HRESULT hr = idOf(name, id);
    if (FAILED(hr)) {
        if (error)
            *error = {hr, "unknown name " + name};
        return hr;
    }
    // Both flags are set because the name alone does not tell a method from a property read with
    // arguments; the server picks the one that fits.
    return invoke(id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args), result, error);
}

HRESULT DispatchDriver::getProperty(const std::string& name, Variant& value,
                                    CallError* error) const {
    DISPID id = 0;
    HRESULT hr = idOf(name, id);
    if (FAILED(hr)) {
        if (error)
            *error = {hr, "unknown name " + name};
        return hr;
    }
    return invoke(id, DISPATCH_PROPERTYGET, {}, &value, error);
}

HRESULT DispatchDriver::putProperty(const std::string& name, const Variant& value,
                                    CallError* error) const {
    DISPID id = 0;
    HRESULT hr = idOf(name, id);
    if (FAILED(hr)) {
        if (error)
            *error = {hr, "unknown name " + name};
        return hr;
    }
    // Objects are assigned by reference, other values by value. The type is compared exactly, so a
    // by-reference variant goes the plain way.
    WORD flags = (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) ? DISPATCH_PROPERTYPUTREF
                                                                     : DISPATCH_PROPERTYPUT;
    return invoke(id, flags, {value}, nullptr, error);
}

namespace {

// Receiving end for events. The source calls by dispatch id, so the sink offers neither type
// information nor names, and Invoke does the real work.
class DispatchSink final : public ObjectBase<IDispatch> {
public:
    DispatchSink(const IID& diid, EventHandler handler)
        : diid_(diid), handler_(std::move(handler)) {}
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        std::vector<Variant> args;
        if (params)
            for (UINT i = params->cArgs; i-- > 0;)
                args.emplace_back(params->rgvarg[i]);
        // The handler returns nothing, so the source gets an empty value rather than whatever its
        // variable held.
        if (result)
            VariantInit(result);
        // An empty handler is allowed: the event is dropped and still reported as a success.
        if (handler_)
            handler_(id, args);
        return S_OK;
    }

protected:
    // A source may ask for its own event interface instead of IDispatch. Both have the same slots,
    // so the same pointer answers, with a reference added for the asker.
    HRESULT queryOther(REFIID iid, void** out) override {
        if (iid == diid_) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

private:
    IID diid_;
    EventHandler handler_;
};

// The container is needed only for the lookup and is released on return; the point keeps its own
// reference.
HRESULT pointOf(IUnknown* source, const IID& iid, ComPtr<IConnectionPoint>& point) {
    if (!source)
        return E_POINTER;
    ComPtr<IConnectionPointContainer> container;
    HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, container.outVoid());
    if (FAILED(hr))
        return hr;
    return container->FindConnectionPoint(iid, point.out());
}

} // namespace

HRESULT createDispatchSink(const IID& diid, EventHandler handler, IDispatch** sink) {
    if (!sink)
        return E_POINTER;
    *sink = nullptr;
    // Only an interface known to be custom is refused. One with no registered table is taken to be
    // a dispatch interface.
    if (const InterfaceTable* table = InterfaceTable::find(diid);
        table && table->kind() == InterfaceKind::Custom)
        return E_NOINTERFACE;
    return DispatchSink::create<DispatchSink>(
        nullptr, IID_IDispatch, reinterpret_cast<void**>(sink), diid, std::move(handler));
}

namespace {
// Function-local statics are built on first use, so a factory can be registered even during static
// initialisation of another source file.
std::mutex& factoryMutex() {
    static std::mutex m;
    return m;
}
// Touch this list only while holding factoryMutex.
std::vector<std::pair<IID, EventSinkFactory>>& factories() {
    static std::vector<std::pair<IID, EventSinkFactory>> f;
    return f;
}
} // namespace

// Keeps one entry per interface; registering again replaces the earlier factory.
void registerEventSinkFactory(const IID& iid, EventSinkFactory factory) {
    std::lock_guard<std::mutex> lock(factoryMutex());
    for (auto& [known, made] : factories())
        if (known == iid) {
            made = factory;
            return;
        }
    factories().emplace_back(iid, factory);
}

HRESULT createEventSink(const IID& iid, EventHandler handler, IUnknown** sink) {
    if (!sink)
        return E_POINTER;
    *sink = nullptr;
    EventSinkFactory factory = nullptr;
    {
        // The lock covers the lookup alone. The factory runs after it is released, so it may
        // register factories itself without a deadlock on this non-recursive mutex.
        std::lock_guard<std::mutex> lock(factoryMutex());
        for (auto& [known, made] : factories())
            if (known == iid)
                factory = made;
    }
    if (factory)
        return factory(std::move(handler), sink);
    // A separate variable is needed because an IDispatch** does not convert to IUnknown**. It
    // stays null on failure, and so does the result.
    IDispatch* dispatch = nullptr;
    HRESULT hr = createDispatchSink(iid, std::move(handler), &dispatch);
    *sink = dispatch;
    return hr;
}

HRESULT advise(IUnknown* source, const IID& iid, IUnknown* sink, DWORD& cookie) {
    ComPtr<IConnectionPoint> point;
    HRESULT hr = pointOf(source, iid, point);
    return SUCCEEDED(hr) ? point->Advise(sink, &cookie) : hr;
}

// The point is looked up afresh, so pass the same source and interface as to advise, along with
// the cookie it gave; cookies mean nothing to another point.
HRESULT unadvise(IUnknown* source, const IID& iid, DWORD cookie) {
    ComPtr<IConnectionPoint> point;
    HRESULT hr = pointOf(source, iid, point);
    return SUCCEEDED(hr) ? point->Unadvise(cookie) : hr;
}

} // namespace zarn::com
