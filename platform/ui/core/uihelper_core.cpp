// zarn_uihelper window TITLE CLASS [--single]: shows a window of class CLASS titled TITLE and
// exits 0 once it is closed (also when standard input, a pipe, reaches its end). With
// --single a copy already running for CLASS is activated instead, it prints "activated",
// and this copy exits 3. Prints "ready" once the window is shown.
#include "platform/ui/core/application.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/single_instance.h"
#include "platform/ui/core/wnd.h"

#include <QSocketNotifier>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

LRESULT helperWindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hwnd, msg, w, l);
}

} // namespace

int runWindow(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zarn_uihelper window TITLE CLASS [--single]\n");
        return 2;
    }
    const char* title = argv[1];
    const char* className = argv[2];
    bool single = argc > 3 && std::strcmp(argv[3], "--single") == 0;
    int qtArgc = 1;
    zarn::ui::Application app(qtArgc, argv);
    zarn::ui::SingleInstance instance(className);
    if (single && !instance.isFirst())
        return instance.activateFirst() ? 3 : 1;

    WNDCLASS cls;
    cls.style = CS_HREDRAW | CS_VREDRAW;
    cls.lpfnWndProc = helperWindowProc;
    cls.hbrBackground = reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOW + 1));
    cls.lpszClassName = className;
    RegisterClass(&cls);
    HWND hwnd = CreateWindow(className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, 0,
                             400, 300, nullptr, nullptr, nullptr, nullptr);
    if (hwnd == nullptr)
        return 1;
    if (single)
        instance.serve(hwnd, [] {
            std::printf("activated\n");
            std::fflush(stdout);
        });
    struct stat in {};
    QSocketNotifier* eof = nullptr;
    if (fstat(0, &in) == 0 && S_ISFIFO(in.st_mode)) {
        eof = new QSocketNotifier(0, QSocketNotifier::Read, &app);
        QObject::connect(eof, &QSocketNotifier::activated, &app, [eof, hwnd] {
            char buffer[256];
            if (::read(0, buffer, sizeof buffer) <= 0) {
                eof->setEnabled(false);
                PostMessage(hwnd, WM_CLOSE, 0, 0);
            }
        });
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return zarn::ui::RunMessageLoop();
}

// The desktop libraries Qt loads for a display (font configuration, the session bus) keep
// caches for the life of the process; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
