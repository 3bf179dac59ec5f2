#pragma once
// The implementation base of component objects: one reference count, a query answered from
// the list of implemented interfaces (each with its base interfaces), aggregation by an
// outer object, and the count of live objects of the module the object belongs to.

#include "platform/com/com_ptr.h"

#include <atomic>
#include <new>
#include <type_traits>

namespace zarn::com {

class ServerModule;
// The module of the binary the calling code is linked into: every server library and every
// program that implements objects has its own (ZARN_COM_SERVER or ZARN_COM_MODULE).
__attribute__((visibility("hidden"))) ServerModule& currentModule();
void moduleLock(ServerModule& module);
void moduleUnlock(ServerModule& module);

// The interface an entry of an object's interface list stands for: an implementation
// helper names it as `ZarnInterface`.
template <typename X> struct InterfaceOf { using type = X; };
template <typename X>
requires requires {
    typename X::ZarnInterface;
}
struct InterfaceOf<X> {
    using type = typename X::ZarnInterface;
};

namespace detail {
template <typename I> bool matches(REFIID iid) {
    if constexpr (std::is_void_v<I>) {
        return false;
    } else {
        return iid == __uuidof(I) || matches<typename ZarnInterfaceTraits<I>::Base>(iid);
    }
}
template <typename First, typename...> struct FirstOf { using type = First; };
} // namespace detail

struct NoModuleLock {};

template <typename... Entries> class ObjectBase : public Entries... {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (outer_)
            return outer_->QueryInterface(iid, out);
        return innerQuery(iid, out);
    }
    ULONG AddRef() override { return outer_ ? outer_->AddRef() : innerAddRef(); }
    ULONG Release() override { return outer_ ? outer_->Release() : innerRelease(); }

    // The object's own unknown: what an outer object holds when it aggregates this one.
    IUnknown* innerUnknown() { return &inner_; }
    IUnknown* identity() { return outer_ ? outer_ : &inner_; } // uncounted
    IUnknown* controllingUnknown() {
        return outer_ ? outer_ : static_cast<IUnknown*>(firstEntry());
    }

    ObjectBase(const ObjectBase&) = delete;
    ObjectBase& operator=(const ObjectBase&) = delete;

    // Makes an object, optionally aggregated by `outer`, and answers `iid` on it.
    template <typename Derived, typename... Args>
    static HRESULT create(IUnknown* outer, REFIID iid, void** out, Args&&... args) {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer && iid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        Derived* made = new (std::nothrow) Derived(std::forward<Args>(args)...);
        if (!made)
            return E_OUTOFMEMORY;
        ObjectBase* object = made;
        object->outer_ = outer;
        object->innerAddRef();
        HRESULT hr = object->finalConstruct();
        if (SUCCEEDED(hr) && outer) {
            object->innerAddRef();
            *out = object->innerUnknown();
        } else if (SUCCEEDED(hr)) {
            hr = object->innerQuery(iid, out);
        }
        object->innerRelease();
        return hr;
    }
    template <typename Derived, typename I, typename... Args>
    static HRESULT create(ComPtr<I>& out, Args&&... args) {
        return create<Derived>(nullptr, __uuidof(I), out.outVoid(), std::forward<Args>(args)...);
    }

protected:
    ObjectBase() : module_(&currentModule()) { moduleLock(*module_); }
    explicit ObjectBase(NoModuleLock) {}
    virtual ~ObjectBase() {
        if (module_)
            moduleUnlock(*module_);
    }

    // Run once after construction with one reference held; a failure destroys the object.
    virtual HRESULT finalConstruct() { return S_OK; }
    // Interfaces the list does not name (tear-offs, conditional answers).
    virtual HRESULT queryOther(REFIID, void** out) {
        *out = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT innerQuery(REFIID iid, void** out) {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown) {
            *out = outer_ ? static_cast<void*>(&inner_) : static_cast<IUnknown*>(firstEntry());
        } else {
            ((*out == nullptr && detail::matches<typename InterfaceOf<Entries>::type>(iid)
                  ? (void)(*out = static_cast<void*>(static_cast<Entries*>(this)))
                  : (void)0),
             ...);
        }
        if (!*out)
            return queryOther(iid, out);
        static_cast<IUnknown*>(*out)->AddRef();
        return S_OK;
    }
    ULONG innerAddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG innerRelease() {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            refs_.store(1); // a release reached from the destructor must not delete twice
            delete this;
        }
        return left;
    }

private:
    using First = typename detail::FirstOf<Entries...>::type;
    First* firstEntry() { return static_cast<First*>(this); }

    struct Inner : IUnknown {
        explicit Inner(ObjectBase* o) : owner(o) {}
        HRESULT QueryInterface(REFIID iid, void** out) override {
            return owner->innerQuery(iid, out);
        }
        ULONG AddRef() override { return owner->innerAddRef(); }
        ULONG Release() override { return owner->innerRelease(); }
        ObjectBase* owner;
    };

    std::atomic<ULONG> refs_{0};
    IUnknown* outer_ = nullptr;
    ServerModule* module_ = nullptr;
    Inner inner_{this};
};

} // namespace zarn::com
