#pragma once
// The window program QxTest64: the process-wide values of its shell and the handlers its
// window procedure routes to.

#include "middle/qxtest/engine/engine.h"
#include "platform/ui/core/wnd.h"

#include <memory>

namespace zarn::qxtest {

// Resource ids.
inline constexpr const char* kClassName = "QxTest+";
inline constexpr UINT kSelectSystemDialog = 125;
inline constexpr UINT kSystemList = 1001;
inline constexpr UINT kIconResource = 118;

// Menu commands handled by the shell.
inline constexpr UINT kCmdAcquire = 1050;
inline constexpr UINT kCmdContinuous = 1075;
inline constexpr UINT kCmdAbort = 1100;
inline constexpr UINT kCmdForceTrigger = 147;
inline constexpr UINT kCmdSoftReset = 128;
inline constexpr UINT kCmdHardReset = 215;
inline constexpr UINT kCmdTransferAgain = 132;
inline constexpr UINT kCmdSelectSystem = 138;
inline constexpr UINT kCmdExit = 1150;
inline constexpr UINT kCmdBurstTransfer = 186;
inline constexpr UINT kCmdSaveChannels = 148;
inline constexpr UINT kCmdTimeStamps = 197;
inline constexpr UINT kCmdTransferEx = 191;
inline constexpr UINT kCmdTransferInterleaved = 185;
inline constexpr UINT kCmdHistogramView = 173;
inline constexpr UINT kCmdSoftwareHistogram = 175;

// A message box the engine raised on a worker thread, sent to the main window.
inline constexpr UINT kWorkerBoxMessage = WM_APP + 0x60;
struct WorkerBox {
    std::string text, caption;
    uint32_t type = 0;
};

// What the shell holds for the run.
struct QxTestShell {
    HWND mainWindow = nullptr;
    HACCEL accelerators = nullptr;
    std::unique_ptr<EngineHost> host;
    std::unique_ptr<QxTestEngine> engine;
};
QxTestShell& shell();

void registerResources();
// The commands of the special transfers and files; false for any other id.
bool QxTestOnSpecialCommand(HWND hwnd, UINT id);
LRESULT QxTestWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void destroyMainWindow(HWND hwnd);
int QxTestStartup(HWND mainWindow);
void QxTestAdjustMenus(HWND mainWindow);
int QxTestPumpUntilCommand();
bool QxTestPumpOne();
// The "Select System" dialog; answers IDOK or IDCANCEL.
intptr_t QxTestSelectSystem(HWND owner);
// A message box through the prompts; a null owner gives a box without owner.
int showMessage(HWND owner, const std::string& text, const std::string& caption, UINT type);

std::unique_ptr<EngineHost> makeWindowHost();

} // namespace zarn::qxtest
