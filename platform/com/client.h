#pragma once
// Client helpers: a driver that calls an object's members by name through IDispatch, and an
// event sink that hands each call of a dispatch interface to a function.

#include "platform/com/com_ptr.h"

#include <functional>
#include <string>
#include <vector>

namespace zarn::com {

struct CallError {
    HRESULT hr = S_OK;
    std::string text; // the server's description, else the name of the code
};

// "DISP_E_TYPEMISMATCH", "E_FAIL", ... or "0x80004005".
std::string hresultName(HRESULT hr);

class DispatchDriver {
public:
    DispatchDriver() = default;
    explicit DispatchDriver(IDispatch* object) : object_(object) {}

    // Creates an object by ProgID or "{CLSID}" and takes its IDispatch.
    static HRESULT create(const std::string& progIdOrClsid, DispatchDriver& out);

    IDispatch* get() const { return object_.get(); }
    explicit operator bool() const { return bool(object_); }

    HRESULT idOf(const std::string& name, DISPID& id) const;
    // `args` in their natural order; `flags` DISPATCH_*.
    HRESULT invoke(DISPID id, WORD flags, std::vector<Variant> args, Variant* result,
                   CallError* error = nullptr) const;
    HRESULT call(const std::string& name, std::vector<Variant> args, Variant* result,
                 CallError* error = nullptr) const;
    HRESULT getProperty(const std::string& name, Variant& value, CallError* error = nullptr) const;
    HRESULT putProperty(const std::string& name, const Variant& value,
                        CallError* error = nullptr) const;

private:
    ComPtr<IDispatch> object_;
};

// A sink for a dispatch interface: answers `diid` and IDispatch, and hands each Invoke to
// `handler` (arguments in their natural order).
using EventHandler = std::function<void(DISPID id, const std::vector<Variant>& args)>;
// E_NOINTERFACE when the table registered for `diid` is a custom (vtable) interface: such an
// interface is called through its own slots, which a dispatch sink does not have.
HRESULT createDispatchSink(const IID& diid, EventHandler handler, IDispatch** sink);

// A server whose outgoing interface is a custom one registers a factory of sinks for it; each
// sink hands its calls to the handler with the member's dispid and the arguments.
using EventSinkFactory = HRESULT (*)(EventHandler handler, IUnknown** sink);
void registerEventSinkFactory(const IID& iid, EventSinkFactory factory);
// A sink for `iid`: the registered factory's, else a dispatch sink.
HRESULT createEventSink(const IID& iid, EventHandler handler, IUnknown** sink);

// Advises `sink` on the connection point `iid` of `source`; unadvise with the cookie.
HRESULT advise(IUnknown* source, const IID& iid, IUnknown* sink, DWORD& cookie);
HRESULT unadvise(IUnknown* source, const IID& iid, DWORD cookie);

} // namespace zarn::com
