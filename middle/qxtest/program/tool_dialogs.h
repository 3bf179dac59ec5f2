#pragma once
// The tool dialogs of the main window: the performance test, the expert functions, the
// trigger calibration with its EEPROM save, and the debug and information dialogs. Each has a
// template and a dialog procedure; the modal ones take a QxTestDialogContext as their
// initialisation parameter, the modeless ones live in the slots below.

#include "middle/qxtest/engine/tools.h"
#include "middle/qxtest/program/dialogs.h"

#include <string>

namespace zarn::qxtest {

inline constexpr UINT kAboutDialog = 1228;
inline constexpr UINT kPerfDialog = 121;
inline constexpr UINT kSendDacDialog = 127;
inline constexpr UINT kSelfTestDialog = 142;
inline constexpr UINT kDelayLineDialog = 143;
inline constexpr UINT kCalibModeDialog = 160;
inline constexpr UINT kMulrecDialog = 166;
inline constexpr UINT kNiosDialog = 167;
inline constexpr UINT kGoToSampleDialog = 168;
inline constexpr UINT kRegistersDialog = 169;
inline constexpr UINT kDisplayControlsDialog = 150;
inline constexpr UINT kFirDialog = 154;
inline constexpr UINT kEnvelopeDialog = 164;
inline constexpr UINT kFftDialog = 165;
inline constexpr UINT kDdcDialog = 216;
inline constexpr UINT kOctDialog = 1610;
inline constexpr UINT kTriggerCalDialog = 1226;
inline constexpr UINT kSaveEepromDialog = 1227;

// The performance test's worker reports through this message, sent to the dialog.
inline constexpr UINT kPerfWorkerMessage = WM_APP + 0x61;

// Adds the templates to the program's resources.
void registerToolDialogs();

// The modeless dialogs that exist one at a time.
struct QxTestModelessSlots {
    HWND registers = nullptr;
    HWND nios = nullptr;
    HWND triggerCal = nullptr;
};
QxTestModelessSlots& modelessSlots();

// The context the modeless dialogs work on (they outlive the command that opened them).
QxTestDialogContext& modelessContext();

intptr_t QxTestPerfDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestFirDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestEnvelopeDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestFftDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestDdcDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestOctDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestTriggerCalDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestSaveEepromDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestNiosDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestRegistersDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestGoToSampleDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestMulrecDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestSendDacDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestSelfTestDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestDelayLineDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestCalibModeDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestDisplayControlsDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestAboutDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// "Load from file..." of the FIR dialog: the chosen file's record into `record`; 1, or
// -32767 after its message.
int32_t QxTestLoadFirFile(HWND dialog, QxTestFirRecord& record);
// Shows the DDC defaults in the dialog's six fields.
void QxTestShowDdcDefaults(HWND dialog);
// The "EEPROM Flag ..." command: with `ask` the "Save EEPROM" dialog chooses the word.
void QxTestSaveEeprom(HWND window, QxTestEngine& engine, bool ask);
// The "Trigger &Cal ..." command: creates the dialog on first use, then shows or hides it.
void QxTestToggleTriggerCal(HWND mainWindow, QxTestEngine& engine);

// Go To Sample's time text: "%.2f" of `samples` at `rate` in its unit.
std::string QxTestSampleTimeText(double samples, int64_t rate);
// The About dialog's texts.
struct QxTestAboutTexts {
    std::string program, description, copyright, libraries;
};
QxTestAboutTexts QxTestAboutText(QxTestEngine& engine);

// The menu and accelerator commands that open these dialogs; false for any other id.
bool QxTestOnToolCommand(HWND hwnd, QxTestEngine& e, QxTestViewState& v, UINT id);

// A message box owned by `owner` (none when null or hidden), through the prompts.
int toolMessage(HWND owner, const std::string& text, const std::string& caption, UINT type);

} // namespace zarn::qxtest
