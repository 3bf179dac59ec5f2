// A trace's group in its view's setup: the drawing settings and the waveform-parameter
// choices of the view's range in the channel's buffer object. A restore resets every missing
// key to its default with a progress text.

#include "scope/app/model/channel.h"
#include "scope/app/model/model_links.h"
#include "scope/app/model/model_strings.h"
#include "scope/app/model/restore_hooks.h"
#include "scope/app/model/setting_values.h"
#include "scope/app/model/trace.h"

#include <cfloat>
#include <cstdio>

namespace {

// Saving, declaring, counting and restoring all build their key here, so the names agree. The
// loaded text is used as the format and must take exactly one int. The result is cut to 31
// characters.
std::string groupName(int32_t number) {
    char text[32];
    std::snprintf(text, sizeof text, VTLoadString(IDS_TRACE_GROUP).c_str(), number);
    return text;
}

// Turns a missing key into a null pointer, so callers can treat it as an ordinary case. Only
// CZarnException is caught; other exceptions pass through.
VTBaseSettingValue* child(VTCompositeSettingValue* group, const std::string& key) {
    if (group == nullptr)
        return nullptr;
    try {
        return group->GetItem(key);
    } catch (const CZarnException&) {
        return nullptr;
    }
}

// Being present is not enough, since DeclareSetup creates items before they have a stored value.
// An item that was not loaded counts as missing.
VTBaseSettingValue* loaded(VTCompositeSettingValue* group, const std::string& key) {
    VTBaseSettingValue* v = child(group, key);
    return v != nullptr && v->IsLoaded() ? v : nullptr;
}

// The reset codes with their keys, in the order a restore applies them.
struct Setting {
    int32_t code;
    const char* key;
};
// Each code needs a case in both ResetTraceSettingToDefault and RestoreSetup; without one, the
// default branch silently skips it. The keys must match those written by SaveSetup.
constexpr Setting kRestored[] = {
    {1, "VerticalScale"},      {2, "Visible"},     {4, "VerticalPosition"}, {5, "TraceColor"},
    {6, "TraceColorForPrint"}, {7, "ConnectDots"}, {8, "DrawStyle"},        {9, "PenWidth"},
    {10, "PenStyle"},          {11, "RangeShade"}, {12, "AlphaConstant"}};

// The range the channel's buffer object keeps for the trace's view.
zarn::com::ComPtr<IRange> viewRange(const VTChannel* channel, const VTDisplayLink* view) {
    zarn::com::ComPtr<IRange> range;
    IZarnBuffer* object = channel != nullptr ? channel->GetBufferObject() : nullptr;
    // The null checks come first because the call needs both objects. On failure the pointer is
    // emptied, so callers need a single test.
    if (object == nullptr || view == nullptr ||
        FAILED(object->get_Range(view->Cookie(), range.out())))
        range.reset();
    return range;
}

// Wraps an index for the collection's get_Item. A VT_I4 variant owns no memory, so it needs no
// VariantClear.
VARIANT indexVariant(LONG index) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = index;
    return v;
}

} // namespace

// A display number of -1 falls back to the card channel, and a trace without a channel uses group
// 0. Two traces that reach the same number share one group name.
std::string VTTrace::SetupGroupName() const {
    if (channel_ == nullptr)
        return groupName(0);
    const int32_t number = channel_->GetDisplayNumber();
    return groupName(number == -1 ? channel_->CardChannel() : number);
}

