/*
 * Moves a card's acquisition settings into and out of a tree of setting values. Declaring builds
 * unfilled values under a Card group, saving builds values filled from the card, and loading reads
 * them back into the card. The load follows a fixed order because later steps ask the card what
 * earlier ones left behind: mode and rate, clocks, pre-trigger and depth, records and timeout,
 * then triggers. Absent keys mostly go to RestoreDefault and refused ones to ReportNotReset, both
 * described by a VTCardRestoreContext. State lives in the card, its optional Pages and the shared
 * restore hooks.
 */
#include "scope/app/model/card_setup.h"

#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/model_strings.h"
#include "scope/app/model/restore_hooks.h"
#include "scope/app/model/setting_values.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <cstdio>

namespace {

// Group names count from 1, so callers holding a 0-based trigger index pass i + 1: trigger 0 lives
// in Trigger1.
std::string triggerGroupName(size_t number) {
    return "Trigger" + std::to_string(number);
}

std::string cardLabel(const VTCard& card) {
    char text[64];
    // The string resource is itself the format, so its placeholder has to match the card number.
    // snprintf keeps at most 63 characters plus the terminator, so a longer label is cut short.
    std::snprintf(text, sizeof text, VTLoadString(IDS_CARD_NAME).c_str(), card.GetCardNumber());
    return text;
}

// Looks up a key without letting a failed lookup end the load: a null group and a CZarnException
// both come back as null. LoadSetup relies on this when its parent is null or a trigger group is
// not there.
VTBaseSettingValue* child(VTCompositeSettingValue* group, const std::string& key) {
    if (group == nullptr)
        return nullptr;
    try {
        return group->GetItem(key);
    } catch (const CZarnException&) {
        return nullptr;
    }
}

void showText(const std::string& text) {
    VTGetRestoreHooks().SetRestoreText(text);
}

// A restore step's read: shows the key, answers the value when the load found one.
class Reader {
public:
    Reader(VTCompositeSettingValue* group, std::string prefix)
        : group_(group), prefix_(std::move(prefix)) {}

