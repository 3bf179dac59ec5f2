#pragma once
// What a setup restore tells the application: the restore-progress text of each step, and
// the values the current boards refuse, which the restore-error dialog puts to the user. The
// application sets its hooks once; without them texts are dropped and every refusal is
// answered 0 (keep the value).

#include <cstdint>
#include <string>

class VTBaseSettingValue;
class VTCompositeSettingValue;
struct VTPartialLoad;

class VTRestoreHooks {
public:
    virtual ~VTRestoreHooks() = default;
    virtual void SetRestoreText(const std::string& text) = 0;
    // The problem `text` found in `group`; the user's answer: 2 reset this value, 1 reset all
    // values of the object, anything else keep it.
    virtual int32_t ReportRestoreError(const std::string& text, VTBaseSettingValue* group) = 0;
    // A restored file channel whose data exceeds the buffer size: the part to load. False:
    // cancelled, no channel. The default loads the whole file.
    virtual bool OfferPartialLoad(const std::string& path, VTPartialLoad& part, bool& partial) {
        (void)path;
        (void)part;
        partial = false;
        return true;
    }
};

// Null restores the silent default.
void VTSetRestoreHooks(VTRestoreHooks* hooks);
VTRestoreHooks& VTGetRestoreHooks();

// One value being restored: the progress label, the key, its group and the reset code of the
// object's table.
struct VTRestoreItem {
    std::string Label;
    std::string Key;
    VTCompositeSettingValue* Group = nullptr;
    int32_t Code = 0;
};

// The text every reset of a value to its default shows.
inline std::string VTRestoringDefaultText(const std::string& label, const std::string& key) {
    return label + ": Restoring default value for " + key;
}
