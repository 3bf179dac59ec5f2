#pragma once
// One boundary of a sub-channel: a reference point of the source (its start, trigger or end),
// optionally followed by the n-th edge, peak or trough after it, shifted by whole samples.

#include <cstdint>

class VTCompositeSettingValue;

class VTSubChannelCondition {
public:
    VTSubChannelCondition() = default;
    VTSubChannelCondition(int32_t ref, int32_t cond, int32_t count, int32_t offset) {
        Set(ref, cond, count, offset);
    }

    void Set(int32_t ref, int32_t cond, int32_t count, int32_t offset) {
        Ref = ref;
        Cond = cond;
        Count = count;
        Offset = offset;
    }

    static void Declare(VTCompositeSettingValue& group);
    void Save(VTCompositeSettingValue& group) const;
    void Load(VTCompositeSettingValue& group);

    int32_t Ref = 2;    // 1 source start, 2 trigger, 3 source end
    int32_t Cond = 0;   // 0 the reference itself; 4 rise, 5 fall, 6 edge, 7 peak, 8 trough
    int32_t Count = 0;  // which occurrence after the reference
    int32_t Offset = 0; // samples added to the point found
};