    // The progress text goes out before the lookup, so it also appears for keys that turn out to
    // be absent. Null covers two cases that callers treat alike: no such value, and a declared
    // value that the load did not fill.
    VTBaseSettingValue* Read(const std::string& key) const {
        showText(prefix_ + ": Restoring " + key);
        VTBaseSettingValue* v = child(group_, key);
        return v != nullptr && v->IsLoaded() ? v : nullptr;
    }

private:
    // Borrowed: the reader does not free the group, which has to outlive it.
    VTCompositeSettingValue* group_;
    std::string prefix_;
};

// These keys match the ones SaveSetup writes for a trigger and LoadSetup reads, so a name changed
// here has to change in both. The pointers from new are dropped at once, which leaves the group
// handed to each constructor as the link to the values.
void declareTrigger(VTCompositeSettingValue* group) {
    new VTIntSettingValue(group, "TriggerSource");
    new VTUIntSettingValue(group, "TriggerSlope");
    new VTIntSettingValue(group, "TriggerLevel");
    new VTUIntSettingValue(group, "TriggerCoupling");
    new VTUIntSettingValue(group, "TriggerRange");
    new VTUIntSettingValue(group, "TriggerImpedance");
}

// One default of the table (codes 15-20 for `trigger`, or every trigger when it is -1).
void applyTriggerDefault(VTCard& card, int32_t code, int32_t trigger) {
    const VTCaptureConfig& start = card.StartUpConfig();
    for (size_t i = 0; i < card.TriggerCount(); ++i) {
        if (trigger >= 0 && size_t(trigger) != i)
            continue;
        VTTrigger* t = card.GetTrigger(i);
        // Startup records are numbered from 1 while the card's triggers count from 0, so trigger 0
        // uses record 1.
        const QXTRIGGERCONFIG* s = start.Trigger(uint32_t(i) + 1);
        // Without a startup record the other codes have nothing to copy and skip the trigger. Code
        // 15 carries on because it can fall back to source 0, which is why its case tests the
        // pointer again.
        if (s == nullptr && code != 15)
            continue;
        switch (code) {
        case 15:
            // Just the first trigger takes its source from the startup configuration. With three
            // triggers and trigger == -1, trigger 0 gets the startup source while triggers 1 and 2
            // get 0.
            card.SetTriggerSource(t, i == 0 && s != nullptr ? s->Source : 0);
            break;
        case 16:
            card.SetTriggerCondition(t, s->Condition);
            break;
        case 17:
            card.SetTriggerLevel(s->Level, t);
            break;
        case 18:
            card.SetTriggerExtCoupling(t, s->ExtCoupling);
            break;
        case 19:
            card.SetTriggerExtRange(t, s->ExtRange);
            break;
        case 20:
            card.SetTriggerExtImpedance(t, s->ExtImpedance);
            break;
        default:
            break;
        }
    }
}

// The defaults of one item; false for the codes without a default action.
bool applyDefault(VTCard& card, int32_t code, int32_t trigger) {
    const VTCaptureConfig& start = card.StartUpConfig();
    // Codes 12 and 13 divide the startup depth by the decimation currently being edited: a depth
    // of 8192 with a decimation of 4 is passed on as 2048.
    const int64_t decimation = card.Control().Edited().Decimation();
    switch (code) {
    case 0:
        card.SetSampleRateIndex(-1, false);
        return true;
    case 1:
        card.SetReferenceClock(false);
        return true;
    case 2:
        card.SetExternalClock(0, 1000); // a rate of 0 leaves the clock as it is
        return true;
    case 3:
        // With the external clock off this changes nothing, yet the item still counts as handled.
        // The 10000000 is a starting value that the limit check can alter through the pointer
        // before the card receives it.
        if (card.IsExternalClock()) {
            int64_t rate = 10000000;
            CheckExtRateLimitEx(card.SystemHandle(), &rate);
            card.SetExternalClock(rate, card.GetModeFactor());
        }
        return true;
    case 5:
        // The mode is set together with the rate row the card holds now, so a rate reset done
        // beforehand decides the row used here.
        card.SetMode(start.Acquisition().Mode, card.GetRateIndex());
        return true;
    case 7:
        // Multiple record defaults to the control's record limit; without it the count is 0.
        card.SetRecordCount(card.IsMultipleRecord() ? card.Control().Direct().RecordLimit() : 0);
        return true;
    case 8:
        card.SetTriggerTimeout(10000);
        if (card.Pages != nullptr)
            card.Pages->RefreshDepthPage();
        return true;
    case 12:
        // Multiple record starts without a pre-trigger. Otherwise the pre-trigger gets the same
        // size that code 13 gives the depth.
        card.SetPreTriggerSize(card.IsMultipleRecord() ? 0
                                                       : start.Acquisition().Depth / decimation);
        return true;
    case 13:
        card.SetDepth(start.Acquisition().Depth / decimation);
        return true;
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
        applyTriggerDefault(card, code, trigger);
        return true;
    default:
        return false;
    }
}

} // namespace

// Gives a load somewhere to put what it finds. Declaring a key does not make it count as present:
// LoadSetup checks IsLoaded and treats an unfilled value like an absent one.
void VTCardSetup::DeclareCardSettings(VTCompositeSettingValue* parent) {
    auto* g = new VTCompositeSettingValue(parent, "Card");
    new VTStringSettingValue(g, "Name", "");
    new VTShortSettingValue(g, "SampleRate");
    new VTIntSettingValue(g, "MulRecCount");
    new VTBoolSettingValue(g, "ReferenceClock");
    new VTBoolSettingValue(g, "ExternalClock");
    new VTInt64SettingValue(g, "ExternalRate");
    new VTInt64SettingValue(g, "PreTriggerSize");
    new VTBoolSettingValue(g, "EnablePreTrigger");
    new VTInt64SettingValue(g, "PostTriggerSize");
    new VTIntSettingValue(g, "TriggerTimeout");
    new VTUIntSettingValue(g, "Mode");
    new VTBoolSettingValue(g, "SuperResMode");
    new VTIntSettingValue(g, "SuperResBits");
    // No card is passed in, so the number of groups is a fixed ceiling. LoadSetup visits just the
    // triggers the card has, and spare groups go unread.
    for (int32_t i = 1; i <= kDeclaredTriggers; ++i)
        declareTrigger(new VTCompositeSettingValue(g, triggerGroupName(size_t(i))));
}

