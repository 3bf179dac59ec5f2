#pragma once
// The exports of the dispatcher libQxDisp.so: the driver interface for every acquisition
// system of the host, named by lookup handles, plus the dispatcher's own table and
// board-type queries. Callers that link the dispatcher directly include this header.

#include "middle/qxdrv/qxdrv.h"

#include <cstdint>

extern "C" {

// System table.
QxDrvGetAcquisitionSystemCountFn QxDrvGetAcquisitionSystemCount;
QxDrvGetAcquisitionSystemHandlesFn QxDrvGetAcquisitionSystemHandles;
int32_t QxDrvGetAcquisitionSystemHandlesDbg(int32_t* handles, uint32_t bufferBytes);
QxDrvUpdateLookupTableFn QxDrvUpdateLookupTable;

// Forwarded to the library that serves the system.
QxDrvGetAcquisitionSystemInfoFn QxDrvGetAcquisitionSystemInfo;
QxDrvGetAcquisitionSystemCapsFn QxDrvGetAcquisitionSystemCaps;
QxDrvAcquisitionSystemCleanupFn QxDrvAcquisitionSystemCleanup;
QxDrvAcquisitionSystemInitFn QxDrvAcquisitionSystemInit;
QxDrvGetBoardsInfoFn QxDrvGetBoardsInfo;
QxDrvGetParamsFn QxDrvGetParams;
QxDrvSetParamsFn QxDrvSetParams;
QxDrvValidateParamsFn QxDrvValidateParams;
QxDrvCfgAuxIoFn QxDrvCfgAuxIo;
QxDrvGetStatusExFn QxDrvGetStatusEx;

// Forwarded while the mode word is 0; -45 otherwise.
QxDrvGetAcquisitionStatusFn QxDrvGetAcquisitionStatus;
QxDrvDoFn QxDrvDo;
QxDrvTransferDataFn QxDrvTransferData;
QxDrvTransferDataExFn QxDrvTransferDataEx;
QxDrvGetAsyncTransferDataResultFn QxDrvGetAsyncTransferDataResult;
QxDrvRegisterEventHandleFn QxDrvRegisterEventHandle;
QxDrvExpertCallFn QxDrvExpertCall;
QxDrvStmAllocateBufferFn QxDrvStmAllocateBuffer;
QxDrvStmFreeBufferFn QxDrvStmFreeBuffer;
QxDrvStmTransferToBufferFn QxDrvStmTransferToBuffer;
QxDrvStmGetTransferStatusFn QxDrvStmGetTransferStatus;

// Forwarded for remote systems only (lookup handle with bit 0x80000).
QxDrvSetRemoteSystemInUseFn QxDrvSetRemoteSystemInUse;
QxDrvIsRemoteSystemInUseFn QxDrvIsRemoteSystemInUse;
QxDrvGetRemoteUserFn QxDrvGetRemoteUser;

// Forwarded for the resource manager and the remote-access server program only.
QxDrvOpenSystemForRmFn QxDrvOpenSystemForRm;
QxDrvCloseSystemForRmFn QxDrvCloseSystemForRm;

// Every library in load order.
QxDrvAutoFirmwareUpdateFn QxDrvAutoFirmwareUpdate;

// Always -45.
int32_t QxDrvRegisterStreamingBuffers();
int32_t QxDrvReleaseStreamingBuffers();

// Board-type queries.
int32_t _QxDrvGetFwlQxiInfo(void* buffer, uint32_t* size);
_QxDrvGetBoardCapsFn _QxDrvGetBoardCaps;
_QxDrvGetHwOptionTextFn _QxDrvGetHwOptionText;
int32_t _QxDrvGetFwOptionText(uint32_t boardType, QXOPTIONTEXT* text);

} // extern "C"
