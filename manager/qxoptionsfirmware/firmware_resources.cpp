/*
 * Builds the two dialog templates and enters them, together with the strings, in the resource
 * table of the module passed in. pageText later reads a string back and fills in its one value
 * where it has one. Reading goes through ZARN_THIS_MODULE(), so registerFirmwarePageResources must
 * have run for that same module before a text is asked for. Patterns are plain runtime strings, so
 * the overload chosen has to fit the conversion: text for "%s", int for "%d".
 */
#include "manager/qxoptionsfirmware/firmware_resources.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/resources.h"

#include <cstdio>

namespace {

using C = ControlTemplate;

DialogTemplate pageTemplate() {
    // Nothing can be updated before a row with a recommended image is chosen.
    ControlTemplate update = C::pushButton(IDC_UPDATE_FIRMWARE, "Update Firmware ...");
    // Or-ed in, so the style bits that pushButton has set stay in place.
    update.style |= WS_DISABLED;
    return DialogTemplate{"Firmware",
                          WS_CHILD,
                          {C::listView(IDC_FIRMWARE_LIST, LVS_REPORT | LVS_SINGLESEL),
                           C::label(IDC_FIRMWARE_STATUS, ""), update},
                          0,
                          0};
}

// The prompt label has a second use: when the library cannot be listed, CSelectImageDlg::refuse
// overwrites this question with the error text.
DialogTemplate selectImageTemplate() {
    return DialogTemplate{"Choose Image",
                          WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                          {C::label(IDC_SELECT_IMAGE_PROMPT,
                                    "The application cannot determine which oMniva image to boot "
                                    "from. Please choose which image to use:"),
                           C::listBox(IDC_SELECT_IMAGE_LIST), C::pushButton(IDOK, "OK", true),
                           C::pushButton(IDCANCEL, "Cancel")},
                          360,
                          0};
}

// The resource texts are the library's own, each with at most one conversion.
std::string filled(const std::string& pattern, auto argument) {
    // snprintf cuts a longer result to 1023 characters and the terminator, so a very long path
    // shortens the message instead of overrunning the buffer.
    char text[1024];
    std::snprintf(text, sizeof text, pattern.c_str(), argument);
    return text;
}

} // namespace

void registerFirmwarePageResources(HINSTANCE module) {
    auto& r = zarn::ui::ResourceTable::of(module);
    // With "QxFwlUlmo.qxi" filled in, this reads "QxFwlUlmo.qxi is either corrupt or missing."
    r.addString(IDS_FILE_MISSING, "%s is either corrupt or missing.");
    r.addString(IDS_SYSTEMS_ACTIVE,
                "Firmware cannot be programmed or read if any Quadralynx systems are active. "
                "Please close all active Quadralynx systems and try again.");
    r.addString(IDS_CANCEL_QUESTION,
                "Cancelling this operation can have undesirable effects.\nDo you still want to "
                "cancel?");
    r.addString(IDS_NO_LIBRARY_INFO, "Could not get any QXI or FWL info from the driver.");
    r.addString(IDS_ASK_SHUTDOWN,
                "Firmware changes will not take effect until the computer is powered down and "
                "started again (note: simply rebooting is not sufficient). Would you like to shut "
                "down the computer now?");
    r.addString(IDS_NO_LIBRARY, "Error: Could not load %s");
    r.addString(IDS_NO_ENTRY, "Error: could not find function pointer for %s");
    r.addString(IDS_FILE_UNREADABLE, "Error: could not read %s.");
    r.addString(IDS_SAME_VERSION,
                "The current firmware and the recommend firmware are the same. Updating the "
                "firmware is not necessary.\nYou should not continue unless a Zarn technical "
                "support personnel advises you to do so.\n\nDo you wish to continue?");
    r.addString(IDS_SHUTDOWN_FAILED, "Could not shut down computer automatically.  Please shut "
                                     "down manually and restart for changes to take effect.");
    r.addString(IDS_CANNOT_OPEN, "Error: Could not open %s.");
    r.addString(IDS_NO_SYSTEMS, "No Quadralynx systems found.");
    // Needs the int overload of pageText; a string passed here would reach "%d" as a pointer,
    // which is undefined behaviour.
    r.addString(IDS_NO_SYSTEM_COUNT,
                "Error: Could not retrieve number of systems. Error code: %d.");
    r.addString(IDS_NO_SYSTEM_STATE, "Error: Could not retrieve system state. Error code: %d.");
    r.addString(IDS_BAD_FILE, "Error: invalid file checksum or version.");
    r.addString(IDS_INSTALLED_INVALID,
                "The checksum on the installed firmware is invalid. Please reinstall the "
                "firmware.");
    // Has no closing full stop because lookupFailureText may append kUpdateDriverHint, which
    // begins with a space and continues the line.
    r.addString(IDS_IMAGE_NOT_FOUND, "Error: image not found in firmware library");
    r.addString(IDS_TAKES_TIME,
                "This task may take some time to complete. Do you wish to continue?");
    r.addString(IDS_REPAIR_BOOT_IMAGE, "Update your firmware to repair a corrupt boot image");
    r.addDialog(IDD_FIRMWARE_PAGE, pageTemplate());
    r.addDialog(IDD_SELECT_IMAGE, selectImageTemplate());
}

// Returns the pattern as registered: a "%s" or "%d" in it stays visible unless one of the
// overloads below fills it.
std::string pageText(UINT id) {
    return LoadStringResource(id, ZARN_THIS_MODULE());
}

// snprintf takes C varargs, so the text is handed over as a char pointer that stays valid for the
// whole call.
std::string pageText(UINT id, const std::string& argument) {
    return filled(pageText(id), argument.c_str());
}

std::string pageText(UINT id, int argument) {
    return filled(pageText(id), argument);
}
