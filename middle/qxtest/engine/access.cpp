/*
 * Fills two tables of function pointers, one through an ordinal lookup and one through dlsym, and
 * routes acquisition operations to one or the other. The flag useApi_, fixed at construction,
 * picks the table, and calls go out with apiHandle or directHandle, which callers store
 * themselves; this code only reads and clears them. On the direct path countSystems must run first
 * to gather driver handles, then bindDirect turns one into a lookup handle, and the per-system
 * calls work once that value is in directHandle. A null table entry becomes a status value at the
 * call, so a partly filled table can still be used.
 */
#include "middle/qxtest/engine/access.h"

#include "middle/qxdrv/qxdrv_status.h"

#include <cstdio>
#include <dlfcn.h>

namespace zarn::qxtest {
namespace {

using namespace ::qxdrv;

// A null lookup leaves the slot null, so the table can be built without the API. The function type
// comes from the slot alone and the cast accepts any address, so a wrong ordinal still compiles
// and would call a function with the wrong signature.
template <typename Fn> void bindOrdinal(Fn*& slot, QxSsmEntryByOrdinalFn* lookup, int32_t ordinal) {
    slot = lookup == nullptr ? nullptr : reinterpret_cast<Fn*>(lookup(ordinal));
}

// dlsym returns null for a name it cannot find, and that null marks the entry as missing. As with
// ordinals, nothing checks that the symbol's real signature matches the slot's type.
template <typename Fn> void bindName(Fn*& slot, const char* name) {
    slot = reinterpret_cast<Fn*>(::dlsym(RTLD_DEFAULT, name));
}

} // namespace

// True only when all 19 pointers are bound. The list is kept by hand: a field added to the struct
// must be added here and in bindApiEntries, or its absence goes unnoticed.
bool ApiEntries::complete() const {
    const void* all[] = {reinterpret_cast<const void*>(get),
                         reinterpret_cast<const void*>(set),
                         reinterpret_cast<const void*>(initialize),
                         reinterpret_cast<const void*>(doAction),
                         reinterpret_cast<const void*>(getStatus),
                         reinterpret_cast<const void*>(getEventHandle),
                         reinterpret_cast<const void*>(transfer),
                         reinterpret_cast<const void*>(freeSystem),
                         reinterpret_cast<const void*>(getSystem),
                         reinterpret_cast<const void*>(getSystemInfo),
                         reinterpret_cast<const void*>(getSystemCaps),
                         reinterpret_cast<const void*>(reInitialize),
                         reinterpret_cast<const void*>(transferAsync),
                         reinterpret_cast<const void*>(errorString),
                         reinterpret_cast<const void*>(optionText),
                         reinterpret_cast<const void*>(transferEx),
                         reinterpret_cast<const void*>(stmAllocateBuffer),
                         reinterpret_cast<const void*>(stmTransferToBuffer),
                         reinterpret_cast<const void*>(stmGetTransferStatus)};
    for (const void* p : all)
        if (p == nullptr)
            return false;
    return true;
}

// The ordinals are not contiguous: 8 is skipped, and so are 14 to 19. Position in this list
// therefore says nothing about the number to use for a new entry.
ApiEntries bindApiEntries(QxSsmEntryByOrdinalFn* lookup) {
    ApiEntries e;
    bindOrdinal(e.get, lookup, 1);
    bindOrdinal(e.set, lookup, 2);
    bindOrdinal(e.initialize, lookup, 3);
    bindOrdinal(e.doAction, lookup, 4);
    bindOrdinal(e.getStatus, lookup, 5);
    bindOrdinal(e.getEventHandle, lookup, 6);
    bindOrdinal(e.transfer, lookup, 7);
    bindOrdinal(e.freeSystem, lookup, 9);
    bindOrdinal(e.getSystem, lookup, 10);
    bindOrdinal(e.getSystemInfo, lookup, 11);
    bindOrdinal(e.getSystemCaps, lookup, 12);
    bindOrdinal(e.reInitialize, lookup, 13);
    bindOrdinal(e.transferAsync, lookup, 20);
    bindOrdinal(e.errorString, lookup, 26);
    bindOrdinal(e.optionText, lookup, 28);
    bindOrdinal(e.transferEx, lookup, 57);
    bindOrdinal(e.stmAllocateBuffer, lookup, 59);
    bindOrdinal(e.stmTransferToBuffer, lookup, 61);
    bindOrdinal(e.stmGetTransferStatus, lookup, 62);
    return e;
}

// Same test over the 21 driver entries. It reports completeness only; the calls below check their
// own entry again, so an incomplete table can still serve the operations it has.
bool DriverEntries::complete() const {
    const void* all[] = {reinterpret_cast<const void*>(init),
                         reinterpret_cast<const void*>(cleanup),
                         reinterpret_cast<const void*>(count),
                         reinterpret_cast<const void*>(handles),
                         reinterpret_cast<const void*>(updateLookupTable),
                         reinterpret_cast<const void*>(systemInfo),
                         reinterpret_cast<const void*>(boardsInfo),
                         reinterpret_cast<const void*>(caps),
                         reinterpret_cast<const void*>(getParams),
                         reinterpret_cast<const void*>(setParams),
                         reinterpret_cast<const void*>(validateParams),
                         reinterpret_cast<const void*>(doAction),
                         reinterpret_cast<const void*>(status),
                         reinterpret_cast<const void*>(registerEvent),
                         reinterpret_cast<const void*>(transfer),
                         reinterpret_cast<const void*>(transferEx),
                         reinterpret_cast<const void*>(asyncResult),
                         reinterpret_cast<const void*>(stmAllocateBuffer),
                         reinterpret_cast<const void*>(stmTransferToBuffer),
                         reinterpret_cast<const void*>(stmGetTransferStatus),
                         reinterpret_cast<const void*>(fwOptionText)};
    for (const void* p : all)
        if (p == nullptr)
            return false;
    return true;
}

DriverEntries bindDriverEntries() {
    DriverEntries e;
    bindName(e.init, "QxDrvAcquisitionSystemInit");
    bindName(e.cleanup, "QxDrvAcquisitionSystemCleanup");
    bindName(e.count, "QxDrvGetAcquisitionSystemCount");
    bindName(e.handles, "QxDrvGetAcquisitionSystemHandles");
    bindName(e.updateLookupTable, "QxDrvUpdateLookupTable");
    bindName(e.systemInfo, "QxDrvGetAcquisitionSystemInfo");
    bindName(e.boardsInfo, "QxDrvGetBoardsInfo");
    bindName(e.caps, "QxDrvGetAcquisitionSystemCaps");
    bindName(e.getParams, "QxDrvGetParams");
    bindName(e.setParams, "QxDrvSetParams");
    bindName(e.validateParams, "QxDrvValidateParams");
    bindName(e.doAction, "QxDrvDo");
    bindName(e.status, "QxDrvGetAcquisitionStatus");
    bindName(e.registerEvent, "QxDrvRegisterEventHandle");
    bindName(e.transfer, "QxDrvTransferData");
    bindName(e.transferEx, "QxDrvTransferDataEx");
    bindName(e.asyncResult, "QxDrvGetAsyncTransferDataResult");
    bindName(e.stmAllocateBuffer, "QxDrvStmAllocateBuffer");
    bindName(e.stmTransferToBuffer, "QxDrvStmTransferToBuffer");
    bindName(e.stmGetTransferStatus, "QxDrvStmGetTransferStatus");
    bindName(e.fwOptionText, "_QxDrvGetFwOptionText");
    return e;
}

// A missing entry answers "not supported" instead of being called.
#define QXTEST_CALL(entry, ...) ((entry) == nullptr ? kErrNotSupported : (entry)(__VA_ARGS__))

SystemAccess::SystemAccess(bool useApi, const ApiEntries& api, const DriverEntries& driver)
    : useApi_(useApi), api_(api), driver_(driver) {}

// Returns a count or a negative status. The old handle list is dropped first, so after a failure,
// or on the API path, driverHandles_ is empty and bindDirect rejects every index.
int32_t SystemAccess::countSystems(uint32_t modeWord) {
    driverHandles_.clear();
    if (useApi_)
        return QXTEST_CALL(api_.initialize);
    uint16_t count = 0;
    const int32_t status = QXTEST_CALL(driver_.count, modeWord, &count);
    if (status < 0)
        return status;
    // With no systems there is nothing to list, and the handles entry is not called with an empty
    // buffer.
    if (count == 0)
        return 0;
    // As many handles as counted: more systems than a fixed array holds stay addressable.
    driverHandles_.assign(count, 0);
    // The size is passed in bytes, not elements: 3 systems give 3 * 4 = 12. A 16-bit count cannot
    // overflow the 32-bit size.
    const int32_t got = QXTEST_CALL(driver_.handles, driverHandles_.data(),
                                    static_cast<uint32_t>(count * sizeof(int32_t)));
    // The zero-filled placeholders must go when the listing fails, otherwise bindDirect would
    // accept them as real driver handles.
    if (got < 0) {
        driverHandles_.clear();
        return got;
    }
    return count;
}

int32_t SystemAccess::bindDirect(size_t index) {
    if (index >= driverHandles_.size())
        return kErrUnknownHandle;
    // Lookup handles start at 1 because 0 means that no system is held: index 0 becomes 1 and
    // index 2 becomes 3. The value is only returned, so the caller has to store it in
    // directHandle.
    const uint32_t lookup = static_cast<uint32_t>(index + 1);
    const int32_t status = QXTEST_CALL(driver_.updateLookupTable,
                                       static_cast<uint32_t>(driverHandles_[index]), lookup);
    if (status < 0)
        return status;
    return static_cast<int32_t>(lookup);
}

// The handle is written where the caller points; apiHandle does not change unless the caller
// passes its address.
int32_t SystemAccess::lockNextFree(uint32_t* handle) {
    return QXTEST_CALL(api_.getSystem, handle, 0, 0, 0, 0);
}

int32_t SystemAccess::freeApi(uint32_t handle) {
    return QXTEST_CALL(api_.freeSystem, handle);
}

// The API path has no separate step here and reports success. The direct path needs directHandle
// set beforehand.
int32_t SystemAccess::initialise(uint32_t flag) {
    if (useApi_)
        return kSuccess;
    return QXTEST_CALL(driver_.init, directHandle, flag);
}

int32_t SystemAccess::systemInfo(QXSYSTEMINFO* info) {
    return systemInfoOf(handle(), info);
}

// Takes the handle explicitly, so a system other than the held one can be queried. The handle must
// belong to the path in use.
int32_t SystemAccess::systemInfoOf(uint32_t h, QXSYSTEMINFO* info) {
    if (useApi_)
        return QXTEST_CALL(api_.getSystemInfo, h, info);
    return QXTEST_CALL(driver_.systemInfo, h, info);
}

int32_t SystemAccess::boardsInfo(QXBOARDSINFO* info) {
    if (useApi_)
        return kErrNotSupported;
    return QXTEST_CALL(driver_.boardsInfo, directHandle, info);
}

// The API entry takes no configuration, so config is ignored on that path.
int32_t SystemAccess::caps(uint32_t id, QXSYSTEMCONFIG* config, void* buffer, uint32_t* size) {
    if (useApi_)
        return QXTEST_CALL(api_.getSystemCaps, apiHandle, id, buffer, size);
    return QXTEST_CALL(driver_.caps, directHandle, id, config, buffer, size);
}

int32_t SystemAccess::get(int32_t selector, int32_t id, void* record) {
    if (useApi_)
        return QXTEST_CALL(api_.get, apiHandle, selector, id, record);
    // The driver names the record by its parameter id: records by their own id, whole
    // tables as the channel and trigger ids, parameters by theirs.
    uint32_t param = static_cast<uint32_t>(selector);
    // For these two selectors the selector only names a family and id picks the parameter. For the
    // others the driver gets the selector itself, or the single-record id for the two whole-table
    // selectors, and id is unused.
    if (selector == QX_GET_SYSTEM_PARAM || selector == QX_GET_DRIVER_PARAM)
        param = static_cast<uint32_t>(id);
    else if (selector == QX_GET_CHANNEL_TABLE)
        param = QX_GET_CHANNEL;
    else if (selector == QX_GET_TRIGGER_TABLE)
        param = QX_GET_TRIGGER;
    return QXTEST_CALL(driver_.getParams, directHandle, param, record);
}

int32_t SystemAccess::set(int32_t id, void* record) {
    if (useApi_)
        return QXTEST_CALL(api_.set, apiHandle, id, record);
    return QXTEST_CALL(driver_.setParams, directHandle, static_cast<uint32_t>(id), record);
}

int32_t SystemAccess::doAction(int32_t action) {
    if (useApi_)
        return QXTEST_CALL(api_.doAction, apiHandle, action);
    return QXTEST_CALL(driver_.doAction, directHandle, static_cast<uint32_t>(action), nullptr);
}

// The API returns the state as its result, while the driver writes it to an out-parameter and
// returns a separate status. Both are folded into one number: negative for an error, otherwise the
// state.
int32_t SystemAccess::readStatus() {
    if (useApi_)
        return QXTEST_CALL(api_.getStatus, apiHandle);
    uint32_t status = 0;
    const int32_t answer = QXTEST_CALL(driver_.status, directHandle, &status);
    return answer < 0 ? answer : static_cast<int32_t>(status);
}

int32_t SystemAccess::transfer(QXTRANSFERREQUEST* request, QXTRANSFERRESULT* result) {
    if (useApi_)
        return QXTEST_CALL(api_.transfer, apiHandle, request, result);
    // The driver entry takes the request itself rather than a pointer, so request must not be null
    // on this path.
    return QXTEST_CALL(driver_.transfer, directHandle, *request, result);
}

int32_t SystemAccess::transferAsync(QXTRANSFERREQUEST* request, QXTRANSFERRESULT* result) {
    if (useApi_) {
        int32_t token = 0;
        return QXTEST_CALL(api_.transferAsync, apiHandle, request, result, &token);
    }
    return QXTEST_CALL(driver_.transfer, directHandle, *request, result);
}

// Only the active path's handle is given back, and a handle of 0 makes no call, so a second
// release does nothing and returns success. Both handles are cleared even when the call fails, so
// the release is not retried.
int32_t SystemAccess::release() {
    int32_t status = kSuccess;
    if (useApi_ && apiHandle != 0)
        status = QXTEST_CALL(api_.freeSystem, apiHandle);
    else if (!useApi_ && directHandle != 0)
        status = QXTEST_CALL(driver_.cleanup, directHandle);
    apiHandle = 0;
    directHandle = 0;
    return status;
}

// Uses the API's text entry on both paths, as the driver table has none. Without that entry the
// result is an empty string.
std::string SystemAccess::errorText(int32_t status) const {
    char text[1024] = {};
    if (api_.errorString != nullptr)
        api_.errorString(status, text, sizeof text);
    // Ends the text inside the array even if the entry filled all 1024 bytes.
    text[sizeof text - 1] = 0;
    return text;
}

std::string SystemAccess::statusReport(int32_t status) const {
    char line[1100];
    // The C++ remainder keeps the sign, so -70000 prints as -4464. The longest text, 1023
    // characters, plus the suffix fits in the 1100-byte line.
    std::snprintf(line, sizeof line, "%s (%d)", errorText(status).c_str(), status % 65536);
    return line;
}

} // namespace zarn::qxtest
