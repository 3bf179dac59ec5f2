#pragma once
// The 34 entries of the driver interface: one function type per entry and the table of their
// names. A board library exports the entries it implements under these names (any may be
// missing), with C linkage; "h" is the library's own driver handle. The dispatcher binds them
// by name and exports the same set to its callers, where "h" is a lookup handle.

#include "middle/qxdrv/qxdrv_records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" {

using QxDrvGetAcquisitionSystemCountFn = int32_t(uint32_t mode, uint16_t* count);
using QxDrvGetAcquisitionSystemHandlesFn = int32_t(int32_t* handles, uint32_t bufferBytes);
using QxDrvGetAcquisitionSystemInfoFn = int32_t(uint32_t h, QXSYSTEMINFO* info);
// Size protocol: a null byte count with a null buffer is a support test; a null buffer
// answers the needed size in *byteCount.
using QxDrvGetAcquisitionSystemCapsFn = int32_t(uint32_t h, uint32_t capsId, QXSYSTEMCONFIG* config,
                                                void* buffer, uint32_t* byteCount);
using QxDrvAcquisitionSystemCleanupFn = int32_t(uint32_t h);
using QxDrvAcquisitionSystemInitFn = int32_t(uint32_t h, uint32_t flag);
using QxDrvGetAcquisitionStatusFn = int32_t(uint32_t h, uint32_t* status);
using QxDrvGetBoardsInfoFn = int32_t(uint32_t h, QXBOARDSINFO* info);
using QxDrvGetParamsFn = int32_t(uint32_t h, uint32_t paramId, void* record);
using QxDrvSetParamsFn = int32_t(uint32_t h, uint32_t paramId, void* record);
using QxDrvValidateParamsFn = int32_t(uint32_t h, uint32_t paramId, int32_t coerce, void* record);
using QxDrvDoFn = int32_t(uint32_t h, uint32_t action, void* argument);
using QxDrvTransferDataFn = int32_t(uint32_t h, QXTRANSFERREQUEST request,
                                    QXTRANSFERRESULT* result);
using QxDrvTransferDataExFn = int32_t(uint32_t h, QXTRANSFERREQUESTEX* request,
                                      QXTRANSFERRESULTEX* result);
using QxDrvGetAsyncTransferDataResultFn = int32_t(uint32_t h, uint32_t first,
                                                  QXTRANSFERRESULT* result, uint32_t second);
using QxDrvRegisterEventHandleFn = int32_t(uint32_t h, uint32_t eventType, QXHANDLE* event);
using QxDrvOpenSystemForRmFn = int32_t(uint32_t h);
using QxDrvCloseSystemForRmFn = int32_t(uint32_t h);
using QxDrvAutoFirmwareUpdateFn = int32_t();
// The record starts {u32 size, u32 function id}.
using QxDrvExpertCallFn = int32_t(uint32_t h, void* record);
using QxDrvCfgAuxIoFn = int32_t(uint32_t h);
// Bound by the dispatcher but never called; its argument list is not fixed.
using _QxDrvGetBoardTypeFn = int32_t();
using _QxDrvGetHwOptionTextFn = int32_t(uint32_t boardType, QXOPTIONTEXT* text);
// The board library's form takes the record alone; the dispatcher's export takes the board
// type first (see middle/qxdisp/qxdisp.h).
using _QxDrvGetFwOptionTextFn = int32_t(QXOPTIONTEXT* text);
// The three arguments after the board type are passed through unchanged.
using _QxDrvGetBoardCapsFn = int32_t(uint32_t boardType, void* arg1, void* arg2, void* arg3);
using _QxDrvIsMyBoardTypeFn = int32_t(uint32_t boardType);
using QxDrvStmAllocateBufferFn = int32_t(uint32_t h, uint16_t card, uint32_t bytes, void** buffer);
using QxDrvStmFreeBufferFn = int32_t(uint32_t h, uint16_t card, void* buffer);
using QxDrvStmTransferToBufferFn = int32_t(uint32_t h, uint16_t card, void* buffer,
                                           uint32_t samples);
using QxDrvStmGetTransferStatusFn = int32_t(uint32_t h, uint16_t card, uint32_t timeoutMs,
                                            uint32_t* errorFlag, uint32_t* actualLength,
                                            uint8_t* endOfData);
using QxDrvSetRemoteSystemInUseFn = int32_t(uint32_t h, uint32_t inUse);
using QxDrvIsRemoteSystemInUseFn = int32_t(uint32_t h, uint32_t* inUse);
using QxDrvGetRemoteUserFn = int32_t(uint32_t h, char* text);
// The two arguments after the handle are passed through unchanged.
using QxDrvGetStatusExFn = int32_t(uint32_t h, void* arg1, void* arg2);

