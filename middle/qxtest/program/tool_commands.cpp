// The main window's commands that open the tool dialogs.

#include "middle/qxtest/program/tool_dialogs.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/resources.h"

namespace zarn::qxtest {
namespace {

// Maps the main window's command ids to the tool dialogs and tells the caller whether the id was
// one of them. Modal dialogs finish inside the command and work on a context on the stack.
// Modeless ones outlive the command and share the single context of modelessContext(), which each
// opening overwrites. The registers and Nios dialogs go through a slot that allows one window
// each, while the DAC dialog has no slot and opens another window on every command.
intptr_t runModal(HWND hwnd, QxTestEngine& e, QxTestViewState& v, UINT dialog, DLGPROC proc) {
    QxTestDialogContext context{&e, &v, hwnd};
    return DialogBoxParam(configDialogModule(), MAKEINTRESOURCE(dialog), hwnd, proc,
                          reinterpret_cast<LPARAM>(&context));
}

// The dialog keeps using its context after this call returns, so it gets the address of the static
// one; a local would be gone by then.
HWND openModeless(HWND hwnd, QxTestEngine& e, QxTestViewState& v, UINT dialog, DLGPROC proc) {
    modelessContext() = QxTestDialogContext{&e, &v, hwnd};
    return CreateDialogParam(configDialogModule(), MAKEINTRESOURCE(dialog), hwnd, proc,
                             reinterpret_cast<LPARAM>(&modelessContext()));
}

// One at a time: an open dialog in its slot makes the command do nothing.
void openInSlot(HWND& slot, HWND hwnd, QxTestEngine& e, QxTestViewState& v, UINT dialog,
                DLGPROC proc) {
    // IsWindow lets a slot be filled again when it still holds the handle of a destroyed window.
    if (slot != nullptr && IsWindow(slot))
        return;
    slot = openModeless(hwnd, e, v, dialog, proc);
}

} // namespace

bool QxTestOnToolCommand(HWND hwnd, QxTestEngine& e, QxTestViewState& v, UINT id) {
    switch (id) {
    case 131:
        // The refused test still counts as a handled command, hence true.
        if (e.continuous) {
            toolMessage(hwnd, "Stop acquisition before performance test ", "QX_test", 0);
            return true;
        }
        // Raised before the dialog opens, because runModal does not return until the dialog
        // closes.
        e.stopDisplay = true;
        runModal(hwnd, e, v, kPerfDialog, QxTestPerfDlgProc);
        return true;
    case 141:
        runModal(hwnd, e, v, kSelfTestDialog, QxTestSelfTestDlgProc);
        return true;
    case 180:
        runModal(hwnd, e, v, kMulrecDialog, QxTestMulrecDlgProc);
        return true;
    case 212:
        openInSlot(modelessSlots().registers, hwnd, e, v, kRegistersDialog, QxTestRegistersDlgProc);
        return true;
    case 189:
        openInSlot(modelessSlots().nios, hwnd, e, v, kNiosDialog, QxTestNiosDlgProc);
        return true;
    case 158:
        QxTestSaveEeprom(hwnd, e, true);
        return true;
    case 150:
        runModal(hwnd, e, v, kCalibModeDialog, QxTestCalibModeDlgProc);
        return true;
    case 144:
        runModal(hwnd, e, v, kDelayLineDialog, QxTestDelayLineDlgProc);
        return true;
    case 126:
        openModeless(hwnd, e, v, kSendDacDialog, QxTestSendDacDlgProc);
        return true;
    case 155:
        QxTestToggleTriggerCal(hwnd, e);
        return true;
    case 153:
        runModal(hwnd, e, v, kFirDialog, QxTestFirDlgProc);
        return true;
    case 170:
        runModal(hwnd, e, v, kEnvelopeDialog, QxTestEnvelopeDlgProc);
        return true;
    case 178:
        runModal(hwnd, e, v, kFftDialog, QxTestFftDlgProc);
        return true;
    case 213:
        runModal(hwnd, e, v, kDdcDialog, QxTestDdcDlgProc);
        return true;
    case 214:
        runModal(hwnd, e, v, kOctDialog, QxTestOctDlgProc);
        return true;
    case 151:
        runModal(hwnd, e, v, kDisplayControlsDialog, QxTestDisplayControlsDlgProc);
        return true;
    case 1125:
        runModal(hwnd, e, v, kAboutDialog, QxTestAboutDlgProc);
        return true;
    case 194:
        runModal(hwnd, e, v, kGoToSampleDialog, QxTestGoToSampleDlgProc);
        // Runs however the dialog was closed, as its result is not looked at.
        e.QxTestRepaintStatus(kRepaintWhole);
        return true;
    default:
        return false;
    }
}

} // namespace zarn::qxtest
