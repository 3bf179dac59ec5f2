// Messages between threads and windows: order, blocking sends, stale handles, the outermost
// loop's hook, PeekMessage, registered messages, timers, broadcasts, keys, mouse, paints.
#include "platform/ui/core/tests/ui_test_support.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

// Exercises the message layer with recording windows: a test sets which ids to watch and what to
// answer, then posts or sends, pumps, and checks the log. Sends from a worker finish only when the
// UI thread dispatches them, so the tests pump with a modal loop or a dispatching wait before they
// join the thread. Other tests feed Qt key, mouse and paint activity in and check the window
// messages that come out. The two functions declared here register names from separate libraries,
// to compare the ids they get.
extern "C" unsigned zarnTestRegisterInLibraryA(const char* name);
extern "C" unsigned zarnTestRegisterInLibraryB(const char* name);

using namespace zarn::ui;
using namespace zarn::ui::test;
using namespace std::chrono_literals;

namespace {

// Builds an overlapped window, or a visible child when a parent is given. The log is cleared last,
// so messages logged during creation do not count in a test. The check is EXPECT_TRUE because
// gtest's ASSERT macros cannot be used in a function that returns a value.
std::unique_ptr<RecordingWnd> makeWindow(const char* title = "test", CWnd* parent = nullptr) {
    app();
    auto w = std::make_unique<RecordingWnd>();
    DWORD style = parent ? (WS_CHILD | WS_VISIBLE) : WS_OVERLAPPEDWINDOW;
    EXPECT_TRUE(w->CreateEx(0, nullptr, title, style, rectOf(0, 0, 200, 150), parent, 7));
    w->log.clear();
    return w;
}

TEST(Messages, PostsAndSendsFromFourWorkersArriveInOrderPerWorker) {
    auto wnd = makeWindow();
    constexpr int kWorkers = 4;
    constexpr int kPerWorker = 300;
    wnd->watched = {WM_APP + 1};
    // Starts at -1 so that a worker's first message, number 0, passes the "previous plus one"
    // check.
    std::vector<int> lastSeen(kWorkers, -1);
    bool ordered = true;
    // The handler updates plain variables without a lock, which relies on it running on the UI
    // thread alone. The answer depends on the message number, so a reply handed to the wrong send
    // shows up: message 2 must return 5.
    wnd->onMessage = [&](UINT, WPARAM w, LPARAM l) -> LRESULT {
        int worker = int(w);
        ordered = ordered && int(l) == lastSeen[size_t(worker)] + 1;
        lastSeen[size_t(worker)] = int(l);
        return l * 2 + 1;
    };
    HWND target = wnd->m_hWnd;
    std::atomic<int> finished{0};
    std::atomic<bool> sendAnswersRight{true};
    std::vector<std::thread> workers;
    for (int t = 0; t < kWorkers; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kPerWorker; ++i) {
                // Messages 0 and 1 are posted and 2 is sent, and so on, giving 200 posts and 100
                // sends per worker. A send that overtook the posts before it would break the order
                // check.
                if (i % 3 == 2) {
                    LRESULT r = SendMessage(target, WM_APP + 1, WPARAM(t), LPARAM(i));
                    if (r != i * 2 + 1)
                        sendAnswersRight = false;
                } else {
                    PostMessage(target, WM_APP + 1, WPARAM(t), LPARAM(i));
                }
            }
            ++finished;
        });
    }
    // Pumping has to come before the joins: a worker inside SendMessage waits for this thread, and
    // joining it first would block both. The loop ends when the four workers are finished and all
    // 1200 messages have been logged.
    bool done = RunModalLoopUntil(
        [&] {
            return finished == kWorkers && wnd->count(WM_APP + 1) == size_t(kWorkers * kPerWorker);
        },
        20s);
    for (auto& w : workers)
        w.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(sendAnswersRight);
    for (int t = 0; t < kWorkers; ++t)
        EXPECT_EQ(lastSeen[size_t(t)], kPerWorker - 1);
}

