/*
 * Routes every event of the window program through notify, which turns accelerator keys into
 * posted commands and notes when messages were delivered. That note makes idle work due and
 * triggers the message hook. The idle work itself runs when the event dispatcher is about to
 * block, and only in the outermost loop.
 */
#include "platform/ui/core/application.h"

#include "platform/ui/core/automation.h"
#include "platform/ui/core/detail.h"
#include "platform/ui/core/message_loop.h"

#include <QAbstractEventDispatcher>
#include <QKeyEvent>
#include <QThread>
#include <cstdlib>

namespace zarn::ui {
namespace detail {
bool takeDeliveredFlag();
}
namespace {

// Runs while the base class argument is evaluated, so the platform is chosen before QApplication
// reads it. The reference is passed through because QApplication keeps it.
int& prepareEnvironment(int& argc) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return argc;
}

// How many notify calls are nested on this thread; events sent from within a handler raise it
// above 1.
thread_local int notifyDepth = 0;

// The top-level window of the widget a key press goes to.
CWnd* topLevelWindowOf(QObject* receiver) {
    auto* widget = qobject_cast<QWidget*>(receiver);
    // Climbs from the receiver and takes the nearest window that has an accelerator table, so an
    // inner window's table wins over its frame's.
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        CWnd* wnd = CWnd::FromWidget(w);
        if (wnd != nullptr && wnd->accelerators() != nullptr)
            return wnd;
    }
    return nullptr;
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(prepareEnvironment(argc), argv) {
    // Closing the last window does not end the loop; the program has to quit explicitly.
    setQuitOnLastWindowClosed(false);
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &Application::onAboutToBlock);
    if (const char* path = std::getenv("ZARN_UI_AUTOMATION"); path != nullptr && *path != 0) {
        automation_ = new AutomationServer(this);
        if (!automation_->listen(path))
            qWarning("automation channel %s could not be opened", path);
    }
}

Application::~Application() = default;

Application* Application::instance() {
    return qobject_cast<Application*>(QCoreApplication::instance());
}

bool Application::inOutermostLoop() {
    return QThread::currentThread()->loopLevel() == 1;
}

bool Application::notify(QObject* receiver, QEvent* event) {
    detail::acquireEvents();
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (CWnd* top = topLevelWindowOf(receiver)) {
            UINT command =
                detail::acceleratorCommand(top->accelerators(), key->key(), key->modifiers());
            if (command != 0) {
                // Commands from accelerators wait in the queue like those from menus.
                ::PostMessage(top->m_hWnd, WM_COMMAND, MAKEWPARAM(command, 1), 0);
                // The key is used up here, so the receiver never sees the press.
                return true;
            }
        }
    }
    ++notifyDepth;
    bool result = QApplication::notify(receiver, event);
    --notifyDepth;
    // Checked last, so the flag is taken only when the outermost delivery on the application's
    // thread returns, and nested ones count as one message.
    if (notifyDepth == 0 && thread() == QThread::currentThread() && detail::takeDeliveredFlag()) {
        idleDue_ = true;
        if (hook_ && inOutermostLoop())
            hook_();
    }
    return result;
}

bool Application::runIdle() {
    if (!idleDue_ || inIdle_ || !idle_)
        return false;
    inIdle_ = true;
    // Cleared before the handler runs; a message delivered later makes idle work due again,
    // counting from 0.
    idleDue_ = false;
    for (long count = 0; count < 1000; ++count) {
        if (!idle_(count))
            break;
        // Waiting messages go first, and 1000 calls are the limit for a handler that keeps
        // answering true.
        if (PendingMessageCount() != 0)
            break;
    }
    inIdle_ = false;
    detail::takeDeliveredFlag(); // messages sent by idle work do not start it again
    return true;
}

void Application::onAboutToBlock() {
    if (inOutermostLoop())
        runIdle();
}

} // namespace zarn::ui
