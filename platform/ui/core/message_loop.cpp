// Posted and sent messages, the outermost loop with its hook, modal loops and PeekMessage.
#include "platform/ui/core/message_loop.h"

#include "platform/ui/core/application.h"
#include "platform/ui/core/detail.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <deque>

namespace zarn::ui::detail {
namespace {

// Posted messages not yet handled, oldest first, so PeekMessage can see them.
struct PendingList {
    // Guards the list, since any thread may post while the UI thread removes.
    std::mutex mutex;
    std::deque<std::shared_ptr<PostedMessage>> messages;
};

PendingList& pending() {
    static PendingList list;
    return list;
}

// Kept per thread: set when a message is delivered, then read and cleared by takeDeliveredFlag.
thread_local bool deliveredSinceCheck = false;

// A quit is remembered here as well as passed to the loop, so one that arrives while no outermost
// loop runs still ends the next RunMessageLoop. The QPointer becomes null when the loop object is
// gone.
struct QuitState {
    QPointer<QEventLoop> outermost;
    int code = 0;
    bool requested = false;
};
QuitState& quitState() {
    static QuitState q;
    return q;
}

bool onUiThread() {
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

void addPending(const std::shared_ptr<PostedMessage>& m) {
    std::lock_guard lock(pending().mutex);
    pending().messages.push_back(m);
}

// The thread's own queue target: WM_QUIT and messages posted without a window.
class ThreadTarget : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != messageEventType())
            return QObject::event(e);
        auto* me = static_cast<MessageEvent*>(e);
        // Whoever sets the flag first owns the message. If PeekMessage has already removed it, the
        // Qt event still arrives but must have no effect.
        if (me->message->taken.exchange(true))
            return true;
        forgetPending(me->message);
        noteMessageDelivered();
        if (me->message->msg.message == WM_QUIT) {
            QuitState& q = quitState();
            q.code = int(me->message->msg.wParam);
            q.requested = true;
            if (q.outermost)
                q.outermost->exit(q.code);
        }
        return true;
    }
};

ThreadTarget* threadTarget() {
    static ThreadTarget* target = [] {
        auto* t = new ThreadTarget;
        // The first caller may be a worker thread, so the object is moved to the application's
        // thread, where its events must be handled.
        t->moveToThread(QCoreApplication::instance()->thread());
        return t;
    }();
    return target;
}

} // namespace

QEvent::Type messageEventType() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}
QEvent::Type sendEventType() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

MessageEvent::MessageEvent(std::shared_ptr<PostedMessage> m)
    : QEvent(messageEventType()), message(std::move(m)) {}

MessageEvent::~MessageEvent() {
    // Dropped unread (its window was destroyed): it no longer waits in the queue.
    if (!message->taken.exchange(true))
        forgetPending(message);
}

void SendState::finish(LRESULT r) {
    std::lock_guard lock(mutex);
    result = r;
    done = true;
    cv.notify_all();
}

SendEvent::SendEvent(HWND h, UINT m, WPARAM w, LPARAM l, std::shared_ptr<SendState> s)
    : QEvent(sendEventType()), hwnd(h), msg(m), wParam(w), lParam(l), state(std::move(s)) {}

// An event destroyed unhandled, for instance with its window, releases the waiting sender with
// result 0; otherwise that thread would block forever.
SendEvent::~SendEvent() {
    std::lock_guard lock(state->mutex);
    if (!state->done) {
        state->done = true;
        state->result = 0;
        state->cv.notify_all();
    }
}

// Matches by object identity, not by content, since equal messages may be queued twice. An entry
// already gone is no error.
void forgetPending(const std::shared_ptr<PostedMessage>& m) {
    std::lock_guard lock(pending().mutex);
    auto& list = pending().messages;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == m) {
            list.erase(it);
            return;
        }
    }
}

void noteMessageDelivered() {
    deliveredSinceCheck = true;
}

