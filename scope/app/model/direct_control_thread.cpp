// The capture thread of the control: starts, waits for triggers and ends of captures, and the
// writer side of the capture/transfer lock.
#include "platform/system/clock.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/direct_control.h"

#include <array>
#include <cstdio>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void sleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Below normal priority for the calling thread.
void lowerThreadPriority() {
    // On Linux the nice value belongs to a thread, so the thread id lowers the caller alone and
    // leaves the other threads of the process as they are.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
}

// Packs local time so that later times compare greater: date in the upper 16 bits, time in the
// lower. Seconds are halved to fit 5 bits, so 10:20:31 gives hour 10, minute 20 and 15. The 7 year
// bits hold 1980 to 2107.
uint32_t packedNow() {
    const zarn::sys::LocalTime t = zarn::sys::Clock::localNow();
    return (uint32_t(t.year - 1980) << 25) | (uint32_t(t.month) << 21) | (uint32_t(t.day) << 16) |
           (uint32_t(t.hour) << 11) | (uint32_t(t.minute) << 5) | (uint32_t(t.second) / 2);
}

} // namespace

int32_t IDirectVelotraceControl::withDriverAccess(const std::function<int32_t()>& call) {
    // The start goes ahead without the mutex when it is not had within the driver time-out.
    const zarn::sync::WaitResult r = driverAccess_.lock(settings_.DriverTimeoutMs);
    // An abandoned mutex counts as held, so it is released below like a signalled one. After a
    // time-out it is not ours and must not be released.
    const bool held = r.status == zarn::sync::WaitStatus::Signaled ||
                      r.status == zarn::sync::WaitStatus::Abandoned;
    const int32_t status = call();
    if (held)
        driverAccess_.release();
    return status;
}

void IDirectVelotraceControl::StartCaptureThread() {
    request_.fetch_or(kVTRequestPush);
    if (thread_.joinable())
        return;
    // Must come before the thread is created: with exit_ still set from an earlier stop,
    // threadMain would return at its first wait.
    exit_.reset();
    thread_ = std::thread([this] { threadMain(); });
}

void IDirectVelotraceControl::StopCaptureThread() {
    if (!thread_.joinable())
        return;
    for (VTCaptureStage* s : stages_)
        if (s != nullptr)
            s->StopWorker();
    stopZoomWorkers();
    // The wait loops of a running capture look at request_ and not at exit_. Without the abort
    // bit, join() would block until the capture ended by itself.
    request_.fetch_or(kVTRequestAbort);
    exit_.set();
    thread_.join();
}

// Asking again with the same record and segment returns the event untouched, so callers with one
// key share one capture. For a new key done_ is reset before the thread is woken; the other way
// round, a quick capture could set it and have that signal wiped out.
zarn::sync::Event& IDirectVelotraceControl::RequestCapture(int32_t record, int32_t segment) {
    std::lock_guard lock(section_);
    if (record != lastRecord_ || segment != lastSegment_) {
        lastRecord_ = record;
        lastSegment_ = segment;
        done_.reset();
        requestEvent_.set();
    }
    return done_;
}

// A start leaves *done* alone: it may belong to a capture that has just ended and whose stage
// has not looked yet. Taken back, that stage would wait for good for a capture nobody asks
// for, and the start, which the thread takes only after a stage's request, would stay pending.
// The next request (a new key) resets *done* for the capture it lets through.
void IDirectVelotraceControl::OneShot() {
    freshStart_ = true;
    continuous_ = false;
    start_.set();
}

void IDirectVelotraceControl::Continuous() {
    freshStart_ = true;
    SetContinuous(true);
    start_.set();
}

// Continuous mode goes off first, so that threadMain does not queue another start when the forced
// capture ends.
void IDirectVelotraceControl::Stop() {
    continuous_ = false;
    request_.fetch_or(kVTRequestForce);
}

