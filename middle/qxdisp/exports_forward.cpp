// Calls named by a lookup handle: the table names the library that serves the system and
// that library's own driver handle; the call goes there with every other argument
// unchanged, and its answer is stored as the last status.
#include "middle/qxdisp/caller_identity.h"
#include "middle/qxdisp/dispatcher.h"
#include "middle/qxdisp/qxdisp.h"

#include <algorithm>
#include <optional>

using qxdisp::Dispatcher;
using qxdisp::LoadedDriver;

namespace {

// The class picks the extra test that forward makes. Plain has none, Gated and RemoteOnly can turn
// a known system into kErrNotSupported, and ResourceManagerOnly refuses the caller before the
// table is read.
enum class EntryClass { Plain, Gated, RemoteOnly, ResourceManagerOnly };

struct Target {
    const LoadedDriver* driver = nullptr; // null: the library is not loaded in this process
    // The serving library's own number for the system. It replaces the lookup handle in the
    // forwarded call, because the library knows nothing of the dispatcher's numbering.
    uint32_t driverHandle = 0;
};

// Scans the shared table and takes the first entry with this lookup handle. The two kinds of
// failure must stay apart: no value means no section or no such entry, which forward answers with
// kErrUnknownHandle, while a Target with a null driver means a known system whose library is not
// loaded here, which becomes kErrNotSupported.
std::optional<Target> findTarget(uint32_t lookupHandle) {
    const Dispatcher& dispatcher = Dispatcher::instance();
    const qxdisp::DispSharedMemory* shared = dispatcher.section();
    if (shared == nullptr)
        return std::nullopt;
    // The count lies in shared memory, so it is capped at the size of the table before it is used
    // as a loop limit. Without the cap a larger count would lead the scan past the last entry.
    const size_t systems = std::min<size_t>(shared->SystemCount, qxdisp::kMaxSystems);
    for (size_t i = 0; i < systems; ++i) {
        const auto& entry = shared->Systems[i];
        // The table stores signed handles and the exports take unsigned ones. The cast compares
        // bit patterns, so a stored -1 matches 0xFFFFFFFF.
        if (static_cast<uint32_t>(entry.LookupHandle) != lookupHandle)
            continue;
        return Target{dispatcher.driverNamed(qxdisp::boundedName(entry.DriverName)),
                      static_cast<uint32_t>(entry.DriverHandle)};
    }
    return std::nullopt;
}

// True when a nonzero mode is set in the section. The load is atomic because other processes map
// the same word, but relaxed, so it orders no other reads from the section.
bool modeWordBlocks() {
    const qxdisp::DispSharedMemory* shared = Dispatcher::instance().section();
    return shared != nullptr &&
           std::atomic_ref<const int32_t>(shared->ModeWord).load(std::memory_order_relaxed) != 0;
}

// Fn is deduced from the table member and Args from the wrapper's arguments, which are taken by
// value. Pointers therefore reach the library as the caller gave them, and only the handle is
// exchanged.
template <typename Fn, typename... Args>
int32_t forward(EntryClass kind, Fn* qxdrv::EntryTable::*entry, uint32_t lookupHandle,
                Args... args) {
    // This test comes before the lookup, so a refused caller gets kErrRefused even for a handle
    // that is not in the table.
    if (kind == EntryClass::ResourceManagerOnly && !qxdisp::callerIsResourceManager())
        return qxdrv::kErrRefused; // the last status is not touched

    const Dispatcher& dispatcher = Dispatcher::instance();
    // Stands when the lookup finds nothing. An unknown handle therefore wins over the later tests:
    // a Gated call with a bad handle answers kErrUnknownHandle even while the mode word is 1.
    int32_t status = qxdrv::kErrUnknownHandle;
    if (const std::optional<Target> target = findTarget(lookupHandle)) {
        // Null in two cases, a library that is not loaded and a loaded one that lacks this entry.
        // Both must be caught before the call below.
        Fn* function = target->driver != nullptr ? target->driver->entries.*entry : nullptr;
        // The mode word is read anew for each Gated call, so a mode change takes effect on the
        // next call. For RemoteOnly the caller's lookup handle is tested, not the driver handle:
        // 0x80001 has bit 0x80000 and passes, 1 does not.
        const bool blocked =
            (kind == EntryClass::Gated && modeWordBlocks()) ||
            (kind == EntryClass::RemoteOnly && !qxdrv::isRemoteLookupHandle(lookupHandle));
        status = function == nullptr || blocked ? qxdrv::kErrNotSupported
                                                : function(target->driverHandle, args...);
    }
    // Success is stored too, so the last status describes the latest forwarded call and does not
    // keep an older error.
    dispatcher.storeLastStatus(status);
    return status;
}

} // namespace

