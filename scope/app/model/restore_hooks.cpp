/*
 * Keeps one process-wide pointer to the restore hooks, not owned here, and answers with a silent
 * object while it is null, so callers need no null check.
 */
#include "scope/app/model/restore_hooks.h"

namespace {

class SilentHooks : public VTRestoreHooks {
public:
    void SetRestoreText(const std::string&) override {}
    int32_t ReportRestoreError(const std::string&, VTBaseSettingValue*) override { return 0; }
};

VTRestoreHooks*& current() {
    static VTRestoreHooks* hooks = nullptr;
    return hooks;
}

} // namespace

void VTSetRestoreHooks(VTRestoreHooks* hooks) {
    current() = hooks;
}

VTRestoreHooks& VTGetRestoreHooks() {
    static SilentHooks silent;
    return current() != nullptr ? *current() : silent;
}