// Dependent keys are written only while their switch is on: ExternalRate, SuperResBits,
// PreTriggerSize and the three external trigger keys. LoadSetup tests matching conditions before
// it treats one of them as missing, so the two have to change together. Name is written too, but
// LoadSetup takes no value from it.
void VTCardSetup::SaveSetup(VTCompositeSettingValue* parent, VTCard& card) {
    auto* g = new VTCompositeSettingValue(parent, "Card");
    (new VTStringSettingValue(g, "Name", ""))->SetString(cardLabel(card) + card.GetName());
    (new VTShortSettingValue(g, "SampleRate"))->SetShort(card.GetRateIndex());
    (new VTIntSettingValue(g, "MulRecCount"))->SetInt(card.GetRecordCount());
    (new VTBoolSettingValue(g, "ReferenceClock"))->SetBool(card.IsReferenceClock());
    const bool external = card.IsExternalClock();
    (new VTBoolSettingValue(g, "ExternalClock"))->SetBool(external);
    if (external)
        (new VTInt64SettingValue(g, "ExternalRate"))->SetInt64(card.GetExternalRate());
    (new VTIntSettingValue(g, "TriggerTimeout"))->SetInt(int32_t(card.GetTriggerTimeout()));
    (new VTUIntSettingValue(g, "Mode"))->SetUInt(card.GetMode());
    (new VTBoolSettingValue(g, "SuperResMode"))->SetBool(card.SuperResMode);
    if (card.SuperResMode)
        (new VTIntSettingValue(g, "SuperResBits"))->SetInt(card.SuperResBits);
    (new VTBoolSettingValue(g, "EnablePreTrigger"))->SetBool(card.PreTriggerEnabled);
    // With the pre-trigger switched off its size is left out, and LoadSetup then keeps the card's
    // current size instead of applying default 12.
    if (card.PreTriggerEnabled)
        (new VTInt64SettingValue(g, "PreTriggerSize"))->SetInt64(card.GetPreTriggerSamples());
    (new VTInt64SettingValue(g, "PostTriggerSize"))->SetInt64(card.GetDepthSamples());
    for (size_t i = 0; i < card.TriggerCount(); ++i) {
        auto* t = new VTCompositeSettingValue(g, triggerGroupName(i + 1));
        const QXTRIGGERCONFIG r = card.GetTriggerRecord(card.GetTrigger(i));
        (new VTIntSettingValue(t, "TriggerSource"))->SetInt(r.Source);
        (new VTUIntSettingValue(t, "TriggerSlope"))->SetUInt(r.Condition);
        (new VTIntSettingValue(t, "TriggerLevel"))->SetInt(r.Level);
        // Source -1 selects the external input, the one case in which coupling, range and
        // impedance are stored.
        if (r.Source == -1) {
            (new VTUIntSettingValue(t, "TriggerCoupling"))->SetUInt(r.ExtCoupling);
            (new VTUIntSettingValue(t, "TriggerRange"))->SetUInt(r.ExtRange);
            (new VTUIntSettingValue(t, "TriggerImpedance"))->SetUInt(r.ExtImpedance);
        }
    }
}

