// QxTest64: the driver test utility. Locks one acquisition system, through the acquisition
// API or straight through the dispatcher, and exercises its operations from the menu.

#include "middle/qxdisp/qxdisp.h"
#include "middle/qxtest/program/program.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"
#include "standins/qxssm/qxssm.h"

#include <string>

namespace zarn::qxtest {

// Created on the first call and shared by the window procedure, the commands and the message loop.
QxTestShell& shell() {
    static QxTestShell s;
    return s;
}

namespace {

// Joins the arguments after the program name with single spaces, so "prog x y" gives "x y".
// Quoting is not restored, and no arguments give an empty string.
std::string commandLineOf(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

// Returns 2 after the options list or without a window, -1 if the class cannot be registered, 0 if
// startup does not succeed, and otherwise the message loop's code.
int QxTestWinMain(int argc, char** argv) {
    zarn::ui::Application app(argc, argv);
    registerResources();
    const ParsedCommandLine parsed = parseCommandLine(commandLineOf(argc, argv));
    if (parsed.showOptionsList) {
        showMessage(nullptr, kOptionsListText, kOptionsListCaption, 0);
        return 2;
    }

    WNDCLASS cls;
    cls.style = 0x2003;
    cls.lpfnWndProc = QxTestWndProc;
    cls.hInstance = AfxGetInstanceHandle();
    cls.hIcon = LoadIcon(cls.hInstance, MAKEINTRESOURCE(kIconResource));
    // Win32 takes a system colour in place of a brush handle when it is given as the colour index
    // plus one.
    cls.hbrBackground = reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOW + 1));
    cls.lpszMenuName = kClassName;
    cls.lpszClassName = kClassName;
    if (RegisterClass(&cls) == 0) {
        UnregisterClass(kClassName, cls.hInstance);
        showMessage(nullptr, LoadStringResource(1), "", kBoxExclamation);
        return -1;
    }

    QxTestShell& s = shell();
    // The host comes first because the engine's constructor takes it, and both exist before
    // CreateWindow runs the WM_CREATE handler.
    s.host = makeWindowHost();
    s.engine = std::make_unique<QxTestEngine>(parsed.options, bindApiEntries(&QxSsmEntryByOrdinal),
                                              bindDriverEntries(), *s.host);
    HWND hwnd = CreateWindow(
        kClassName, "QxTest+", WS_OVERLAPPEDWINDOW | WS_MAXIMIZE | WS_CLIPCHILDREN, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, cls.hInstance, nullptr);
    if (hwnd == nullptr) {
        showMessage(nullptr, LoadStringResource(2), "", kBoxExclamation);
        return 2;
    }
    if (QxTestStartup(hwnd) != 0) {
        // Startup may already have destroyed the window, so the handle is tested before it is used
        // again.
        if (IsWindow(hwnd))
            destroyMainWindow(hwnd);
        s.engine.reset();
        return 0;
    }
    s.accelerators = LoadAccelerators(cls.hInstance, kClassName);
    if (CWnd* main = CWnd::FromHandle(hwnd))
        main->setAccelerators(s.accelerators);
    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    const int code = zarn::ui::RunMessageLoop([] {
        // A paint sent by the poll's own repaint is no message of the loop: the poll does
        // not run again inside itself.
        static bool polling = false;
        QxTestEngine* e = shell().engine.get();
        // Closing the window does not end the loop at once, so the poll must also stop when the
        // window is gone.
        if (polling || e == nullptr || !IsWindow(shell().mainWindow))
            return;
        polling = true;
        e->QxTestPollStatus();
        polling = false;
    });
    // The shell is a static that outlives this function; resetting here destroys the engine while
    // the application object still exists.
    s.engine.reset();
    return code;
}

} // namespace
} // namespace zarn::qxtest

int main(int argc, char** argv) {
    return zarn::qxtest::QxTestWinMain(argc, argv);
}
