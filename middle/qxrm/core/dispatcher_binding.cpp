/*
 * Loads the dispatcher library and looks its functions up by name into a table of pointers. A bind
 * works on a local module and a local table, and the members change only once the required names
 * are all found, so a failed attempt leaves the binding unbound and can be repeated.
 */
#include "middle/qxrm/core/dispatcher_binding.h"

namespace zarn::qxrm {

bool DispatcherBinding::bind(std::string* error) {
    std::lock_guard guard(lock_);
    // A repeated call succeeds at once and keeps the pointers already handed out; `error` is not
    // touched.
    if (bound_)
        return true;
    sys::Module module = sys::Module::load(moduleName_);
    if (!module.valid()) {
        if (error != nullptr)
            *error = "cannot load " + moduleName_ + ": " + module.error();
        return false;
    }
    DispatcherEntries e;
    // The required entries in their order; binding stops at the first one missing.
    const auto required = [&](auto*& slot, const char* name) {
        // The slot's own pointer type selects the lookup's type, so one lambda serves entries of
        // different signatures.
        slot = module.entry<std::remove_reference_t<decltype(slot)>>(name);
        if (slot == nullptr && error != nullptr)
            *error = moduleName_ + " lacks " + name;
        return slot != nullptr;
    };
    const bool all = required(e.openSystemForRm, "QxDrvOpenSystemForRm") &&
                     required(e.closeSystemForRm, "QxDrvCloseSystemForRm") &&
                     required(e.getSystemCount, "QxDrvGetAcquisitionSystemCount") &&
                     required(e.getSystemHandles, "QxDrvGetAcquisitionSystemHandles") &&
                     required(e.getSystemInfo, "QxDrvGetAcquisitionSystemInfo") &&
                     required(e.updateLookupTable, "QxDrvUpdateLookupTable") &&
                     required(e.getBoardsInfo, "QxDrvGetBoardsInfo") &&
                     required(e.getParams, "QxDrvGetParams") &&
                     required(e.autoFirmwareUpdate, "QxDrvAutoFirmwareUpdate");
    if (!all)
        return false;
    // From here a name that is not found leaves its pointer null and does not fail the bind.
    e.getSystemCaps =
        module.entry<QxDrvGetAcquisitionSystemCapsFn*>("QxDrvGetAcquisitionSystemCaps");
    e.setRemoteSystemInUse =
        module.entry<QxDrvSetRemoteSystemInUseFn*>("QxDrvSetRemoteSystemInUse");
    e.isRemoteSystemInUse = module.entry<QxDrvIsRemoteSystemInUseFn*>("QxDrvIsRemoteSystemInUse");
    e.getRemoteUser = module.entry<QxDrvGetRemoteUserFn*>("QxDrvGetRemoteUser");
    module_ = std::move(module);
    entries_ = e;
    bound_ = true;
    return true;
}

void DispatcherBinding::unbind() {
    std::lock_guard guard(lock_);
    // The pointers lead into the library, so they are cleared before it is unloaded.
    entries_ = {};
    bound_ = false;
    module_.unload();
}

bool DispatcherBinding::bound() const {
    std::lock_guard guard(lock_);
    return bound_;
}

} // namespace zarn::qxrm
