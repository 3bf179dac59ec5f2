/*
 * Delivers an object's events to the clients that advised on them, and lets clients discover where
 * to advise. A client reaches a point through find() or enumerate() on the list and advises a sink
 * there; firing looks the point up by interface id, copies its sinks under the point's mutex and
 * calls them with the mutex released. The two enumerators walk copies too, so later changes do not
 * disturb them. The list is filled in its constructor and not changed afterwards, which is why it
 * is read without a lock.
 */
#include "platform/com/connection_points.h"

#include "platform/com/object.h"

namespace zarn::com {

namespace {

// Walks raw point pointers copied from the list. They carry no reference of their own, so the
// enumerator depends on its reference to the container for as long as it lives.
class PointEnumerator final : public ObjectBase<IEnumConnectionPoints> {
public:
    PointEnumerator(IConnectionPointContainer* container, std::vector<IConnectionPoint*> points,
                    size_t position)
        : container_(container), points_(std::move(points)), position_(position) {}
    HRESULT Next(ULONG count, IConnectionPoint** out, ULONG* fetched) override {
        if (!out)
            return E_POINTER;
        ULONG n = 0;
        // position_ carries over between calls: with three points and count 2, the first call
        // yields two and S_OK, the second yields one and S_FALSE.
        for (; n < count && position_ < points_.size(); ++n, ++position_) {
            out[n] = points_[position_];
            out[n]->AddRef();
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        position_ = std::min(points_.size(), position_ + count);
        return position_ < points_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumConnectionPoints** copy) override {
        return create<PointEnumerator>(nullptr, IID_IEnumConnectionPoints,
                                       reinterpret_cast<void**>(copy), container_.get(), points_,
                                       position_);
    }

private:
    ComPtr<IConnectionPointContainer> container_; // keeps the points alive
    std::vector<IConnectionPoint*> points_;
    size_t position_;
};

// Holds counted copies of the sinks, so a connection ended during the walk is still listed and its
// sink stays alive.
class ConnectionEnumerator final : public ObjectBase<IEnumConnections> {
public:
    explicit ConnectionEnumerator(std::vector<std::pair<DWORD, ComPtr<IUnknown>>> items,
                                  size_t position = 0)
        : items_(std::move(items)), position_(position) {}
    HRESULT Next(ULONG count, CONNECTDATA* out, ULONG* fetched) override {
        if (!out)
            return E_POINTER;
        ULONG n = 0;
        for (; n < count && position_ < items_.size(); ++n, ++position_) {
            out[n].dwCookie = items_[position_].first;
            items_[position_].second.copyTo(&out[n].pUnk);
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        position_ = std::min(items_.size(), position_ + count);
        return position_ < items_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumConnections** copy) override {
        return create<ConnectionEnumerator>(nullptr, IID_IEnumConnections,
                                            reinterpret_cast<void**>(copy), items_, position_);
    }

private:
    std::vector<std::pair<DWORD, ComPtr<IUnknown>>> items_;
    size_t position_;
};

} // namespace

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// A point keeps no count of its own: a reference to it holds the whole container, so a client may
// keep a point after releasing the object's other interfaces.
ULONG ConnectionPoint::AddRef() {
    return owner_.container()->AddRef();
}
ULONG ConnectionPoint::Release() {
    return owner_.container()->Release();
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid)
        return E_POINTER;
    *iid = iid_;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container)
        return E_POINTER;
    *container = owner_.container();
    (*container)->AddRef();
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    ComPtr<IUnknown> answered;
    // The answer for iid_ itself is what gets stored, because firing casts the pointer through
    // void* without a further query. Storing the sink as passed in could send calls through the
    // wrong vtable. The query runs before the lock since it enters the sink's code.
    if (FAILED(sink->QueryInterface(iid_, answered.outVoid())))
        return CONNECT_E_CANNOTCONNECT;
    // Cookies count up from 1, which leaves the 0 stored above to mean that no connection was
    // made.
    std::lock_guard guard(mutex_);
    *cookie = nextCookie_++;
    sinks_.emplace_back(*cookie, std::move(answered));
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    ComPtr<IUnknown> released; // let go outside the lock: the sink may call back
    // Locals are destroyed in reverse order, so this guard, declared second, unlocks before
    // released drops its reference.
    std::lock_guard guard(mutex_);
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
        if (it->first == cookie) {
            released = std::move(it->second);
            sinks_.erase(it);
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
    if (!connections)
        return E_POINTER;
    std::vector<std::pair<DWORD, ComPtr<IUnknown>>> copy;
    {
        std::lock_guard guard(mutex_);
        copy = sinks_;
    }
    return ConnectionEnumerator::create<ConnectionEnumerator>(
        nullptr, IID_IEnumConnections, reinterpret_cast<void**>(connections), std::move(copy));
}

std::vector<ComPtr<IUnknown>> ConnectionPoint::sinks() const {
    std::lock_guard guard(mutex_);
    std::vector<ComPtr<IUnknown>> out;
    out.reserve(sinks_.size());
    for (auto& [cookie, sink] : sinks_)
        out.push_back(sink);
    return out;
}

size_t ConnectionPoint::sinkCount() const {
    std::lock_guard guard(mutex_);
    return sinks_.size();
}

ConnectionPointList::ConnectionPointList(IConnectionPointContainer* container,
                                         std::vector<IID> iids)
    : container_(container) {
    for (const IID& iid : iids)
        points_.push_back(std::make_unique<ConnectionPoint>(*this, iid));
}

HRESULT ConnectionPointList::enumerate(IEnumConnectionPoints** out) {
    if (!out)
        return E_POINTER;
    std::vector<IConnectionPoint*> list;
    for (auto& p : points_)
        list.push_back(p.get());
    return PointEnumerator::create<PointEnumerator>(
        nullptr, IID_IEnumConnectionPoints, reinterpret_cast<void**>(out), container_, list, 0);
}

HRESULT ConnectionPointList::find(REFIID iid, IConnectionPoint** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ConnectionPoint* p = point(iid);
    if (!p)
        return CONNECT_E_NOCONNECTION;
    p->AddRef();
    *out = p;
    return S_OK;
}

ConnectionPoint* ConnectionPointList::point(const IID& iid) {
    for (auto& p : points_)
        if (p->iid() == iid)
            return p.get();
    return nullptr;
}

void ConnectionPointList::fireDispatch(const IID& diid, DISPID dispid, std::vector<Variant> args) {
    ConnectionPoint* p = point(diid);
    if (!p)
        return;
    // DISPPARAMS lists arguments last first: {a, b} becomes rgvarg[0] = b, rgvarg[1] = a. These
    // are plain copies, and args keeps owning the values until the loop ends.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    for (auto& sink : p->sinks()) {
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        // The cast holds because Advise stored the sink's answer for diid, which must therefore be
        // an interface derived from IDispatch. The returned HRESULT is dropped, so one failing
        // sink does not stop the others.
        static_cast<IDispatch*>(static_cast<void*>(sink.get()))
            ->Invoke(dispid, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
}

void ConnectionPointList::notifyChanged(DISPID dispid) {
    fire<IPropertyNotifySink>([dispid](IPropertyNotifySink* s) { s->OnChanged(dispid); });
}

HRESULT ConnectionPointList::requestEdit(DISPID dispid) {
    HRESULT result = S_OK;
    // A refusal does not end the round: the remaining sinks are still asked. S_FALSE alone counts
    // as a refusal, and with no sinks the answer stays S_OK.
    fire<IPropertyNotifySink>([&](IPropertyNotifySink* s) {
        if (s->OnRequestEdit(dispid) == S_FALSE)
            result = S_FALSE;
    });
    return result;
}

} // namespace zarn::com
