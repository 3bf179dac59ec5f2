/*
 * Stores a boundary condition as four named items of a settings group and reads it back. Load
 * dereferences each item it looks up without a null test, so the names must already be in the
 * group, as Declare puts them there. Count and Offset travel as unsigned 32-bit values, Cond and
 * Ref as signed 16-bit ones.
 */
#include "scope/app/model/sub_condition.h"

#include "scope/app/model/setting_values.h"

void VTSubChannelCondition::Declare(VTCompositeSettingValue& group) {
    new VTUIntSettingValue(&group, "Count");
    new VTUIntSettingValue(&group, "Offset");
    new VTShortSettingValue(&group, "Cond");
    new VTShortSettingValue(&group, "Ref");
}

void VTSubChannelCondition::Save(VTCompositeSettingValue& group) const {
    (new VTUIntSettingValue(&group, "Count"))->SetUInt(static_cast<uint32_t>(Count));
    (new VTUIntSettingValue(&group, "Offset"))->SetUInt(static_cast<uint32_t>(Offset));
    (new VTShortSettingValue(&group, "Cond"))->SetShort(static_cast<int16_t>(Cond));
    (new VTShortSettingValue(&group, "Ref"))->SetShort(static_cast<int16_t>(Ref));
}

void VTSubChannelCondition::Load(VTCompositeSettingValue& group) {
    uint32_t u = 0;
    int16_t s = 0;
    // An item that was not loaded leaves its field alone, so the object keeps the value it had
    // before.
    if (auto* v = group.GetItem("Count"); v->IsLoaded()) {
        v->GetUInt(u);
        Count = static_cast<int32_t>(u);
    }
    if (auto* v = group.GetItem("Offset"); v->IsLoaded()) {
        v->GetUInt(u);
        // -5 is stored as 4294967291 and comes back as -5.
        Offset = static_cast<int32_t>(u); // a signed shift kept in an unsigned value
    }
    if (auto* v = group.GetItem("Cond"); v->IsLoaded()) {
        v->GetShort(s);
        Cond = s;
    }
    if (auto* v = group.GetItem("Ref"); v->IsLoaded()) {
        v->GetShort(s);
        Ref = s;
    }
}
