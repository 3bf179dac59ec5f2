#pragma once
// A trace: how one channel is drawn in one display view. It holds the vertical scale (a 1-2-5
// stepper) and position, visibility, pen and draw style, the record shown and the horizontal
// alignment, converts between raw samples, units, divisions and pixels, and builds the point
// arrays the view draws for its time window and pixel width.

#include "scope/app/model/stepped_variable.h"
#include "scope/app/model/vt_object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VTChannel;
class VTCompositeSettingValue;
class VTDisplayLink;
struct VTRestoreItem;

struct VTPoint {
    int32_t x, y;
};

// One record boundary mark of a trace that shows all records.
struct VTRecordMark {
    int32_t x;
    int32_t height;    // 20 with a label, else 10
    std::string label; // "%d" of the record number from 1, empty without a label
};

class VTTrace : public VTObject {
public:
    VTTrace(VTChannel* channel, VTDisplayLink* view);
    ~VTTrace() override;
    VTTrace(const VTTrace&) = delete;
    VTTrace& operator=(const VTTrace&) = delete;

    // ---- Settings
    void SetVisible(bool visible);
    bool IsVisible() const;
    void SetDrawStyle(uint32_t style);
    void SetConnectDots(bool on);
    void SetPenStyle(uint32_t style);
    void SetPenWidth(uint32_t width);
    void SetVerticalScale(double scale);
    double GetVerticalScale() { return static_cast<double>(scale_->GetValue()); }
    void StepScaleUp();
    void StepScaleDown();
    void StepPositionUp();
    void StepPositionDown();
    void SetVerticalPosition(double position);
    double GetVerticalPosition() const { return position_; }
    void SetRecord(int32_t record);
    int32_t GetRecord() const { return shownRecord_; }
    void SetAlignment(int32_t alignment) { alignment_ = alignment; }

    // ---- Texts and channel pass-throughs
    std::string FormatVerticalScale();
    std::string FormatVerticalPosition() const;
    std::string GetChannelName() const;
    std::string GetTooltipText(int32_t referenceType) const;
    int64_t SampleToUnits(int32_t raw) const;
    int64_t TimeToSample(double seconds) const;
    int64_t TimeToAddressClamped(double seconds) const;
    double AddressToTime(int64_t address) const;

    // ---- Times and coordinates
    double GetStartTime() const;
    double GetEndTime() const;
    double GetRangeRatio() const;
    void PrepareTransform();
    int32_t RawToY(int32_t raw) const;
    int32_t SampleToY(int32_t raw, int32_t resolution) const;
    int32_t UnitsToY(double units) const;
    int64_t YToUnits(int32_t y) const;
    int32_t AddressToX(int64_t address) const;
    int32_t GetPointY(int64_t position);
    int32_t GetDisplayValue(int64_t position);
    void GetColumnValue(int64_t first, int64_t end, int32_t* low, int32_t* high);

    // ---- Points: the view calls this for every repaint with its window and width.
    int32_t PreparePoints(double startTime, double endTime, int32_t width);
    const VTPoint* Points() const { return points_; }
    const int32_t* PolylineCounts() const { return counts_; }
    int32_t PointCount() const { return pointCount_; }
    // The points the last build wrote (two per column for min/max bars).
    int32_t FilledPoints() const { return filledPoints_; }
    // The view's record marks while all records are shown.
    std::vector<VTRecordMark> ComputeRecordMarks(int32_t labelWidth) const;

    // ---- Setup: the group "Trace %02d" of the channel's display number in the view's group
    void SaveSetup(VTCompositeSettingValue* parent);
    static void DeclareSetup(VTCompositeSettingValue* parent, int32_t number);
    void RestoreSetup(VTCompositeSettingValue* parent);
    // The highest index from 0 to 63 whose trace group was loaded (0 when none).
    static int32_t CountStoredTraces(VTCompositeSettingValue* group);
    void ResetTraceSettingToDefault(const VTRestoreItem& item);
    void SaveWfpSettings(VTCompositeSettingValue* group);
    void RestoreWfpSettings(VTCompositeSettingValue* group);
    std::string SetupGroupName() const;

    // ---- Fields, in declaration order
    uint32_t PenStyle = 0;
    uint32_t PenWidth = 0;
    uint32_t DrawStyle = 1;
    uint32_t ArraysDrawStyle = 1;
    bool ConnectDots = true;
    VTChannel* Channel() const { return channel_; }
    VTSteppedVariable& Scale() { return *scale_; }
    VTDisplayLink* View() const { return view_; }
    int32_t AllocatedColumns() const { return allocatedColumns_; }
    bool RangeShade = false;
    int32_t XShift() const { return xShift_; }
    double TimeShift() const { return timeShift_; }
    int32_t Alignment() const { return alignment_; }
    int32_t ShownRecordInBar = -1;
    struct Cache {
        int64_t range500, offset1000;
        int32_t resolution;
        double top, bottom, k, m;
    };
    Cache ConversionCache() const {
        return {range500_, offset1000_, resolution_, top_, bottom_, k_, m_};
    }
    bool IsVisibleFlag() const { return visible_; }
    int32_t ShownRecord() const { return shownRecord_; }
    uint8_t Alpha = 192;

private:
    bool Reallocate(int32_t width);
    void ClampPosition();
    void ComputeAlignment(double t0, double span, int32_t width);
    int32_t BuildDecimated(double t0, double span, int32_t width);
    int32_t BuildSparse(double t0, double span, int32_t width);
    int32_t BuildDense(double t0, double span, int32_t width);
    void InterpolatePoints(int32_t limit);
    int32_t DataRecord() const;
    int64_t ShownPositions() const;
    void Beep() const;
    struct Extent {
        double min = 0, max = 0, scale = 1, resolution = 1;
    };
    Extent BufferExtent() const;

    int32_t shownRecord_ = 0;
    VTChannel* channel_;
    std::unique_ptr<VTSteppedVariable> scale_;
    double position_ = 0;
    bool visible_ = false;
    VTDisplayLink* view_;
    VTPoint* points_ = nullptr;
    int32_t* counts_ = nullptr;
    int32_t allocatedColumns_ = 0;
    int32_t pointCount_ = 0;
    int32_t filledPoints_ = 0;
    int32_t xShift_ = 0;
    double timeShift_ = 0;
    int32_t alignment_ = 0;
    // Conversion cache of PrepareTransform.
    int64_t range500_ = 0;
    int64_t offset1000_ = 0;
    int32_t resolution_ = 1;
    double a_ = 0, top_ = 0, bottom_ = 0, k_ = 0, m_ = 0;
    bool invert_ = false;
};
