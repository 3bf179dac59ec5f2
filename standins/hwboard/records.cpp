#include "standins/hwboard/records.h"

#include "middle/qxdrv/qxdrv_constants.h"
#include "middle/qxdrv/qxdrv_status.h"

#include <cstring>

namespace hwboard {
namespace {

using namespace qxdrv;

// One check's outcome while a configuration is walked: the first error stops the walk unless
// coercing, which fixes the value and remembers that it did.
class Step {
public:
    explicit Step(bool coerce) : coerce_(coerce) {}
    // True when the caller should fix the value (coercing); false after an error.
    bool invalid(int32_t error) {
        if (!coerce_) {
            if (error_ == 0)
                error_ = error;
            return false;
        }
        coerced_ = true;
        return true;
    }
    // An error that no coercion mends.
    void fail(int32_t error) {
        if (error_ == 0)
            error_ = error;
    }
    bool failed() const { return error_ != 0; }
    int32_t answer() const { return error_ != 0 ? error_ : coerced_ ? kSuccessCoerced : kSuccess; }

private:
    bool coerce_;
    bool coerced_ = false;
    int32_t error_ = 0;
};

void walkAcquisition(QXACQUISITIONCONFIG& acq, Step& step) {
    // Single mode, alone or with expert image 1 (the streaming image) selected.
    if ((acq.Mode & ~kModeExpert1) != kModeSingle && step.invalid(kErrInvalidMode))
        acq.Mode = kModeSingle;
    if (acq.SampleRate != kSampleRate && step.invalid(kErrInvalidSampleRate))
        acq.SampleRate = kSampleRate;
    if ((acq.SegmentCount != 1 || acq.SegmentCountHigh != 0) &&
        step.invalid(kErrInvalidSegmentCount)) {
        acq.SegmentCount = 1;
        acq.SegmentCountHigh = 0;
    }
    if (acq.Depth % kDepthGranularity != 0 && step.invalid(kErrInvalidDepthGranularity))
        acq.Depth -= acq.Depth % kDepthGranularity;
    if ((acq.Depth < kDepthGranularity || acq.Depth > kMaxMemorySamples) &&
        step.invalid(kErrInvalidDepth))
        acq.Depth = acq.Depth < kDepthGranularity ? kDepthGranularity : kMaxMemorySamples;
    // The record holds the samples after the trigger only.
    if (acq.SegmentSize != acq.Depth && step.invalid(kErrInvalidPretrigger))
        acq.SegmentSize = acq.Depth;
}

void walkChannel(const QXCHANNELCONFIG& channel, Step& step) {
    if (channel.ChannelIndex != 1)
        step.fail(kErrInvalidChannel);
}

void walkTrigger(const QXTRIGGERCONFIG& trigger, Step& step) {
    if (trigger.TriggerIndex != 1)
        step.fail(kErrInvalidTrigger);
}

} // namespace

Configuration defaultConfiguration() {
    Configuration c;
    QXACQUISITIONCONFIG& acq = c.acquisition;
    acq.Size = sizeof acq;
    acq.SampleRate = kSampleRate;
    acq.Mode = kModeSingle;
    acq.SampleBits = kSampleBits;
    acq.SampleResolution = kSampleResolution;
    acq.SampleSize = kSampleSize;
    acq.SegmentCount = 1;
    acq.Depth = kDefaultDepth;
    acq.SegmentSize = kDefaultDepth;
    acq.TriggerTimeout = -1;
    c.channel.Size = sizeof c.channel;
    c.channel.ChannelIndex = 1;
    c.channel.Coupling = kCouplingDc;
    c.channel.InputRange = 2000;
    c.channel.Impedance = 50;
    c.trigger.Size = sizeof c.trigger;
    c.trigger.TriggerIndex = 1;
    c.trigger.Condition = 1;
    c.trigger.Source = 1;
    return c;
}

QXSYSTEMINFO systemInfo(uint16_t deviceId, const std::string& link) {
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    info.MaxMemory = kMaxMemorySamples;
    info.SampleBits = kSampleBits;
    info.SampleResolution = kSampleResolution;
    info.SampleSize = kSampleSize;
    info.BoardType = deviceId;
    std::strncpy(info.BoardName, link.c_str(), sizeof info.BoardName - 1);
    info.TriggerMachineCount = 1;
    info.ChannelCount = 1;
    info.BoardCount = 1;
    return info;
}

int32_t validateSystemConfig(QXSYSTEMCONFIG& config, bool coerce) {
    if (config.Size != sizeof(QXSYSTEMCONFIG))
        return kErrWrongSize;
    if (config.AcqConfig == nullptr || config.Channels == nullptr || config.Triggers == nullptr)
        return kErrMissingPointer;
    if (config.AcqConfig->Size != sizeof(QXACQUISITIONCONFIG))
        return kErrWrongSize;
    if (config.Channels->Count > 1)
        return kErrTooManyChannelRecords;
    if (config.Triggers->Count > 1)
        return kErrTooManyTriggerRecords;
    QXCHANNELCONFIG* channel =
        config.Channels->Count ? qxChannelTableEntry(config.Channels, 0) : nullptr;
    QXTRIGGERCONFIG* trigger =
        config.Triggers->Count ? qxTriggerTableEntry(config.Triggers, 0) : nullptr;
    if ((channel && channel->Size != sizeof *channel) ||
        (trigger && trigger->Size != sizeof *trigger))
        return kErrWrongSize;

    // Coercion works on copies that replace the caller's records only when all went well.
    Step step(coerce);
    QXACQUISITIONCONFIG acq = *config.AcqConfig;
    walkAcquisition(acq, step);
    QXCHANNELCONFIG channelCopy = channel ? *channel : QXCHANNELCONFIG{};
    if (channel)
        walkChannel(channelCopy, step);
    QXTRIGGERCONFIG triggerCopy = trigger ? *trigger : QXTRIGGERCONFIG{};
    if (trigger)
        walkTrigger(triggerCopy, step);
    if (step.failed() || !coerce)
        return step.answer();
    *config.AcqConfig = acq;
    if (channel)
        *channel = channelCopy;
    if (trigger)
        *trigger = triggerCopy;
    return step.answer();
}

int32_t checkAcquisition(const QXACQUISITIONCONFIG& acquisition) {
    if (acquisition.Size != sizeof acquisition)
        return kErrWrongSize;
    QXACQUISITIONCONFIG copy = acquisition;
    Step step(false);
    walkAcquisition(copy, step);
    return step.answer();
}

int32_t checkChannel(const QXCHANNELCONFIG& channel) {
    if (channel.Size != sizeof channel)
        return kErrWrongSize;
    QXCHANNELCONFIG copy = channel;
    Step step(false);
    walkChannel(copy, step);
    return step.answer();
}

int32_t checkTrigger(const QXTRIGGERCONFIG& trigger) {
    if (trigger.Size != sizeof trigger)
        return kErrWrongSize;
    QXTRIGGERCONFIG copy = trigger;
    Step step(false);
    walkTrigger(copy, step);
    return step.answer();
}

void boardConfigBlock(const QXACQUISITIONCONFIG& acquisition, unsigned char (&block)[152]) {
    std::memset(block, 0, sizeof block);
    const uint32_t channelMode = kModeSingle;
    const uint64_t memoryDepth = static_cast<uint64_t>(acquisition.SegmentSize);
    const uint64_t afterTrigger = static_cast<uint64_t>(acquisition.Depth);
    std::memcpy(block + 24, &channelMode, 4);
    std::memcpy(block + 112, &memoryDepth, 8);
    std::memcpy(block + 120, &afterTrigger, 8);
}

} // namespace hwboard
