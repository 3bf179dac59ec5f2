#pragma once
// Control of libQxSsmFake.so, the recording and scriptable stand-in of the acquisition API
// for unit tests: the same exports as libQxSsm.so, over canned systems of this process
// instead of the resource manager and the drivers. Every call of an API operation is logged;
// answers and records are scripted per system. The control functions carry the prefix
// QxSsmFake and are exported beside the API.
//
// Without a script the fake behaves like a small, well-behaved system:
//  - QxInitialize answers the number of canned systems; QxGetSystem lends the first free one
//    that matches (zeros: any; index i: the i-th match) and answers -21 when none is left;
//  - records: QxSet of ids 4, 5, 6 stores the pending record, a commit (QxDo 1 or 7) copies
//    pending to committed; other ids are stored and read back by QxGet (selector 0 or 7);
//  - QxDo 2 (start) sets the system's trigger and end-of-acquisition events; the status is
//    then 0 (ready);
//  - QxTransfer copies the canned samples of the channel from StartAddress on (as sample
//    indices), clipped to what is canned; QxTransferAS does the same and sets the event;
//  - error texts are the library's own; signal-file headers and raw buffers go to libQxFs.
//  Handles the process does not hold answer -6.

#include "standins/qxssm/qxssm.h"

#include <cstdint>
#include <string>
#include <vector>

struct QxSsmFakeCall {
    char Operation[32]; // the export's name
    uint32_t Handle;    // 0 for calls without a system
    int64_t Args[4];    // the call's further integer arguments (selector, id, action, ...)
    int32_t Status;     // what the call answered
};

extern "C" {

// Forgets every system, script and logged call; frees what the fake allocated.
void QxSsmFakeReset();

// A free system; its default records are built from the information (size 88 required).
int32_t QxSsmFakeAddSystem(uint32_t handle, const QXSYSTEMINFO* info);

// The record QxGet answers for (selector, id) of a system: selectors 4 and 5 take the
// channel or trigger index, others 0. `bytes` of the record are kept.
int32_t QxSsmFakeSetRecord(uint32_t handle, int32_t selector, int32_t id, uint32_t index,
                           const void* record, uint32_t bytes);

// The answer of a capability: QxGetSystemCaps with a null buffer gives `bytes` in *size, with
// a buffer copies the data, reports its bytes in *size and answers `entries`.
int32_t QxSsmFakeSetCaps(uint32_t handle, uint32_t capsId, const void* data, uint32_t bytes,
                         int32_t entries);

// An answer of a capability that holds only while the pending acquisition mode is `mode` and
// channel 1's pending impedance is `impedance` (0: any impedance); it goes before the answer
// of QxSsmFakeSetCaps. The answers of the API follow the pending configuration like this.
int32_t QxSsmFakeSetModeCaps(uint32_t handle, uint32_t mode, uint32_t impedance, uint32_t capsId,
                             const void* data, uint32_t bytes, int32_t entries);
// QxSet of an acquisition record (id 6) with this Mode answers `status` and keeps nothing.
int32_t QxSsmFakeRejectMode(uint32_t handle, uint32_t mode, int32_t status);

// The samples QxTransfer gives for a channel (raw bytes, SampleSize each).
int32_t QxSsmFakeSetSamples(uint32_t handle, uint16_t channel, const void* samples, uint64_t bytes);

// Every later call of `operation` ("QxDo", "QxGetEventHandle", ...) for the system (0: any
// system, and calls without one) answers `status` and does nothing else.
void QxSsmFakeSetAnswer(const char* operation, uint32_t handle, int32_t status);
void QxSsmFakeClearAnswer(const char* operation, uint32_t handle);

// Copies of what a call was given, kept with its log entry: the record of QxSet (as many
// bytes as its first word says, or as registered for its id, for records without a size
// word), the record of QxExpertCall (its first word) and the request of QxTransferEx.
void QxSsmFakeSetRecordSize(int32_t id, uint32_t bytes);
// The bytes kept with log entry `index`: answers their count (0 for none) and copies at most
// `capacity` of them.
uint32_t QxSsmFakeGetCallRecord(uint32_t index, void* record, uint32_t capacity);

// QxExpertCall of `function` on the system (0: any) writes `bytes` into the caller's record
// at `offset` and answers `status`. Without a script the call answers -45.
int32_t QxSsmFakeSetExpertAnswer(uint32_t handle, uint32_t function, uint32_t offset,
                                 const void* data, uint32_t bytes, int32_t status);
// QxTransferEx on the system (0: any) copies `bytes` (no more than the request's
// BufferBytes) into the request's buffer, writes `dataFormat` and answers `status`. Without a
// script the call answers -45.
int32_t QxSsmFakeSetTransferExAnswer(uint32_t handle, const void* data, uint64_t bytes,
                                     uint32_t dataFormat, int32_t status);

// QxTransfer (and QxTransferAS) of a request whose Mode (without the slave bit 0x80000000) is
// `mode` (2 time stamps, 64 interleaved, 256 histogram, ...) on the system (0: any) copies `bytes`
// into the request's buffer (no more than Length units of its kind: 8 bytes per stamp, 4 per bin,
// SampleSize per sample), reports `actualStart`, `actualLength` and `reserved20` in the
// result and answers `status`. Unscripted modes take the canned samples.
int32_t QxSsmFakeSetTransferAnswer(uint32_t handle, uint32_t mode, const void* data, uint64_t bytes,
                                   int64_t actualStart, int64_t actualLength, uint32_t reserved20,
                                   int32_t status);

// Streaming: every QxStmTransferToBuffer fills the buffer with SampleSize-byte samples of a
// count that runs on from segment to segment (0, 1, 2, ... modulo the sample width), starting
// at 0 with the first segment after QxSsmFakeReset. The `call`-th (from 0) later call of
// `operation` ("QxStmTransferToBuffer" or "QxStmGetTransferStatus") on the system answers
// `status` instead; for QxStmTransferToBuffer and -803 this ends the stream after `call`
// segments.
int32_t QxSsmFakeScriptStream(uint32_t handle, const char* operation, uint32_t call,
                              int32_t status);
// The value the next streamed sample gets.
uint64_t QxSsmFakeStreamCount(uint32_t handle);

// The log of API calls, oldest first.
uint32_t QxSsmFakeCallCount();
int32_t QxSsmFakeGetCall(uint32_t index, QxSsmFakeCall* call);
void QxSsmFakeClearLog();

} // extern "C"

// The log as C++ values.
inline std::vector<QxSsmFakeCall> qxSsmFakeCalls() {
    std::vector<QxSsmFakeCall> calls(QxSsmFakeCallCount());
    for (uint32_t i = 0; i < calls.size(); ++i)
        QxSsmFakeGetCall(i, &calls[i]);
    return calls;
}

// The bytes kept with a log entry.
inline std::vector<uint8_t> qxSsmFakeCallRecord(uint32_t index) {
    std::vector<uint8_t> bytes(QxSsmFakeGetCallRecord(index, nullptr, 0));
    QxSsmFakeGetCallRecord(index, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// The operations of the log in order, e.g. {"QxInitialize", "QxGetSystem", ...}.
inline std::vector<std::string> qxSsmFakeOperations() {
    std::vector<std::string> names;
    for (const QxSsmFakeCall& c : qxSsmFakeCalls())
        names.emplace_back(c.Operation);
    return names;
}
