#pragma once
// Inside the window layer: the handle registry, the message events and the widget that
// hosts a window.

#include "platform/ui/core/wnd.h"

#include <QDialog>
#include <QEvent>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zarn::ui::detail {

// Handles ------------------------------------------------------------------------------
HWND registerWindow(CWnd* wnd);
void unregisterWindow(HWND hwnd);
// The widget that posted events go to; must be unset (or the window unregistered) before
// the widget is deleted.
void setWindowWidget(HWND hwnd, QWidget* widget, bool topLevel);
CWnd* lookupWindow(HWND hwnd); // UI thread
// Posts `event` to the live window's widget; false (and the event deleted) for a stale one.
bool postToWindow(HWND hwnd, QEvent* event);
std::vector<HWND> liveWindows(bool topLevelOnly = false); // creation order

// Messages -----------------------------------------------------------------------------
struct PostedMessage {
    MSG msg;
    std::atomic<bool> taken{false};
};

QEvent::Type messageEventType();
QEvent::Type sendEventType();

class MessageEvent : public QEvent {
public:
    explicit MessageEvent(std::shared_ptr<PostedMessage> m);
    ~MessageEvent() override;
    std::shared_ptr<PostedMessage> message;
};

// A send from another thread: the sender waits until `done`.
struct SendState {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    LRESULT result = 0;
    void finish(LRESULT r);
};

class SendEvent : public QEvent {
public:
    SendEvent(HWND hwnd, UINT msg, WPARAM w, LPARAM l, std::shared_ptr<SendState> state);
    ~SendEvent() override; // an undelivered send is answered 0 so the sender never hangs
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    std::shared_ptr<SendState> state;
};

// Events built on one thread and handed to the UI thread through Qt's queue: publishing
// before the post and acquiring before reading orders the event's contents between the
// threads explicitly (Qt's own queue lock does too, but is invisible to race checkers).
void publishEvent();
void acquireEvents();

// Delivers a message to a window procedure, counting it for the loop hook.
LRESULT deliver(CWnd* wnd, UINT msg, WPARAM w, LPARAM l);
void noteMessageDelivered();
void forgetPending(const std::shared_ptr<PostedMessage>& m);

// Host widgets --------------------------------------------------------------------------
// What every host widget shares: the window it reports to, cleared when the window goes.
class HostBase {
public:
    explicit HostBase(CWnd* owner) : owner_(owner) {}
    virtual ~HostBase() = default;
    void detachOwner() { owner_ = nullptr; }
    CWnd* owner() const { return owner_; }

protected:
    CWnd* owner_;
};

template <class QtBase> class HostWidget : public QtBase, public HostBase {
public:
    template <class... Args>
    explicit HostWidget(CWnd* owner, Args&&... args)
        : QtBase(std::forward<Args>(args)...), HostBase(owner) {}

protected:
    bool event(QEvent* e) override {
        if (owner_ != nullptr && owner_->handleQtEvent(this, e))
            return true;
        return QtBase::event(e);
    }
    void paintEvent(QPaintEvent* e) override;
};

// The widget of a dialog: Escape, Enter and the close box become dialog commands.
class DialogWidget : public HostWidget<QDialog> {
public:
    explicit DialogWidget(CWnd* owner, QWidget* parent) : HostWidget<QDialog>(owner, parent) {}
    void reject() override;
    void accept() override;
};

void paintHost(CWnd* owner, QWidget* widget, QPaintEvent* e);

template <class QtBase> void HostWidget<QtBase>::paintEvent(QPaintEvent* e) {
    if (owner_ != nullptr && owner_->clientWidget() == this) {
        paintHost(owner_, this, e);
        return;
    }
    QtBase::paintEvent(e);
}

// Accelerators -------------------------------------------------------------------------
// The command of a key press in the table, or 0.
UINT acceleratorCommand(HACCEL table, int qtKey, Qt::KeyboardModifiers mods);

// Colours ------------------------------------------------------------------------------
QColor toQColor(COLORREF c);
std::optional<COLORREF> classBrushColour(HBRUSH brush);

} // namespace zarn::ui::detail
