#pragma once
// The one Qt application of a window-layer test process, started offscreen (or on the X
// server, see desktop_test_support.h).

#include "platform/ui/core/application.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/tests/desktop_test_support.h"
#include "platform/ui/core/wnd.h"

#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

namespace zarn::ui::test {

inline Application& app() {
    static Application* instance = [] {
        setenv("QT_QPA_PLATFORM", testPlatform(), 1);
        static int argc = 1;
        static char name[] = "zarn_ui_test";
        static char* argv[] = {name, nullptr};
        return new Application(argc, argv);
    }();
    return *instance;
}

// A window that records the messages it gets (those in the watched set, or all).
class RecordingWnd : public CWnd {
public:
    struct Entry {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<UINT> watched;
    std::vector<Entry> log;
    std::function<LRESULT(UINT, WPARAM, LPARAM)> onMessage;

    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        bool watch = watched.empty();
        for (UINT m : watched)
            watch = watch || m == msg;
        if (watch) {
            std::lock_guard lock(mutex);
            log.push_back({msg, w, l});
        }
        if (onMessage && watch)
            return onMessage(msg, w, l);
        return CWnd::WindowProc(msg, w, l);
    }
    size_t count(UINT msg) {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (const Entry& e : log)
            n += e.msg == msg;
        return n;
    }
    std::mutex mutex;
};

inline RECT rectOf(int x, int y, int w, int h) {
    return RECT{x, y, x + w, y + h};
}

} // namespace zarn::ui::test
