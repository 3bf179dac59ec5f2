/*
 * Looks up four acquisition entry points by ordinal and shares them as one table behind a mutex.
 * The first VTApi call loads the library, unless VTBindApi has already supplied another lookup; a
 * null lookup empties the table and makes the next VTApi call load again.
 */
#include "scope/app/model/acquisition_api.h"

#include "platform/system/module.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <mutex>

namespace {

using Lookup = void* (*)(int32_t);

VTApiTable tableFrom(Lookup lookup) {
    VTApiTable t;
    if (lookup == nullptr)
        return t;
    t.getSystemInfo = reinterpret_cast<QxGetSystemInfoFn*>(lookup(11));
    t.getSystemCaps = reinterpret_cast<QxGetSystemCapsFn*>(lookup(12));
    t.get = reinterpret_cast<QxGetFn*>(lookup(1));
    t.set = reinterpret_cast<QxSetFn*>(lookup(2));
    return t;
}

struct Binding {
    std::mutex mutex;
    bool bound = false;
    VTApiTable table;
    zarn::sys::Module module;
};

Binding& binding() {
    static Binding* b = new Binding; // outlives every caller
    return *b;
}

} // namespace

const VTApiTable& VTApi() {
    Binding& b = binding();
    std::lock_guard guard(b.mutex);
    if (!b.bound) {
        b.module = zarn::sys::Module::load("QxSsm.dll", reinterpret_cast<const void*>(&VTApi));
        if (b.module.valid())
            b.table = tableFrom(b.module.entry<Lookup>("QxSsmEntryByOrdinal"));
        // Set even if loading failed, so the load is not retried on every call; callers then find
        // null entries.
        b.bound = true;
    }
    return b.table;
}

void VTBindApi(Lookup lookup) {
    Binding& b = binding();
    {
        std::lock_guard guard(b.mutex);
        b.table = tableFrom(lookup);
        b.bound = lookup != nullptr;
    }
    QxZarnExBindApiForTest(lookup);
}
