#pragma once
// The two ways the test utility reaches its acquisition system: the acquisition API, bound by
// ordinal, and the dispatcher's driver interface, bound by name. Every engine operation goes
// through SystemAccess, which branches on the path chosen once per process.

#include "middle/qxdrv/qxdrv.h"
#include "standins/qxssm/qxssm.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::qxtest {

// The acquisition-API operations the utility uses, by their ordinals.
struct ApiEntries {
    QxGetFn* get = nullptr;                                   // 1
    QxSetFn* set = nullptr;                                   // 2
    QxInitializeFn* initialize = nullptr;                     // 3
    QxDoFn* doAction = nullptr;                               // 4
    QxGetStatusFn* getStatus = nullptr;                       // 5
    QxGetEventHandleFn* getEventHandle = nullptr;             // 6
    QxTransferFn* transfer = nullptr;                         // 7
    QxFreeSystemFn* freeSystem = nullptr;                     // 9
    QxGetSystemFn* getSystem = nullptr;                       // 10
    QxGetSystemInfoFn* getSystemInfo = nullptr;               // 11
    QxGetSystemCapsFn* getSystemCaps = nullptr;               // 12
    QxReInitializeFn* reInitialize = nullptr;                 // 13
    QxTransferASFn* transferAsync = nullptr;                  // 20
    QxGetErrorStringFn* errorString = nullptr;                // 26
    QxGetOptionTextFn* optionText = nullptr;                  // 28
    QxTransferExFn* transferEx = nullptr;                     // 57
    QxStmAllocateBufferFn* stmAllocateBuffer = nullptr;       // 59
    QxStmTransferToBufferFn* stmTransferToBuffer = nullptr;   // 61
    QxStmGetTransferStatusFn* stmGetTransferStatus = nullptr; // 62

    bool complete() const;
};
ApiEntries bindApiEntries(QxSsmEntryByOrdinalFn* entryByOrdinal);

// The driver-interface entries the utility uses, by name.
struct DriverEntries {
    QxDrvAcquisitionSystemInitFn* init = nullptr;
    QxDrvAcquisitionSystemCleanupFn* cleanup = nullptr;
    QxDrvGetAcquisitionSystemCountFn* count = nullptr;
    QxDrvGetAcquisitionSystemHandlesFn* handles = nullptr;
    QxDrvUpdateLookupTableFn* updateLookupTable = nullptr;
    QxDrvGetAcquisitionSystemInfoFn* systemInfo = nullptr;
    QxDrvGetBoardsInfoFn* boardsInfo = nullptr;
    QxDrvGetAcquisitionSystemCapsFn* caps = nullptr;
    QxDrvGetParamsFn* getParams = nullptr;
    QxDrvSetParamsFn* setParams = nullptr;
    QxDrvValidateParamsFn* validateParams = nullptr;
    QxDrvDoFn* doAction = nullptr;
    QxDrvGetAcquisitionStatusFn* status = nullptr;
    QxDrvRegisterEventHandleFn* registerEvent = nullptr;
    QxDrvTransferDataFn* transfer = nullptr;
    QxDrvTransferDataExFn* transferEx = nullptr;
    QxDrvGetAsyncTransferDataResultFn* asyncResult = nullptr;
    QxDrvStmAllocateBufferFn* stmAllocateBuffer = nullptr;
    QxDrvStmTransferToBufferFn* stmTransferToBuffer = nullptr;
    QxDrvStmGetTransferStatusFn* stmGetTransferStatus = nullptr;
    int32_t (*fwOptionText)(uint32_t boardType, QXOPTIONTEXT* text) = nullptr;

    bool complete() const;
};
// Looks the 21 names up among the libraries the process has loaded (the dispatcher is linked
// at load time).
DriverEntries bindDriverEntries();

class SystemAccess {
public:
    SystemAccess(bool useApi, const ApiEntries& api, const DriverEntries& driver);

    bool useApi() const { return useApi_; }
    const ApiEntries& api() const { return api_; }
    const DriverEntries& driver() const { return driver_; }

    // The handle of the path in use; 0 when no system is held.
    uint32_t handle() const { return useApi_ ? apiHandle : directHandle; }
    uint32_t apiHandle = 0;
    uint32_t directHandle = 0;

    // The system count: the API's initialisation, or the driver's count (mode word) followed by
    // as many driver handles as it counted.
    int32_t countSystems(uint32_t modeWord);
    const std::vector<int32_t>& driverHandles() const { return driverHandles_; }
    // Direct path: binds the index-th counted system to lookup handle index + 1.
    int32_t bindDirect(size_t index);
    // API path: locks the next free system into *handle.
    int32_t lockNextFree(uint32_t* handle);
    int32_t freeApi(uint32_t handle);

    int32_t initialise(uint32_t flag);
    int32_t systemInfo(QXSYSTEMINFO* info);
    int32_t systemInfoOf(uint32_t handle, QXSYSTEMINFO* info);
    int32_t boardsInfo(QXBOARDSINFO* info);
    // The direct path passes `config` (null for support tests).
    int32_t caps(uint32_t id, QXSYSTEMCONFIG* config, void* buffer, uint32_t* size);
    // The API reads with `selector` and `id`; the driver reads the parameter they name.
    int32_t get(int32_t selector, int32_t id, void* record);
    int32_t set(int32_t id, void* record);
    int32_t doAction(int32_t action);
    // Reads the status of the system straight from it (no events).
    int32_t readStatus();
    int32_t transfer(QXTRANSFERREQUEST* request, QXTRANSFERRESULT* result);
    int32_t transferAsync(QXTRANSFERREQUEST* request, QXTRANSFERRESULT* result);
    int32_t release();

    std::string errorText(int32_t status) const;
    // "%s (%d)" with the error text and the status modulo 65536.
    std::string statusReport(int32_t status) const;

private:
    bool useApi_;
    ApiEntries api_;
    DriverEntries driver_;
    std::vector<int32_t> driverHandles_;
};

} // namespace zarn::qxtest
