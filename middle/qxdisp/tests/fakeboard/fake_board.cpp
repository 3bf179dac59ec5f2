/*
 * Stands in for a board library by recording calls and giving back preset answers, without
 * touching hardware. Most entries pass their arguments through systemCall to record, which
 * overwrites g_last and looks up the answer in g_answers; systemCall then checks that the handle
 * belongs to this library. A test reads and changes those two globals through the QxFake
 * functions. Environment variables govern the number of systems, attaching, and the answers of the
 * count and firmware entries.
 */
#include "middle/qxdisp/tests/fakeboard/fake_board.h"

#include "middle/qxdrv/qxdrv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>

namespace {

constexpr uint32_t kHandleBase = FAKE_HANDLE_BASE;

// Internal to each built library, so variants loaded side by side keep separate calls and answers.
QxFakeCall g_last{};
std::map<std::string, int32_t> g_answers;

// Builds a name such as QXFAKE_A_SYSTEMS and reads it afresh, so a test can change the value
// between two calls. Unset or empty gives the fallback. Base 0 accepts decimal, negative and 0x
// numbers; text that is no number gives 0.
long envNumber(const char* what, long fallback) {
    const std::string name = std::string("QXFAKE_") + FAKE_TAG + "_" + what;
    const char* text = std::getenv(name.c_str());
    if (text == nullptr || *text == '\0')
        return fallback;
    return std::strtol(text, nullptr, 0);
}

uint32_t systemCount() {
    return static_cast<uint32_t>(envNumber("SYSTEMS", FAKE_SYSTEMS));
}

// Handles start one above the base: with base 0x1000 and 2 systems, 0x1001 and 0x1002 are owned,
// while 0x1000 and 0x1003 are not.
bool ownsHandle(uint32_t h) {
    return h > kHandleBase && h <= kHandleBase + systemCount();
}

// Pointers and integers need different casts, and if constexpr compiles just the one that fits.
// Negative integers are sign-extended, so casting the result back to int64_t restores them.
template <typename T> uint64_t widen(T value) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(value);
    else
        return static_cast<uint64_t>(value);
}

// Stores the call, then gives the answer set for this entry, or kSuccess if none was set. At most
// six further arguments fit in g_last.args.
template <typename... Args> int32_t record(const char* entry, uint32_t handle, Args... args) {
    // Clearing first removes arguments of a longer earlier call and leaves the final byte of both
    // texts zero, which strncpy with size - 1 relies on.
    g_last = {};
    std::strncpy(g_last.entry, entry, sizeof(g_last.entry) - 1);
    std::strncpy(g_last.library, FAKE_TAG, sizeof(g_last.library) - 1);
    g_last.handle = handle;
    // The comma fold runs left to right, so args[0] is the first argument after the handle.
    size_t i = 0;
    ((g_last.args[i++] = widen(args)), ...);
    const auto answer = g_answers.find(entry);
    return answer != g_answers.end() ? answer->second : qxdrv::kSuccess;
}

// Records before checking the handle, so a test can see a call that arrived with a wrong one. A
// foreign handle gets kErrUnknownHandle even if an answer was set.
template <typename... Args> int32_t systemCall(const char* entry, uint32_t h, Args... args) {
    const int32_t answer = record(entry, h, args...);
    return ownsHandle(h) ? answer : qxdrv::kErrUnknownHandle;
}

} // namespace