void VTCardSetup::RestoreDefault(const VTCardRestoreContext& context, VTCard& card) {
    // The order matters: 0 comes before 5, which reuses the card's rate index, and 2 comes before
    // 3, which acts only with the external clock on. Codes 18 to 20 are not in the list, so a full
    // reset does not touch the external trigger inputs.
    static const int32_t kAll[] = {0, 5, 2, 1, 3, 13, 7, 8, 12, 15, 16, 17};
    const auto one = [&](int32_t code) {
        // Codes without a default action are passed by without a text.
        if (code == 9 || code == 10 || code == 11 || code == 4 || code == 6 || code == 14)
            return;
        showText(VTRestoringDefaultText(context.Prefix, context.Key));
        // The trigger number matters to codes 15 to 20 alone: -1 covers every trigger, 2 just the
        // third.
        applyDefault(card, code, context.Trigger);
    };
    if (context.Code == 21)
        for (int32_t code : kAll)
            one(code);
    else
        one(context.Code);
    // One refresh after the last item serves a single reset and a full one alike.
    if (card.Pages != nullptr)
        card.Pages->RefreshPropertyBar();
}

void VTCardSetup::RestoreAllDefaults(VTCard& card) {
    // The prefix is generic and the group null because LoadSetup also comes here when it has found
    // no Card group at all.
    RestoreDefault({"Card", "All", 21, nullptr, -1}, card);
}

// Turns the user's answer into an action: 2 resets the refused item from the same context, 1
// resets the whole card, and any other answer does nothing further. LoadSetup carries on
// afterwards in each case, so keys read after a full reset are still applied on top of the
// defaults.
void VTCardSetup::ReportNotReset(const VTCardRestoreContext& context, VTCard& card) {
    const std::string text = context.Prefix + " - could not reset " + context.Key + ".";
    const int32_t answer = VTGetRestoreHooks().ReportRestoreError(text, context.Group);
    if (answer == 2)
        RestoreDefault(context, card);
    else if (answer == 1)
        RestoreAllDefaults(card);
}