// Yields a pointer to member, which forward applies to whichever library's table it finds. A
// wrapper whose arguments do not convert to the entry's parameters fails to compile.
#define QXDISP_ENTRY(name) &qxdrv::EntryTable::name

extern "C" {

// ---- Plain ----

int32_t QxDrvGetAcquisitionSystemInfo(uint32_t h, QXSYSTEMINFO* info) {
    return forward(EntryClass::Plain, QXDISP_ENTRY(QxDrvGetAcquisitionSystemInfo), h, info);
}

int32_t QxDrvGetAcquisitionSystemCaps(uint32_t h, uint32_t capsId, QXSYSTEMCONFIG* config,
                                      void* buffer, uint32_t* byteCount) {
    return forward(EntryClass::Plain, QXDISP_ENTRY(QxDrvGetAcquisitionSystemCaps), h, capsId,
                   config, buffer, byteCount);
}

int32_t QxDrvAcquisitionSystemCleanup(uint32_t h) {
    return forward(EntryClass::Plain, QXDISP_ENTRY(QxDrvAcquisitionSystemCleanup), h);
}

int32_t QxDrvAcquisitionSystemInit(uint32_t h, uint32_t flag) {
    return forward(EntryClass::Plain, QXDISP_ENTRY(QxDrvAcquisitionSystemInit), h, flag);
}

int32_t QxDrvGetBoardsInfo(uint32_t h, QXBOARDSINFO* info) {
    return forward(EntryClass::Plain, QXDISP_ENTRY(QxDrvGetBoardsInfo), h, info);
}

int32_t QxDrvGetParams(uint32_t h, uint32_t paramId, void* record) {
    return forward(EntryClass::Plain, QXDISP_ENTRY(QxDrvGetParams), h, paramId, record);
}

int32_t QxDrvSetParams(uint32_t h, uint32_t paramId, void* record) {
    return forward(EntryClass::Plain, QXDISP_ENTRY(QxDrvSetParams), h, paramId, record);
}

int32_t QxDrvValidateParams(uint32_t h, uint32_t paramId, int32_t coerce, void* record) {
    return forward(EntryClass::Plain, QXDISP_ENTRY(QxDrvValidateParams), h, paramId, coerce,
                   record);
}

int32_t QxDrvCfgAuxIo(uint32_t h) {
    // With no further arguments the pack is empty and the library's entry is called with its
    // driver handle alone.
    return forward(EntryClass::Plain, QXDISP_ENTRY(QxDrvCfgAuxIo), h);
}

int32_t QxDrvGetStatusEx(uint32_t h, void* arg1, void* arg2) {
    return forward(EntryClass::Plain, QXDISP_ENTRY(QxDrvGetStatusEx), h, arg1, arg2);
}

// ---- Gated by the mode word ----

int32_t QxDrvGetAcquisitionStatus(uint32_t h, uint32_t* status) {
    return forward(EntryClass::Gated, QXDISP_ENTRY(QxDrvGetAcquisitionStatus), h, status);
}

int32_t QxDrvDo(uint32_t h, uint32_t action, void* argument) {
    return forward(EntryClass::Gated, QXDISP_ENTRY(QxDrvDo), h, action, argument);
}

int32_t QxDrvTransferData(uint32_t h, QXTRANSFERREQUEST request, QXTRANSFERRESULT* result) {
    // The request is a structure passed by value, so it is copied on its way through forward; only
    // the result is written through the caller's pointer.
    return forward(EntryClass::Gated, QXDISP_ENTRY(QxDrvTransferData), h, request, result);
}

int32_t QxDrvTransferDataEx(uint32_t h, QXTRANSFERREQUESTEX* request, QXTRANSFERRESULTEX* result) {
    return forward(EntryClass::Gated, QXDISP_ENTRY(QxDrvTransferDataEx), h, request, result);
}

int32_t QxDrvGetAsyncTransferDataResult(uint32_t h, uint32_t first, QXTRANSFERRESULT* result,
                                        uint32_t second) {
    return forward(EntryClass::Gated, QXDISP_ENTRY(QxDrvGetAsyncTransferDataResult), h, first,
                   result, second);
}

int32_t QxDrvRegisterEventHandle(uint32_t h, uint32_t eventType, QXHANDLE* event) {
    return forward(EntryClass::Gated, QXDISP_ENTRY(QxDrvRegisterEventHandle), h, eventType, event);
}

int32_t QxDrvExpertCall(uint32_t h, void* record) {
    return forward(EntryClass::Gated, QXDISP_ENTRY(QxDrvExpertCall), h, record);
}

int32_t QxDrvStmAllocateBuffer(uint32_t h, uint16_t card, uint32_t bytes, void** buffer) {
    return forward(EntryClass::Gated, QXDISP_ENTRY(QxDrvStmAllocateBuffer), h, card, bytes, buffer);
}

int32_t QxDrvStmFreeBuffer(uint32_t h, uint16_t card, void* buffer) {
    return forward(EntryClass::Gated, QXDISP_ENTRY(QxDrvStmFreeBuffer), h, card, buffer);
}

int32_t QxDrvStmTransferToBuffer(uint32_t h, uint16_t card, void* buffer, uint32_t samples) {
    return forward(EntryClass::Gated, QXDISP_ENTRY(QxDrvStmTransferToBuffer), h, card, buffer,
                   samples);
}

int32_t QxDrvStmGetTransferStatus(uint32_t h, uint16_t card, uint32_t timeoutMs,
                                  uint32_t* errorFlag, uint32_t* actualLength, uint8_t* endOfData) {
    return forward(EntryClass::Gated, QXDISP_ENTRY(QxDrvStmGetTransferStatus), h, card, timeoutMs,
                   errorFlag, actualLength, endOfData);
}

// ---- Remote systems only ----

int32_t QxDrvSetRemoteSystemInUse(uint32_t h, uint32_t inUse) {
    return forward(EntryClass::RemoteOnly, QXDISP_ENTRY(QxDrvSetRemoteSystemInUse), h, inUse);
}

int32_t QxDrvIsRemoteSystemInUse(uint32_t h, uint32_t* inUse) {
    return forward(EntryClass::RemoteOnly, QXDISP_ENTRY(QxDrvIsRemoteSystemInUse), h, inUse);
}

int32_t QxDrvGetRemoteUser(uint32_t h, char* text) {
    return forward(EntryClass::RemoteOnly, QXDISP_ENTRY(QxDrvGetRemoteUser), h, text);
}

// ---- Resource manager and remote-access server only ----

int32_t QxDrvOpenSystemForRm(uint32_t h) {
    return forward(EntryClass::ResourceManagerOnly, QXDISP_ENTRY(QxDrvOpenSystemForRm), h);
}

int32_t QxDrvCloseSystemForRm(uint32_t h) {
    return forward(EntryClass::ResourceManagerOnly, QXDISP_ENTRY(QxDrvCloseSystemForRm), h);
}

} // extern "C"
