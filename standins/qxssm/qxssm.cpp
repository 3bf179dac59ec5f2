// The exports of the acquisition API. System calls check that this process holds the
// handle, then go to the system's session or straight to the dispatcher; the resource
// manager lends and takes back the systems, the signal-file library converts headers.

#include "standins/qxssm/qxssm.h"

#include "middle/qxdisp/qxdisp.h"
#include "middle/qxfs/qxfs.h"
#include "middle/qxrmdll/qxrmdll.h"
#include "standins/qxssm/error_texts.h"
#include "standins/qxssm/held_systems.h"

namespace {

using namespace qxdrv;
using qxssm::HeldSystems;
using qxssm::SystemSession;

// Runs `call` with the session of a held system, or answers why the handle is refused.
template <typename Call> int32_t withSession(uint32_t handle, Call&& call) {
    // A starting value only: every path on which find returns null writes its own reason, such as
    // kErrUnknownHandle or the failure of opening a session.
    int32_t status = kErrUnknownHandle;
    // The shared pointer is this call's own copy. If another thread runs QxFreeSystem meanwhile,
    // the table drops its entry, but the session object lives until this call returns.
    const std::shared_ptr<SystemSession> session = HeldSystems::instance().find(handle, status);
    if (!session)
        return status;
    // find has let go of the table's mutex by now, so a long call on one system does not hold up
    // the lookup of others.
    return call(*session);
}

// The same for calls that go straight to the dispatcher once the handle is known to be held.
template <typename Call> int32_t whenHeld(uint32_t handle, Call&& call) {
    // The lambda ignores the session, yet the lookup still matters: it refuses foreign handles,
    // takes in a system lent by another road, and keeps the session alive while the dispatcher
    // works.
    return withSession(handle, [&](SystemSession&) { return call(); });
}

} // namespace

