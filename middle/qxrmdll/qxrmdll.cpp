/*
 * Turns each exported call into a request to the service, and the reply into a status code plus,
 * for some calls, a handle or record written through the caller's pointer. Pointers are checked
 * before anything is sent, and the caller's memory is written only after an answer, so a timeout
 * leaves it as it was. The two enumerating exports start the socket library first; the others go
 * straight to the exchange. No state is kept here between calls.
 */
#include "middle/qxrmdll/qxrmdll.h"

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxrmdll/client_exchange.h"
#include "platform/system/process.h"

#include <cstring>

namespace {

using zarn::qxrm::Command;
using zarn::qxrm::Request;
using zarn::qxrm::client::exchange;
using zarn::qxrm::client::ExchangeResult;

// The status of a simple exchange, or `unreachable` when the service did not answer.
int32_t statusOf(const ExchangeResult& r, int32_t unreachable = qxdrv::kErrRmTimeout) {
    // A status from the service passes through unchanged, negative ones too: an answered -5 stays
    // -5, while no answer gives -20, or -3 from QxRmInitialize.
    return r.answered ? r.reply.status : unreachable;
}

int32_t simple(Command command) {
    return statusOf(exchange(Request{.command = command}));
}

// Sent with "GetSystem", "Lock" and "Valid"; "Free" and the info and state queries go without it.
uint32_t ownProcessId() {
    return zarn::sys::currentProcessId();
}

int32_t stateExchange(const Request& request, QXSYSTEMSTATE* state) {
    if (state == nullptr)
        return qxdrv::kErrMissingPointer;
    const ExchangeResult r = exchange(request);
    if (!r.answered)
        return qxdrv::kErrRmTimeout;
    // Status 0 clears the record, so no old data remains in it. Any other status, a negative one
    // included, overwrites it with the decoded reply.
    if (r.reply.status == 0)
        std::memset(state, 0, sizeof *state);
    else
        *state = zarn::qxrm::decodeSystemState(r.reply.systemState);
    return r.reply.status;
}

} // namespace

extern "C" {

int32_t QxRmInitialize() {
    if (!zarn::qxrm::client::startSocketLibrary())
        return qxdrv::kErrSocketStartup;
    return statusOf(exchange(Request{.command = Command::Init}), qxdrv::kErrRmNotReachable);
}

int32_t QxRmReInitialize(int16_t mode) {
    if (!zarn::qxrm::client::startSocketLibrary())
        return qxdrv::kErrSocketStartup;
    return statusOf(exchange(Request{.command = Command::ReSet, .mode = mode}));
}

int32_t QxRmGetNumberOfSystems() {
    return simple(Command::GetCount);
}
int32_t QxRmGetAvailableSystems() {
    return simple(Command::GetAvail);
}
int32_t QxRmRefreshAllSystemHandles() {
    return simple(Command::Refresh);
}

int32_t QxRmGetSystem(uint32_t boardType, uint32_t channelCount, uint32_t sampleBits,
                      uint32_t* handle, int16_t systemIndex) {
    if (handle == nullptr)
        return qxdrv::kErrMissingPointer;
    const ExchangeResult r = exchange(Request{.command = Command::GetSystem,
                                              .boardType = boardType,
                                              .channelCount = channelCount,
                                              .sampleBits = sampleBits,
                                              .processId = ownProcessId(),
                                              .systemIndex = systemIndex});
    if (!r.answered)
        return qxdrv::kErrRmTimeout;
    // Here 0 counts as success and stores the handle, unlike in the record queries, where 0 clears
    // the output.
    if (r.reply.status >= 0)
        *handle = r.reply.handle;
    return r.reply.status;
}

int32_t QxRmGetSystemInfo(uint32_t handle, QXSYSTEMINFO* info) {
    if (info == nullptr)
        return qxdrv::kErrMissingPointer;
    const ExchangeResult r = exchange(Request{.command = Command::GetInfo, .handle = handle});
    if (!r.answered)
        return qxdrv::kErrRmTimeout;
    // The reply's bytes are copied straight over the struct, so a change to its size must stop the
    // build.
    static_assert(sizeof(QXSYSTEMINFO) == zarn::qxrm::kSystemInfoBytes);
    if (r.reply.status == 0)
        std::memset(info, 0, sizeof *info);
    else
        std::memcpy(info, r.reply.systemInfo.data(), sizeof *info);
    return r.reply.status;
}

int32_t QxRmGetSystemStateByHandle(uint32_t handle, QXSYSTEMSTATE* state) {
    return stateExchange(Request{.command = Command::GetHState, .handle = handle}, state);
}

int32_t QxRmGetSystemStateByIndex(int16_t systemIndex, QXSYSTEMSTATE* state) {
    return stateExchange(Request{.command = Command::GetState, .systemIndex = systemIndex}, state);
}

int32_t QxRmIsSystemHandleValid(uint32_t handle) {
    return statusOf(exchange(
        Request{.command = Command::Valid, .processId = ownProcessId(), .handle = handle}));
}

// After -20 the caller must not count the system as its own: a grant arriving later is given back
// with "Free".
int32_t QxRmLockSystem(uint32_t handle) {
    return statusOf(
        exchange(Request{.command = Command::Lock, .processId = ownProcessId(), .handle = handle}));
}

int32_t QxRmFreeSystem(uint32_t handle) {
    // Unlike the other exports, this one asks the exchange to fail fast when the socket library
    // was not started.
    return statusOf(exchange(Request{.command = Command::Free, .handle = handle},
                             /*failFastWhenNotStarted=*/true));
}

} // extern "C"
