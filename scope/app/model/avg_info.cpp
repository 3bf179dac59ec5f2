/*
 * Copies, compares and stores the settings of an averaged channel. Assignment carries the settings
 * but not the progress, so it also starts the count again. Declare, Save and Load use the same
 * eight names in a setting group, and Load finds each value by its name, so a renamed key must
 * change in all three.
 */
#include "scope/app/model/avg_info.h"

#include "scope/app/model/setting_values.h"

VTControlVertAvgInfo& VTControlVertAvgInfo::operator=(const VTControlVertAvgInfo& other) {
    AverageMethod = other.AverageMethod;
    AvgOnMulRec = other.AvgOnMulRec;
    Running = other.Running;
    Depth = other.Depth;
    Start = other.Start;
    NumAcq = other.NumAcq;
    // The defaulted copy constructor keeps RecNum, count and ResetCount, so an object assigned
    // from another can differ from one constructed from it.
    RecNum = other.Running ? other.RecNum : 0;
    count = 0;
    ResetCount = false;
    return *this;
}

bool VTControlVertAvgInfo::operator!=(const VTControlVertAvgInfo& other) const {
    // Not symmetric: the left side decides whether RecNum matters, and a left side with ResetCount
    // set differs even from itself. count is progress and is not compared.
    return AverageMethod != other.AverageMethod || AvgOnMulRec != other.AvgOnMulRec ||
           Depth != other.Depth || Start != other.Start || NumAcq != other.NumAcq ||
           Running != other.Running || (Running && RecNum != other.RecNum) || ResetCount;
}

namespace {

// The values of a group in their order; `make` creates each one.
template <typename Make> void eachValue(Make&& make) {
    make.template operator()<VTInt64SettingValue>("Depth");
    make.template operator()<VTInt64SettingValue>("Start");
    make.template operator()<VTUIntSettingValue>("RecNum");
    make.template operator()<VTUIntSettingValue>("NumAcq");
    make.template operator()<VTShortSettingValue>("AverageMethod");
    make.template operator()<VTBoolSettingValue>("Running");
    make.template operator()<VTBoolSettingValue>("AvgOnMulRec");
    make.template operator()<VTBoolSettingValue>("ResetCount");
}

} // namespace

void VTControlVertAvgInfo::Declare(VTCompositeSettingValue& group) {
    // The pointer is not kept here; each value is handed its group when it is created.
    eachValue([&]<typename V>(const char* name) { new V(&group, name); });
}

void VTControlVertAvgInfo::Save(VTCompositeSettingValue& group) const {
    (new VTInt64SettingValue(&group, "Depth"))->SetInt64(Depth);
    (new VTInt64SettingValue(&group, "Start"))->SetInt64(Start);
    (new VTUIntSettingValue(&group, "RecNum"))->SetUInt(RecNum);
    (new VTUIntSettingValue(&group, "NumAcq"))->SetUInt(NumAcq);
    (new VTShortSettingValue(&group, "AverageMethod"))
        ->SetShort(static_cast<int16_t>(AverageMethod));
    (new VTBoolSettingValue(&group, "Running"))->SetBool(Running);
    (new VTBoolSettingValue(&group, "AvgOnMulRec"))->SetBool(AvgOnMulRec);
    (new VTBoolSettingValue(&group, "ResetCount"))->SetBool(ResetCount);
}

// A value that was not loaded leaves its field as it was, and count is not touched.
void VTControlVertAvgInfo::Load(VTCompositeSettingValue& group) {
    auto item = [&](const char* name) { return group.GetItem(name); };
    if (auto* v = item("Depth"); v->IsLoaded())
        v->GetInt64(Depth);
    if (auto* v = item("Start"); v->IsLoaded())
        v->GetInt64(Start);
    if (auto* v = item("RecNum"); v->IsLoaded())
        v->GetUInt(RecNum);
    if (auto* v = item("NumAcq"); v->IsLoaded())
        v->GetUInt(NumAcq);
    if (auto* v = item("AverageMethod"); v->IsLoaded()) {
        // The value is stored as 16 bits while the field has 32, so it is read through a local.
        int16_t method = 0;
        v->GetShort(method);
        AverageMethod = method;
    }
    if (auto* v = item("Running"); v->IsLoaded())
        v->GetBool(Running);
    if (auto* v = item("AvgOnMulRec"); v->IsLoaded())
        v->GetBool(AvgOnMulRec);
    if (auto* v = item("ResetCount"); v->IsLoaded())
        v->GetBool(ResetCount);
}
