#pragma once
// QxSsm: the acquisition API through which applications reach the acquisition systems of
// the host. Plain C exports of libQxSsm.so, each also found by its ordinal through
// QxSsmEntryByOrdinal. Handles are u32 lookup handles lent by the resource manager; every
// call answers an i32 status (negative: error; else 1 or a count) and never throws.
// Records are caller-allocated and start with their size, which the caller presets.
//
// Event handles (QXHANDLE) are addresses of zarn::sync::Event objects (platform/sync/
// waitable.h), passed as an opaque void*:
//  - the handles QxGetEventHandle gives belong to the library; they are manual-reset events,
//    stay valid until QxFreeSystem of their system, and the caller waits on them with
//    zarn::sync::waitOne(*static_cast<zarn::sync::Event*>(handle), ms) and resets them before
//    each capture start;
//  - the event of an asynchronous transfer (QXTRANSFERREQUEST::Event) belongs to the caller
//    and must outlive the transfer.
//
// Thread-safe: any thread may call any operation; calls for one system are ordered by the
// library where they touch its configuration.

#include "middle/qxdrv/qxdrv.h"
#include "middle/qxfs/qxfs.h"

#include <cstddef>
#include <cstdint>

// Selectors of QxGet.
inline constexpr int32_t QX_GET_SYSTEM_PARAM = 0;   // parameter `id` of the system
inline constexpr int32_t QX_GET_BOARDS_INFO = 1;    // QXBOARDSINFO
inline constexpr int32_t QX_GET_CHANNEL = 4;        // one QXCHANNELCONFIG, index preset
inline constexpr int32_t QX_GET_TRIGGER = 5;        // one QXTRIGGERCONFIG, index preset
inline constexpr int32_t QX_GET_ACQUISITION = 6;    // QXACQUISITIONCONFIG
inline constexpr int32_t QX_GET_DRIVER_PARAM = 7;   // parameter `id` of the driver
inline constexpr int32_t QX_GET_CHANNEL_TABLE = 11; // QXCHANNELTABLE, count and sizes preset
inline constexpr int32_t QX_GET_TRIGGER_TABLE = 12; // QXTRIGGERTABLE, count and sizes preset
// Any other selector reads parameter `id` as selectors 0 and 7 do.

// The id of the record selectors: which configuration is read.
inline constexpr int32_t QX_CONFIG_PENDING = 1;   // what QxSet stored, waiting for a commit
inline constexpr int32_t QX_CONFIG_COMMITTED = 2; // what is in force

// Kinds of QxGetOptionText.
inline constexpr int32_t QX_OPTION_FIRMWARE = 1; // image (firmware) options
inline constexpr int32_t QX_OPTION_HARDWARE = 2; // hardware options

// The size record of QxGetFwlQxiInfo: the byte count in and out, and a library id that the
// answer does not filter by (callers pick their entry themselves).
#pragma pack(push, 1)
struct QXFWLQXIINFOSIZE {
    uint32_t Size;
    uint16_t LibraryId;
    uint16_t Reserved6;
};
#pragma pack(pop)
static_assert(sizeof(QXFWLQXIINFOSIZE) == 8);
static_assert(offsetof(QXFWLQXIINFOSIZE, LibraryId) == 4);

