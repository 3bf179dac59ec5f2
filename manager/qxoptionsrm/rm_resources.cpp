/*
 * Builds the dialogs, the system menu and the message texts of the resource-manager page in memory
 * and enters them in the resource table of one module. Small builder functions return each
 * template by value, and registerRmResources files the results under their ids. Registration has
 * to come before a dialog, menu or string is loaded from that module, since those loads go by id.
 * The page code relies on the control ids used here and, for the menu, also on the order of the
 * items.
 */
#include "manager/qxoptionsrm/rm_resources.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/resources.h"

namespace {

using C = ControlTemplate;

// The page fetches these controls by id and uses many of the results without a null check, so an
// id dropped here breaks it at run time. Single selection matters too: the page asks the list only
// for its first selected row.
DialogTemplate pageTemplate() {
    return DialogTemplate{
        "Resource Manager",
        WS_CHILD,
        {C::listView(IDC_SYSTEM_LIST, LVS_REPORT | LVS_SINGLESEL), C::label(IDC_OWNER_STATIC, ""),
         C::label(IDC_ACTIVE_TIME_STATIC, ""), C::label(IDC_MESSAGE_STATIC, ""),
         C::label(IDC_REFRESH_LABEL, "Refresh Rate (seconds):"),
         C::edit(IDC_REFRESH_EDIT, ES_NUMBER), C::pushButton(IDC_REFRESH_NOW, "Refresh Now"),
         C::pushButton(IDC_VIRTUAL_SYSTEM, "Virtual System ..."),
         C::checkBox(IDC_ENABLE_REMOTE, "Enable Remote")},
        0,
        0};
}

// The label and the group box share the id 0xFFFF and so cannot be told apart by id; a control
// that code has to reach needs an id of its own.
DialogTemplate demoTemplate() {
    return DialogTemplate{
        "Create Virtual System",
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
        {C::label(0xFFFF, "Virtual Systems:"), C::listBox(IDC_VIRTUAL_LIST),
         C::pushButton(IDC_REMOVE_VIRTUAL, "Remove"),
         C::groupBox(0xFFFF, "Create new virtual system"), C::pushButton(IDC_ADD_8_BIT, "8 Bit"),
         C::pushButton(IDC_ADD_12_BIT, "12 Bit"), C::pushButton(IDC_ADD_14_BIT, "14 Bit"),
         C::pushButton(IDC_ADD_16_BIT, "16 Bit"), C::pushButton(IDOK, "OK"),
         C::pushButton(IDCANCEL, "Cancel", true)},
        320,
        0};
}

// Kinds 1 and 2 have their own branches and every other value gets the third, fullest layout;
// registerRmResources passes 1, 2 and 3. The kinds reuse ids for the same role, for example
// IDC_TRIGGER_OUT_LIST in all of them, but kind 1 has no trigger-in list and no radio buttons, so
// code shared between the dialogs must allow for absent controls.
DialogTemplate auxTemplate(UINT kind) {
    std::vector<ControlTemplate> controls;
    // Appends at the point of the call, which lets the third kind place the clock group after the
    // trigger group while the other two start with it.
    const auto clock = [&] {
        controls.push_back(C::groupBox(0xFFFF, "Clock Out"));
        controls.push_back(C::comboBox(IDC_CLOCK_OUT_LIST));
    };
    if (kind == 1) {
        clock();
        controls.push_back(C::groupBox(0xFFFF, "Trigger Out"));
        controls.push_back(C::comboBox(IDC_TRIGGER_OUT_LIST));
    } else if (kind == 2) {
        clock();
        controls.push_back(C::groupBox(0xFFFF, "Trigger Out"));
        controls.push_back(C::radioButton(IDC_AS_OUTPUT, "As Output", true));
        controls.push_back(C::comboBox(IDC_TRIGGER_OUT_LIST));
        controls.push_back(C::radioButton(IDC_AS_INPUT, "As Input (Ext. Trigger Enabled)"));
        controls.push_back(C::comboBox(IDC_TRIGGER_IN_LIST));
    } else {
        controls.push_back(C::groupBox(0xFFFF, "Trigger Out"));
        controls.push_back(C::comboBox(IDC_TRIGGER_OUT_LIST));
        clock();
        controls.push_back(C::groupBox(0xFFFF, "Aux Out"));
        controls.push_back(C::comboBox(IDC_AUX_OUT_LIST));
        controls.push_back(C::groupBox(0xFFFF, "Aux In"));
        controls.push_back(C::radioButton(IDC_TIMESTAMP_RESET, "TimeStamp Reset", true));
        controls.push_back(C::comboBox(IDC_TIMESTAMP_RESET_LIST));
        controls.push_back(C::radioButton(IDC_AS_INPUT, "Ext. Trigger Enable"));
        controls.push_back(C::comboBox(IDC_TRIGGER_IN_LIST));
    }
    // The closing controls are common to all kinds and are therefore added after the branches.
    controls.push_back(C::checkBox(IDC_SAVE_CONFIGURATION, "Save Configuration"));
    controls.push_back(C::pushButton(IDOK, "OK", true));
    controls.push_back(C::pushButton(IDCANCEL, "Cancel"));
    return DialogTemplate{"Aux I/O Configuration",
                          WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, std::move(controls),
                          300, 0};
}

// The page edits this popup by position. With "Reset System" deleted, Aux I/O stands at 1, the
// calibration submenus at 3 and 4 and separators at 0 and 2, so an item added or moved here shifts
// the positions used there. Both submenus start grayed and are enabled only once the current mode
// has been read from the system.
MenuTemplate systemMenu() {
    using M = MenuItemTemplate;
    return {M::submenu("System",
                       {M::item("Reset System", ID_RESET_SYSTEM), M::separator(),
                        M::item("Aux I/O Configuration", ID_AUX_IO_CONFIGURATION), M::separator(),
                        M{"Calibration Mode",
                          0,
                          MF_POPUP | MF_GRAYED,
                          {M::item("Factory Settings", ID_CALIBRATION_FACTORY),
                           M::item("Auto Calibrate", ID_CALIBRATION_AUTO)}},
                        M{"Default Calibration Mode",
                          0,
                          MF_POPUP | MF_GRAYED,
                          {M::item("Factory Settings", ID_DEFAULT_CALIBRATION_FACTORY),
                           M::item("Auto Calibrate", ID_DEFAULT_CALIBRATION_AUTO)}}})};
}

} // namespace

