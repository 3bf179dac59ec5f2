#pragma once
// The software trigger of an emulated system: finds, on the synthetic signal of trigger
// engine 1's source, the instant at which the signal crosses the level after it had gone
// past the arming level.

#include "boards/userspace/qxdemo/signals.h"
#include "middle/qxdrv/qxdrv_records.h"
#include "platform/sync/waitable.h"

#include <cstdint>
#include <vector>

namespace zarn::qxdemo {

class CDemoTrigger {
public:
    // The events are looked at once per this many samples.
    static constexpr uint32_t kPollInterval = 10001;

    explicit CDemoTrigger(uint32_t sensitivity) : sensitivity_(sensitivity) {}

    // Takes the trigger from engine 1 and the acquisition record.
    void SetUp(const QXACQUISITIONCONFIG& acq, const std::vector<QXCHANNELCONFIG>& channels,
               const QXTRIGGERCONFIG& first, size_t generatorCount);

    // The generator index of the source channel, or -1 when the source is not a channel.
    int SourceIndex() const { return sourceIndex_; }
    bool External() const { return external_; }
    uint32_t Range() const { return range_; }

    // A random start instant within the first 100 s of the time axis, jittered by +-0.25 s
    // and never before the axis begins.
    static double RandomStartInstant();

    // The trigger instant in seconds on the source's time axis, never negative; a set abort
    // or force event (looked at every kPollInterval samples) or the time-out ends the search
    // early.
    double Search(CBaseSignal* source, sync::Event& abort, sync::Event& force,
                  double timeoutSeconds, double startInstant) const;

private:
    int sourceIndex_ = -1;
    int64_t delay_ = 0;
    int64_t holdoff_ = 0;
    uint32_t condition_ = 0;
    uint32_t range_ = 2000;
    int32_t level_ = 0;
    bool external_ = false;
    uint32_t sensitivity_;
};

} // namespace zarn::qxdemo