TEST(Messages, WorkerSendCompletesWhileUiThreadWaitsInAPump) {
    auto wnd = makeWindow();
    wnd->watched = {WM_APP + 2};
    wnd->onMessage = [](UINT, WPARAM w, LPARAM) -> LRESULT { return LRESULT(w) + 100; };
    std::atomic<LRESULT> answer{0};
    std::atomic<bool> returned{false};
    std::thread worker([&, h = wnd->m_hWnd] {
        // The answer is stored before the flag is raised, so once the loop sees the flag the
        // answer is final.
        answer = SendMessage(h, WM_APP + 2, 5, 0);
        returned = true;
    });
    // The UI thread waits for the worker's result inside a dispatching wait.
    EXPECT_TRUE(RunModalLoopUntil([&] { return returned.load(); }, 10s));
    worker.join();
    EXPECT_EQ(answer.load(), 105);
}

TEST(Messages, DispatchingWaitsLetAWorkersSendsThrough) {
    auto wnd = makeWindow();
    wnd->watched = {WM_APP + 4};
    HWND h = wnd->m_hWnd;
    LRESULT answer = 0;
    wnd->onMessage = [](UINT, WPARAM w, LPARAM) -> LRESULT { return LRESULT(w) * 3; };
    // The answer can be a plain variable because it is read only after the call has come back with
    // the thread's work done.
    RunThreadDispatching([&] { answer = SendMessage(h, WM_APP + 4, 7, 0); });
    EXPECT_EQ(answer, 21);

    zarn::sync::Event finished(true, false);
    std::thread worker([&] {
        // The event is set after the send returns, so the wait below can succeed only if it
        // dispatches that send while waiting.
        SendMessage(h, WM_APP + 4, 1, 0);
        finished.set();
    });
    EXPECT_TRUE(WaitDispatching(finished, 10s));
    worker.join();
    zarn::sync::Event never(true, false);
    // Nobody sets this event, so the wait has to give up after 30 ms and report false.
    EXPECT_FALSE(WaitDispatching(never, 30ms));
}

TEST(Messages, StaleHandlesAreRefusedAndPendingSendsAreAnswered) {
    auto wnd = makeWindow();
    HWND h = wnd->m_hWnd;
    ASSERT_TRUE(IsWindow(h));
    std::atomic<bool> returned{false};
    // Starts at -1 so that the 0 expected below must come from the send itself, not from the
    // initial value.
    std::atomic<LRESULT> answer{-1};
    wnd->watched = {WM_APP + 3};
    std::thread worker([&] {
        answer = SendMessage(h, WM_APP + 3, 0, 0);
        returned = true;
    });
    // Let the send reach the queue, then destroy the window before it is handled.
    while (PendingMessageCount() == 0 && !returned) {
        std::this_thread::sleep_for(1ms);
        // Restricting the call to DeferredDelete events keeps it from delivering the worker's
        // message, which should still be waiting when the window goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (wnd->count(WM_APP + 3) != 0)
            break;
        static int spins = 0;
        // Limits the wait to roughly 50 rounds of 1 ms, so the test moves on even if the send is
        // not seen in the queue.
        if (++spins > 50)
            break;
    }
    wnd->DestroyWindow();
    // The worker is still blocked if its send was pending at the destroy; pumping lets it be
    // released with the answer 0.
    EXPECT_TRUE(RunModalLoopUntil([&] { return returned.load(); }, 10s));
    worker.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_APP, 0, 0));
    EXPECT_EQ(SendMessage(h, WM_APP, 0, 0), 0);
    EXPECT_EQ(CWnd::FromHandle(h), nullptr);
    auto next = makeWindow();
    EXPECT_NE(next->m_hWnd, h); // handles are never reused
}