// Unlike a start, this takes done_ back. The refresh branch of threadMain sets it again without a
// capture, once a request with a new key has let the thread through.
void IDirectVelotraceControl::ReloadFromBoard() {
    freshStart_ = true;
    done_.reset();
    refresh_.set();
}

// With AltSync the thread does not queue its own next start but posts the end of the capture to
// the UI; this call supplies the start.
void IDirectVelotraceControl::WakeIfContinuous() {
    if (continuous_.load())
        start_.set();
}

void IDirectVelotraceControl::SetContinuous(bool on) {
    if (on && !continuous_.load()) {
        captureCounter_ = 0;
        lastRateStamp_ = VTPerformanceCounter();
    }
    continuous_ = on;
}

// fetch_sub returns the count before the subtraction. An unmatched call at 0 gets 0 back, leaves
// -1 and is put back to 0.
void IDirectVelotraceControl::EndTransfer() {
    if (transfers_.fetch_sub(1) <= 0)
        transfers_ = 0;
}

// A capture needs two things in turn: a request with a new key, then a start or a refresh. In
// continuous mode the start is queued right after a capture, yet the next one still waits for a
// request, so the readers set the pace. exit_ is in both waits, so a stop gets through at either.
void IDirectVelotraceControl::threadMain() {
    lowerThreadPriority();
    for (;;) {
        std::array<zarn::sync::Waitable*, 2> first{&exit_, &requestEvent_};
        if (zarn::sync::waitAny(first, zarn::sync::kInfinite).index == 0)
            return;
        captureWaiting_ = true;
        std::array<zarn::sync::Waitable*, 3> second{&exit_, &start_, &refresh_};
        const zarn::sync::WaitResult w = zarn::sync::waitAny(second, zarn::sync::kInfinite);
        if (w.status != zarn::sync::WaitStatus::Signaled || w.index == 0) {
            captureWaiting_ = false;
            return;
        }
        // Cleared for a start as well: a reload still pending then is dropped, as the new capture
        // replaces the data it would have read again.
        refresh_.reset();
        if (w.index == 1) {
            if (!StartCapture())
                continuous_ = false;
        } else {
            // Re-read the last capture without a new one.
            clearPendingOfActive();
            done_.set();
        }
        captureWaiting_ = false;
        if (continuous_.load()) {
            updateRateReport();
            if (!settings_.AltSync)
                start_.set();
            else
                ui_.PostCaptureDone(options_.CardIndex);
        }
    }
}

void IDirectVelotraceControl::updateRateReport() {
    if (!settings_.PerfMeas)
        return;
    // Ten captures lie between two reports. With a counter of 10,000,000 ticks per second and
    // 2,000,000 ticks since the last stamp, the rate is 10 * 10,000,000 / 2,000,000 = 50 Hz.
    if (++captureCounter_ % 10 != 0)
        return;
    const int64_t now = VTPerformanceCounter();
    const double rate =
        now > lastRateStamp_ ? 10.0 * counterFrequency_ / double(now - lastRateStamp_) : 0.0;
    std::fprintf(stderr, "Update rate of %p Control is %f Hz \n", static_cast<void*>(this), rate);
    lastRateStamp_ = now;
}

// ---- Reader/writer lock between captures and transfers

bool IDirectVelotraceControl::LockForTransfer() {
    // Readers hold rwMutex_ just long enough to be counted, so several transfers can run together,
    // while a capture keeps it to its end and holds them here. True must be matched by
    // UnlockForTransfer; on false no reader has been counted.
    std::array<zarn::sync::Waitable*, 2> objects{&rwMutex_, &exit_};
    const zarn::sync::WaitResult r = zarn::sync::waitAny(objects, zarn::sync::kInfinite);
    if ((r.status != zarn::sync::WaitStatus::Signaled &&
         r.status != zarn::sync::WaitStatus::Abandoned) ||
        r.index != 0)
        return false;
    // The count and the event change under the mutex, so a writer that has obtained both objects
    // cannot overlap with a reader coming in.
    ++readers_;
    noReaders_.reset();
    rwMutex_.release();
    return true;
}

