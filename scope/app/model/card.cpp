#include "scope/app/model/card.h"

#include "scope/app/model/capture_control.h"
#include "scope/app/model/channel.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <cstring>

VTCard::VTCard(uint32_t systemHandle, VTSystemLink* system, const VTCaptureSettings& settings,
               VTCaptureUi* ui)
    : system_(system) {
    ImageIndex = 4;
    if (ui == nullptr) {
        ownUi_ = std::make_unique<VTHeadlessCaptureUi>();
        ui = ownUi_.get();
    }
    control_ = std::make_unique<VTCaptureControl>(0, systemHandle, VTCardOptions{}, settings, *ui);
    const QXSYSTEMINFO& info = control_->Info();
    name_ = control_->Acquisition().GetName();
    for (uint32_t t = 0; t < info.TriggerMachineCount || t == 0; ++t)
        triggers_.push_back(std::make_unique<VTTrigger>(
            this,
            control_->Edited().Trigger(t + 1) ? control_->Edited().Trigger(t + 1)->Source : 0));
    for (uint32_t i = 0; i < info.ChannelCount; ++i)
        Channels.push_back(std::make_unique<VTChannel>(this, static_cast<int32_t>(i)));
}

VTCard::~VTCard() {
    Channels.clear(); // before the control that owns their stages
}

void VTCard::SetSystem(VTSystemLink* system) {
    system_ = system;
    for (auto& channel : Channels)
        channel->SetSystem(system);
}

uint32_t VTCard::SystemHandle() const {
    return control_->SystemHandle();
}

VTChannel* VTCard::GetChannel(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= control_->ChannelCount() ||
        static_cast<size_t>(index) >= Channels.size())
        return nullptr;
    return Channels[static_cast<size_t>(index)].get();
}

bool VTCard::IsMultipleRecordAvailable() const {
    return ::IsMultipleRecordAvailable(control_->SystemHandle(), control_->BoardType()) != 0;
}

void VTCard::SetDecimation(int32_t factor) {
    control_->Acquisition().SetDecimation(factor < 1 ? 1u : static_cast<uint32_t>(factor));
}

uint32_t VTCard::GetMode() const {
    return control_->Acquisition().GetMode();
}

bool VTCard::IsDirectAdcSelectable() const {
    if (IsDirectAdcAvailable(control_->SystemHandle()) == 0 || Channels.empty())
        return false;
    for (const _InputRangeTable& t : Channels[0]->RangeTables())
        if (t.Count > 1)
            return true;
    return false;
}

bool VTCard::HasOffsetAdjust() const {
    float minimum = 0, maximum = 0;
    return IsChannelOffsetAvailable(control_->SystemHandle(), &minimum, &maximum);
}

bool VTCard::IsChannelAvailable(const VTChannel* channel) const {
    const int32_t input = channel->CardChannel();
    return input == 1 || control_->IsActiveChannel(static_cast<uint32_t>(input));
}