extern "C" {

int32_t QxInitialize() {
    return QxRmInitialize();
}

int32_t QxReInitialize(int32_t mode) {
    // Narrowing keeps the documented modes -1 and 1 intact, but a value beyond 16 bits wraps:
    // 65537 arrives as 1.
    return QxRmReInitialize(static_cast<int16_t>(mode));
}

int32_t QxGetSystem(uint32_t* handle, uint32_t boardType, uint32_t channelCount,
                    uint32_t sampleBits, int16_t systemIndex) {
    // *handle is written only after the session has opened. If opening fails, the system goes back
    // to the resource manager and the caller's variable stays untouched.
    return HeldSystems::instance().acquire(handle, boardType, channelCount, sampleBits,
                                           systemIndex);
}

int32_t QxFreeSystem(uint32_t handle) {
    // Works also for a system of this process that has no session yet: release first adopts it,
    // then frees it, so a failed adoption is answered and nothing is freed.
    return HeldSystems::instance().release(handle);
}

int32_t QxGetSystemInfo(uint32_t handle, QXSYSTEMINFO* info) {
    // Tested before the handle, so a null record with an unknown handle answers
    // kErrMissingPointer.
    if (info == nullptr)
        return kErrMissingPointer;
    return whenHeld(handle, [&] { return QxDrvGetAcquisitionSystemInfo(handle, info); });
}

int32_t QxGetSystemCaps(uint32_t handle, uint32_t capsId, void* buffer, uint32_t* size) {
    // Null buffer and null size are legal queries, so both go on to the session untested.
    return withSession(handle, [&](SystemSession& s) { return s.caps(capsId, buffer, size); });
}

int32_t QxGet(uint32_t handle, int32_t selector, int32_t id, void* record) {
    return withSession(handle, [&](SystemSession& s) { return s.get(selector, id, record); });
}

int32_t QxSet(uint32_t handle, int32_t id, void* record) {
    return withSession(handle, [&](SystemSession& s) { return s.set(id, record); });
}

int32_t QxDo(uint32_t handle, int32_t action) {
    return withSession(handle, [&](SystemSession& s) { return s.act(action); });
}

int32_t QxGetStatus(uint32_t handle) {
    return whenHeld(handle, [&] {
        uint32_t status = 0;
        const int32_t answer = QxDrvGetAcquisitionStatus(handle, &status);
        // Two results share one return value. A negative answer wins; otherwise the status word
        // replaces it, so answer 1 with status 2 gives 2 (triggered).
        return answer < 0 ? answer : static_cast<int32_t>(status);
    });
}

int32_t QxGetEventHandle(uint32_t handle, uint32_t eventType, QXHANDLE* event) {
    return withSession(handle, [&](SystemSession& s) { return s.eventHandle(eventType, event); });
}

int32_t QxTransfer(uint32_t handle, QXTRANSFERREQUEST* request, QXTRANSFERRESULT* result) {
    if (request == nullptr || result == nullptr)
        return kErrMissingPointer;
    return whenHeld(handle, [&] { return QxDrvTransferData(handle, *request, result); });
}

int32_t QxTransferAS(uint32_t handle, QXTRANSFERREQUEST* request, QXTRANSFERRESULT* result,
                     int32_t* token) {
    // The order counts: Event is read through request, so request must be tested first.
    if (request == nullptr || result == nullptr || request->Event == nullptr)
        return kErrMissingPointer;
    return withSession(handle, [&](SystemSession& s) {
        // The transfer is queued before *token is written, so its event may already be set by
        // then; a thread waiting on the event can't rely on the token.
        const int32_t number = s.transferAsync(*request, result);
        if (token != nullptr)
            *token = number;
        // Tells only that the request was handed over. The number goes to *token alone and does
        // not affect the answer.
        return kSuccess;
    });
}

int32_t QxTransferEx(uint32_t handle, QXTRANSFERREQUESTEX* request, QXTRANSFERRESULTEX* result) {
    if (request == nullptr || result == nullptr)
        return kErrMissingPointer;
    return whenHeld(handle, [&] { return QxDrvTransferDataEx(handle, request, result); });
}

int32_t QxParseAdvMulRecData(const void* buffer, int64_t bufferSize, uint32_t record,
                             uint16_t channel, int64_t start, int64_t length, void* output,
                             int64_t* timeStamp, int64_t* actualStart, int64_t* actualLength) {
    // No handle is involved, since the data already lies in the caller's memory. All five pointers
    // are required; sizes, record and channel are passed on as given.
    if (buffer == nullptr || output == nullptr || timeStamp == nullptr || actualStart == nullptr ||
        actualLength == nullptr)
        return kErrMissingPointer;
    return RetrieveChannelFromRawBuffer(buffer, bufferSize, record, channel, start, length, output,
                                        timeStamp, actualStart, actualLength);
}

int32_t QxExpertCall(uint32_t handle, void* record) {
    if (record == nullptr)
        return kErrMissingPointer;
    return whenHeld(handle, [&] { return QxDrvExpertCall(handle, record); });
}

int32_t QxGetErrorString(int32_t status, char* text, int32_t bytes) {
    return qxssm::copyErrorText(status, text, bytes);
}

int32_t QxGetErrorStringW(int32_t status, char16_t* text, int32_t units) {
    return qxssm::copyErrorTextW(status, text, units);
}

int32_t QxGetOptionText(uint32_t boardType, int32_t kind, QXOPTIONTEXT* option) {
    if (option == nullptr)
        return kErrMissingPointer;
    // The size must match exactly and is tested before the kind: a wrong size with an unknown kind
    // answers kErrWrongSize.
    if (option->Size != sizeof(QXOPTIONTEXT))
        return kErrWrongSize;
    if (kind == QX_OPTION_HARDWARE)
        return _QxDrvGetHwOptionText(boardType, option);
    if (kind == QX_OPTION_FIRMWARE)
        return _QxDrvGetFwOptionText(boardType, option);
    return kErrUnknownId;
}

int32_t QxGetFwlQxiInfo(void* entries, QXFWLQXIINFOSIZE* sizeRecord) {
    if (sizeRecord == nullptr)
        return kErrMissingPointer;
    // Only the address of Size is passed, for the count in and out; LibraryId never reaches the
    // driver. A null entries is the size query and so is not refused.
    return _QxDrvGetFwlQxiInfo(entries, &sizeRecord->Size);
}

int32_t QxConvertToSigHeader(void* header, QXSIGFILEINFO* info, char* comment, char* name) {
    return ConvertToSigHeader(header, info, comment, name);
}

int32_t QxConvertFromSigHeader(void* header, QXSIGFILEINFO* info, char* comment, char* name) {
    return ConvertFromSigHeader(header, info, comment, name);
}

int32_t QxStmAllocateBuffer(uint32_t handle, uint16_t card, uint32_t bytes, void** buffer) {
    if (buffer == nullptr)
        return kErrMissingPointer;
    return whenHeld(handle, [&] { return QxDrvStmAllocateBuffer(handle, card, bytes, buffer); });
}

int32_t QxStmFreeBuffer(uint32_t handle, uint16_t card, void* buffer) {
    return whenHeld(handle, [&] { return QxDrvStmFreeBuffer(handle, card, buffer); });
}

int32_t QxStmTransferToBuffer(uint32_t handle, uint16_t card, void* buffer, uint32_t samples) {
    return whenHeld(handle,
                    [&] { return QxDrvStmTransferToBuffer(handle, card, buffer, samples); });
}

int32_t QxStmGetTransferStatus(uint32_t handle, uint16_t card, uint32_t timeoutMs,
                               uint32_t* errorFlag, uint32_t* actualLength, uint8_t* endOfData) {
    // Only errorFlag is required here; actualLength and endOfData are passed on even when null.
    if (errorFlag == nullptr)
        return kErrMissingPointer;
    return whenHeld(handle, [&] {
        return QxDrvStmGetTransferStatus(handle, card, timeoutMs, errorFlag, actualLength,
                                         endOfData);
    });
}

} // extern "C"
