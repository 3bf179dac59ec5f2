// The acquisition thread of an emulated system: plays the records of an acquisition, finding
// one trigger instant per record on the synthetic signal.
#include "boards/userspace/qxdemo/demo_system.h"
#include "platform/system/clock.h"

#include <array>
#include <cmath>
#include <limits>

namespace zarn::qxdemo {
namespace {

// Milliseconds a record lasts: its post-trigger part at the sample rate.
uint64_t RecordPauseMs(int64_t depth, int64_t sampleRate) {
    if (sampleRate == 0)
        return 0;
    const double ms = static_cast<double>(depth) / static_cast<double>(sampleRate) * 1000.0;
    if (!(ms > 0))
        return 0;
    if (ms > 1e15)
        return static_cast<uint64_t>(1e15);
    return static_cast<uint64_t>(ms);
}

} // namespace

void CDemoSystem::AcquisitionThread() {
    sys::msvcSrand(sys::tickCount() ^ handle_);
    std::array<sync::Waitable*, 3> wakeUps = {&quit_, &start_, &abort_};
    for (;;) {
        const sync::WaitResult woken = sync::waitAny(wakeUps, sync::kInfinite);
        if (woken.status == sync::WaitStatus::Signaled && woken.index == 0)
            return;
        if (woken.status == sync::WaitStatus::Signaled && woken.index == 2) {
            // An abort is only set for a pending or running start, which it must see played;
            // one without a start left was already answered by the abort itself.
            std::scoped_lock state(runState_);
            if (startsFinished_ == startsAccepted_) {
                abort_.reset();
                idle_.set();
                continue;
            }
        }
        RunAcquisition();
    }
}

void CDemoSystem::RunAcquisition() {
    // What the records need, taken once under the lock: the search runs on its own copy of
    // the source generator, so entry points stay free while it runs.
    int64_t depth = 0, sampleRate = 0, timeout = -1;
    uint32_t recordCount = 0;
    std::unique_ptr<CDemoTrigger> trigger;
    std::unique_ptr<CBaseSignal> source;
    {
        std::scoped_lock lock(data_);
        for (auto& generator : generators_)
            generator->RefillNoise();
        depth = acquisition_.Depth;
        sampleRate = acquisition_.SampleRate;
        timeout = acquisition_.TriggerTimeout;
        recordCount = acquisition_.SegmentCount;
        if (trigger_) {
            trigger = std::make_unique<CDemoTrigger>(*trigger_);
            const int index = trigger->SourceIndex();
            if (index >= 0 && static_cast<size_t>(index) < generators_.size())
                source = generators_[static_cast<size_t>(index)]->Clone();
        }
    }
    const uint64_t pauseMs = RecordPauseMs(depth, sampleRate);
    const double timeoutSeconds =
        (timeout < 0 ? static_cast<double>(std::numeric_limits<int64_t>::max())
                     : static_cast<double>(timeout)) /
        1e7;

    std::array<sync::Waitable*, 2> stops = {&quit_, &abort_};
    for (uint32_t record = 0; record < recordCount; ++record) {
        double instant = 0.0;
        if (trigger)
            instant = trigger->Search(source.get(), abort_, force_, timeoutSeconds,
                                      CDemoTrigger::RandomStartInstant());
        if (quit_.isSet())
            break;
        {
            std::scoped_lock lock(data_);
            if (record < triggerTimes_.size())
                triggerTimes_[record] = instant;
            if (record == 0)
                SetClientEvent(triggerEvent_);
        }
        // An abort ends the acquisition after the record it arrived in.
        if (abort_.isSet())
            break;
        uint64_t remaining = pauseMs;
        bool stopped = false;
        while (remaining > 0 && !stopped) {
            const uint32_t slice =
                static_cast<uint32_t>(std::min<uint64_t>(remaining, sync::kInfinite - 1));
            stopped = sync::waitAny(stops, slice).status == sync::WaitStatus::Signaled;
            remaining -= slice;
        }
        if (stopped)
            break;
    }
    // A start that came while running is discarded, one that follows the end event is kept;
    // every abort asked for so far is answered by this end, so no second end follows from
    // idle handling. The waiting aborts are woken last, so an abort that returns knows the
    // thread is done with the events.
    std::scoped_lock state(runState_);
    startsFinished_ = startsAccepted_;
    abort_.reset();
    start_.reset();
    {
        std::scoped_lock lock(data_);
        SetClientEvent(endEvent_);
    }
    idle_.set();
    acquisitionEnded_.notify_all();
}

} // namespace zarn::qxdemo
