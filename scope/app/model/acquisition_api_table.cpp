/*
 * Holds the process-wide table of acquisition functions and lets it be exchanged while other
 * threads call through it. Loading or binding fills a fresh table by ordinal and publishes it only
 * if every entry was found. VTAcq hands out the current table or, before the first binding, one
 * whose functions all return kVTApiNotBound, so callers need not test for a missing library.
 * Writers take a mutex; readers only load an atomic pointer.
 */
#include "scope/app/model/acquisition_api_table.h"

#include "platform/system/module.h"
#include "platform/system/page_alloc.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Answers of an unbound table: every operation reports that the API is missing.
int32_t noInitialize() {
    return kVTApiNotBound;
}
int32_t noGetSystem(uint32_t*, uint32_t, uint32_t, uint32_t, int16_t) {
    return kVTApiNotBound;
}
int32_t noHandle(uint32_t) {
    return kVTApiNotBound;
}
int32_t noInfo(uint32_t, QXSYSTEMINFO*) {
    return kVTApiNotBound;
}
int32_t noCaps(uint32_t, uint32_t, void*, uint32_t*) {
    return kVTApiNotBound;
}
int32_t noGet(uint32_t, int32_t, int32_t, void*) {
    return kVTApiNotBound;
}
int32_t noSet(uint32_t, int32_t, void*) {
    return kVTApiNotBound;
}
int32_t noDo(uint32_t, int32_t) {
    return kVTApiNotBound;
}
int32_t noTransfer(uint32_t, QXTRANSFERREQUEST*, QXTRANSFERRESULT*) {
    return kVTApiNotBound;
}
int32_t noText(int32_t, char*, int32_t) {
    return kVTApiNotBound;
}

VTAcquisitionApi unboundTable() {
    VTAcquisitionApi t;
    t.Initialize = noInitialize;
    t.GetSystem = noGetSystem;
    t.FreeSystem = noHandle;
    t.GetSystemInfo = noInfo;
    t.GetSystemCaps = noCaps;
    t.Get = noGet;
    t.Set = noSet;
    t.Do = noDo;
    t.GetStatus = noHandle;
    t.Transfer = noTransfer;
    t.GetErrorString = noText;
    return t;
}

// The table is written only while the application starts (or a test binds) and read by
// every thread afterwards; the pointer swap keeps readers on a whole table.
std::atomic<const VTAcquisitionApi*> g_table{nullptr};
// Guards the list of kept tables and the loaded module. It is not recursive, so install must not
// be called with it held.
std::mutex g_bindMutex;

const VTAcquisitionApi& unbound() {
    static const VTAcquisitionApi table = unboundTable();
    return table;
}

void install(const VTAcquisitionApi& table) {
    std::lock_guard lock(g_bindMutex);
    // Earlier tables stay allocated, held by this list for the life of the process: a thread
    // may still be reading one.
    static auto* kept = new std::vector<std::unique_ptr<const VTAcquisitionApi>>;
    kept->push_back(std::make_unique<const VTAcquisitionApi>(table));
    // The release store pairs with the acquire load in VTAcq: a thread that sees the new pointer
    // also sees the filled table.
    g_table.store(kept->back().get(), std::memory_order_release);
}

// On failure the slot keeps its null. Only the first missing ordinal is noted, since later ones
// find the text already set.
template <typename Fn>
bool bindOne(Fn*& slot, void* (*lookup)(int32_t), int32_t ordinal, std::string* missing) {
    void* entry = lookup(ordinal);
    if (entry == nullptr) {
        if (missing != nullptr && missing->empty())
            *missing = "ordinal " + std::to_string(ordinal);
        return false;
    }
    slot = reinterpret_cast<Fn*>(entry);
    return true;
}

bool bindFrom(void* (*lookup)(int32_t), std::string* missing) {
    VTAcquisitionApi t;
    bool ok = true;
    // The &= form does not stop at a failure, so every ordinal is looked up. If 10 and 7 are both
    // absent, the text names 10, which is tried first.
    ok &= bindOne(t.Initialize, lookup, 3, missing);
    ok &= bindOne(t.GetSystem, lookup, 10, missing);
    ok &= bindOne(t.FreeSystem, lookup, 9, missing);
    ok &= bindOne(t.GetSystemInfo, lookup, 11, missing);
    ok &= bindOne(t.GetSystemCaps, lookup, 12, missing);
    ok &= bindOne(t.Get, lookup, 1, missing);
    ok &= bindOne(t.Set, lookup, 2, missing);
    ok &= bindOne(t.Do, lookup, 4, missing);
    ok &= bindOne(t.GetStatus, lookup, 5, missing);
    ok &= bindOne(t.Transfer, lookup, 7, missing);
    ok &= bindOne(t.GetErrorString, lookup, 26, missing);
    if (!ok)
        return false;
    install(t);
    return true;
}

} // namespace

bool VTAcquisitionApi::complete() const {
    return Initialize && GetSystem && FreeSystem && GetSystemInfo && GetSystemCaps && Get && Set &&
           Do && GetStatus && Transfer && GetErrorString;
}

// Stays true once any table is installed, since nothing sets the pointer back to null.
bool VTAcquisitionApiBound() {
    return g_table.load(std::memory_order_acquire) != nullptr;
}

const VTAcquisitionApi& VTAcq() {
    const VTAcquisitionApi* t = g_table.load(std::memory_order_acquire);
    return t != nullptr ? *t : unbound();
}

bool VTLoadAcquisitionApi(std::string* error) {
    // Static, so the library stays loaded for as long as the table points into it. After a failed
    // load it is still invalid, and the next call tries again.
    static zarn::sys::Module module;
    std::string missing;
    {
        std::lock_guard lock(g_bindMutex);
        if (!module.valid())
            module =
                zarn::sys::Module::load("QxSsm.dll", reinterpret_cast<const void*>(&ZarnPageAlloc));
        if (!module.valid()) {
            if (error != nullptr)
                *error = module.error();
            return false;
        }
    }
    auto lookup = module.entry<QxSsmEntryByOrdinalFn*>("QxSsmEntryByOrdinal");
    if (lookup == nullptr) {
        if (error != nullptr)
            *error = "QxSsmEntryByOrdinal is missing in " + module.path().string();
        return false;
    }
    // The lock above has been released by now, because install takes the same mutex and would
    // otherwise deadlock.
    if (!bindFrom(lookup, &missing)) {
        if (error != nullptr)
            *error = "the acquisition API lacks " + missing;
        return false;
    }
    return true;
}

// A null lookup or a missing entry returns false before anything changes; the capability library
// is bound only after the table here is installed.
bool VTBindAcquisitionApi(void* (*entryByOrdinal)(int32_t ordinal)) {
    if (entryByOrdinal == nullptr || !bindFrom(entryByOrdinal, nullptr))
        return false;
    QxZarnExBindApiForTest(entryByOrdinal);
    return true;
}

// Installs a copy as given, without a check for null entries; complete() tells whether a table has
// them all.
void VTReplaceAcquisitionApi(const VTAcquisitionApi& table) {
    install(table);
}

std::string VTApiErrorText(int32_t status) {
    char text[260] = {};
    // The number is used only if the call failed and also left no text, giving for example "Error
    // -5". Text written by a failing call is still returned.
    if (VTAcq().GetErrorString(status, text, static_cast<int32_t>(sizeof(text))) < 0 &&
        text[0] == 0)
        return "Error " + std::to_string(status);
    // Ends the string even if the call filled all 260 bytes without a terminator.
    text[sizeof(text) - 1] = 0;
    return text;
}
