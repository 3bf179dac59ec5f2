#pragma once
// The contract between the manager and its page libraries.
//
// A page library is libQxOptions<Name>.so ("QxOptions<Name>.dll" in the system folder) that
// holds one tab page: a child dialog of its own, created hidden. It exports three plain C
// entries:
//
//     QXOPTIONS_PAGE_EXPORT CDialog* GetClassPointer(HWND tabControl);  // null: no page
//     QXOPTIONS_PAGE_EXPORT void FreeClassPointer(CDialog* page);       // null is ignored
//     QXOPTIONS_PAGE_EXPORT QString* GetPageName(QString* title);       // assigns the title
//
// The page object is allocated and deleted by its library; the host keeps the pointer, the
// window inside it and the title. At the end the host sends the page WM_COMMAND with IDOK
// (after a successful OK) or IDCANCEL, then frees it, and unloads the library only after that.
//
// Everything else travels as the eight registered messages below, sent synchronously. A page
// reaches the host as the application's main window (AfxGetMainWnd); pages never address
// each other: the host relays what concerns more than one page. The three progress messages
// of the firmware code go to this process's top-level windows only, and their lParam never
// leaves the process.
//
// Whenever the host places a page in its tab area it sends the page WM_CHILDACTIVATE. The
// page is a child of the host dialog lying over the tab control's area.

#include "platform/ui/core/cmd_target.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_loop.h"

#include <QString>
#include <memory>
#include <new>

#define QXOPTIONS_PAGE_EXPORT extern "C" __attribute__((visibility("default")))

using QxOptionsGetClassPointerFn = CDialog* (*)(HWND tabControl);
using QxOptionsFreeClassPointerFn = void (*)(CDialog* page);
using QxOptionsGetPageNameFn = QString* (*)(QString* title);

inline constexpr const char* kGetClassPointerEntry = "GetClassPointer";
inline constexpr const char* kFreeClassPointerEntry = "FreeClassPointer";
inline constexpr const char* kGetPageNameEntry = "GetPageName";

// What a page library's GetClassPointer does: its page made from the dialog template
// `dialogId` of `module` (the library itself) as a child of the host's tab control; null when
// it cannot be made.
template <typename Page>
CDialog* CreateOptionsPage(HWND tabControl, UINT dialogId, HINSTANCE module) {
    std::unique_ptr<Page> page(new (std::nothrow) Page);
    if (page == nullptr)
        return nullptr;
    page->setResourceModule(module);
    if (!page->Create(dialogId, CWnd::FromHandle(tabControl)))
        return nullptr;
    return page.release();
}

// Sent by the host to a page it has just placed in the tab area.
constexpr UINT WM_CHILDACTIVATE = 0x0022;

// The names, and their numbers as registered by the module that includes this header (at
// its load time; every module of the process gets the same number for a name).
#define QXOPTIONS_REGISTERED_MESSAGES(X)                                                           \
    X(UWM_ZARN_APPLY)                                                                              \
    X(UWM_ZARN_SYSTEM_RESET)                                                                       \
    X(UWM_ZARN_SYSTEM_STATUS_CHANGE)                                                               \
    X(UWM_ZARN_UPDATE_FPGA_LIST)                                                                   \
    X(UWM_ZARN_ENABLE_REMOTE)                                                                      \
    X(UWM_ZARN_STATUS_REPORT)                                                                      \
    X(UWM_ZARN_FW_SECTOR_PROCESSED)                                                                \
    X(UWM_ZARN_FW_SECTOR_SHOW_PROGRESS)

#define QXOPTIONS_DECLARE_MESSAGE(name)                                                            \
    inline constexpr const char* name##_NAME = #name;                                              \
    [[maybe_unused]] static const UINT name = RegisterWindowMessageA(#name);
QXOPTIONS_REGISTERED_MESSAGES(QXOPTIONS_DECLARE_MESSAGE)
#undef QXOPTIONS_DECLARE_MESSAGE

// Sends a message to every top-level window of this process, one after another, each send
// waiting until it is handled (from a worker thread too). Nothing outside the process ever
// sees it, so an lParam that points into this process stays here.
inline void QxOptionsBroadcast(UINT message, WPARAM wParam, LPARAM lParam) {
    for (HWND window : TopLevelWindows())
        ::SendMessage(window, message, wParam, lParam);
}
