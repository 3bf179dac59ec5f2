#pragma once
// The model's side of a system's capture control: the board side of the card (whose direct
// control owns the edited and committed configurations and drives the board), plus what only
// the model keeps per system: the stages of its card inputs and zoom windows, and the record
// a multi-record live stage shows.

#include "middle/qxdrv/qxdrv_records.h"
#include "scope/app/model/capture_configuration.h"
#include "scope/app/model/card_acquisition.h"
#include "scope/app/model/direct_control.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class IDirectVelotraceBuffer;

class VTCaptureControl {
public:
    // Throws int 0 when the board side cannot be built or the board is not usable as a scope.
    VTCaptureControl(int16_t cardNumber, uint32_t systemHandle, const VTCardOptions& options,
                     const VTCaptureSettings& settings, VTCaptureUi& ui);
    ~VTCaptureControl();

    VTCardAcquisition& Acquisition() { return *acquisition_; }
    IDirectVelotraceControl& Direct() { return *direct_; }
    uint32_t SystemHandle() const { return direct_->SystemHandle(); }
    uint32_t BoardType() const { return direct_->Info().BoardType; }
    uint32_t ChannelCount() const { return direct_->Info().ChannelCount; }
    const QXSYSTEMINFO& Info() const { return direct_->Info(); }

    VTCaptureConfig& Edited() { return direct_->Edited(); }
    VTCaptureConfig& Committed() { return direct_->Committed(); }

    // The scope stage of a card input (0-based), made on first use from the edited
    // configuration; the control owns it.
    IDirectVelotraceBuffer* CreateScopeStage(uint32_t index);
    IDirectVelotraceBuffer* LiveStage(uint32_t input) const; // 1-based, null when none
    // The stage of zoom window `zoom` of a card input (1-based): one added here, else the
    // direct control's; null when none.
    IDirectVelotraceBuffer* ZoomStage(uint32_t input, int32_t zoom) const;
    void AddZoomStage(uint32_t input, int32_t zoom, std::unique_ptr<IDirectVelotraceBuffer> stage);
    void DeleteZoomStages();

    bool IsMultipleRecord() const { return multipleRecord_; }
    void SetMultipleRecord(bool on) { multipleRecord_ = on; }
    bool IsActiveChannel(uint32_t input) const; // in use in the current mode
    void SetDcOffset(uint32_t input, int32_t offset) { direct_->SetDcOffset(input, offset); }
    int32_t GetEditedDcOffset(uint32_t input) const { return direct_->GetDcOffset(input); }
    void SetInvert(uint32_t input, bool invert) { direct_->SetChannelInvert(input, invert); }
    // The segment the live multi-record stage shows (1-based).
    void TransferSegment(int32_t segment, int32_t flag);
    int32_t SelectedSegment() const { return selectedSegment_; }

private:
    std::unique_ptr<VTCardAcquisition> acquisition_;
    IDirectVelotraceControl* direct_ = nullptr; // the acquisition's, never null once built
    std::vector<std::unique_ptr<IDirectVelotraceBuffer>> liveStages_;
    std::map<std::pair<uint32_t, int32_t>, std::unique_ptr<IDirectVelotraceBuffer>> zoomStages_;
    bool multipleRecord_ = false;
    int32_t selectedSegment_ = 1;
    VTCaptureUi* ui_ = nullptr; // where the stages' workers post their messages
};
