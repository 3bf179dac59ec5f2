#pragma once
// The Qt application of a window program. It turns key presses that match a window's
// accelerator table into commands, runs the outermost loop's per-message hook, and runs
// idle work when the outermost loop has nothing left to do.

#include <QApplication>
#include <functional>

namespace zarn::ui {

class AutomationServer;

class Application : public QApplication {
    Q_OBJECT
public:
    // Sets QT_QPA_PLATFORM=offscreen when no display is available (no DISPLAY and no
    // WAYLAND_DISPLAY), so window programs also run headless.
    Application(int& argc, char** argv);
    ~Application() override;

    static Application* instance();

    bool notify(QObject* receiver, QEvent* event) override;

    // Runs after every message that the outermost loop delivers.
    void setMessageHook(std::function<void()> hook) { hook_ = std::move(hook); }
    // Called with 0, 1, 2 ... while the outermost loop is idle, until it answers false;
    // starts again after the next message.
    void setIdleHandler(std::function<bool(long)> idle) { idle_ = std::move(idle); }
    // Runs idle work now if some is due; true when it ran.
    bool runIdle();
    bool idleDue() const { return idleDue_; }
    // The outermost loop is the loop at level 1 (modal loops are deeper).
    static bool inOutermostLoop();

private:
    void onAboutToBlock();
    std::function<void()> hook_;
    std::function<bool(long)> idle_;
    bool idleDue_ = true;
    bool inIdle_ = false;
    AutomationServer* automation_ = nullptr;
};

} // namespace zarn::ui
