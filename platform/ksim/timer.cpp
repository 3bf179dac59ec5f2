// Framework timers: one kernel timer thread runs every expiry at DISPATCH_LEVEL, on the
// kernel clock that --time-scale speeds up.
#include "platform/ksim/internal.h"

using namespace ksim;

namespace {

// The lock guards the list, the live set and the scheduling fields inside the timers (queued,
// generation, dueAt, running, runner). The callback itself runs without it.
struct TimerThread {
    std::mutex lock;
    std::condition_variable changed;
    // Keyed by expiry, and a multimap because two timers may fall due at the same instant. The
    // number is the timer's generation when the entry was made; a different one marks the entry as
    // stale.
    std::multimap<std::chrono::steady_clock::time_point, std::pair<WDFTIMER__*, uint64_t>> due;
    std::set<WDFTIMER__*> live;
    // When the thread wakes next by itself (max while it waits for a first timer): a start
    // due later needs no wake.
    std::chrono::steady_clock::time_point wakeAt = std::chrono::steady_clock::time_point::max();
    std::thread thread;

    TimerThread() {
        thread = std::thread([this] { run(); });
        thread.detach();
    }

    void run() {
        std::unique_lock guard(lock);
        for (;;) {
            if (due.empty()) {
                wakeAt = std::chrono::steady_clock::time_point::max();
                changed.wait(guard);
                continue;
            }
            const auto first = due.begin();
            if (first->first > std::chrono::steady_clock::now()) {
                wakeAt = first->first;
                changed.wait_until(guard, wakeAt);
                continue;
            }
            wakeAt = std::chrono::steady_clock::time_point::min(); // running: it looks again
            // Copied out first, because the erase invalidates the iterator.
            auto [timer, generation] = first->second;
            due.erase(first);
            // The live test comes first: a forgotten timer's pointer must not be dereferenced to
            // read its generation.
            if (!live.contains(timer) || timer->generation != generation)
                continue;
            // Cleared before the callback, so a callback that restarts its own timer queues a new
            // entry that the code below leaves alone.
            timer->queued = false;
            timer->running = true;
            timer->runner = std::this_thread::get_id();
            // The callback may start or stop timers, and those calls take this same lock.
            guard.unlock();
            {
                RunAt level(DISPATCH_LEVEL, nullptr);
                timer->config.EvtTimerFunc(timer);
            }
            guard.lock();
            timer->running = false;
            timer->runner = {};
            // A start or stop during the callback changes the generation and so cancels the
            // repeat. The next period counts from the callback's end: Period 5 gives 50000 units
            // of 100 ns, 5 ms of kernel time from now.
            if (timer->config.Period != 0 && timer->generation == generation && !timer->queued) {
                timer->queued = true;
                timer->dueAt = std::chrono::steady_clock::now() +
                               realDuration(int64_t{timer->config.Period} * 10000);
                due.emplace(timer->dueAt, std::make_pair(timer, generation));
            }
            // Wakes the threads in timerStop and timerForget that wait for running to clear.
            changed.notify_all();
        }
    }
};

TimerThread& timers() {
    static TimerThread* thread = new TimerThread; // lives for the process
    return *thread;
}

} // namespace

namespace ksim {

// Takes the timer's own schedule out of the list, the lock held: a watchdog restarted for
// every DMA leaves no trail of stale entries behind.
void unschedule(TimerThread& t, WDFTIMER__* timer) {
    if (!timer->queued)
        return;
    // Finds the entry by its stored dueAt and current generation, so callers must run this before
    // they change either.
    auto [first, last] = t.due.equal_range(timer->dueAt);
    for (auto it = first; it != last; ++it)
        if (it->second.first == timer && it->second.second == timer->generation) {
            t.due.erase(it);
            return;
        }
}

void timerStart(WDFTIMER__* timer, int64_t dueTime) {
    auto& t = timers();
    std::lock_guard guard(t.lock);
    unschedule(t, timer);
    const uint64_t generation = ++timer->generation;
    timer->queued = true;
    // Negative means relative, otherwise absolute kernel time, both in 100 ns units: -50000 is 5
    // ms ahead, and 1000000 at kernel time 900000 leaves 100000 units.
    int64_t relative = dueTime < 0 ? -dueTime : dueTime - kernelTime100ns();
    timer->dueAt = std::chrono::steady_clock::now() + realDuration(relative);
    t.due.emplace(timer->dueAt, std::make_pair(timer, generation));
    // The thread sleeps until the earliest expiry it knew of; only an earlier one needs it.
    if (timer->dueAt < t.wakeAt)
        t.changed.notify_all();
}

bool timerStop(WDFTIMER__* timer, bool wait) {
    auto& t = timers();
    std::unique_lock guard(t.lock);
    const bool wasQueued = timer->queued;
    unschedule(t, timer);
    // Raised even if nothing was queued: a periodic timer in the middle of its callback then does
    // not queue itself again.
    ++timer->generation;
    timer->queued = false;
    if (wait) {
        if (threadState().irql >= DISPATCH_LEVEL)
            bugCheck("IRQL_NOT_LESS_OR_EQUAL: WdfTimerStop waiting at DISPATCH_LEVEL");
        // A call from the timer's own callback passes at once, since waiting there for the
        // callback to end would never finish.
        t.changed.wait(
            guard, [&] { return !timer->running || timer->runner == std::this_thread::get_id(); });
    }
    return wasQueued;
}

// Like a waiting stop without the IRQL check; once the timer has left the live set, the thread
// skips entries that name it.
void timerForget(WDFTIMER__* timer) {
    auto& t = timers();
    std::unique_lock guard(t.lock);
    unschedule(t, timer);
    ++timer->generation;
    timer->queued = false;
    t.changed.wait(guard,
                   [&] { return !timer->running || timer->runner == std::this_thread::get_id(); });
    t.live.erase(timer);
}

} // namespace ksim

NTSTATUS WdfTimerCreate(PWDF_TIMER_CONFIG config, PWDF_OBJECT_ATTRIBUTES attributes,
                        WDFTIMER* timer) {
    if (config == nullptr || config->EvtTimerFunc == nullptr || attributes == nullptr ||
        attributes->ParentObject == nullptr)
        return STATUS_INVALID_PARAMETER;
    auto* created = new WDFTIMER__;
    created->config = *config;
    created->initialise(attributes, nullptr);
    {
        auto& t = timers();
        std::lock_guard guard(t.lock);
        // Must precede the first start, because the thread drops expiries of timers that are not
        // in this set.
        t.live.insert(created);
    }
    *timer = created;
    return STATUS_SUCCESS;
}

BOOLEAN WdfTimerStart(WDFTIMER timer, LONGLONG dueTime) {
    // Stopped first to learn whether a schedule was pending, which is the return value; timerStart
    // by itself does not tell.
    const bool wasQueued = timerStop(timer, false);
    timerStart(timer, dueTime);
    return wasQueued ? TRUE : FALSE;
}

BOOLEAN WdfTimerStop(WDFTIMER timer, BOOLEAN wait) {
    return timerStop(timer, wait != 0) ? TRUE : FALSE;
}

WDFOBJECT WdfTimerGetParentObject(WDFTIMER timer) {
    return timer->parent;
}
