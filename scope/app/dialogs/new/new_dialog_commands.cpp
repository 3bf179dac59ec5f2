/*
 * Looks up a command id in the fixed table and opens the dialog with that row's kinds and pages,
 * pausing a running continuous capture where the row asks for it. Ids outside the table count as
 * disabled.
 */
#include "scope/app/dialogs/new/new_dialog_commands.h"

#include "platform/ui/core/cmd_target.h"
#include "scope/app/dialogs/new/new_dialog_services.h"
#include "scope/app/dialogs/new/vt_dialog_new.h"
#include "scope/app/model/system_document.h"

const VTNewDialogCommand* VTFindNewDialogCommand(UINT id) {
    for (const VTNewDialogCommand& c : kNewDialogCommands)
        if (c.id == id)
            return &c;
    return nullptr;
}

bool VTNewDialogCommandEnabled(UINT id) {
    const VTNewDialogCommand* c = VTFindNewDialogCommand(id);
    return c != nullptr && (!c->needsActiveSystem || VTNewDialogActiveSystem() != nullptr);
}

namespace {

// Whether the system captures continuously, as its Continuous command shows it.
class CheckProbe : public CCmdUI {
public:
    // Swallowed, so that asking the system for its state alters no menu item; only the check mark
    // is kept.
    void Enable(BOOL) override {}
    void SetCheck(int check) override { checked = check != 0; }
    bool checked = false;
};

bool capturesContinuously(VTSystem& system) {
    CheckProbe probe;
    system.OnUpdateContinuous(&probe);
    return probe.checked;
}

} // namespace

bool VTRunNewDialogCommand(UINT id) {
    const VTNewDialogCommand* c = VTFindNewDialogCommand(id);
    if (c == nullptr || !VTNewDialogCommandEnabled(id))
        return false;
    // Null for rows without stopsCapture and when no system is active; both cases skip the stop
    // and the restart.
    VTSystem* system = c->stopsCapture ? VTNewDialogActiveSystem() : nullptr;
    // A running continuous capture stops while the measurements are chosen.
    const bool restart = system != nullptr && capturesContinuously(*system);
    if (restart)
        system->StopCapture();
    const bool ran = VTRunNewDialog(c->kinds, c->pages);
    // Restarts whatever the dialog returned, but only a capture that was running before.
    if (restart)
        system->StartContinuous();
    return ran;
}
