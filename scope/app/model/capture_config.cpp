/*
 * Stores capture settings in tables sized once at construction, where one-based channel and
 * trigger numbers map to index number minus one. The constructor stamps each record with its size
 * and number. Channel setters then hand a small lambda to a shared helper that takes the mutex,
 * checks the number and lets the lambda write its field. A number outside the table is ignored
 * without any report.
 */
#include "scope/app/model/capture_config.h"

VTCaptureConfig::VTCaptureConfig(uint32_t channels, uint32_t triggers)
    : Channels(channels), Triggers(triggers), Invert(channels, 0) {
    Acquisition.Size = sizeof Acquisition;
    for (uint32_t i = 0; i < channels; ++i) {
        Channels[i].Size = sizeof(QXCHANNELCONFIG);
        Channels[i].ChannelIndex = i + 1;
    }
    for (uint32_t i = 0; i < triggers; ++i) {
        Triggers[i].Size = sizeof(QXTRIGGERCONFIG);
        Triggers[i].TriggerIndex = i + 1;
    }
}

const QXCHANNELCONFIG* VTCaptureConfig::Channel(uint32_t channel) const {
    return channel >= 1 && channel <= Channels.size() ? &Channels[channel - 1] : nullptr;
}

const QXTRIGGERCONFIG* VTCaptureConfig::Trigger(uint32_t trigger) const {
    return trigger >= 1 && trigger <= Triggers.size() ? &Triggers[trigger - 1] : nullptr;
}

// The check rejects channel 0 before the subtraction, which would wrap to a huge unsigned index.
// The edit runs with a non-recursive mutex held, so it must not call GetMode or another setter.
template <typename F> void VTCaptureConfig::editChannel(uint32_t channel, F edit) {
    std::lock_guard guard(mutex_);
    if (channel >= 1 && channel <= Channels.size())
        edit(Channels[channel - 1]);
}

void VTCaptureConfig::SetChannelCoupling(uint32_t channel, uint32_t coupling) {
    editChannel(channel, [&](QXCHANNELCONFIG& c) { c.Coupling = coupling; });
}
void VTCaptureConfig::SetChannelInputRange(uint32_t channel, uint32_t range) {
    editChannel(channel, [&](QXCHANNELCONFIG& c) { c.InputRange = range; });
}
void VTCaptureConfig::SetChannelImpedance(uint32_t channel, uint32_t impedance) {
    editChannel(channel, [&](QXCHANNELCONFIG& c) { c.Impedance = impedance; });
}
void VTCaptureConfig::SetChannelFilter(uint32_t channel, uint32_t filter) {
    editChannel(channel, [&](QXCHANNELCONFIG& c) { c.Filter = filter; });
}
void VTCaptureConfig::SetChannelDcOffset(uint32_t channel, int32_t offset) {
    editChannel(channel, [&](QXCHANNELCONFIG& c) { c.DcOffset = offset; });
}
// Inversion has its own vector rather than a field in the channel record, so the lock and range
// check are repeated here.
void VTCaptureConfig::SetChannelInvert(uint32_t channel, int32_t invert) {
    std::lock_guard guard(mutex_);
    if (channel >= 1 && channel <= Invert.size())
        Invert[channel - 1] = invert;
}

uint32_t VTCaptureConfig::GetMode() const {
    std::lock_guard guard(mutex_);
    return Acquisition.Mode;
}
