// The performance test's worker: start, wait for the end and transfer without display, as
// often as asked, then the rate over the whole run.

#include "middle/qxtest/engine/tools.h"

#include <chrono>
#include <cstdio>

namespace zarn::qxtest {
namespace {

constexpr int32_t kDoStart = 2;
constexpr uint32_t kEndWaitStepMs = 500;

// Clears the engine's worker mark however the loop ends.
class WorkerMark {
public:
    // The engine holds a bare pointer to the caller's run flag, meant just for the time of the
    // loop; the destructor clears it on the early returns too.
    WorkerMark(QxTestEngine& e, const std::atomic<int32_t>& run) : e_(e) { e_.workerRun = &run; }
    ~WorkerMark() { e_.workerRun = nullptr; }
    WorkerMark(const WorkerMark&) = delete;
    WorkerMark& operator=(const WorkerMark&) = delete;

private:
    QxTestEngine& e_;
};

void call(const std::function<void()>& f) {
    if (f)
        f();
}

} // namespace

int64_t QxTestPerfCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The rate is count times 1000 over ms in floating point: 500 in 250 ms prints 2000.000 Hz.
std::string QxTestPerfResult(uint32_t count, int64_t ms) {
    char text[100];
    std::snprintf(text, sizeof text, "%d Acquisitions in %lld ms. (%.3f Hz)", int(count),
                  static_cast<long long>(ms), double(count) * 1000.0 / double(ms));
    return text;
}

// Makes one acquisition and returns 0 when it ended, 1 when the run flag was cleared, or the
// negative status of the start or of the poll.
int32_t QxTestEngine::QxTestPerfCapture(const std::atomic<int32_t>& run) {
    const bool waitForEvent = !access_.useApi() && driverEvents && driverEndEvent_;
    // The reset comes before the start: a signal left from an earlier acquisition would end the
    // wait at once, and a reset after the start could wipe out the real one.
    if (waitForEvent)
        driverEndEvent_->reset();
    const int32_t started = access_.doAction(kDoStart);
    if (started < 0)
        return started;
    if (waitForEvent) {
        for (;;) {
            if (run.load() == 0)
                return 1;
            // Waiting in 500 ms slices lets a cleared run flag be seen within about half a second
            // even if the event does not come.
            if (zarn::sync::waitOne(*driverEndEvent_, kEndWaitStepMs).status ==
                zarn::sync::WaitStatus::Signaled)
                break;
        }
    } else {
        // The status is asked without pause: the worker is meant to spin.
        for (;;) {
            if (run.load() == 0)
                return 1;
            const int32_t status = access_.readStatus();
            if (status == 0)
                break;
            if (status < 0)
                return status;
        }
    }
    // A stop that came in together with the end still counts as a stop, so the caller skips the
    // transfer.
    return run.load() == 0 ? 1 : 0;
}

void QxTestPerfLoop(QxTestEngine& e, QxTestPerfRun& perf) {
    const QxTestPerfDisplay& d = perf.display;
    const auto counter = perf.counter ? perf.counter : QxTestPerfCounter;
    const uint32_t count = perf.count;
    perf.made = 0;
    if (d.beginProgress)
        d.beginProgress(count);
    if (d.showText)
        d.showText("Test In Progress......");
    const int64_t start = counter();
    {
        WorkerMark mark(e, perf.run);
        while (perf.made < count && perf.run.load() != 0) {
            const int32_t status = e.QxTestPerfCapture(perf.run);
            if (status == 1)
                return;
            if (status < 0) {
                // A failing system would otherwise be polled for ever.
                const std::string report = e.access().statusReport(status);
                if (d.showText)
                    d.showText(report);
                if (d.message)
                    d.message(report, "Performance test");
                call(d.enableStart);
                perf.run.store(0);
                return;
            }
            e.QxTestTransferAfterCapture(false);
            ++perf.made;
            if (perf.made % kPerfStep == 0)
                call(d.stepProgress);
        }
    }
    const int64_t elapsed = counter() - start;
    const int64_t perMs = perf.frequency / 1000;
    // With 1,000,000,000 ticks a second perMs is 1,000,000, so 2,500,000 ticks give 2 ms; a
    // frequency under 1000 gives perMs 0 and skips the division.
    const int64_t ms = perMs > 0 ? elapsed / perMs : 0;
    if (ms >= 0) {
        // Fewer made than asked means that the run flag was cleared between two acquisitions; no
        // result is shown then.
        if (perf.made < count)
            return;
        if (d.showText)
            d.showText(QxTestPerfResult(count, ms));
        call(d.enableStart);
        perf.run.store(0);
        return;
    }
    if (d.message)
        d.message("Invalid result. Please run again the test.\n", "Error");
    call(d.enableStart);
    perf.run.store(0);
}

} // namespace zarn::qxtest
