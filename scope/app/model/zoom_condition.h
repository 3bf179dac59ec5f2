#pragma once
// One zoom window of a deep-memory capture: which records and which samples a zoom stage
// transfers. The capture control keeps four and hands copies to the zoom views.

#include <cstdint>

class VTZoomCondition {
public:
    VTZoomCondition() = default;
    VTZoomCondition(const VTZoomCondition&) = default;
    VTZoomCondition& operator=(const VTZoomCondition&) = default;
    virtual ~VTZoomCondition() = default;

    void CopyFrom(const VTZoomCondition& other) {
        if (&other != this)
            *this = other;
    }
    bool IsEqual(const VTZoomCondition& other) const {
        return &other == this ||
               (TriggerPosition == other.TriggerPosition && RecordCount == other.RecordCount &&
                FirstRecord == other.FirstRecord && Length == other.Length && Start == other.Start);
    }

    int64_t TriggerPosition = 0; // the virtual trigger sample
    int32_t RecordCount = 1;
    int32_t FirstRecord = 0; // one-based once set
    int64_t Length = 0;      // samples
    int64_t Start = 0;       // the first sample of the window
};