namespace {
std::atomic<uint64_t> handoff{0};
}
// The release here pairs with the acquire in acquireEvents, so a receiver that sees the increment
// also sees what the sender wrote before posting. The count itself has no meaning.
void publishEvent() {
    handoff.fetch_add(1, std::memory_order_release);
}
void acquireEvents() {
    (void)handoff.load(std::memory_order_acquire);
}

bool takeDeliveredFlag() {
    bool was = deliveredSinceCheck;
    deliveredSinceCheck = false;
    return was;
}

LRESULT deliver(CWnd* wnd, UINT msg, WPARAM w, LPARAM l) {
    noteMessageDelivered();
    return wnd->WindowProc(msg, w, l);
}

} // namespace zarn::ui::detail

using namespace zarn::ui::detail;

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (QCoreApplication::instance() == nullptr)
        return FALSE;
    if (hwnd == HWND_BROADCAST) {
        for (HWND top : liveWindows(true))
            PostMessage(top, msg, wParam, lParam);
        return TRUE;
    }
    auto m = std::make_shared<PostedMessage>();
    m->msg = MSG{hwnd, msg, wParam, lParam, 0, {}};
    // Listed before the event is posted: the UI thread could otherwise handle and forget the
    // message first, leaving an entry that nothing removes.
    addPending(m);
    auto* event = new MessageEvent(m);
    publishEvent();
    if (hwnd == nullptr) {
        QCoreApplication::postEvent(threadTarget(), event);
        return TRUE;
    }
    return postToWindow(hwnd, event) ? TRUE : FALSE;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (QCoreApplication::instance() == nullptr)
        return 0;
    if (hwnd == HWND_BROADCAST) {
        for (HWND top : liveWindows(true))
            SendMessage(top, msg, wParam, lParam);
        return 0;
    }
    // On the UI thread this is a plain call that overtakes anything still queued. Other threads
    // post the request and block, so the UI thread must keep processing events in the meantime.
    if (onUiThread()) {
        CWnd* wnd = lookupWindow(hwnd);
        return wnd == nullptr ? 0 : deliver(wnd, msg, wParam, lParam);
    }
    auto state = std::make_shared<SendState>();
    auto* event = new SendEvent(hwnd, msg, wParam, lParam, state);
    publishEvent();
    if (!postToWindow(hwnd, event))
        return 0;
    std::unique_lock lock(state->mutex);
    state->cv.wait(lock, [&] { return state->done; });
    return state->result;
}

void PostQuitMessage(int code) {
    PostMessage(nullptr, WM_QUIT, WPARAM(code), 0);
}

// Looks at the oldest matching message without waiting. A null window matches any window, and a
// filter of 0 to 0 any message.
BOOL PeekMessage(MSG* out, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    auto matches = [&](const MSG& m) {
        if (hwnd != nullptr && m.hwnd != hwnd)
            return false;
        if (filterMin == 0 && filterMax == 0)
            return true;
        return m.message >= filterMin && m.message <= filterMax;
    };
    {
        std::lock_guard lock(pending().mutex);
        auto& list = pending().messages;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (!matches((*it)->msg) || (*it)->taken.load())
                continue;
            if (out != nullptr)
                *out = (*it)->msg;
            if ((remove & PM_REMOVE) != 0) {
                (*it)->taken = true;
                list.erase(it);
            }
            return TRUE;
        }
    }
    // Paints come after the posted messages.
    bool wantPaint =
        (filterMin == 0 && filterMax == 0) || (WM_PAINT >= filterMin && WM_PAINT <= filterMax);
    if (!wantPaint)
        return FALSE;
    // Paint messages are made up from the windows' state and not stored, so PM_REMOVE does not
    // clear them. They are reported again until the window is painted, which DispatchMessage does
    // through UpdateWindow.
    for (HWND h : liveWindows()) {
        if (hwnd != nullptr && h != hwnd)
            continue;
        CWnd* wnd = lookupWindow(h);
        if (wnd != nullptr && wnd->hasPendingPaint()) {
            if (out != nullptr)
                *out = MSG{h, WM_PAINT, 0, 0, 0, {}};
            return TRUE;
        }
    }
    return FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (msg == nullptr)
        return 0;
    if (msg->message == WM_PAINT) {
        CWnd* wnd = lookupWindow(msg->hwnd);
        if (wnd != nullptr)
            wnd->UpdateWindow();
        return 0;
    }
    if (msg->hwnd == nullptr) {
        if (msg->message == WM_QUIT)
            PostQuitMessage(int(msg->wParam));
        return 0;
    }
    CWnd* wnd = lookupWindow(msg->hwnd);
    return wnd == nullptr ? 0 : deliver(wnd, msg->message, msg->wParam, msg->lParam);
}

