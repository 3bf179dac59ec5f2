#pragma once
// The settings of an averaged channel: the window of the source record, the method and how
// many acquisitions (or records) make one result. Saved with the channel and edited by its
// averaging page.

#include <cstdint>

class VTCompositeSettingValue;

class VTControlVertAvgInfo {
public:
    VTControlVertAvgInfo() = default;
    VTControlVertAvgInfo(const VTControlVertAvgInfo&) = default; // every field

    // The assignment of the stage: RecNum only with Running set, count and ResetCount 0.
    VTControlVertAvgInfo& operator=(const VTControlVertAvgInfo& other);
    // `this` is the record tested, `other` the reference.
    bool operator!=(const VTControlVertAvgInfo& other) const;
    bool IsComplete() const { return count >= static_cast<int64_t>(NumAcq) || ResetCount; }

    // The setting values under `group`: Declare creates them, Save sets them, Load takes each
    // one whose value was loaded (a missing key raises the collection exception).
    static void Declare(VTCompositeSettingValue& group);
    void Save(VTCompositeSettingValue& group) const;
    void Load(VTCompositeSettingValue& group);

    int64_t Depth = 0;
    int64_t Start = 0;
    uint32_t RecNum = 0;
    bool Running = false;
    bool AvgOnMulRec = false;
    int32_t AverageMethod = 0; // 0 average, 1 co-add
    bool ResetCount = false;
    uint32_t NumAcq = 1;
    int32_t count = 0;
};
