// The main window's procedure: creation with the poll timer, the shell's commands and the
// close that aborts, releases the system and tears the engine down.

#include "middle/qxtest/program/program.h"
#include "middle/qxtest/program/view_commands.h"
#include "middle/qxtest/program/view_state.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_loop.h"

#include <chrono>
#include <thread>

namespace zarn::qxtest {
namespace {

constexpr uintptr_t kPollTimer = 1;
constexpr UINT kPollPeriodMs = 100;
constexpr int32_t kDoForceTrigger = 3;

// Stores the handle before creating the view, because CreateWindow has not yet returned it to the
// caller. A result of 0 would make the window procedure refuse the creation.
int QxTestOnCreate(HWND hwnd) {
    shell().mainWindow = hwnd;
    QxTestCreateView(hwnd);
    // There is no callback and no WM_TIMER case in the window procedure; the tick serves to put a
    // message in the queue ten times a second, even when the user does nothing.
    SetTimer(hwnd, kPollTimer, kPollPeriodMs, nullptr);
    return 1;
}

void startFromMenu(bool continuousMode) {
    QxTestEngine& e = *shell().engine;
    // Cleared before the test for a running capture, so choosing a start command also withdraws an
    // abort or reset still waiting. The mode of a running capture is not changed.
    e.abortRequest = false;
    e.pendingReset = 0;
    if (e.capturing)
        return;
    e.continuous = continuousMode;
    e.QxTestStartCapture();
}

void QxTestOnCommand(HWND hwnd, UINT id, LPARAM lParam) {
    QxTestEngine* engine = shell().engine.get();
    if (engine == nullptr)
        return;
    QxTestEngine& e = *engine;
    switch (id) {
    case kCmdAcquire:
        startFromMenu(false);
        return;
    case kCmdContinuous:
        startFromMenu(true);
        return;
    case kCmdAbort:
        e.stopDisplay = true;
        // The request is raised only during a capture, so an abort while idle leaves none behind.
        if (e.capturing)
            e.abortRequest = true;
        if (e.burstTransfer) {
            e.burstTransfer = false;
            if (HMENU menu = GetMenu(hwnd))
                CheckMenuItem(menu, kCmdBurstTransfer, MF_BYCOMMAND | MF_UNCHECKED);
        }
        return;
    case kCmdForceTrigger:
        e.access().doAction(kDoForceTrigger);
        return;
    case kCmdSoftReset:
        QxTestRequestReset(*shell().engine, 1);
        return;
    case kCmdHardReset:
        QxTestRequestReset(*shell().engine, 2);
        return;
    case kCmdTransferAgain:
        if (!e.continuous)
            e.QxTestTransferAfterCapture(true);
        return;
    case kCmdSelectSystem:
        if (e.capturing || e.continuous) {
            showMessage(hwnd, "Stop acquisition before changing system", "QxTest+",
                        kBoxInformation);
            return;
        }
        (void)lParam;
        QxTestSelectSystem(hwnd);
        return;
    case kCmdExit:
        SendMessage(hwnd, WM_CLOSE, 0, 0);
        return;
    default:
        // Special commands are offered the id first and view commands only if those decline it.
        if (QxTestOnSpecialCommand(hwnd, id) || QxTestOnViewCommand(hwnd, id))
            return;
        DefWindowProc(hwnd, WM_COMMAND, id, lParam);
    }
}

// The order matters: display stops, the abort needs a live handle, and release follows it. The 250
// ms pause gives work still under way time to end before buffers and tables are freed.
void QxTestShutdown(HWND hwnd) {
    if (QxTestEngine* e = shell().engine.get()) {
        e->stopDisplay = true;
        if (e->access().handle() != 0)
            e->QxTestAbort(0);
        e->access().release();
        QxTestDestroyMarkerPen();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        e->QxTestFreeBuffers();
        e->QxTestFreeTables();
    }
    KillTimer(hwnd, kPollTimer);
    QxTestDestroyView();
    destroyMainWindow(hwnd);
}

} // namespace

void destroyMainWindow(HWND hwnd) {
    // The menu the class gave the window goes with it.
    HMENU menu = GetMenu(hwnd);
    // The menu handle has to be fetched before this call, since the window can no longer be asked
    // afterwards.
    DestroyWindow(hwnd);
    if (menu != nullptr)
        DestroyMenu(menu);
}

LRESULT QxTestWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        // Returning -1 from WM_CREATE makes CreateWindow fail and return null.
        return QxTestOnCreate(hwnd) == 0 ? -1 : 0;
    case WM_DESTROY:
        // This quit message ends the main loop, so every path that destroys the window also ends
        // the program.
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
    case WM_ENDSESSION:
    case WM_QUIT:
        // The message is not passed to DefWindowProc; QxTestShutdown destroys the window itself
        // once the engine is torn down.
        QxTestShutdown(hwnd);
        return 0;
    case WM_COMMAND:
        QxTestOnCommand(hwnd, LOWORD(wParam), lParam);
        return 0;
    case WM_PAINT:
        QxTestOnPaint(hwnd);
        return 0;
    case kWorkerBoxMessage: {
        // The box is read through the sender's pointer and not freed here, so it must stay alive
        // until the message box closes, as it does with a blocking SendMessage.
        const auto* box = reinterpret_cast<const WorkerBox*>(lParam);
        showMessage(hwnd, box->text, box->caption, box->type);
        return 0;
    }
    case WM_CHAR:
        if (QxTestOnChar(hwnd, UINT(wParam)))
            return 0;
        return DefWindowProc(hwnd, msg, wParam, lParam);
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace zarn::qxtest
