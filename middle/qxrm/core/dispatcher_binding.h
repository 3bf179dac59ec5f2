#pragma once
// The resource manager's binding of the dispatcher library: nine required entries and four
// optional ones, bound by name. Binding and unbinding are serialised by the binding's lock.

#include "middle/qxdrv/qxdrv_entries.h"
#include "platform/system/module.h"

#include <mutex>
#include <string>

namespace zarn::qxrm {

struct DispatcherEntries {
    // Required.
    QxDrvOpenSystemForRmFn* openSystemForRm = nullptr;
    QxDrvCloseSystemForRmFn* closeSystemForRm = nullptr;
    QxDrvGetAcquisitionSystemCountFn* getSystemCount = nullptr;
    QxDrvGetAcquisitionSystemHandlesFn* getSystemHandles = nullptr;
    QxDrvGetAcquisitionSystemInfoFn* getSystemInfo = nullptr;
    QxDrvUpdateLookupTableFn* updateLookupTable = nullptr;
    QxDrvGetBoardsInfoFn* getBoardsInfo = nullptr;
    QxDrvGetParamsFn* getParams = nullptr;
    QxDrvAutoFirmwareUpdateFn* autoFirmwareUpdate = nullptr;
    // Optional: every call through these is made only when bound.
    QxDrvGetAcquisitionSystemCapsFn* getSystemCaps = nullptr;
    QxDrvSetRemoteSystemInUseFn* setRemoteSystemInUse = nullptr;
    QxDrvIsRemoteSystemInUseFn* isRemoteSystemInUse = nullptr;
    QxDrvGetRemoteUserFn* getRemoteUser = nullptr;
};

class DispatcherBinding {
public:
    explicit DispatcherBinding(std::string moduleName) : moduleName_(std::move(moduleName)) {}

    // Loads the library and binds; true when all required entries were found. `error` tells
    // what was missing otherwise.
    bool bind(std::string* error = nullptr);
    void unbind();
    bool bound() const;
    // Valid while bound; the binding lasts for the rest of the service's life once made.
    const DispatcherEntries& entries() const { return entries_; }

private:
    mutable std::mutex lock_;
    std::string moduleName_;
    sys::Module module_;
    DispatcherEntries entries_;
    bool bound_ = false;
};

} // namespace zarn::qxrm
