/*
 * Ties the board side of one card to the display stages fed from it. The constructor builds the
 * acquisition, borrows its direct control and reserves an empty slot per channel; a live stage
 * fills its slot on first request. Zoom stages come from a local map first and from the direct
 * control otherwise.
 */
#include "scope/app/model/capture_control.h"

#include "scope/app/model/buffer_stage.h"

VTCaptureControl::VTCaptureControl(int16_t cardNumber, uint32_t systemHandle,
                                   const VTCardOptions& options, const VTCaptureSettings& settings,
                                   VTCaptureUi& ui)
    : acquisition_(
          std::make_unique<VTCardAcquisition>(cardNumber, systemHandle, options, settings, ui)),
      ui_(&ui) {
    // Throwing here still destroys the acquisition, since that member is already complete.
    if (!acquisition_->Valid())
        throw 0;
    direct_ = acquisition_->Control();
    liveStages_.resize(direct_->Info().ChannelCount);
}

VTCaptureControl::~VTCaptureControl() {
    // The capture thread drives the stages: it ends before they go.
    direct_->StopCaptureThread();
}

// Takes a 0-based index, whereas LiveStage takes a 1-based input: index 0 here is input 1 there.
// Later calls return the same stage.
IDirectVelotraceBuffer* VTCaptureControl::CreateScopeStage(uint32_t index) {
    if (index >= liveStages_.size())
        return nullptr;
    if (!liveStages_[index])
        liveStages_[index] = std::make_unique<IDirectVelotraceBuffer>(direct_, index, nullptr, ui_);
    return liveStages_[index].get();
}

IDirectVelotraceBuffer* VTCaptureControl::LiveStage(uint32_t input) const {
    return input >= 1 && input <= liveStages_.size() ? liveStages_[input - 1].get() : nullptr;
}

IDirectVelotraceBuffer* VTCaptureControl::ZoomStage(uint32_t input, int32_t zoom) const {
    const auto it = zoomStages_.find({input, zoom});
    return it != zoomStages_.end() ? it->second.get() : direct_->GetZoomStage(input, zoom);
}

void VTCaptureControl::AddZoomStage(uint32_t input, int32_t zoom,
                                    std::unique_ptr<IDirectVelotraceBuffer> stage) {
    // A stage already stored under this input and zoom is destroyed, so pointers obtained from
    // ZoomStage become invalid.
    zoomStages_[{input, zoom}] = std::move(stage);
}

void VTCaptureControl::DeleteZoomStages() {
    zoomStages_.clear();
    direct_->DeleteZoomBuffers();
}

bool VTCaptureControl::IsActiveChannel(uint32_t input) const {
    const uint32_t mode = acquisition_->GetChannelMode();
    if (mode == 0 || input == 1)
        return input == 1;
    // The mode bit names how many channels run: 1, 2, 4 or 8, spread evenly over the inputs.
    const uint32_t count = direct_->Info().ChannelCount;
    const uint32_t running = mode >= 8 ? 8 : mode >= 4 ? 4 : mode >= 2 ? 2 : 1;
    // With 8 inputs and 2 running the step is 4, so inputs 1 and 5 are active; with 4 inputs and
    // mode 4 it is 1 and all four are.
    const uint32_t step = running >= count ? 1 : count / running;
    return input <= count && (input - 1) % step == 0;
}

void VTCaptureControl::TransferSegment(int32_t segment, int32_t) {
    selectedSegment_ = segment;
}
