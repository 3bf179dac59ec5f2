#pragma once
// Posting and sending messages, the outermost message loop and its per-message hook,
// modal loops that keep dispatching, and peeking at the queue.
//
// A posted message is a QEvent posted to the window's widget: it is handled on the
// window's (UI) thread in posting order, from whatever thread it was posted. A send from
// the UI thread calls the window procedure at once; a send from any other thread is a
// blocking queued call: it waits until the UI thread has handled it, which happens while
// the UI thread runs any loop that dispatches (the outermost loop, a modal dialog, a
// dispatching wait). Posts and sends of one thread keep their order.

#include "platform/sync/waitable.h"
#include "platform/ui/core/messages.h"

#include <chrono>
#include <functional>
#include <thread>

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
inline BOOL PostMessageA(HWND h, UINT m, WPARAM w, LPARAM l) {
    return PostMessage(h, m, w, l);
}
inline LRESULT SendMessageA(HWND h, UINT m, WPARAM w, LPARAM l) {
    return SendMessage(h, m, w, l);
}
// Ends the outermost loop with `code` once the message is reached.
void PostQuitMessage(int code);
// Looks at the posted messages waiting for the calling (UI) thread, oldest first, and at
// pending paints after them; `filterMin`/`filterMax` 0 take every message.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
// Delivers a message taken with PeekMessage to its window.
LRESULT DispatchMessage(const MSG* msg);

namespace zarn::ui {

// Runs the outermost message loop until WM_QUIT; `afterEachMessage` runs after every
// message that loop delivers (not after messages handled inside modal loops). Returns the
// quit code.
int RunMessageLoop(std::function<void()> afterEachMessage = {});

// A modal loop: dispatches everything until `done` answers true (checked after each event
// and at least every `pollMs`), or the time runs out. False on time-out.
bool RunModalLoopUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds::max(),
                       int pollMs = 10);

// Runs `work` on a thread of its own and waits for it to end while the UI thread keeps
// handling its messages (so the worker's sends to windows complete).
void RunThreadDispatching(std::function<void()> work);
// The same for an event, mutex or semaphore of the platform (signalled or abandoned).
bool WaitDispatching(zarn::sync::Waitable& object,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

// Handles every waiting message, paint and idle task, then returns.
void ProcessPendingMessages();

// True once a WM_QUIT was handled (by any loop) until the outermost loop has ended for it:
// lets a loop that pumps messages itself see the quit, which stays in force.
bool QuitRequested();

// Number of posted messages not yet handled (all windows of the UI thread).
size_t PendingMessageCount();

} // namespace zarn::ui
