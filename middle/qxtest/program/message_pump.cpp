// The message steps the engine and the plot take outside the main loop.

#include "middle/qxtest/program/program.h"
#include "platform/ui/core/message_loop.h"

namespace zarn::qxtest {

int QxTestPumpUntilCommand() {
    MSG msg{};
    while (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (msg.message == WM_COMMAND || msg.message == WM_QUIT)
            return 0;
        PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);
        DispatchMessage(&msg);
    }
    return 1;
}

bool QxTestPumpOne() {
    MSG msg{};
    // The segment loop must not stall on an empty queue: nothing waiting is one step done.
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        return true;
    if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return false;
    }
    if (msg.message != WM_PAINT)
        DispatchMessage(&msg);
    return true;
}

} // namespace zarn::qxtest
