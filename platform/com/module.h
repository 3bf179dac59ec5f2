#pragma once
// A server's module: its class table, its count of live objects and server locks, the class
// objects it hands out, and its registration. ZARN_COM_SERVER gives a library the four
// exported entry points from one module object.

#include "platform/com/object.h"
#include "platform/com/registrar.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zarn::com {

using Creator = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);

// Makes the creator of a class from its implementation type.
template <typename T> Creator creatorOf() {
    return [](IUnknown* outer, REFIID iid, void** out) -> HRESULT {
        return T::template create<T>(outer, iid, out);
    };
}

struct ClassEntry {
    ClassRegistration registration; // its clsid identifies the class
    Creator create = nullptr;
};

struct ModuleDescription {
    std::vector<ClassEntry> classes;
    std::optional<TypeLibRegistration> typeLib;
    std::optional<AppIdRegistration> appId;
    bool unregisterTypeLib = true; // some servers leave their type library registered
};

class ServerModule {
public:
    explicit ServerModule(ModuleDescription description = {});
    ~ServerModule();
    ServerModule(const ServerModule&) = delete;
    ServerModule& operator=(const ServerModule&) = delete;

    void lock() { locks_.fetch_add(1); }
    void unlock() { locks_.fetch_sub(1); }
    long lockCount() const { return locks_.load(); }

    // The class object of a class of the table, made on first request and kept.
    HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** out);
    HRESULT canUnloadNow() const { return lockCount() == 0 ? S_OK : S_FALSE; }
    HRESULT registerServer();
    HRESULT unregisterServer();

    const ModuleDescription& description() const { return description_; }
    // The file of the binary holding this module object.
    std::string path() const;

private:
    ModuleDescription description_;
    std::atomic<long> locks_{0};
    std::mutex mutex_;
    std::vector<ComPtr<IClassFactory>> factories_; // one per class entry, made lazily
};

} // namespace zarn::com

// The module of a program or library that implements objects but serves no classes.
#define ZARN_COM_MODULE()                                                                          \
    zarn::com::ServerModule& zarn::com::currentModule() {                                          \
        static zarn::com::ServerModule module;                                                     \
        return module;                                                                             \
    }

// The module of a server library, with its entry points. `describe` is an expression giving
// the ModuleDescription.
#define ZARN_COM_SERVER(describe)                                                                  \
    zarn::com::ServerModule& zarn::com::currentModule() {                                          \
        static zarn::com::ServerModule module{describe};                                           \
        return module;                                                                             \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(                   \
        REFCLSID clsid, REFIID iid, void** out) {                                                  \
        return zarn::com::currentModule().getClassObject(clsid, iid, out);                         \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {                  \
        return zarn::com::currentModule().canUnloadNow();                                          \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {                \
        return zarn::com::currentModule().registerServer();                                        \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {              \
        return zarn::com::currentModule().unregisterServer();                                      \
    }