// Writes the same keys in the same order as DeclareSetup, and the two must be kept in step. The
// items are handed to their group through the constructor and are not deleted here. Without a
// channel the name is empty and both colours are 0.
void VTTrace::SaveSetup(VTCompositeSettingValue* parent) {
    auto* g = new VTCompositeSettingValue(parent, SetupGroupName());
    (new VTStringSettingValue(g, "ChannelName", ""))
        ->SetString(channel_ != nullptr ? channel_->GetName() : std::string());
    // Adds its entries to this same group, or none at all if the channel's buffer object has no
    // range for the view.
    SaveWfpSettings(g);
    (new VTDoubleSettingValue("VerticalScale", DBL_MAX, g))->SetDouble(GetVerticalScale());
    (new VTBoolSettingValue(g, "Visible"))->SetBool(visible_);
    (new VTDoubleSettingValue("VerticalPosition", DBL_MAX, g))->SetDouble(position_);
    (new VTUIntSettingValue(g, "TraceColor"))->SetUInt(channel_ ? channel_->GetColor() : 0);
    (new VTUIntSettingValue(g, "TraceColorForPrint"))
        ->SetUInt(channel_ ? channel_->GetPrintColor() : 0);
    (new VTBoolSettingValue(g, "ConnectDots"))->SetBool(ConnectDots);
    (new VTUIntSettingValue(g, "DrawStyle"))->SetUInt(DrawStyle);
    (new VTUIntSettingValue(g, "PenWidth"))->SetUInt(PenWidth);
    (new VTUIntSettingValue(g, "PenStyle"))->SetUInt(PenStyle);
    (new VTBoolSettingValue(g, "RangeShade"))->SetBool(RangeShade);
    (new VTByteSettingValue(g))->SetByte(Alpha);
}

// Needs just a number and no trace, so groups can be declared before their traces exist. A key or
// value type changed here must change in SaveSetup and RestoreSetup too.
void VTTrace::DeclareSetup(VTCompositeSettingValue* parent, int32_t number) {
    auto* g = new VTCompositeSettingValue(parent, groupName(number));
    new VTStringSettingValue(g, "ChannelName", "");
    new VTUIntSettingValue(g, "WFP Param");
    new VTShortSettingValue(g, "WFP Method");
    new VTShortSettingValue(g, "WFP Ref High");
    new VTShortSettingValue(g, "WFP Ref Mid");
    new VTShortSettingValue(g, "WFP Ref Low");
    new VTDoubleSettingValue("VerticalScale", DBL_MAX, g);
    new VTBoolSettingValue(g, "Visible");
    new VTDoubleSettingValue("VerticalPosition", DBL_MAX, g);
    new VTUIntSettingValue(g, "TraceColor");
    new VTUIntSettingValue(g, "TraceColorForPrint");
    new VTBoolSettingValue(g, "ConnectDots");
    new VTUIntSettingValue(g, "DrawStyle");
    new VTUIntSettingValue(g, "PenWidth");
    new VTUIntSettingValue(g, "PenStyle");
    new VTBoolSettingValue(g, "RangeShade");
    new VTByteSettingValue(g);
}

// The result is an index and not a count: with groups 0, 2 and 5 loaded it is 5. Gaps do not end
// the search. A result of 0 can mean that group 0 is loaded or that none is, so a caller cannot
// tell these apart.
int32_t VTTrace::CountStoredTraces(VTCompositeSettingValue* group) {
    int32_t highest = 0;
    for (int32_t i = 0; i <= 63; ++i) {
        VTBaseSettingValue* g = child(group, groupName(i));
        if (g != nullptr && g->IsLoaded())
            highest = i;
    }
    return highest;
}

