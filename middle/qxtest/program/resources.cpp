// The menu bar, the accelerator table, the strings and the "Select System" template.

#include "platform/ui/core/resources.h"

#include "middle/qxtest/program/dialogs.h"
#include "middle/qxtest/program/program.h"
#include "middle/qxtest/program/tool_dialogs.h"
#include "platform/ui/core/dialog.h"

namespace zarn::qxtest {
namespace {

using Item = MenuItemTemplate;

// Builds the program's menus, keys, strings and the system-choice dialog as values in code and
// registers them under the module's handle, where later look-ups by name or id find them. The
// builder functions touch no shared state; registerResources is the one entry point and passes on
// to the configuration and tool dialogs' own registration. Menu items and accelerators meet only
// in their command ids: a key and an item with the same id reach the window procedure as the same
// command. The key names in the captions are plain text, so a changed shortcut has to be edited in
// both tables. MF_CHECKED gives just the starting tick of an item.
MenuTemplate menuBar() {
    return {
        Item::submenu("&File", {Item::item("&Save Channels... (Ctrl-S)", 148), Item::separator(),
                                Item::item("E&xit", kCmdExit)}),
        Item::submenu("Co&ntrols",
                      {Item::item("&Acquire\tF1", kCmdAcquire),
                       Item::item("&Continuous\tF2", kCmdContinuous),
                       Item::item("A&bort\tF3", kCmdAbort),
                       Item::item("Force &Trigger\tF4", kCmdForceTrigger), Item::separator(),
                       Item::item("&Select System\tF10", kCmdSelectSystem)}),
        Item::submenu("&Parameters", {Item::item("&Acquisition Config ...", 1250),
                                      Item::item("&Channel Config ...", 1275),
                                      Item::item("&Trigger Config ...", 1300)}),
        Item::submenu("&Tools", {Item::item("&Performance test ...", 131)}),
        Item::submenu("&Data Transfer", {Item::item("Busmaster -  &Synchronous", 139, MF_CHECKED),
                                         Item::item("Busmaster - &Asynchronous ", 125),
                                         Item::item("S&lave - Synchronous", 129)}),
        Item::submenu(
            "D&ebug",
            {Item::item("(Display) Connect Dots", 182, MF_CHECKED),
             Item::separator(),
             Item::item("Addon Reset (Ctrl-F5)", 157),
             Item::item("System SOFT Reset (Alt-F5)", kCmdSoftReset),
             Item::item("System HARD Reset (Ctrl-Alt-F5)", kCmdHardReset),
             Item::separator(),
             Item::item("Firmware &Info ...", 152),
             Item::item("Reconfig M/S", 156),
             Item::item("Self &Test Mode ...", 141),
             Item::item("Mulrec ...", 180),
             Item::separator(),
             Item::item("Read/Write Registers ...", 212),
             Item::item("Send Nios/SPI Cmd...", 189),
             Item::separator(),
             Item::submenu("EEPROM / Calibration",
                           {Item::item("EEPROM Flag ...", 158), Item::separator(),
                            Item::item("Calib Mode ...", 150), Item::item("&Delay Line ...", 144),
                            Item::item("&Send DAC ...", 126), Item::item("Trigger &Cal ...", 155)}),
             Item::item("MS Sync Pulse", 161),
             Item::item("MS Offset Adjust", 164, MF_CHECKED),
             Item::item("Ext Trig Calib", kMenuExtTrigCalib),
             Item::item("Reset then acquiire", 181),
             Item::separator(),
             Item::item("QxTransferEx()", 191),
             Item::item("Transfer Interleaved", 185),
             Item::item("Burst DataTransfer", kCmdBurstTransfer),
             Item::item("Ignore Etbs", 193),
             Item::item("TimeStamp ...", 197),
             Item::separator(),
             Item::item("Pyrrin AcCal #1", 201),
             Item::item("Pyrrin AcCal #2", 202)}),
        Item::submenu("Expert", {Item::item("FIR...", 153), Item::item("Envelop ...", 170),
                                 Item::item("FFT...", 178), Item::item("DDC...", 213),
                                 Item::item("OCT...", 214)}),
        Item::submenu("&Help", {Item::item("&Display Controls ...", 151), Item::separator(),
                                Item::item("&About QxTest+...", 1125)}),
    };
}

// Relies on the VK_F codes being consecutive: vkF(1) is VK_F1 itself and vkF(10) is VK_F1 + 9,
// which is VK_F10. The number is not checked, so it has to stay within 1 to 24.
constexpr WORD vkF(int n) {
    return static_cast<WORD>(VK_F1 + n - 1);
}

// One row per keystroke: modifier mask, key, command id. The same key under other modifiers is a
// command of its own: F5 gives 157 with Ctrl, the soft reset with Alt, the hard reset with
// Ctrl-Alt and 156 with Ctrl-Shift.
std::vector<ACCEL> acceleratorTable() {
    // Each mask carries FVIRTKEY, so the key field is read as a virtual-key code and not as a
    // character. Letters must therefore be written in upper case: 'S' is the code of the S key,
    // while 's' is 0x73, the code of F4.
    constexpr BYTE V = FVIRTKEY;
    constexpr BYTE C = FVIRTKEY | FCONTROL;
    constexpr BYTE A = FVIRTKEY | FALT;
    constexpr BYTE S = FVIRTKEY | FSHIFT;
    constexpr BYTE CA = FVIRTKEY | FCONTROL | FALT;
    constexpr BYTE CS = FVIRTKEY | FCONTROL | FSHIFT;
    constexpr BYTE AS = FVIRTKEY | FALT | FSHIFT;
    // No pair of mask and key occurs twice. Keep it so when adding a row, since one keystroke can
    // raise only one command.
    return {
        {V, vkF(1), kCmdAcquire},
        {V, vkF(2), kCmdContinuous},
        {V, vkF(3), kCmdAbort},
        {V, vkF(4), kCmdForceTrigger},
        {V, vkF(10), kCmdSelectSystem},
        {C, 'S', 148},
        {A, vkF(4), kCmdExit},
        {C, vkF(5), 157},
        {A, vkF(5), kCmdSoftReset},
        {CA, vkF(5), kCmdHardReset},
        {CA, 'I', 152},
        {CS, vkF(5), 156},
        {C, vkF(6), 180},
        {C, VK_END, 137},
        {CA, 'P', 130},
        {A, 'B', 114},
        {A, 'C', 115},
        {V, VK_HOME, 117},
        {V, VK_END, 118},
        {A, VK_LEFT, 119},
        {A, VK_RIGHT, 120},
        {C, VK_LEFT, 124},
        {C, VK_RIGHT, 123},
        {V, VK_LEFT, 134},
        {V, VK_RIGHT, 133},
        {C, VK_HOME, 136},
        {V, vkF(6), kCmdTransferAgain},
        {A, vkF(6), 183},
        {S, vkF(6), 184},
        {AS, 'U', 218},
        {AS, 'D', 219},
        {C, vkF(4), 149},
        {A, 'Q', 171},
        {C, 'H', 173},
        {C, 'J', 175},
        {C, 'G', 194},
        {V, vkF(7), 209},
    };
}

// Describes the dialog that selectSystemProc serves; the three control ids are the ones that
// procedure tests for. The list box starts empty and is filled when the dialog opens.
DialogTemplate selectSystemTemplate() {
    DialogTemplate t;
    t.caption = "Select System";
    // LBS_NOTIFY is needed for the double-click that chooses a line. The list must not get
    // LBS_SORT: OK uses the selected index directly as an index into the systems in the order they
    // were found, so a sorted list would initialise a different system from the one highlighted.
    t.controls = {
        ControlTemplate::listBox(kSystemList, LBS_NOTIFY | WS_VSCROLL | WS_BORDER),
        ControlTemplate::pushButton(IDOK, "OK", true),
        ControlTemplate::pushButton(IDCANCEL, "Cancel"),
    };
    t.width = 320;
    t.height = 200;
    return t;
}

} // namespace

// Has to run before the menu, the accelerators or a dialog is looked up, as nothing else here
// fills the table.
void registerResources() {
    // The "Select System" dialog is opened with AfxGetInstanceHandle(), so this handle and the one
    // that keys the table below must be the same module, or its id would be looked up in the wrong
    // place.
    AfxSetInstanceHandle(ZARN_THIS_MODULE());
    auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
    r.addString(1, "Error registering window class");
    r.addString(2, "Window creation failed!");
    r.addMenu("QXTEST+", menuBar());
    r.addAccelerators("QXTEST+", acceleratorTable());
    r.addDialog(kSelectSystemDialog, selectSystemTemplate());
    registerConfigDialogs();
    registerToolDialogs();
}

} // namespace zarn::qxtest
