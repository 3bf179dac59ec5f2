#include "scope/app/model/capture_control.h"

#include "scope/app/model/buffer_stage.h"

#include <cmath>

VTCaptureControl::VTCaptureControl(int16_t cardNumber, uint32_t systemHandle,
                                   const VTCardOptions& options, const VTCaptureSettings& settings,
                                   VTCaptureUi& ui)
    : acquisition_(
          std::make_unique<VTCardAcquisition>(cardNumber, systemHandle, options, settings, ui)) {
    if (!acquisition_->Valid())
        throw 0;
    direct_ = acquisition_->Control();
    liveStages_.resize(direct_->Info().ChannelCount);
}

VTCaptureControl::~VTCaptureControl() = default;

IDirectVelotraceBuffer* VTCaptureControl::CreateScopeStage(uint32_t index) {
    if (index >= liveStages_.size())
        return nullptr;
    if (!liveStages_[index]) {
        auto stage = std::make_unique<IDirectVelotraceBuffer>();
        VTBufferHeader& h = stage->Header();
        VTCaptureConfig& edited = direct_->Edited();
        edited.Lock();
        const QXACQUISITIONCONFIG a = edited.Acquisition();
        edited.Unlock();
        h.RecordLength = 0; // no capture yet
        h.SampleOffset = a.SampleOffset;
        h.SampleBits = static_cast<int32_t>(a.SampleBits);
        h.Resolution = a.SampleResolution;
        h.SampleSize = 4;
        h.SamplePeriodPs =
            a.SampleRate > 0 ? std::llround(1e12 / static_cast<double>(a.SampleRate)) : 0;
        h.RecordCount = 1;
        h.InputFlags = 1;
        h.TriggerConfig = 0x5000000;
        h.MultiSampleCount = 1;
        liveStages_[index] = std::move(stage);
    }
    return liveStages_[index].get();
}

IDirectVelotraceBuffer* VTCaptureControl::LiveStage(uint32_t input) const {
    return input >= 1 && input <= liveStages_.size() ? liveStages_[input - 1].get() : nullptr;
}

IDirectVelotraceBuffer* VTCaptureControl::ZoomStage(uint32_t input, int32_t zoom) const {
    const auto it = zoomStages_.find({input, zoom});
    return it == zoomStages_.end() ? nullptr : it->second.get();
}

void VTCaptureControl::AddZoomStage(uint32_t input, int32_t zoom,
                                    std::unique_ptr<IDirectVelotraceBuffer> stage) {
    zoomStages_[{input, zoom}] = std::move(stage);
}

bool VTCaptureControl::IsActiveChannel(uint32_t input) const {
    const uint32_t mode = acquisition_->GetChannelMode();
    if (mode == 0 || input == 1)
        return input == 1;
    // The mode bit names how many channels run: 1, 2, 4 or 8, spread evenly over the inputs.
    const uint32_t count = direct_->Info().ChannelCount;
    const uint32_t running = mode >= 8 ? 8 : mode >= 4 ? 4 : mode >= 2 ? 2 : 1;
    const uint32_t step = running >= count ? 1 : count / running;
    return input <= count && (input - 1) % step == 0;
}

void VTCaptureControl::TransferSegment(int32_t segment, int32_t) {
    selectedSegment_ = segment;
}
