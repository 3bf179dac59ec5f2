// Messages posted from a worker thread and handled on the UI thread, beside Qt's own queued
// calls, measured the same way: the worker queues a batch, the UI thread handles all of it.
#include "platform/ui/core/application.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/wnd.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <thread>

namespace {

// Both benchmarks queue this many items per iteration and report iterations times this figure, so
// their rates compare directly.
constexpr int kBatch = 20000;

// Builds the one application object on first use and leaves it for the life of the process. The
// platform must be chosen before the constructor runs, since Qt reads the variable at startup;
// argc, name and argv are static so that they outlive the call.
zarn::ui::Application& app() {
    static zarn::ui::Application* instance = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "zarn_ui_bench";
        static char* argv[] = {name, nullptr};
        return new zarn::ui::Application(argc, argv);
    }();
    return *instance;
}

struct CountingWnd : CWnd {
    std::atomic<int> handled{0};
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == WM_APP + 1) {
            // Relaxed order is enough because only the number matters; no other data is handed
            // over through the counter.
            handled.fetch_add(1, std::memory_order_relaxed);
            return 0;
        }
        return CWnd::WindowProc(msg, w, l);
    }
};

// processEvents comes back at once when nothing is queued, so this polls without sleeping and adds
// no wake-up delay to the timing.
void waitDispatching(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BM_WorkerPostMessage(benchmark::State& state) {
    app();
    CountingWnd wnd;
    wnd.CreateEx(0, nullptr, "bench", WS_OVERLAPPEDWINDOW, RECT{0, 0, 10, 10}, nullptr, 0);
    HWND target = wnd.m_hWnd;
    for (auto _ : state) {
        wnd.handled = 0;
        std::thread worker([target] {
            for (int i = 0; i < kBatch; ++i)
                PostMessage(target, WM_APP + 1, WPARAM(i), 0);
        });
        // Dispatching starts while the worker may still be posting. The count reaches the batch
        // size only when all messages are handled, so none is left for the next iteration.
        waitDispatching([&] { return wnd.handled.load() == kBatch; });
        worker.join();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    wnd.DestroyWindow();
}
BENCHMARK(BM_WorkerPostMessage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WorkerQueuedInvokeMethod(benchmark::State& state) {
    app();
    QObject target;
    std::atomic<int> handled{0};
    for (auto _ : state) {
        handled = 0;
        std::thread worker([&] {
            for (int i = 0; i < kBatch; ++i)
                QMetaObject::invokeMethod(
                    &target, [&handled] { handled.fetch_add(1, std::memory_order_relaxed); },
                    Qt::QueuedConnection);
        });
        waitDispatching([&] { return handled.load() == kBatch; });
        worker.join();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_WorkerQueuedInvokeMethod)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
