// The live window handles of the process. A handle is a number handed out once; the map
// from handle to window is guarded so that other threads can post while windows come and go.
#include "platform/ui/core/detail.h"

#include <QCoreApplication>
#include <map>
#include <mutex>

namespace zarn::ui::detail {
namespace {

struct Registry {
    std::mutex mutex;
    struct Entry {
        CWnd* wnd;
        QWidget* widget;
        bool topLevel;
    };
    std::map<uintptr_t, Entry> windows; // ordered by handle = creation order
    uintptr_t next = 0x10000;           // above HWND_BROADCAST and small integers
};

Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

HWND registerWindow(CWnd* wnd) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    uintptr_t id = r.next;
    r.next += 4;
    r.windows[id] = {wnd, nullptr, false};
    return reinterpret_cast<HWND>(id);
}

void unregisterWindow(HWND hwnd) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.windows.erase(reinterpret_cast<uintptr_t>(hwnd));
}

CWnd* lookupWindow(HWND hwnd) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == r.windows.end() ? nullptr : it->second.wnd;
}

void setWindowWidget(HWND hwnd, QWidget* widget, bool topLevel) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(reinterpret_cast<uintptr_t>(hwnd));
    if (it != r.windows.end())
        it->second = {it->second.wnd, widget, topLevel};
}

bool postToWindow(HWND hwnd, QEvent* event) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    auto it = r.windows.find(reinterpret_cast<uintptr_t>(hwnd));
    QWidget* target = it == r.windows.end() ? nullptr : it->second.widget;
    if (target == nullptr) {
        lock.unlock();
        delete event;
        return false;
    }
    // The window cannot be destroyed while the registry is locked, so the widget is alive.
    QCoreApplication::postEvent(target, event);
    return true;
}

std::vector<HWND> liveWindows(bool topLevelOnly) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<HWND> out;
    out.reserve(r.windows.size());
    for (const auto& [id, entry] : r.windows) {
        if (!topLevelOnly || entry.topLevel)
            out.push_back(reinterpret_cast<HWND>(id));
    }
    return out;
}

} // namespace zarn::ui::detail
