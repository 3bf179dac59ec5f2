#pragma once
// The configuration dialogs of the main window, each run modally over the engine it edits.

#include "middle/qxtest/engine/engine.h"
#include "middle/qxtest/program/view_state.h"
#include "platform/ui/core/wnd.h"

namespace zarn::qxtest {

inline constexpr UINT kAcquisitionDialog = 1225;
inline constexpr UINT kChannelDialog = 104;
inline constexpr UINT kTriggerDialog = 161;

// Adds the three templates to the program's resources.
void registerConfigDialogs();
// The module that holds them.
HINSTANCE configDialogModule();

// The engine and view state a dialog works on, passed as its initialisation parameter.
struct QxTestDialogContext {
    QxTestEngine* engine = nullptr;
    QxTestViewState* view = nullptr;
    HWND mainWindow = nullptr;
};

// Expert modes chosen in Acquisition Config beside the engine's OCT and streaming modes.
struct QxTestExpertModes {
    bool ddc = false;
};
QxTestExpertModes& expertModes();

intptr_t QxTestAcquisitionDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestChannelDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t QxTestTriggerDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

} // namespace zarn::qxtest