// Code 13 applies to all settings and any other code to its own. Code 7, for example, just turns
// the connected dots on, while 13 runs through 0 to 12 without 3.
void VTTrace::ResetTraceSettingToDefault(const VTRestoreItem& item) {
    const auto applies = [&](int32_t code) { return item.Code == 13 || item.Code == code; };
    // Under code 13 this runs again for each setting, with the same label and key each time.
    const auto text = [&] {
        VTGetRestoreHooks().SetRestoreText(VTRestoringDefaultText(item.Label, item.Key));
    };
    // The codes 0, 5 and 6 have no default value here. They share this step, which gives the
    // channel its own display number again.
    const auto renumber = [&] {
        if (channel_ != nullptr)
            channel_->SetNumber(channel_->GetDisplayNumber());
    };
    for (int32_t code = 0; code <= 12; ++code) {
        // Code 3 has no case below; leaving it out here also avoids a progress text for it.
        if (code == 3 || !applies(code))
            continue;
        text();
        switch (code) {
        case 0:
        case 5:
        case 6:
            renumber();
            break;
        case 1:
            SetVerticalScale(1);
            break;
        case 2:
            // The default for a restore is visible, although the field itself starts as false.
            SetVisible(true);
            break;
        case 4:
            SetVerticalPosition(0);
            break;
        case 7:
            SetConnectDots(true);
            break;
        case 8:
            SetDrawStyle(1);
            break;
        case 9:
            SetPenWidth(0);
            break;
        case 10:
            SetPenStyle(0);
            break;
        case 11:
            RangeShade = false;
            break;
        case 12:
            Alpha = 192;
            break;
        default:
            break;
        }
    }
}

// Each key is handled on its own: a loaded value goes in through the matching setter or field, and
// a missing one is reset by its code. A partly filled group therefore still restores what it has.
void VTTrace::RestoreSetup(VTCompositeSettingValue* parent) {
    const std::string name = SetupGroupName();
    const std::string label = name + ": Restoring ";
    // An item of this name that is not a group gives null as well, and is then treated like a
    // missing group.
    auto* g = dynamic_cast<VTCompositeSettingValue*>(child(parent, name));
    VTRestoreHooks& hooks = VTGetRestoreHooks();
    if (g == nullptr || !g->IsLoaded()) {
        hooks.SetRestoreText(label + "Restoring default values.");
        // The whole group is missing, so one call with code 13 resets everything. The waveform
        // parameters are not touched on this path.
        ResetTraceSettingToDefault({name, "All", g, 13});
        return;
    }
    for (const Setting& s : kRestored) {
        hooks.SetRestoreText(label + s.key);
        VTBaseSettingValue* v = loaded(g, s.key);
        if (v == nullptr) {
            ResetTraceSettingToDefault({name, s.key, g, s.code});
            continue;
        }
        // Fresh variables for each key, so that a value read for one setting cannot carry over
        // into the next.
        double d = 0;
        bool b = false;
        uint32_t u = 0;
        uint8_t byte = 0;
        switch (s.code) {
        case 1:
            v->GetDouble(d);
            SetVerticalScale(d);
            break;
        case 2:
            v->GetBool(b);
            SetVisible(b);
            break;
        case 4:
            v->GetDouble(d);
            SetVerticalPosition(d);
            break;
        case 5:
            v->GetUInt(u);
            if (channel_ != nullptr)
                channel_->SetColor(u, true);
            break;
        case 6:
            v->GetUInt(u);
            if (channel_ != nullptr)
                channel_->SetPrintColor(u);
            break;
        case 7:
            v->GetBool(b);
            SetConnectDots(b);
            break;
        case 8:
            v->GetUInt(u);
            SetDrawStyle(u);
            break;
        case 9:
            v->GetUInt(u);
            SetPenWidth(u);
            break;
        case 10:
            v->GetUInt(u);
            SetPenStyle(u);
            break;
        case 11:
            v->GetBool(b);
            RangeShade = b;
            break;
        case 12:
            v->GetByte(byte);
            Alpha = byte;
            break;
        default:
            break;
        }
    }
    // Differs from the keys above in that missing entries are not reset: the range keeps what it
    // has.
    RestoreWfpSettings(g);
}

