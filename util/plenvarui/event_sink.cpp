// The event sink a host gets for the scope control's custom event interface.
#include "util/plenvarui/event_sink.h"

#include "platform/com/object.h"
#include "util/plenvarui/plenvarui.h"

using namespace zarn::com;

namespace plenvarui {

namespace {

// Writes all 64 bits whatever `vt` says. A reader of VT_UI4 takes the low four bytes of the same
// union on a little-endian machine, which hold the whole value as long as it fits in 32 bits.
Variant unsignedValue(uint64_t value, VARTYPE vt) {
    Variant v;
    v.vt = vt;
    v.ullVal = value;
    return v;
}

class ScopeEventSink final : public ObjectBase<_IScopePlenvarEvents> {
public:
    explicit ScopeEventSink(EventHandler handler) : handler_(std::move(handler)) {}

    HRESULT OnSelectionChange(uint64_t start, uint64_t end) override {
        return hand(100, {unsignedValue(start, VT_UI8), unsignedValue(end, VT_UI8)});
    }
    HRESULT OnSourceAdded(uint32_t srcId) override {
        return hand(101, {unsignedValue(srcId, VT_UI4)});
    }
    HRESULT OnSourceRemoved(uint32_t srcId) override {
        return hand(102, {unsignedValue(srcId, VT_UI4)});
    }

private:
    // An empty handler is allowed: the event is dropped and the caller still gets S_OK. Arguments
    // arrive in the order of the method's parameters, start before end.
    HRESULT hand(DISPID id, std::vector<Variant> args) {
        if (handler_)
            handler_(id, args);
        return S_OK;
    }
    EventHandler handler_;
};

} // namespace

HRESULT createScopeEventSink(EventHandler handler, IUnknown** sink) {
    if (!sink)
        return E_POINTER;
    // Starting from null means that a creation which fails without writing a pointer leaves *sink
    // null beside the error code.
    _IScopePlenvarEvents* made = nullptr;
    HRESULT hr = ScopeEventSink::create<ScopeEventSink>(
        nullptr, IID__IScopePlenvarEvents, reinterpret_cast<void**>(&made), std::move(handler));
    *sink = made;
    return hr;
}

} // namespace plenvarui
