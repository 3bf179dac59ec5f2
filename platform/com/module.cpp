/*
 * Serves a library's component classes from one table: it hands out class objects, counts what
 * keeps the binary loaded, and writes or removes the registration. A request finds its entry by
 * clsid, makes or reuses the class object kept at the same index, and that object calls the
 * entry's creator for each instance. Live objects and server locks share one counter, which
 * canUnloadNow reads.
 */
#include "platform/com/module.h"

#include "platform/system/module.h"

namespace zarn::com {

// A plain function lets object.h count objects with ServerModule only forward declared.
void moduleLock(ServerModule& module) {
    module.lock();
}
void moduleUnlock(ServerModule& module) {
    module.unlock();
}

namespace {

// A class object: creates instances of one class; it does not count as a live object, but a
// server lock does.
class ClassFactory final : public ObjectBase<IClassFactory> {
public:
    // Without NoModuleLock the reference kept in factories_ would hold the count above zero, and
    // canUnloadNow would not answer S_OK again.
    ClassFactory(ServerModule& module, Creator create)
        : ObjectBase(NoModuleLock{}), module_(module), create_(create) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer && iid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        return create_(outer, iid, out);
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            module_.lock();
        else
            module_.unlock();
        return S_OK;
    }

private:
    ServerModule& module_;
    Creator create_;
};

} // namespace

// Sizes factories_ from description_, not from the moved-from parameter, so description_ must stay
// declared before factories_.
ServerModule::ServerModule(ModuleDescription description)
    : description_(std::move(description)), factories_(description_.classes.size()) {}

ServerModule::~ServerModule() = default;

HRESULT ServerModule::getClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (size_t i = 0; i < description_.classes.size(); ++i) {
        const ClassEntry& entry = description_.classes[i];
        if (entry.registration.clsid != clsid)
            continue;
        ComPtr<IClassFactory> factory;
        {
            std::lock_guard guard(mutex_);
            if (!factories_[i]) {
                HRESULT hr = ClassFactory::create<ClassFactory>(factories_[i], *this, entry.create);
                if (FAILED(hr))
                    return hr;
            }
            // The reference is taken under the lock; the query runs after the lock is released.
            factory = factories_[i];
        }
        return factory->QueryInterface(iid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

std::string ServerModule::path() const {
    return zarn::sys::modulePathOf(this).string();
}

// Stops at the first failure; entries registered before it stay registered.
HRESULT ServerModule::registerServer() {
    const std::string file = path();
    if (description_.appId) {
        HRESULT hr = registerAppId(*description_.appId);
        if (FAILED(hr))
            return hr;
    }
    for (const ClassEntry& entry : description_.classes) {
        HRESULT hr = registerClass(entry.registration, file);
        if (FAILED(hr))
            return hr;
    }
    if (description_.typeLib)
        return registerTypeLibrary(*description_.typeLib, file);
    return S_OK;
}

// Goes on past failures, so one bad entry does not keep the rest registered, and returns the first
// failure.
HRESULT ServerModule::unregisterServer() {
    HRESULT result = S_OK;
    for (const ClassEntry& entry : description_.classes) {
        HRESULT hr = unregisterClass(entry.registration);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    if (description_.typeLib && description_.unregisterTypeLib) {
        HRESULT hr = unregisterTypeLibrary(*description_.typeLib);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    if (description_.appId) {
        HRESULT hr = unregisterAppId(*description_.appId);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

} // namespace zarn::com
