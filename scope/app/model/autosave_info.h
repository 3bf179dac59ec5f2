#pragma once
// The per-channel autosave record: created with every channel, owned by it. Its settings,
// file names and progress are added where autosave is built.

#include <cstdint>

class VTChannel;

class ChannelAutoSaveInfo {
public:
    explicit ChannelAutoSaveInfo(VTChannel* owner) : Owner(owner) {}
    virtual ~ChannelAutoSaveInfo() = default;
    bool IsRunning() const { return Running; }

    VTChannel* Owner;
    bool Running = false;
};

// A start or finish condition of a sub-channel; the sub-channel keeps its own copy.
class VTSubsetCondition {
public:
    virtual ~VTSubsetCondition() = default;
    virtual VTSubsetCondition* Clone() const { return new VTSubsetCondition(*this); }
};

// The settings of an averaged channel.
struct VTAveragingSettings {
    virtual ~VTAveragingSettings() = default; // the averaging record derives from it
    int32_t Count = 1;
    int32_t Method = 0;
};