// Ids are unique only within one kind of resource: 17003 is both a dialog and a string, and 17005
// both the menu and a string. Each entry therefore has to go through the add call of its own kind.
void registerRmResources(HINSTANCE module) {
    // Taken by reference, so the entries land in the module's own table.
    auto& r = zarn::ui::ResourceTable::of(module);
    r.addDialog(IDD_RM_SETTINGS_PAGE, pageTemplate());
    r.addDialog(IDD_DEMO_DIALOG, demoTemplate());
    r.addDialog(IDD_SIMPLE_AUX_IO, auxTemplate(1));
    r.addDialog(IDD_MIRROW_AUX_IO, auxTemplate(2));
    r.addDialog(IDD_CORVANE_AUX_IO, auxTemplate(3));
    r.addMenu(IDR_SYSTEM_MENU, systemMenu());
    r.addString(IDS_COMPONENTS_MISSING,
                "The dynamic link libraries that allow viewing and changing eeprom, nvram and "
                "flash settings could not be found by the application.");
    r.addString(IDS_NO_SYSTEM, "Could not find information about any Quadralynx system.");
    r.addString(IDS_SYSTEMS_RUNNING,
                "Virtual systems can not be created or destroyed while there are Quadralynx "
                "systems running.\nPlease close down any active Quadralynx systems and refresh "
                "or restart Quadralynx Manager to access the Virtual System Dialog.");
    r.addString(IDS_REFRESH_NEEDS_ADMIN,
                "You must have administrative rights to edit the refresh rate.\r\nIf you wish "
                "to do so, please close the application and log on as an administrator.");
    r.addString(IDS_DEMO_MISSING, "QxDemo.dll cannot be found. Virtual systems will be disabled.");
    r.addString(IDS_DEMO_NOT_LISTED, "QxDemo.dll is not in the driver list in the "
                                     "registry.\r\nVirtual systems will be disabled.");
    r.addString(IDS_REMOTE_NEEDS_ADMIN,
                "You must have administrative rights to enable remote systems.\r\nIf you wish "
                "to do so, please close the application and log on as an administrator.");
    r.addString(IDS_FIRMWARE_UNSUPPORTED,
                "Firmware is not supported. Please update it from the Firmware page.");
    r.addString(IDS_FIRMWARE_UNREADABLE,
                "Either no firmware is available, or the firmware version cannot be read.");
    r.addString(IDS_FIRMWARE_VALID, "Firmware is valid.");
}