namespace zarn::ui {

int RunMessageLoop(std::function<void()> afterEachMessage) {
    Application* app = Application::instance();
    if (app != nullptr)
        app->setMessageHook(std::move(afterEachMessage));
    detail::takeDeliveredFlag(); // only messages of this loop count
    QuitState& q = quitState();
    // Consumes a quit that came before the loop started and returns its code without running a
    // loop.
    if (q.requested) {
        q.requested = false;
        return q.code;
    }
    QEventLoop loop;
    q.outermost = &loop;
    int code = loop.exec();
    q.requested = false;
    if (app != nullptr)
        app->setMessageHook({});
    return code;
}

// Processes events until the condition holds or the time runs out, testing it every pollMs
// milliseconds. A timeout of milliseconds::max starts no limit timer.
bool RunModalLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                       int pollMs) {
    if (done())
        return true;
    QEventLoop loop;
    bool finished = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            finished = true;
            loop.quit();
        }
    });
    poll.start(pollMs);
    QTimer limit;
    if (timeout != std::chrono::milliseconds::max()) {
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(timeout);
    }
    loop.exec();
    // The condition is tested once more in case it came true between the last poll and the
    // timeout. After a success it is not called again, which matters for conditions that consume
    // something, such as a wait.
    return finished || done();
}

// Runs the work on another thread while this one keeps handling events, so the work may call
// SendMessage without a deadlock. It must not throw, as an exception leaving a thread ends the
// program.
void RunThreadDispatching(std::function<void()> work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    RunModalLoopUntil([&done] { return done.load(); }, std::chrono::milliseconds::max(), 2);
    worker.join();
}

bool WaitDispatching(zarn::sync::Waitable& object, std::chrono::milliseconds timeout) {
    return RunModalLoopUntil(
        [&object] {
            // A zero timeout only tests the object, so the UI thread does not block between polls.
            // An abandoned object counts as obtained.
            zarn::sync::WaitStatus s = zarn::sync::waitOne(object, 0).status;
            return s == zarn::sync::WaitStatus::Signaled || s == zarn::sync::WaitStatus::Abandoned;
        },
        timeout, 2);
}

bool QuitRequested() {
    return quitState().requested;
}

size_t PendingMessageCount() {
    std::lock_guard lock(pending().mutex);
    return pending().messages.size();
}

// Repeats until a round leaves no pending message, paints nothing and has no idle work, since each
// of these can cause more of the others. The limit of 1000 rounds stops handlers that keep posting
// to themselves.
void ProcessPendingMessages() {
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        bool paintPending = false;
        for (HWND h : detail::liveWindows()) {
            CWnd* wnd = detail::lookupWindow(h);
            if (wnd != nullptr && wnd->hasPendingPaint() && wnd->IsWindowVisible()) {
                wnd->UpdateWindow();
                paintPending = true;
            }
        }
        Application* app = Application::instance();
        bool idleRan = app != nullptr && app->runIdle();
        if (PendingMessageCount() == 0 && !paintPending && !idleRan)
            return;
    }
}

} // namespace zarn::ui