extern "C" {

// Stays in force until it is replaced or QxFakeReset clears it.
void QxFakeSetAnswer(const char* entry, int32_t answer) {
    g_answers[entry] = answer;
}
void QxFakeGetLastCall(QxFakeCall* call) {
    *call = g_last;
}
// Forgets answers and the last call; environment settings are untouched.
void QxFakeReset() {
    g_answers.clear();
    g_last = {};
}

int ZarnModuleAttach() {
    return envNumber("ATTACH", 1) != 0 ? 1 : 0;
}

// The answer comes from the COUNT variable, and record's result is dropped. A negative answer sets
// the count to 0; otherwise it is the number of systems.
int32_t QxDrvGetAcquisitionSystemCount(uint32_t mode, uint16_t* count) {
    record("QxDrvGetAcquisitionSystemCount", 0, mode);
    const auto answer = static_cast<int32_t>(envNumber("COUNT", qxdrv::kSuccess));
    *count = answer < 0 ? 0 : static_cast<uint16_t>(systemCount());
    return answer;
}

// Returns how many handles were written, not a status. The buffer size is rounded down to whole
// handles: 7 bytes take one. The call is not recorded, so the last call still shows the count
// entry after a caller has asked for both.
int32_t QxDrvGetAcquisitionSystemHandles(int32_t* handles, uint32_t bufferBytes) {
    const uint32_t n = std::min<uint32_t>(bufferBytes / 4, systemCount());
    for (uint32_t i = 0; i < n; ++i)
        handles[i] = static_cast<int32_t>(kHandleBase + 1 + i);
    return static_cast<int32_t>(n);
}

// As in the entries below, output pointers are recorded but nothing is written through them, so a
// caller's variables keep their values and null is accepted.
int32_t QxDrvGetAcquisitionSystemInfo(uint32_t h, QXSYSTEMINFO* info) {
    return systemCall("QxDrvGetAcquisitionSystemInfo", h, info);
}
int32_t QxDrvGetAcquisitionSystemCaps(uint32_t h, uint32_t capsId, QXSYSTEMCONFIG* config,
                                      void* buffer, uint32_t* byteCount) {
    return systemCall("QxDrvGetAcquisitionSystemCaps", h, capsId, config, buffer, byteCount);
}
int32_t QxDrvAcquisitionSystemCleanup(uint32_t h) {
    return systemCall("QxDrvAcquisitionSystemCleanup", h);
}
int32_t QxDrvAcquisitionSystemInit(uint32_t h, uint32_t flag) {
    return systemCall("QxDrvAcquisitionSystemInit", h, flag);
}
int32_t QxDrvGetAcquisitionStatus(uint32_t h, uint32_t* status) {
    return systemCall("QxDrvGetAcquisitionStatus", h, status);
}
int32_t QxDrvGetBoardsInfo(uint32_t h, QXBOARDSINFO* info) {
    return systemCall("QxDrvGetBoardsInfo", h, info);
}
int32_t QxDrvGetParams(uint32_t h, uint32_t id, void* record) {
    return systemCall("QxDrvGetParams", h, id, record);
}
int32_t QxDrvSetParams(uint32_t h, uint32_t id, void* record) {
    return systemCall("QxDrvSetParams", h, id, record);
}
int32_t QxDrvValidateParams(uint32_t h, uint32_t id, int32_t coerce, void* record) {
    return systemCall("QxDrvValidateParams", h, id, coerce, record);
}
int32_t QxDrvDo(uint32_t h, uint32_t action, void* argument) {
    return systemCall("QxDrvDo", h, action, argument);
}
// The structure is split into its fields because widen takes only single values. Together with the
// result pointer they fill all six argument places.
int32_t QxDrvTransferData(uint32_t h, QXTRANSFERREQUEST request, QXTRANSFERRESULT* result) {
    return systemCall("QxDrvTransferData", h, request.Channel, request.Segment,
                      request.StartAddress, request.Length, request.Buffer, result);
}
int32_t QxDrvTransferDataEx(uint32_t h, QXTRANSFERREQUESTEX* request, QXTRANSFERRESULTEX* result) {
    return systemCall("QxDrvTransferDataEx", h, request, result);
}
int32_t QxDrvGetAsyncTransferDataResult(uint32_t h, uint32_t first, QXTRANSFERRESULT* result,
                                        uint32_t second) {
    return systemCall("QxDrvGetAsyncTransferDataResult", h, first, result, second);
}
int32_t QxDrvRegisterEventHandle(uint32_t h, uint32_t type, QXHANDLE* event) {
    return systemCall("QxDrvRegisterEventHandle", h, type, event);
}
int32_t QxDrvOpenSystemForRm(uint32_t h) {
    return systemCall("QxDrvOpenSystemForRm", h);
}
int32_t QxDrvCloseSystemForRm(uint32_t h) {
    return systemCall("QxDrvCloseSystemForRm", h);
}
// Takes no handle, and its answer comes from the FIRMWARE variable, so QxFakeSetAnswer has no
// effect on it.
int32_t QxDrvAutoFirmwareUpdate() {
    record("QxDrvAutoFirmwareUpdate", 0);
    return static_cast<int32_t>(envNumber("FIRMWARE", qxdrv::kSuccess));
}
int32_t QxDrvExpertCall(uint32_t h, void* record) {
    return systemCall("QxDrvExpertCall", h, record);
}
int32_t QxDrvCfgAuxIo(uint32_t h) {
    return systemCall("QxDrvCfgAuxIo", h);
}
int32_t _QxDrvGetBoardType() {
    return record("_QxDrvGetBoardType", 0);
}
// Goes straight to record: the first argument is a board type, which lands in the handle field and
// must not be checked as a handle.
int32_t _QxDrvGetHwOptionText(uint32_t boardType, QXOPTIONTEXT* text) {
    return record("_QxDrvGetHwOptionText", boardType, text);
}
int32_t _QxDrvGetFwOptionText(QXOPTIONTEXT* text) {
    return record("_QxDrvGetFwOptionText", 0, text);
}
int32_t _QxDrvGetBoardCaps(uint32_t boardType, void* arg1, void* arg2, void* arg3) {
    return record("_QxDrvGetBoardCaps", boardType, arg1, arg2, arg3);
}
// Without the variable envNumber gives 0, so type 0 is excluded to keep an unconfigured library
// from claiming it.
int32_t _QxDrvIsMyBoardType(uint32_t boardType) {
    return envNumber("BOARD_TYPE", 0) == static_cast<long>(boardType) && boardType != 0;
}
int32_t QxDrvStmAllocateBuffer(uint32_t h, uint16_t card, uint32_t bytes, void** buffer) {
    return systemCall("QxDrvStmAllocateBuffer", h, card, bytes, buffer);
}
int32_t QxDrvStmFreeBuffer(uint32_t h, uint16_t card, void* buffer) {
    return systemCall("QxDrvStmFreeBuffer", h, card, buffer);
}
int32_t QxDrvStmTransferToBuffer(uint32_t h, uint16_t card, void* buffer, uint32_t samples) {
    return systemCall("QxDrvStmTransferToBuffer", h, card, buffer, samples);
}
int32_t QxDrvStmGetTransferStatus(uint32_t h, uint16_t card, uint32_t timeoutMs,
                                  uint32_t* errorFlag, uint32_t* actualLength, uint8_t* endOfData) {
    return systemCall("QxDrvStmGetTransferStatus", h, card, timeoutMs, errorFlag, actualLength,
                      endOfData);
}
// No state is kept: this does not change what QxDrvIsRemoteSystemInUse reports.
int32_t QxDrvSetRemoteSystemInUse(uint32_t h, uint32_t inUse) {
    return systemCall("QxDrvSetRemoteSystemInUse", h, inUse);
}
int32_t QxDrvIsRemoteSystemInUse(uint32_t h, uint32_t* inUse) {
    return systemCall("QxDrvIsRemoteSystemInUse", h, inUse);
}
int32_t QxDrvGetRemoteUser(uint32_t h, char* text) {
    return systemCall("QxDrvGetRemoteUser", h, text);
}
int32_t QxDrvGetStatusEx(uint32_t h, void* arg1, void* arg2) {
    return systemCall("QxDrvGetStatusEx", h, arg1, arg2);
}

} // extern "C"
