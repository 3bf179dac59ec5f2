#pragma once
// One FFT trace of an FFT view: the FFT stage it owns, connected to a source channel's stage,
// the FFT settings passed to the stage, and its visibility, which holds one count of the
// system's update semaphore while the trace shows an acquisition channel.

#include "scope/app/model/fft_stage.h"
#include "scope/app/model/vt_object.h"

#include <cstdint>
#include <memory>
#include <string>

class VTAxView;
class VTChannel;

class CAxTrace : public VTObject {
public:
    CAxTrace(VTAxView* view, IDirectVelotraceBuffer* source, int64_t points, int64_t offset,
             uint32_t fftType, uint32_t windowType, uint32_t averageCount, bool runningAverage);
    ~CAxTrace() override;

    VTFFTBuffer* GetFftBuffer() const { return stage_.get(); }
    IDirectVelotraceBuffer* GetSourceStage() const;
    // The trace's page handle in the channels bar, null without one.
    void* GetTracePage() const { return propertyBar_; }

    uint32_t GetFftType() const;
    uint32_t GetWindowType() const;
    int64_t GetNumPoints() const;
    int64_t GetOffset() const;
    uint32_t GetAverageCount() const;
    bool GetRunningAverage() const;
    void SetFftType(uint32_t type);
    void SetWindowType(uint32_t type);
    void SetNumPoints(int64_t points);
    void SetOffset(int64_t offset);
    void SetPropertyBar(void* bar);

    VTChannel* GetChannel() const;
    std::string GetChannelName() const;
    uint32_t GetChannelColor() const;
    uint32_t GetChannelPrintColor() const;
    bool HasValidChannel() const { return GetChannel() != nullptr; }
    int32_t GetChannelKind() const;

    bool IsVisible() const;
    // Changes the flag and the update count only when the value changes.
    void SetVisible(bool visible, bool repaint);
    // True when the stage's point count differs from the one stored here; stores it.
    bool PointCountChanged();
    bool IsStagePublished() const;

private:
    void CountUpdate(bool visible);

    std::unique_ptr<VTFFTBuffer> stage_;
    VTAxView* view_;
    uint32_t windowType_;
    uint32_t fftType_;
    int64_t points_;
    int64_t offset_;
    void* propertyBar_ = nullptr;
    bool visible_ = true;
};
