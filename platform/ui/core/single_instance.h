#pragma once
// One running copy per login session and key. The first process takes a session lock named
// from $ZARN_NAMESPACE and the key, and serves a local socket beside it; a later process
// finds the lock held and asks the first, through that socket, to show and activate its
// window (as a program does when it finds its own window by class or title).

#include "platform/ui/core/messages.h"

#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace zarn::ui {

class SingleInstance : public QObject {
public:
    explicit SingleInstance(const std::string& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // This process holds the lock: it is the first copy.
    bool isFirst() const { return lockFd_ >= 0; }
    // Asks the first copy to activate its window; true when it confirmed.
    bool activateFirst(int showCommand = SW_SHOWNORMAL, int timeoutMs = 5000);
    // In the first copy: each request shows `window` with the asked command (restoring it
    // when minimised), sends it WM_ACTIVATEAPP, WM_NCACTIVATE and WM_ACTIVATE, brings it to
    // the front and then calls `activated`.
    bool serve(HWND window, std::function<void()> activated = {});

private:
    void onRequest();
    int lockFd_ = -1;
    std::string socketPath_;
    QLocalServer* server_ = nullptr;
    HWND window_ = nullptr;
    std::function<void()> activated_;
};

} // namespace zarn::ui
