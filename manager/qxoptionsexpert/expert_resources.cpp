// The "oMniva" page's dialog template and strings.
#include "manager/qxoptionsexpert/expert_page.h"
#include "platform/ui/core/resources.h"

// Fills the resource table of `module` with the page's strings and its dialog template. Has to run
// before the page is created or a string is loaded, and with the same module handle that those
// calls use; the library does it from a static initialiser, the tests in their set-up.
void registerExpertResources(HINSTANCE module) {
    auto& r = zarn::ui::ResourceTable::of(module);
    // The `%s` stands for the library path and is filled printf-style, so a reworded text has to
    // keep its placeholders in number, type and order.
    r.addString(IDS_LIBRARY_MISSING, "%s is either corrupt or missing.");
    r.addString(IDS_SYSTEMS_ACTIVE,
                "Firmware cannot be programmed or read if any Quadralynx systems are active. "
                "Please close all active Quadralynx systems and try again.");
    r.addString(IDS_CANCEL_QUESTION,
                "Cancelling this operation can have undesirable effects.\nDo you still want to "
                "cancel?");
    // More text can follow the module name: a client that fails to load is reported as "Error:
    // Could not load QxRm.dll. " plus a reason.
    r.addString(IDS_NO_LIBRARY, "Error: Could not load %s");
    r.addString(IDS_NO_ENTRY, "Error: could not find function pointer for %s");
    r.addString(IDS_LIBRARY_UNREADABLE, "Error: could not read %s.");
    r.addString(IDS_NOT_AVAILABLE, "The oMniva option is not available for this Quadralynx type.");
    r.addString(IDS_NO_SYSTEM_HANDLE, "Error: Could not get system handle for system %d.");
    r.addString(IDS_NO_SYSTEMS, "No Quadralynx systems found.");
    // `%d` prints the code with its sign, so a count call that returns -20 ends in "Error code:
    // -20."
    r.addString(IDS_NO_SYSTEM_COUNT,
                "Error: Could not retrieve number of systems. Error code: %d.");
    r.addString(IDS_NO_SYSTEM_STATE, "Error: Could not retrieve system state. Error code: %d.");
    // Differs from IDS_NO_SYSTEMS: here systems were found, but none of them qualified for the
    // page.
    r.addString(IDS_NO_EXPERT_SYSTEMS, "No oMniva compatible Quadralynx systems found.");
    r.addString(IDS_BAD_LIBRARY, "Error: invalid file checksum or version.");
    r.addString(IDS_CHOOSE_SYSTEM, "Please choose a system");
    r.addString(IDS_IMAGE_NOT_FOUND, "Error: image not found in firmware library");
    r.addString(IDS_ALREADY_PRESENT, "This firmware is already present and enabled.");
    r.addString(IDS_ASK_SHUTDOWN,
                "The boot firmware has been changed.  Unpredictable behavior could occur unless "
                "the computer is shut down and restarted. Would you like to shut down the "
                "computer now?");
    r.addString(IDS_SHUTDOWN_FAILED, "Could not shut down computer automatically.  Please shut "
                                     "down manually and restart for changes to take effect.");
    r.addString(IDS_CANNOT_TELL_BOOT,
                "Cannot determine if system needs to be shut down for changes to take effect. If "
                "the boot image firmware has changed, the system must be shut down and restarted "
                "in order to use expert functionality.");
    r.addString(IDS_ASK_CONTINUE,
                "This task may take some time to complete and the computer may need to be shut "
                "down and restarted at the end. Do you wish to continue?");
    r.addString(IDS_ONLY_SELECTED,
                "Updates are only applied to the currently selected Quadralynx system.  Choosing "
                "a different system will cause any unwritten changes to be discarded.");

    // Works on a copy of the control and returns it, so it can wrap a factory call inside the
    // template's braces. The Add, Undo and Write buttons start greyed because nothing has been
    // chosen yet.
    auto disabled = [](ControlTemplate control) {
        control.style |= WS_DISABLED;
        return control;
    };
    // Labels that no code addresses share the id 0xFFFF; the version and status labels have ids
    // because their text changes. CBS_SORT orders the systems by their text, so a combo box row
    // need not be the index of the system's record. The name boxes are read-only: their text comes
    // from the page's code. The number 3000 names both this dialog and its image list, which works
    // because dialogs and controls are looked up separately.
    r.addDialog(
        IDD_EXPERT_PAGE,
        DialogTemplate{"",
                       WS_CHILD,
                       {ControlTemplate::label(0xFFFF, "System Handle"),
                        ControlTemplate::comboBox(IDC_SYSTEM_LIST, CBS_DROPDOWNLIST | CBS_SORT),
                        ControlTemplate::pushButton(IDC_REFRESH, "Refresh"),
                        ControlTemplate::label(0xFFFF, "Available Images"),
                        ControlTemplate::listBox(IDC_IMAGE_LIST,
                                                 LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS),
                        ControlTemplate::label(0xFFFF, "Image 1"),
                        ControlTemplate::edit(IDC_IMAGE1_NAME, ES_READONLY),
                        ControlTemplate::label(0xFFFF, "Version:"),
                        ControlTemplate::label(IDC_IMAGE1_VERSION, ""),
                        disabled(ControlTemplate::pushButton(IDC_ADD1, "Add -->")),
                        disabled(ControlTemplate::pushButton(IDC_UNDO1, "Undo")),
                        ControlTemplate::label(0xFFFF, "Image 2"),
                        ControlTemplate::edit(IDC_IMAGE2_NAME, ES_READONLY),
                        ControlTemplate::label(0xFFFF, "Version:"),
                        ControlTemplate::label(IDC_IMAGE2_VERSION, ""),
                        disabled(ControlTemplate::pushButton(IDC_ADD2, "Add -->")),
                        disabled(ControlTemplate::pushButton(IDC_UNDO2, "Undo")),
                        disabled(ControlTemplate::pushButton(IDC_WRITE, "Write ...")),
                        ControlTemplate::label(IDC_EXPERT_STATUS, "")},
                       0,
                       0});
}
