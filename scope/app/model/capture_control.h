#pragma once
// The capture control of a system: its edited and committed configuration, the stages of its
// card inputs and zoom windows, and the per-input settings it applies before a capture. The
// capture thread itself is added with the capture machinery.

#include "middle/qxdrv/qxdrv_records.h"
#include "scope/app/model/capture_config.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class IDirectVelotraceBuffer;

class VTCaptureControl {
public:
    VTCaptureControl(uint32_t systemHandle, const QXSYSTEMINFO& info);
    ~VTCaptureControl();

    uint32_t SystemHandle() const { return systemHandle_; }
    uint32_t BoardType() const { return info_.BoardType; }
    uint32_t ChannelCount() const { return info_.ChannelCount; }
    const QXSYSTEMINFO& Info() const { return info_; }

    VTCaptureConfig& Edited() { return edited_; }
    VTCaptureConfig& Committed() { return committed_; }

    // The scope stage of a card input (0-based), made on first use from the edited
    // configuration; the control owns it.
    IDirectVelotraceBuffer* CreateScopeStage(uint32_t index);
    IDirectVelotraceBuffer* LiveStage(uint32_t input) const; // 1-based, null when none
    // The stage of zoom window `zoom` of a card input (1-based), null when none.
    IDirectVelotraceBuffer* ZoomStage(uint32_t input, int32_t zoom) const;
    void AddZoomStage(uint32_t input, int32_t zoom, std::unique_ptr<IDirectVelotraceBuffer> stage);

    bool IsMultipleRecord() const { return multipleRecord_; }
    void SetMultipleRecord(bool on) { multipleRecord_ = on; }
    bool IsActiveChannel(uint32_t input) const; // in use in the current mode
    void SetDecimation(int32_t factor) { decimation_ = factor < 1 ? 1 : factor; }
    int32_t GetDecimation() const { return decimation_; }
    void SetDcOffset(uint32_t input, int32_t offset) { edited_.SetChannelDcOffset(input, offset); }
    int32_t GetEditedDcOffset(uint32_t input) const;
    void SetInvert(uint32_t input, bool invert) { edited_.SetChannelInvert(input, invert ? 1 : 0); }
    // The segment the live multi-record stage shows (1-based).
    void TransferSegment(int32_t segment, int32_t flag);
    int32_t SelectedSegment() const { return selectedSegment_; }

private:
    uint32_t systemHandle_;
    QXSYSTEMINFO info_;
    VTCaptureConfig edited_, committed_;
    std::vector<std::unique_ptr<IDirectVelotraceBuffer>> liveStages_;
    std::map<std::pair<uint32_t, int32_t>, std::unique_ptr<IDirectVelotraceBuffer>> zoomStages_;
    bool multipleRecord_ = false;
    int32_t decimation_ = 1;
    int32_t selectedSegment_ = 1;
};