TEST(Messages, HookRunsAfterOutermostLoopMessagesOnly) {
    auto wnd = makeWindow();
    std::vector<std::string> log;
    wnd->watched = {WM_APP + 10, WM_APP + 11, WM_APP + 12};
    HWND h = wnd->m_hWnd;
    wnd->onMessage = [&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
        // Three ids share this handler: WM_APP + 10 drives the outer loop, + 11 is handled in the
        // nested loop and + 12 ends the run. Each outer step posts the next one from inside the
        // handler, so the order in the log does not depend on timing.
        if (msg == WM_APP + 11) {
            log.push_back("inner " + std::to_string(w));
            return 0;
        }
        if (msg == WM_APP + 12) {
            log.push_back("quit");
            PostQuitMessage(7);
            return 0;
        }
        log.push_back("outer " + std::to_string(w));
        if (w == 1)
            PostMessage(h, WM_APP + 10, 2, 0);
        if (w == 2) {
            // A modal loop handles two messages; the hook must not run for them.
            PostMessage(h, WM_APP + 11, 1, 0);
            PostMessage(h, WM_APP + 11, 2, 0);
            // Runs a nested loop while the outer message is still being handled; it stops as soon
            // as the second inner message is logged.
            RunModalLoopUntil([&] { return log.back() == "inner 2"; }, 5s);
            log.push_back("modal end");
            PostMessage(h, WM_APP + 10, 3, 0);
        }
        if (w == 3)
            PostMessage(h, WM_APP + 12, 0, 0);
        return 0;
    };
    PostMessage(h, WM_APP + 10, 1, 0);
    // The hook is called after a message of this loop has been handled completely. "outer 2"
    // therefore gets a single hook, after "modal end", with none between the inner entries. The 7
    // given to PostQuitMessage comes back as the loop's result.
    int code = RunMessageLoop([&] { log.push_back("hook"); });
    EXPECT_EQ(code, 7);
    // Whatever the loop still delivers after the quit message only adds hooks at the end.
    while (!log.empty() && log.back() == "hook")
        log.pop_back();
    std::vector<std::string> expected = {"outer 1",   "hook", "outer 2", "inner 1", "inner 2",
                                         "modal end", "hook", "outer 3", "hook",    "quit"};
    EXPECT_EQ(log, expected);
}

