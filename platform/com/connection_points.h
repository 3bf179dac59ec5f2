#pragma once
// Connection points of an object: one per outgoing interface, each holding the sinks that
// advised on it. Firing takes a snapshot of the sinks, each with a reference, so a sink may
// unadvise (or the object fire again) during the call, and events may come from any thread.

#include "platform/com/com_ptr.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zarn::com {

class ConnectionPointList;

// A connection point lives inside its container and shares its reference count.
class ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(ConnectionPointList& owner, const IID& iid) : owner_(owner), iid_(iid) {}

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections** connections) override;

    const IID& iid() const { return iid_; }
    // The sinks, each answered for the point's interface, with a reference.
    std::vector<ComPtr<IUnknown>> sinks() const;
    size_t sinkCount() const;

private:
    ConnectionPointList& owner_;
    IID iid_;
    mutable std::mutex mutex_;
    std::vector<std::pair<DWORD, ComPtr<IUnknown>>> sinks_;
    DWORD nextCookie_ = 1;
};

// Kept by an object that implements IConnectionPointContainer: the object's two members call
// enumerate() and find().
class ConnectionPointList {
public:
    // `container` is the object's IConnectionPointContainer; not counted.
    ConnectionPointList(IConnectionPointContainer* container, std::vector<IID> iids);
    ConnectionPointList(const ConnectionPointList&) = delete;
    ConnectionPointList& operator=(const ConnectionPointList&) = delete;

    HRESULT enumerate(IEnumConnectionPoints** points);
    HRESULT find(REFIID iid, IConnectionPoint** point);
    ConnectionPoint* point(const IID& iid);
    IConnectionPointContainer* container() const { return container_; }

    // Calls `call(I*)` on every sink of interface I.
    template <typename I, typename F> void fire(F&& call) {
        if (ConnectionPoint* p = point(__uuidof(I)))
            for (auto& sink : p->sinks())
                call(static_cast<I*>(static_cast<void*>(sink.get())));
    }
    // Invokes `dispid` as a method on every sink of dispatch interface `diid`; arguments in
    // their natural order.
    void fireDispatch(const IID& diid, DISPID dispid, std::vector<Variant> args = {});
    // Tells every property-notify sink that `dispid` changed.
    void notifyChanged(DISPID dispid);
    // S_OK when every property-notify sink allows the change, S_FALSE when one refuses.
    HRESULT requestEdit(DISPID dispid);

private:
    IConnectionPointContainer* container_;
    std::vector<std::unique_ptr<ConnectionPoint>> points_;
};

} // namespace zarn::com