// Exported by the dispatcher only, not by board libraries: the resource manager binds a
// driver handle to the lookup handle it assigned.
using QxDrvUpdateLookupTableFn = int32_t(int32_t driverHandle, int32_t lookupHandle);

} // extern "C"

// X(name): every entry of the interface, in the order of the name table.
#define QXDRV_FOR_EACH_ENTRY(X)                                                                    \
    X(QxDrvGetAcquisitionSystemCount)                                                              \
    X(QxDrvGetAcquisitionSystemHandles)                                                            \
    X(QxDrvGetAcquisitionSystemInfo)                                                               \
    X(QxDrvGetAcquisitionSystemCaps)                                                               \
    X(QxDrvAcquisitionSystemCleanup)                                                               \
    X(QxDrvAcquisitionSystemInit)                                                                  \
    X(QxDrvGetAcquisitionStatus)                                                                   \
    X(QxDrvGetBoardsInfo)                                                                          \
    X(QxDrvGetParams)                                                                              \
    X(QxDrvSetParams)                                                                              \
    X(QxDrvValidateParams)                                                                         \
    X(QxDrvDo)                                                                                     \
    X(QxDrvTransferData)                                                                           \
    X(QxDrvTransferDataEx)                                                                         \
    X(QxDrvGetAsyncTransferDataResult)                                                             \
    X(QxDrvRegisterEventHandle)                                                                    \
    X(QxDrvOpenSystemForRm)                                                                        \
    X(QxDrvCloseSystemForRm)                                                                       \
    X(QxDrvAutoFirmwareUpdate)                                                                     \
    X(QxDrvExpertCall)                                                                             \
    X(QxDrvCfgAuxIo)                                                                               \
    X(_QxDrvGetBoardType)                                                                          \
    X(_QxDrvGetHwOptionText)                                                                       \
    X(_QxDrvGetFwOptionText)                                                                       \
    X(_QxDrvGetBoardCaps)                                                                          \
    X(_QxDrvIsMyBoardType)                                                                         \
    X(QxDrvStmAllocateBuffer)                                                                      \
    X(QxDrvStmFreeBuffer)                                                                          \
    X(QxDrvStmTransferToBuffer)                                                                    \
    X(QxDrvStmGetTransferStatus)                                                                   \
    X(QxDrvSetRemoteSystemInUse)                                                                   \
    X(QxDrvIsRemoteSystemInUse)                                                                    \
    X(QxDrvGetRemoteUser)                                                                          \
    X(QxDrvGetStatusEx)

namespace qxdrv {

// Index of an entry in the name table and in an EntryTable.
enum class Entry : size_t {
#define QXDRV_ENUM_ENTRY(name) name,
    QXDRV_FOR_EACH_ENTRY(QXDRV_ENUM_ENTRY)
#undef QXDRV_ENUM_ENTRY
};

inline constexpr size_t kEntryCount = 34;

inline constexpr std::array<std::string_view, kEntryCount> kEntryNames = {
#define QXDRV_NAME_ENTRY(name) #name,
    QXDRV_FOR_EACH_ENTRY(QXDRV_NAME_ENTRY)
#undef QXDRV_NAME_ENTRY
};

inline constexpr std::string_view entryName(Entry e) {
    return kEntryNames[static_cast<size_t>(e)];
}

// One typed pointer per entry, null where a library does not export the name.
struct EntryTable {
#define QXDRV_POINTER_ENTRY(name) name##Fn* name = nullptr;
    QXDRV_FOR_EACH_ENTRY(QXDRV_POINTER_ENTRY)
#undef QXDRV_POINTER_ENTRY
};

// Fills an EntryTable from a lookup function: `lookup(const char* name)` gives the address
// of an exported name or null.
template <typename Lookup> EntryTable bindEntries(Lookup&& lookup) {
    EntryTable table;
#define QXDRV_BIND_ENTRY(name) table.name = reinterpret_cast<name##Fn*>(lookup(#name));
    QXDRV_FOR_EACH_ENTRY(QXDRV_BIND_ENTRY)
#undef QXDRV_BIND_ENTRY
    return table;
}

static_assert(static_cast<size_t>(Entry::QxDrvGetStatusEx) + 1 == kEntryCount);
static_assert(kEntryNames[static_cast<size_t>(Entry::QxDrvDo)] == "QxDrvDo");
static_assert(kEntryNames[static_cast<size_t>(Entry::_QxDrvIsMyBoardType)] ==
              "_QxDrvIsMyBoardType");

} // namespace qxdrv
