#pragma once
// The capture configuration of a system: the acquisition record and one record per channel
// and trigger, edited under the configuration's own mutex. The capture control pushes the
// edited configuration to the system before the next capture.

#include "middle/qxdrv/qxdrv_records.h"

#include <cstdint>
#include <mutex>
#include <vector>

class VTCaptureConfig {
public:
    VTCaptureConfig(uint32_t channels, uint32_t triggers);

    QXACQUISITIONCONFIG Acquisition{};
    std::vector<QXCHANNELCONFIG> Channels; // index 0 is channel 1
    std::vector<QXTRIGGERCONFIG> Triggers; // index 0 is trigger 1
    std::vector<int32_t> Invert;           // per channel, 0 or 1

    // One-based channel record, null outside the table.
    const QXCHANNELCONFIG* Channel(uint32_t channel) const;
    const QXTRIGGERCONFIG* Trigger(uint32_t trigger) const;

    // The guarded setters: each writes one field of a one-based record under the mutex.
    void SetChannelCoupling(uint32_t channel, uint32_t coupling);
    void SetChannelInputRange(uint32_t channel, uint32_t range);
    void SetChannelImpedance(uint32_t channel, uint32_t impedance);
    void SetChannelFilter(uint32_t channel, uint32_t filter);
    void SetChannelDcOffset(uint32_t channel, int32_t offset);
    void SetChannelInvert(uint32_t channel, int32_t invert);

    uint32_t GetMode() const;

private:
    template <typename F> void editChannel(uint32_t channel, F edit);
    mutable std::mutex mutex_;
};
