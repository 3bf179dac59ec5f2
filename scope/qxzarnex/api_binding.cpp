/*
 * Binds the acquisition API's entries by ordinal into one process-wide table and wraps them in
 * small reads and writes that answer a status. The wrappers fetch the table through api(), which
 * loads the library on first use under a mutex, and test their entry for null, so an API that
 * cannot be loaded shows up as a failed call. The capability helpers go through caps() and differ
 * in the buffer and size they pass.
 */
#include "scope/qxzarnex/api_binding.h"

#include "middle/qxdrv/qxdrv_status.h"
#include "platform/system/module.h"

#include <cstring>
#include <mutex>

namespace qxzarnex {
namespace {

// Callers recognise failure by a status below 0, so this value has to be negative.
constexpr int32_t kNoApi = qxdrv::kErrNotSupported;

// The casts check nothing: each ordinal must belong to the function type it is cast to. An entry
// that comes back null stays null in the table.
ApiTable tableFrom(EntryByOrdinal lookup) {
    ApiTable table;
    if (lookup == nullptr)
        return table;
    table.getSystem = reinterpret_cast<QxGetSystemFn*>(lookup(10));
    table.freeSystem = reinterpret_cast<QxFreeSystemFn*>(lookup(9));
    table.getSystemInfo = reinterpret_cast<QxGetSystemInfoFn*>(lookup(11));
    table.getSystemCaps = reinterpret_cast<QxGetSystemCapsFn*>(lookup(12));
    table.get = reinterpret_cast<QxGetFn*>(lookup(1));
    table.set = reinterpret_cast<QxSetFn*>(lookup(2));
    return table;
}

struct Binding {
    std::mutex mutex;
    bool bound = false;
    ApiTable table;
    zarn::sys::Module module; // kept loaded for the life of the process
};

Binding& binding() {
    static Binding* instance = new Binding; // outlives every caller, also at process exit
    return *instance;
}

} // namespace

const ApiTable& api() {
    Binding& b = binding();
    std::lock_guard guard(b.mutex);
    if (!b.bound) {
        b.module = zarn::sys::Module::load("QxSsm.dll", reinterpret_cast<const void*>(&api));
        if (b.module.valid())
            b.table = tableFrom(b.module.entry<EntryByOrdinal>("QxSsmEntryByOrdinal"));
        // Set even when the load failed, so it is tried once and later calls get the empty table.
        b.bound = true;
    }
    return b.table;
}

void bindApi(EntryByOrdinal lookup) {
    Binding& b = binding();
    std::lock_guard guard(b.mutex);
    b.table = tableFrom(lookup);
    // A null lookup leaves an empty table and bound false, so the next api() loads the library.
    b.bound = lookup != nullptr;
}

int32_t readInfo(uint32_t system, QXSYSTEMINFO& info) {
    std::memset(&info, 0, sizeof info);
    info.Size = sizeof info;
    const ApiTable& a = api();
    return a.getSystemInfo != nullptr ? a.getSystemInfo(system, &info) : kNoApi;
}

namespace {
int32_t caps(uint32_t system, uint32_t capsId, void* buffer, uint32_t* size) {
    const ApiTable& a = api();
    return a.getSystemCaps != nullptr ? a.getSystemCaps(system, capsId, buffer, size) : kNoApi;
}
} // namespace

bool capsSupported(uint32_t system, uint32_t capsId) {
    return caps(system, capsId, nullptr, nullptr) >= 0;
}

bool capsWord(uint32_t system, uint32_t capsId, uint32_t& word) {
    uint32_t value = 0;
    uint32_t size = sizeof value;
    // word is written only on success; the caller's value survives a failed query.
    if (caps(system, capsId, &value, &size) < 0)
        return false;
    word = value;
    return true;
}

bool capsInt64(uint32_t system, uint32_t capsId, int64_t& value) {
    int64_t answer = 0;
    uint32_t size = sizeof answer;
    if (caps(system, capsId, &answer, &size) < 0)
        return false;
    value = answer;
    return true;
}

int32_t capsInto(uint32_t system, uint32_t capsId, void* buffer, uint32_t bytes,
                 uint32_t& written) {
    uint32_t size = bytes;
    const int32_t status = caps(system, capsId, buffer, &size);
    // The reported size may exceed the buffer: 120 reported for 80 bytes gives 80, so a caller can
    // loop over written without leaving its buffer.
    written = status < 0 ? 0 : (size < bytes ? size : bytes);
    return status;
}

int32_t capsSize(uint32_t system, uint32_t capsId, uint32_t& bytes) {
    uint32_t size = 0;
    const int32_t status = caps(system, capsId, nullptr, &size);
    bytes = status < 0 ? 0 : size;
    return status;
}

int32_t getRecord(uint32_t system, int32_t selector, int32_t id, void* record) {
    const ApiTable& a = api();
    return a.get != nullptr ? a.get(system, selector, id, record) : kNoApi;
}

int32_t setRecord(uint32_t system, int32_t id, void* record) {
    const ApiTable& a = api();
    return a.set != nullptr ? a.set(system, id, record) : kNoApi;
}

} // namespace qxzarnex

extern "C" void QxZarnExBindApiForTest(void* (*entryByOrdinal)(int32_t ordinal)) {
    qxzarnex::bindApi(entryByOrdinal);
}