void IDirectVelotraceControl::UnlockForTransfer() {
    rwMutex_.lock();
    if (--readers_ <= 0) {
        readers_ = 0;
        noReaders_.set();
    }
    rwMutex_.release();
}

// Waits for the mutex and the absence of readers in one call. Holding the mutex while waiting for
// noReaders_ would deadlock, as UnlockForTransfer needs that mutex to count the last reader out.
// The wait ends every 200 ms to look at exit_, which cannot be part of a wait for all.
bool IDirectVelotraceControl::takeWriter() {
    std::array<zarn::sync::Waitable*, 2> both{&rwMutex_, &noReaders_};
    for (;;) {
        const zarn::sync::WaitResult r = zarn::sync::waitAll(both, 200);
        if (r.status == zarn::sync::WaitStatus::Signaled) {
            if (!exit_.isSet())
                return true;
            rwMutex_.release();
            return false;
        }
        // Stricter than LockForTransfer, which goes on after an abandoned mutex: the writer gives
        // it back and refuses the capture.
        if (r.status == zarn::sync::WaitStatus::Abandoned) {
            rwMutex_.release();
            return false;
        }
        if (r.status == zarn::sync::WaitStatus::Failed || exit_.isSet())
            return false;
    }
}

void IDirectVelotraceControl::releaseWriter() {
    rwMutex_.release();
}

// ---- Capture

bool IDirectVelotraceControl::StartCapture() {
    // Without the writer side (exit, abandoned lock) nothing starts and nothing is released.
    if (!takeWriter()) {
        // Set although nothing was captured, so that a stage waiting on the event from
        // RequestCapture is let go.
        done_.set();
        return false;
    }
    bool result = false;
    if (ApplyConfiguration()) {
        status_.fetch_or(kVTStatusRunning);
        const int32_t started = withDriverAccess([&] { return VTAcq().Do(handle_, 2); });
        if (started < 0) {
            showApiError(started);
            continuous_ = false;
        }
        if (continuous_.load() && !settings_.AltSync) {
            const uint32_t delay = settings_.MultiSystemStartDelayMs();
            if (delay > 0)
                sleepMs(delay);
        }
        // A copy is taken so that the lock is not held during the capture, which may last long.
        committed_->Lock();
        const QXACQUISITIONCONFIG acq = committed_->Acquisition();
        committed_->Unlock();
        if (acq.SegmentCount > 1)
            multiRecordWait();
        else
            singleRecordWait();
        if (acq.ExternalClock != 0)
            status_.fetch_or(kVTStatusExternalClock);
        if (committed_->Decimation() > 1)
            status_.fetch_or(kVTStatusDecimated);
        if (acq.Mode & 0x400)
            status_.fetch_or(kVTStatusReferenceClock);
        // After an abort the trigger offset and valid length of the previous capture stay in
        // place.
        if ((status_.load() & kVTStatusAborted) == 0)
            UpdateTriggerOffsets();
        status_.fetch_and(~kVTStatusRunning);
        result = true;
    }
    // Comes after the offsets are updated, so whoever wakes finds the new window. A transfer begun
    // on this signal still waits in LockForTransfer until the writer side is released.
    done_.set();
    releaseWriter();
    return result;
}