void VTCardSetup::LoadSetup(VTCard& card, VTCompositeSettingValue* parent) {
    const std::string prefix = cardLabel(card) + " " + card.GetName();
    // A null parent, a failed lookup and a value that is not a composite all give null here, and
    // the card then gets its full defaults.
    auto* g = dynamic_cast<VTCompositeSettingValue*>(child(parent, "Card"));
    if (g == nullptr) {
        RestoreAllDefaults(card);
        return;
    }
    if (!g->IsLoaded()) {
        showText(prefix + ": Restoring default values.");
        RestoreDefault({prefix, "All", 21, g, -1}, card);
        return;
    }
    const Reader read(g, prefix);
    // An absent key is reset without asking, while a refused one goes to the user first. For
    // triggers, a refusal also names the trigger's own sub-group, whereas an absent key passes the
    // Card group.
    const auto missing = [&](const char* key, int32_t code, int32_t trigger = -1) {
        RestoreDefault({prefix, key, code, g, trigger}, card);
    };
    const auto refused = [&](const char* key, int32_t code, VTCompositeSettingValue* group,
                             int32_t trigger = -1) {
        ReportNotReset({prefix, key, code, group, trigger}, card);
    };

    // Mode with the stored rate row, then the row itself.
    int16_t rateIndex = -1;
    // The rate row is read ahead of its own step because SetMode takes it along with the mode. If
    // no row was stored, SetMode gets -1.
    if (VTBaseSettingValue* v = read.Read("SampleRate"))
        v->GetShort(rateIndex);
    if (VTBaseSettingValue* v = read.Read("Mode")) {
        uint32_t mode = 0;
        v->GetUInt(mode);
        if (!card.SetMode(mode, rateIndex))
            refused("Mode", 5, g);
    } else {
        missing("Mode", 5);
    }
    if (VTBaseSettingValue* v = read.Read("SampleRate")) {
        v->GetShort(rateIndex);
        if (!card.SetSampleRateIndex(rateIndex, false))
            refused("SampleRate", 0, g);
    } else {
        missing("SampleRate", 0);
    }

    // Clocks: a stored external clock counts only while the reference clock is off.
    if (VTBaseSettingValue* v = read.Read("ReferenceClock")) {
        bool on = false;
        v->GetBool(on);
        // Only a failure to switch the reference clock on is reported; a false result when
        // switching it off is passed over.
        if (!card.SetReferenceClock(on) && on)
            refused("ReferenceClock", 1, g);
    } else {
        missing("ReferenceClock", 1);
    }
    // Asks the card, not the stored flag, since a refusal or a default may have changed the
    // outcome. While the reference clock is on, neither ExternalClock nor ExternalRate is read.
    if (!card.IsReferenceClock()) {
        if (VTBaseSettingValue* v = read.Read("ExternalClock")) {
            bool on = false;
            v->GetBool(on);
            if (on) {
                if (VTBaseSettingValue* r = read.Read("ExternalRate")) {
                    int64_t rate = 1000000;
                    r->GetInt64(rate);
                    // The check works on the local copy through its pointer, so the page and the
                    // card both get the checked rate, which may differ from the stored one.
                    CheckExtRateLimitEx(card.SystemHandle(), &rate);
                    if (card.Pages != nullptr)
                        card.Pages->ShowExternalRate(rate);
                    if (!card.SetExternalClock(rate, card.GetModeFactor()))
                        refused("ExternalRate", 3, g);
                } else {
                    missing("ExternalRate", 3);
                }
            }
        } else {
            missing("ExternalClock", 2);
        }
    }
    if (card.Pages != nullptr)
        card.Pages->ShowMode(card.GetMode());

    // A missing SuperResMode or EnablePreTrigger leaves the card as it is, in line with the codes
    // that have no default action.
    if (VTBaseSettingValue* v = read.Read("SuperResMode")) {
        bool on = false;
        v->GetBool(on);
        if (on) {
            // The card's current bit count stays in use when the mode is on but SuperResBits was
            // not stored.
            int32_t bits = card.SuperResBits;
            if (VTBaseSettingValue* b = read.Read("SuperResBits"))
                b->GetInt(bits);
            card.SuperResMode = true;
            card.SuperResBits = bits;
            if (card.Pages != nullptr)
                card.Pages->SetSuperResolution(true, bits);
        } else if (card.SuperResMode) {
            card.SuperResMode = false;
            if (card.Pages != nullptr)
                card.Pages->SetSuperResolution(false, card.SuperResBits);
        }
    }
    // Has to precede the pre-trigger step, because applyPre looks at this flag to decide whether
    // an absent size needs its default.
    if (VTBaseSettingValue* v = read.Read("EnablePreTrigger"))
        v->GetBool(card.PreTriggerEnabled);

    // Pre-trigger and depth: the order keeps their sum within the memory on the way.
    int64_t pre = 0, depth = 0;
    VTBaseSettingValue* preValue = read.Read("PreTriggerSize");
    VTBaseSettingValue* depthValue = read.Read("PostTriggerSize");
    if (preValue != nullptr)
        preValue->GetInt64(pre);
    if (depthValue != nullptr)
        depthValue->GetInt64(depth);
    const int64_t currentPre = card.GetPreTriggerSamples();
    const int64_t currentDepth = card.GetDepthSamples();
    // An absent value enters the comparison below as unchanged.
    const int64_t newPre = preValue != nullptr ? pre : currentPre;
    const int64_t newDepth = depthValue != nullptr ? depth : currentDepth;
    const auto applyPre = [&] {
        if (preValue != nullptr) {
            if (!card.SetPreTriggerSize(pre))
                refused("PreTriggerSize", 12, g);
        } else if (card.PreTriggerEnabled) {
            missing("PreTriggerSize", 12);
        }
    };
    const auto applyDepth = [&] {
        if (depthValue != nullptr) {
            if (!card.SetDepth(depth))
                refused("PostTriggerSize", 13, g);
        } else {
            missing("PostTriggerSize", 13);
        }
    };
    // Compares the two possible in-between sums and takes the path with the smaller one. Going
    // from pre 1000 and depth 7000 to pre 6000 and depth 2000, pre first would pass through 6000 +
    // 7000 = 13000 and depth first through 1000 + 2000 = 3000, so the depth goes first. On a tie
    // the pre-trigger goes first.
    if (currentPre + newDepth >= currentDepth + newPre) {
        applyPre();
        if (card.Pages != nullptr)
            card.Pages->RefreshDepthPage();
        applyDepth();
    } else {
        applyDepth();
        applyPre();
        if (card.Pages != nullptr)
            card.Pages->RefreshDepthPage();
    }

    if (VTBaseSettingValue* v = read.Read("MulRecCount")) {
        int32_t count = -1;
        v->GetInt(count);
        if (!card.SetRecordCount(count))
            refused("MulRecCount", 7, g);
    } else {
        missing("MulRecCount", 7);
    }
    if (VTBaseSettingValue* v = read.Read("TriggerTimeout")) {
        int32_t us = 10000;
        v->GetInt(us);
        // The setting is a signed 32-bit value, so a timeout of 4294967295 is saved as -1, and
        // this cast turns it back into 4294967295.
        card.SetTriggerTimeout(uint32_t(us));
    } else {
        missing("TriggerTimeout", 8);
    }
    if (card.Pages != nullptr)
        card.Pages->RefreshDepthPage();

    for (size_t i = 0; i < card.TriggerCount(); ++i) {
        VTTrigger* trigger = card.GetTrigger(i);
        const int32_t index = int32_t(i);
        auto* t = dynamic_cast<VTCompositeSettingValue*>(child(g, triggerGroupName(i + 1)));
        if (t == nullptr || !t->IsLoaded()) {
            // A trigger the setup does not know gets its own defaults.
            showText(prefix + ": Restoring Trigger Settings");
            // The external input codes 18 to 20 are left out, and the index limits each default to
            // this one trigger.
            for (int32_t code : {15, 16, 17})
                RestoreDefault({prefix, "Trigger Settings", code, g, index}, card);
            continue;
        }
        const Reader readTrigger(t, prefix);
        int32_t source = 1;
        if (VTBaseSettingValue* v = readTrigger.Read("TriggerSource")) {
            v->GetInt(source);
            if (!card.SetTriggerSource(trigger, source))
                refused("TriggerSource", 15, t, index);
        } else {
            missing("TriggerSource", 15, index);
        }
        if (VTBaseSettingValue* v = readTrigger.Read("TriggerSlope")) {
            uint32_t condition = 0;
            v->GetUInt(condition);
            if (!card.SetTriggerCondition(trigger, condition))
                refused("TriggerSlope", 16, t, index);
        } else {
            missing("TriggerSlope", 16, index);
        }
        if (VTBaseSettingValue* v = readTrigger.Read("TriggerLevel")) {
            int32_t level = 0;
            v->GetInt(level);
            if (!card.SetTriggerLevel(level, trigger))
                refused("TriggerLevel", 17, t, index);
        } else {
            missing("TriggerLevel", 17, index);
        }
        // Reads the source back from the card because the stored one may have been refused or
        // replaced by a default. The external keys matter only if the trigger really ended up on
        // -1.
        if (card.GetTriggerRecord(trigger).Source != -1)
            continue;
        // The three external keys differ just in name, default code and setter, so a table with
        // member function pointers drives one shared loop.
        struct External {
            const char* key;
            int32_t code;
            bool (VTCard::*set)(VTTrigger*, uint32_t);
        };
        for (const External& e :
             {External{"TriggerCoupling", 18, &VTCard::SetTriggerExtCoupling},
              External{"TriggerRange", 19, &VTCard::SetTriggerExtRange},
              External{"TriggerImpedance", 20, &VTCard::SetTriggerExtImpedance}}) {
            if (VTBaseSettingValue* v = readTrigger.Read(e.key)) {
                uint32_t value = 0;
                v->GetUInt(value);
                if (!(card.*e.set)(trigger, value))
                    refused(e.key, e.code, t, index);
            } else {
                missing(e.key, e.code, index);
            }
        }
    }
    // Trigger 0 is left out on purpose of the count: sources 1, 0, 0 give false, while 1, 0, 2
    // give true.
    bool laterUsed = false;
    for (size_t i = 1; i < card.TriggerCount(); ++i)
        laterUsed = laterUsed || card.GetTrigger(i)->Source != 0;
    if (card.Pages != nullptr) {
        card.Pages->SetLaterTriggersUsed(laterUsed);
        card.Pages->RefreshPropertyBar();
    }
}
