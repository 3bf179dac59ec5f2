#pragma once
// The "Card" group of a system's setup: the card's acquisition settings and one sub-group
// per trigger engine, written from a card and restored into it key by key through the card's
// bounded setters. A missing key is reset to its default with a progress text; a value the
// board refuses is put to the user, whose answer resets that item, every item, or nothing.

#include <cstdint>
#include <string>

class VTCard;
class VTCompositeSettingValue;

// Which item a restore step is about: the progress prefix, the key and the item code of the
// card's table (0 SampleRate, 1 ReferenceClock, 2 ExternalClock, 3 ExternalRate, 5 Mode,
// 7 MulRecCount, 8 TriggerTimeout, 9-11 super-resolution and pre-trigger switch (no default),
// 12 PreTriggerSize, 13 PostTriggerSize, 15-20 the trigger keys, 21 all).
struct VTCardRestoreContext {
    std::string Prefix;
    std::string Key;
    int32_t Code = 21;
    VTCompositeSettingValue* Group = nullptr; // the group a refusal is reported for
    int32_t Trigger = -1;                     // 0-based trigger of codes 15-20; -1: every one
};

class VTCardSetup {
public:
    // The schema a load fills: every key and the trigger groups 1 to 129.
    static void DeclareCardSettings(VTCompositeSettingValue* parent);
    static void SaveSetup(VTCompositeSettingValue* parent, VTCard& card);
    static void LoadSetup(VTCard& card, VTCompositeSettingValue* parent);
    static void RestoreDefault(const VTCardRestoreContext& context, VTCard& card);
    static void RestoreAllDefaults(VTCard& card);
    static void ReportNotReset(const VTCardRestoreContext& context, VTCard& card);

    static constexpr int32_t kDeclaredTriggers = 129;
};