// Stores the checked parameters as a bit mask, then the reference method and the three reference
// levels as short integers. These live in the channel's buffer object and not in the trace, so
// without a range there is nothing to write.
void VTTrace::SaveWfpSettings(VTCompositeSettingValue* group) {
    zarn::com::ComPtr<IRange> range = viewRange(channel_, view_);
    if (!range)
        return;
    zarn::com::ComPtr<IZarnParameters> parameters;
    if (SUCCEEDED(range->get_Parameters(parameters.out())) && parameters) {
        uint32_t mask = 0;
        LONG count = 0;
        parameters->get_Count(&count);
        // The collection counts from 1 and the bits from 0, so item i sets bit i - 1: items 1 and
        // 4 checked give 1 + 8 = 9. The limit of 32 is the width of the mask. An item that cannot
        // be read leaves its bit clear.
        for (LONG i = 1; i <= count && i <= 32; ++i) {
            zarn::com::ComPtr<IZarnParameter> p;
            LONG checked = 0;
            if (SUCCEEDED(parameters->get_Item(indexVariant(i), p.out())) && p &&
                SUCCEEDED(p->get_Checked(&checked)) && checked != 0)
                mask |= 1u << (i - 1);
        }
        (new VTUIntSettingValue(group, "WFP Param"))->SetUInt(mask);
    }
    // Zeroed first, so that the stored value is defined even if the call fails without writing it.
    CalculateRefMethod method{};
    range->get_CalculateReferencesMethod(&method);
    (new VTShortSettingValue(group, "WFP Method"))->SetShort(static_cast<int16_t>(method));
    // Levels are kept in hundredths, so 0.9 is stored as 90. Adding 0.5 rounds to the nearest:
    // 0.29 * 100 is slightly below 29 in a double, and a plain cast would store 28.
    const auto reference = [&](const char* key, enumRefType type) {
        double value = 0;
        range->get_Reference(type, &value);
        (new VTShortSettingValue(group, key))->SetShort(static_cast<int16_t>(value * 100 + 0.5));
    };
    reference("WFP Ref High", rtHighReference);
    reference("WFP Ref Mid", rtMiddleReference);
    reference("WFP Ref Low", rtLowReference);
}

// The counterpart of SaveWfpSettings. Each entry is applied separately, and one that was not
// loaded leaves the range's current setting alone.
void VTTrace::RestoreWfpSettings(VTCompositeSettingValue* group) {
    zarn::com::ComPtr<IRange> range = viewRange(channel_, view_);
    if (!range)
        return;
    if (VTBaseSettingValue* v = loaded(group, "WFP Param")) {
        uint32_t mask = 0;
        v->GetUInt(mask);
        zarn::com::ComPtr<IZarnParameters> parameters;
        // A mask of 0 leaves the checked states as they are.
        if (mask != 0 && SUCCEEDED(range->get_Parameters(parameters.out())) && parameters) {
            // Stops once no set bit remains: a mask of 9 visits items 1 to 4 and writes 1, 0, 0,
            // 1. The limit is tested before the shift, because shifting a 32-bit value by 32 is
            // undefined.
            for (LONG i = 1; i <= 32 && (mask >> (i - 1)) != 0; ++i) {
                zarn::com::ComPtr<IZarnParameter> p;
                if (SUCCEEDED(parameters->get_Item(indexVariant(i), p.out())) && p)
                    p->put_Checked((mask >> (i - 1)) & 1u);
            }
        }
    }
    if (VTBaseSettingValue* v = loaded(group, "WFP Method")) {
        int16_t method = 0;
        v->GetShort(method);
        range->put_CalculateReferencesMethod(static_cast<CalculateRefMethod>(method));
    }
    // Turns the stored hundredths back into a level, so 90 becomes 0.9. The divisor must match the
    // factor used when saving.
    const auto reference = [&](const char* key, enumRefType type) {
        if (VTBaseSettingValue* v = loaded(group, key)) {
            int16_t value = 0;
            v->GetShort(value);
            range->put_Reference(type, value / 100.0);
        }
    };
    reference("WFP Ref High", rtHighReference);
    reference("WFP Ref Mid", rtMiddleReference);
    reference("WFP Ref Low", rtLowReference);
}