extern "C" {

// ---- Systems (ordinals 3, 13, 10, 9, 11, 12)

// Asks the resource manager to enumerate the systems; answers their count.
int32_t QxInitialize();
// Re-enumerates; -1 after a master/slave change, 1 makes every board a system of its own.
int32_t QxReInitialize(int32_t mode);
// Locks the first free system that matches (zeros: any; index i: the i-th) for this process
// until QxFreeSystem or the end of the process. *handle receives the lookup handle.
int32_t QxGetSystem(uint32_t* handle, uint32_t boardType, uint32_t channelCount,
                    uint32_t sampleBits, int16_t systemIndex);
int32_t QxFreeSystem(uint32_t handle);
int32_t QxGetSystemInfo(uint32_t handle, QXSYSTEMINFO* info);
// A null buffer answers the byte count needed in *size; a buffer gets the answer and the
// call answers the number of entries; buffer and size both null test the support.
int32_t QxGetSystemCaps(uint32_t handle, uint32_t capsId, void* buffer, uint32_t* size);

// ---- Configuration and actions (ordinals 1, 2, 4, 5, 6)

int32_t QxGet(uint32_t handle, int32_t selector, int32_t id, void* record);
// Ids 3 to 6 store pending records that a commit puts in force; other ids go to the driver
// at once.
int32_t QxSet(uint32_t handle, int32_t id, void* record);
// 1 commit, 2 start, 3 force, 4 abort, 5 calibrate, 6 reset, 7 commit coercing (answers 2
// when values were coerced), 8 reset time stamps, 9 reset histogram, 12 hard reset.
int32_t QxDo(uint32_t handle, int32_t action);
// 0 ready, 1 waiting for trigger, 2 triggered, or an error.
int32_t QxGetStatus(uint32_t handle);
// eventType 0 trigger, 1 end of acquisition; -59 when the system has no events (poll).
int32_t QxGetEventHandle(uint32_t handle, uint32_t eventType, QXHANDLE* event);

// ---- Transfers (ordinals 7, 20, 57, 56)

int32_t QxTransfer(uint32_t handle, QXTRANSFERREQUEST* request, QXTRANSFERRESULT* result);
// Queues the transfer and returns at once; request->Event (required) is set when it is done,
// and until then the request's buffer and *result must stay valid. *token (optional)
// receives the transfer's number on this system.
int32_t QxTransferAS(uint32_t handle, QXTRANSFERREQUEST* request, QXTRANSFERRESULT* result,
                     int32_t* token);
int32_t QxTransferEx(uint32_t handle, QXTRANSFERREQUESTEX* request, QXTRANSFERRESULTEX* result);
// One channel of one record of a raw multi-record buffer.
int32_t QxParseAdvMulRecData(const void* buffer, int64_t bufferSize, uint32_t record,
                             uint16_t channel, int64_t start, int64_t length, void* output,
                             int64_t* timeStamp, int64_t* actualStart, int64_t* actualLength);

// ---- Expert calls (ordinal 25): the record starts {u32 size, u32 function id}.

int32_t QxExpertCall(uint32_t handle, void* record);

// ---- Texts (ordinals 26, 27, 28)

// The text of a status code, cut to fit `bytes` (terminator included): 1; -7 for a code
// without a text of its own (a general text is written); -22 no buffer; -26 the text was cut.
int32_t QxGetErrorString(int32_t status, char* text, int32_t bytes);
// The same in UTF-16; `units` counts char16_t.
int32_t QxGetErrorStringW(int32_t status, char16_t* text, int32_t units);
// The name of one option bit of a board type (kind 1 image options, 2 hardware options).
int32_t QxGetOptionText(uint32_t boardType, int32_t kind, QXOPTIONTEXT* option);
// The board-family table (112-byte QXBOARDFAMILYENTRY rows): a null array answers the bytes
// needed in sizeRecord->Size.
int32_t QxGetFwlQxiInfo(void* entries, QXFWLQXIINFOSIZE* sizeRecord);

// ---- Signal-file headers (ordinals 54, 55): a 512-byte QXSIGHEADER.

int32_t QxConvertToSigHeader(void* header, QXSIGFILEINFO* info, char* comment, char* name);
int32_t QxConvertFromSigHeader(void* header, QXSIGFILEINFO* info, char* comment, char* name);

// ---- Streaming (ordinals 59 to 62): -804 time-out, -800 aborted, -801 FIFO full.

int32_t QxStmAllocateBuffer(uint32_t handle, uint16_t card, uint32_t bytes, void** buffer);
int32_t QxStmFreeBuffer(uint32_t handle, uint16_t card, void* buffer);
int32_t QxStmTransferToBuffer(uint32_t handle, uint16_t card, void* buffer, uint32_t samples);
int32_t QxStmGetTransferStatus(uint32_t handle, uint16_t card, uint32_t timeoutMs,
                               uint32_t* errorFlag, uint32_t* actualLength, uint8_t* endOfData);

// ---- Ordinals

// The address of the operation with that ordinal, or null.
void* QxSsmEntryByOrdinal(int32_t ordinal);

} // extern "C"

// Function types of the operations, for callers that bind them by name or ordinal.
using QxInitializeFn = decltype(QxInitialize);
using QxReInitializeFn = decltype(QxReInitialize);
using QxGetSystemFn = decltype(QxGetSystem);
using QxFreeSystemFn = decltype(QxFreeSystem);
using QxGetSystemInfoFn = decltype(QxGetSystemInfo);
using QxGetSystemCapsFn = decltype(QxGetSystemCaps);
using QxGetFn = decltype(QxGet);
using QxSetFn = decltype(QxSet);
using QxDoFn = decltype(QxDo);
using QxGetStatusFn = decltype(QxGetStatus);
using QxGetEventHandleFn = decltype(QxGetEventHandle);
using QxTransferFn = decltype(QxTransfer);
using QxTransferASFn = decltype(QxTransferAS);
using QxTransferExFn = decltype(QxTransferEx);
using QxParseAdvMulRecDataFn = decltype(QxParseAdvMulRecData);
using QxExpertCallFn = decltype(QxExpertCall);
using QxGetErrorStringFn = decltype(QxGetErrorString);
using QxGetErrorStringWFn = decltype(QxGetErrorStringW);
using QxGetOptionTextFn = decltype(QxGetOptionText);
using QxGetFwlQxiInfoFn = decltype(QxGetFwlQxiInfo);
using QxConvertToSigHeaderFn = decltype(QxConvertToSigHeader);
using QxConvertFromSigHeaderFn = decltype(QxConvertFromSigHeader);
using QxStmAllocateBufferFn = decltype(QxStmAllocateBuffer);
using QxStmFreeBufferFn = decltype(QxStmFreeBuffer);
using QxStmTransferToBufferFn = decltype(QxStmTransferToBuffer);
using QxStmGetTransferStatusFn = decltype(QxStmGetTransferStatus);
using QxSsmEntryByOrdinalFn = decltype(QxSsmEntryByOrdinal);