TEST(Messages, PeekMessageSeesAQueuedCommand) {
    auto wnd = makeWindow();
    wnd->watched = {WM_COMMAND, WM_APP + 20};
    HWND h = wnd->m_hWnd;
    PostMessage(h, WM_APP + 20, 0, 0);
    PostMessage(h, WM_COMMAND, MAKEWPARAM(1050, 0), 0);
    MSG msg;
    // A null window and a 0 to 0 range accept a message of any kind for any window.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_APP + 20); // oldest first
    // The id filter passes over the older WM_APP + 20 and finds the command behind it, without
    // changing the queue.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_COMMAND, WM_COMMAND, PM_NOREMOVE));
    EXPECT_EQ(msg.hwnd, h);
    EXPECT_EQ(LOWORD(msg.wParam), 1050);
    // Taking the command out of the queue: it is delivered only through DispatchMessage.
    ASSERT_TRUE(PeekMessage(&msg, h, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_FALSE(PeekMessage(nullptr, h, WM_COMMAND, WM_COMMAND, PM_NOREMOVE));
    ProcessPendingMessages();
    EXPECT_EQ(wnd->count(WM_COMMAND), 0u);
    EXPECT_EQ(wnd->count(WM_APP + 20), 1u);
    // The command now exists only in msg, so the count moves from 0 to 1 here and not during the
    // pump above.
    DispatchMessage(&msg);
    EXPECT_EQ(wnd->count(WM_COMMAND), 1u);
    // The range covers WM_APP + 20 and confirms that the pump above took it off the queue.
    EXPECT_FALSE(PeekMessage(nullptr, h, WM_APP, WM_APP + 100, PM_NOREMOVE));
}

TEST(Messages, RegisteredMessagesHaveOneIdPerNameInEveryLibrary) {
    // The same name is registered from two libraries and from the test itself. All three must
    // agree on the id, or a message sent by one library would not be recognized in another.
    UINT a = zarnTestRegisterInLibraryA("UWM_ZARN_SYSTEM_RESET");
    UINT b = zarnTestRegisterInLibraryB("UWM_ZARN_SYSTEM_RESET");
    UINT here = RegisterWindowMessage("uwm_zarn_system_reset"); // names compare without case
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, here);
    EXPECT_GE(a, kFirstRegisteredMessage);
    EXPECT_LE(a, kLastRegisteredMessage);
    UINT other = zarnTestRegisterInLibraryB("UWM_ZARN_APPLY");
    EXPECT_NE(other, a);
    EXPECT_EQ(zarnTestRegisterInLibraryA("UWM_ZARN_APPLY"), other);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

TEST(Messages, RegisteredMessageHandlerRunsForTheNamedMessage) {
    app();
    struct Host : CWnd {
        // The handler is bound to a name, not an id; the test gets the id from library A, so both
        // must resolve the name alike.
        Host() { onRegisteredMessage("UWM_TEST_HANDLER", &Host::OnReset); }
        LRESULT OnReset(WPARAM w, LPARAM) {
            got = int(w);
            return 42;
        }
        int got = 0;
    } host;
    ASSERT_TRUE(
        host.CreateEx(0, nullptr, "host", WS_OVERLAPPEDWINDOW, rectOf(0, 0, 50, 50), nullptr, 0));
    UINT id = zarnTestRegisterInLibraryA("UWM_TEST_HANDLER");
    EXPECT_EQ(host.SendMessage(id, 9, 0), 42);
    EXPECT_EQ(host.got, 9);
}

TEST(Messages, TimersDeliverWmTimerUntilKilled) {
    auto wnd = makeWindow();
    wnd->watched = {WM_TIMER};
    EXPECT_EQ(wnd->SetTimer(1, 10), 1u);
    EXPECT_TRUE(RunModalLoopUntil([&] { return wnd->count(WM_TIMER) >= 3; }, 5s));
    EXPECT_EQ(wnd->log.front().wParam, 1u);
    EXPECT_TRUE(wnd->KillTimer(1));
    // The first kill removed the timer, so a second one finds nothing and reports false.
    EXPECT_FALSE(wnd->KillTimer(1));
    size_t seen = wnd->count(WM_TIMER);
    // The condition is never true, so this simply pumps for 60 ms, about six periods of the 10 ms
    // timer. A tick that outlived KillTimer would raise the count.
    RunModalLoopUntil([] { return false; }, 60ms);
    EXPECT_EQ(wnd->count(WM_TIMER), seen);
}

TEST(Messages, BroadcastFromAWorkerReachesTopLevelWindowsOnly) {
    auto first = makeWindow("one");
    auto second = makeWindow("two");
    auto child = makeWindow("child", first.get());
    UINT msg = RegisterWindowMessage("UWM_TEST_BROADCAST");
    for (RecordingWnd* w : {first.get(), second.get(), child.get()})
        w->watched = {msg};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Called from a worker, the broadcast needs the UI thread to pump until it returns. The
        // exact counts below also rule out a window getting it twice.
        SendMessage(HWND_BROADCAST, msg, 0, 55);
        done = true;
    });
    EXPECT_TRUE(RunModalLoopUntil([&] { return done.load(); }, 10s));
    worker.join();
    EXPECT_EQ(first->count(msg), 1u);
    EXPECT_EQ(second->count(msg), 1u);
    EXPECT_EQ(child->count(msg), 0u);
}

TEST(Messages, KeysBecomeKeyDownAndCharAndAcceleratorsPostCommands) {
    auto wnd = makeWindow();
    wnd->watched = {WM_KEYDOWN, WM_CHAR, WM_COMMAND};
    QWidget* client = wnd->clientWidget();
    // The key event carries the text "+", which is what makes it a WM_CHAR; that message is the
    // last one logged, after the key-down.
    QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier, "+");
    QCoreApplication::sendEvent(client, &plus);
    ASSERT_EQ(wnd->count(WM_CHAR), 1u);
    EXPECT_EQ(wnd->log.back().wParam, WPARAM('+'));

    ACCEL table[] = {{FVIRTKEY, WORD(VK_F1), 1050}, {FVIRTKEY | FCONTROL, WORD('S'), 148}};
    wnd->setAccelerators(CreateAcceleratorTable(table, 2));
    // "\x13" is the control character Ctrl+S produces (0x53 & 0x1F). Without the accelerator match
    // it could arrive as a second WM_CHAR, which the final count excludes.
    QKeyEvent ctrlS(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "\x13");
    QCoreApplication::sendEvent(client, &ctrlS);
    MSG msg;
    // The accelerator posts its command rather than calling the handler, so it can be seen in the
    // queue before the pump delivers it.
    ASSERT_TRUE(PeekMessage(&msg, wnd->m_hWnd, WM_COMMAND, WM_COMMAND, PM_NOREMOVE));
    EXPECT_EQ(LOWORD(msg.wParam), 148);
    EXPECT_EQ(HIWORD(msg.wParam), 1); // from an accelerator
    ProcessPendingMessages();
    EXPECT_EQ(wnd->count(WM_COMMAND), 1u);
    EXPECT_EQ(wnd->count(WM_CHAR), 1u); // the accelerator key is not also typed
}