// Polls until the status is 0. Abort is looked at first, then Force; a push, an edited
// configuration or a time-out merely sets Force, which the next pass acts on if the capture still
// runs.
void IDirectVelotraceControl::multiRecordWait() {
    const VTAcquisitionApi& api = VTAcq();
    const uint32_t limit = expectedMs_;
    const uint32_t t0 = zarn::sys::tickCount();
    if (api.GetStatus(handle_) != 0) {
        while (api.GetStatus(handle_) != 0) {
            if (request_.load() & kVTRequestAbort) {
                if (api.GetStatus(handle_) == 0)
                    break;
                api.Do(handle_, 4);
                if (abortMarking_)
                    status_.fetch_or(kVTStatusAborted);
                request_.fetch_or(kVTRequestPush);
                continue;
            }
            if (request_.load() & kVTRequestForce) {
                // Action 3 is repeated without a pause until the status is 0. Abort is tested
                // inside too, or a stop could not get through while forcing goes on.
                while (api.GetStatus(handle_) != 0) {
                    api.Do(handle_, 3);
                    if (request_.load() & kVTRequestAbort) {
                        api.Do(handle_, 4);
                        break;
                    }
                }
                status_.fetch_or(kVTStatusForced);
            }
            if ((request_.load() & kVTRequestPush) || edited_->Differs(*committed_)) {
                // End this capture and follow it with one of the new configuration.
                request_.fetch_or(kVTRequestForce);
                start_.set();
            }
            // Tick differences wrap with the 32-bit counter; the unlimited time never passes.
            if (limit != kVTUnlimitedMs && uint32_t(zarn::sys::tickCount() - t0) > limit) {
                request_.fetch_or(kVTRequestForce);
                status_.fetch_or(kVTStatusTimedOut);
            } else {
                sleepMs(1);
            }
        }
    }
    ui_.HideProgress();
    status_.fetch_or(kVTStatusEnded);
    captureDateTime_ = packedNow();
}

// Waits in two phases. The first ends on status 0 or 2 and handles abort, force, push and
// time-out; the second waits for 0 and heeds nothing but an abort.
void IDirectVelotraceControl::singleRecordWait() {
    const VTAcquisitionApi& api = VTAcq();
    int64_t t0 = VTPerformanceCounter();
    const int64_t waitLimit = committed_->WaitLimit();
    for (;;) {
        const int32_t s = api.GetStatus(handle_);
        if (s == 0 || s == 2)
            break;
        if (request_.load() & kVTRequestAbort) {
            api.Do(handle_, 4);
            if (abortMarking_)
                status_.fetch_or(kVTStatusAborted);
            request_.fetch_or(kVTRequestPush);
            break;
        }
        // Force is tested before a push: the push branch sets Force, so the next pass lands here
        // and does not queue the start again.
        if (request_.load() & kVTRequestForce) {
            api.Do(handle_, 3);
            status_.fetch_or(kVTStatusForced);
        } else if ((request_.load() & kVTRequestPush) || edited_->Differs(*committed_)) {
            request_.fetch_or(kVTRequestForce);
            start_.set();
        } else if (VTPerformanceCounter() - t0 > waitLimit) {
            request_.fetch_or(kVTRequestForce);
            status_.fetch_or(kVTStatusTimedOut);
        } else {
            sleepMs(1);
        }
    }
    status_.fetch_or(kVTStatusEnded);
    captureDateTime_ = packedNow();
    // Until the capture has ended: twice the expected time, then an abort when asked for.
    const long double limit = expectedMs_ == kVTUnlimitedMs
                                  ? 9.0e18L
                                  : (long double)expectedMs_ * (counterFrequency_ / 1000) * 2;
    // The clock restarts, so time spent in the first phase does not count. With 50 ms expected and
    // 10,000,000 ticks per second the limit is 50 * 10,000 * 2 = 1,000,000 ticks, or 100 ms.
    t0 = VTPerformanceCounter();
    for (;;) {
        const int32_t s = api.GetStatus(handle_);
        if (s == 0)
            break;
        if (request_.load() & kVTRequestAbort) {
            api.Do(handle_, 4);
            request_.fetch_or(kVTRequestPush);
            if (abortMarking_)
                status_.fetch_or(kVTStatusAborted);
            // Keep waiting while the system still reports busy.
            sleepMs(1);
            continue;
        }
        // The overtime goes through the same abort bit as a user's stop, so the next pass issues
        // the action. Without OvertimeAbort this phase has no time limit.
        if (settings_.OvertimeAbort && (long double)(VTPerformanceCounter() - t0) > limit)
            request_.fetch_or(kVTRequestAbort);
        else
            sleepMs(1);
    }
    ui_.HideProgress();
}
