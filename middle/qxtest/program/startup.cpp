// Start-up: count the systems, lock the only one or let the user choose, initialise it.

#include "middle/qxdisp/qxdisp.h"
#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxtest/program/program.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_loop.h"

#include <cstdio>
#include <dlfcn.h>

namespace zarn::qxtest {
namespace {

// The file a loaded library was mapped from, found by one of its symbols.
std::string libraryPathOf(const void* symbol) {
    // dladdr returns 0 when the address belongs to no loaded object. The name is tested as well,
    // because building a std::string from a null pointer is undefined.
    Dl_info info{};
    if (::dladdr(symbol, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

// Used only after a failed API lock. The strings returned by libraryPathOf live until snprintf has
// finished, so their c_str pointers stay valid; an overlong text is cut at the buffer's size.
void showLibraryPaths() {
    char text[2200];
    std::snprintf(
        text, sizeof text, "QxDisp path: %s\nQxSsm path:  %s",
        libraryPathOf(reinterpret_cast<const void*>(&QxDrvGetAcquisitionSystemCount)).c_str(),
        libraryPathOf(reinterpret_cast<const void*>(&QxSsmEntryByOrdinal)).c_str());
    showMessage(shell().mainWindow, text, "DLLs paths", 0);
}

} // namespace

// Returns 0 when a system is ready and 1 when start-up failed. The shell's engine must already
// exist, since it is dereferenced without a test.
int QxTestStartup(HWND mainWindow) {
    QxTestEngine& engine = *shell().engine;
    SystemAccess& access = engine.access();
    engine.clearSlots();

    const int32_t count = access.countSystems(engine.options().independentCount ? 1 : 0);
    if (count < 1) {
        engine.QxTestReportStatus(::qxdrv::kErrNoSystemFound, "Error");
        return 1;
    }
    if (count == 1) {
        if (access.useApi()) {
            // There are two ways to fail here: a negative result is itself the status to report,
            // while a non-negative result with a zero handle is reported as locked by another.
            const int32_t locked = access.lockNextFree(&access.apiHandle);
            if (locked < 0) {
                engine.QxTestReportStatus(locked, "Error");
                showLibraryPaths();
                return 1;
            }
            if (access.apiHandle == 0) {
                engine.QxTestReportStatus(::qxdrv::kErrLockedByOther, "Error");
                return 1;
            }
        } else {
            // One return value carries both outcomes: negative is a status, anything else is the
            // handle to keep.
            const int32_t bound = access.bindDirect(0);
            if (bound < 0) {
                engine.QxTestReportStatus(bound, "Error");
                return 1;
            }
            access.directHandle = static_cast<uint32_t>(bound);
        }
        if (engine.QxTestInitSystem() < 0)
            return 1;
        // With a single system there is nothing to choose, so the command is greyed.
        if (HMENU menu = GetMenu(mainWindow))
            EnableMenuItem(menu, kCmdSelectSystem, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED);
        return 0;
    }
    // SendMessage returns only after the command has been processed, so the handles tested next
    // already show whether a system was chosen.
    SendMessage(mainWindow, WM_COMMAND, kCmdSelectSystem, 1);
    return access.apiHandle == 0 && access.directHandle == 0 ? 1 : 0;
}

void QxTestAdjustMenus(HWND mainWindow) {
    // Menus are deleted only on the first call. Later calls would find other menus at the same
    // positions.
    static bool adjustedOnce = false;
    HMENU menu = GetMenu(mainWindow);
    if (menu == nullptr)
        return;
    QxTestEngine& engine = *shell().engine;
    bool debugOn = engine.options().debugMenu;
    bool expertOn = engine.options().expertMenu;
    if (QxTestEngine::isEarlyBoardType(engine.systemInfo.BoardType))
        debugOn = expertOn = false;

    constexpr UINT kDebugPosition = 5;
    bool debugKept = true;
    if (debugOn) {
        EnableMenuItem(menu, kDebugPosition, MF_BYPOSITION | MF_ENABLED);
    } else if (!adjustedOnce) {
        DeleteMenu(menu, kDebugPosition, MF_BYPOSITION);
        debugKept = false;
    } else {
        debugKept = GetMenuItemCount(menu) > 7;
    }
    // Deleting position 5 moves the following menu from 6 to 5, so the expert menu is addressed by
    // what became of the debug menu.
    const UINT expertPosition = debugKept ? 6 : 5;
    if (expertOn) {
        // The expert menu stays grey unless the firmware reports options for at least one of the
        // two images.
        const bool images =
            engine.firmwareInfo.Expert1Options != 0 || engine.firmwareInfo.Expert2Options != 0;
        EnableMenuItem(menu, expertPosition,
                       MF_BYPOSITION | (images ? MF_ENABLED : (MF_GRAYED | MF_DISABLED)));
    } else if (!adjustedOnce) {
        DeleteMenu(menu, expertPosition, MF_BYPOSITION);
    }
    // Changes to a menu bar do not show until it is redrawn.
    DrawMenuBar(mainWindow);
    adjustedOnce = true;
}

} // namespace zarn::qxtest
