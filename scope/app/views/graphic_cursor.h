#pragma once
// A measurement cursor of a time-domain display: a vertical line at a time relative to the
// trigger, optionally bound to one of the display's traces, whose channel value it reads
// there, interpolated between the neighbouring samples.

#include "platform/ui/gdi/dc.h"

#include <cstdint>
#include <string>

class VTDisplay;
class VTTrace;

class VTGraphicCursor {
public:
    VTGraphicCursor(int index, VTDisplay* display);

    double GetTime() const { return time_; }
    void SetTime(double t) { time_ = t; }
    VTTrace* GetTrace() const { return trace_; }
    void SetTrace(VTTrace* trace) { trace_ = trace; }
    int GetShown() const { return shown_; }
    void SetShown(int on) { shown_ = on; }
    int GetIndex() const { return index_; }
    int GetX() const { return x_; }
    int GetY() const { return y_; }
    bool HasNoMarker() const { return noMarker_ != 0; }

    // Shown for the status panes and the print table: an unbound shown cursor, or one whose
    // trace's channel is available and whose trace is visible.
    bool IsShown() const;
    double GetValue() const;
    std::string FormatTime() const;
    std::string FormatValue() const;
    void Draw(CDC* dc);

    // The sample under the cursor of `trace` at `time`: its position (unclamped), whether one
    // exists there, and the fraction of the interval.
    struct Sample {
        int64_t position = 0;
        bool exists = false;
        double fraction = 0;
    };
    static Sample SampleAt(const VTTrace* trace, double time);

private:
    VTDisplay* display_;
    VTTrace* trace_ = nullptr;
    double time_ = 0.0;
    int x_ = 0, y_ = 0;
    int index_;
    int shown_ = 0;
    uint8_t noMarker_ = 0;
};
