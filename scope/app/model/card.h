#pragma once
// The card of an acquisition system: its name, its capture control, its hardware channels and
// triggers, and the capability answers the channels rely on. The card's bounded setters, its
// tables of rates and its setup storage are added with the card itself.

#include "scope/app/model/capture_environment.h"
#include "scope/app/model/vt_object.h"

#include <memory>
#include <string>
#include <vector>

class VTCaptureControl;
class VTChannel;
class VTSystemLink;

class VTCard : public VTObject {
public:
    // Builds the capture control of `systemHandle` (which reads the system and its
    // configuration through the acquisition API) and one hardware channel per input. Throws
    // the integer 0 when the system cannot be read or a channel cannot be built. Without a
    // `ui` the card's messages go to its own headless one.
    explicit VTCard(uint32_t systemHandle, VTSystemLink* system = nullptr,
                    const VTCaptureSettings& settings = {}, VTCaptureUi* ui = nullptr);
    ~VTCard() override;

    std::string GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    VTChannel* GetChannel(int32_t index) const;
    bool IsMultipleRecordAvailable() const;
    void SetDecimation(int32_t factor);

    uint32_t GetMode() const;
    bool IsDirectAdcSelectable() const;
    bool HasOffsetAdjust() const;
    bool IsChannelAvailable(const VTChannel* channel) const;
    VTCaptureControl& Control() const { return *control_; }
    VTSystemLink* System() const { return system_; }
    // Binds the card and its hardware channels to a system (null: none).
    void SetSystem(VTSystemLink* system);
    uint32_t SystemHandle() const;
    VTTrigger* FirstTrigger() const { return triggers_.empty() ? nullptr : triggers_[0].get(); }
    // The open source page of the first trigger, told when its source's range changes.
    class VTTriggerPage* TriggerPage = nullptr;

    std::vector<std::unique_ptr<VTChannel>> Channels;

private:
    std::string name_;
    std::unique_ptr<VTHeadlessCaptureUi> ownUi_;
    std::unique_ptr<VTCaptureControl> control_;
    std::vector<std::unique_ptr<VTTrigger>> triggers_;
    VTSystemLink* system_;
};