TEST(Messages, MouseMessagesCarryClientCoordinatesAndCaptureFollowsTheWindow) {
    auto wnd = makeWindow();
    wnd->watched = {WM_LBUTTONDOWN, WM_LBUTTONUP};
    wnd->ShowWindow(SW_SHOW);
    QWidget* client = wnd->clientWidget();
    // The event holds both a local and a global position; the message must carry the local one, 12
    // and 34.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(12, 34),
                      client->mapToGlobal(QPointF(12, 34)), Qt::LeftButton, Qt::LeftButton,
                      Qt::ShiftModifier);
    QCoreApplication::sendEvent(client, &press);
    ASSERT_EQ(wnd->count(WM_LBUTTONDOWN), 1u);
    EXPECT_EQ(GET_X_LPARAM(wnd->log[0].lParam), 12);
    EXPECT_EQ(GET_Y_LPARAM(wnd->log[0].lParam), 34);
    EXPECT_EQ(wnd->log[0].wParam, WPARAM(MK_LBUTTON | MK_SHIFT));
    wnd->SetCapture();
    EXPECT_EQ(CWnd::GetCapture(), wnd.get());
    ReleaseCapture();
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

TEST(Messages, PaintsAreCoalescedAndTheSurfacePersists) {
    app();
    struct Painter : CWnd {
        int paints = 0;
        int erases = 0;
        void OnPaint() override {
            ++paints;
            Default();
        }
        BOOL OnEraseBkgnd(CDC* dc) override {
            ++erases;
            return CWnd::OnEraseBkgnd(dc);
        }
    } wnd;
    // Set before the window is created, so the first erase already fills with blue.
    wnd.setBackgroundColor(RGB(0, 0, 255));
    ASSERT_TRUE(
        wnd.CreateEx(0, nullptr, "paint", WS_OVERLAPPEDWINDOW, rectOf(0, 0, 120, 80), nullptr, 0));
    wnd.ShowWindow(SW_SHOW);
    ProcessPendingMessages();
    EXPECT_EQ(wnd.paints, 1);
    EXPECT_EQ(wnd.erases, 1);
    EXPECT_EQ(wnd.surface().pixelColor(5, 5), QColor(0, 0, 255)); // erased with the class brush
    {
        // Draws straight into the surface, outside a paint. The block ends the painter before the
        // surface is used again.
        QPainter p(&wnd.surface());
        p.fillRect(QRect(10, 10, 5, 5), Qt::red);
    }
    // Two separate rectangles and then the whole client area are invalidated, yet only one more
    // paint is expected. FALSE asks for no erase, so the red square must survive it.
    RECT r1{0, 0, 20, 20}, r2{30, 30, 40, 40};
    wnd.InvalidateRect(&r1, FALSE);
    wnd.InvalidateRect(&r2, FALSE);
    wnd.InvalidateRect(nullptr, FALSE);
    ASSERT_TRUE(PeekMessage(nullptr, wnd.m_hWnd, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    ProcessPendingMessages();
    EXPECT_EQ(wnd.paints, 2);
    EXPECT_EQ(wnd.erases, 1); // invalidated without erasing: the pixels stay
    EXPECT_EQ(wnd.surface().pixelColor(12, 12), QColor(255, 0, 0));
    // Checks that the widget shows the surface's contents: (12, 12) lies in the red square, which
    // covers 10 to 14 both ways, and (50, 50) lies outside it.
    QImage shown = wnd.clientWidget()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(12, 12), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(50, 50), QColor(0, 0, 255));
}

} // namespace
