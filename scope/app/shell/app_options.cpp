/*
 * Moves the options, the buffer size and the main frame's state to and from the setting group
 * "Common", and reads how many systems a saved configuration has. Writing declares the group and
 * sets its values in one call. Loading takes two: VTDeclareCommonGroup before the configuration is
 * read and VTTakeCommonGroup after it, which copies only what was really loaded. Both directions
 * reach the values through one array indexed by Key.
 */
#include "scope/app/shell/app_options.h"

#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "scope/app/model/setting_values.h"

#include <cstdlib>

void VTAppOptions::ResetToDefaults() {
    UserConfigPath = "./User";
    DefaultLoadPath = "./Signal Files";
    DefaultSavePath = "./Signal Files";
    AutoSavePath = "./Autosave";
    SmartTab = true;
    RestoreFromDeep = false;
    ShowToolTip = true;
    // A reset gives 200, while a new VTAppOptions starts at 100. Assigning a fresh object is
    // therefore no substitute for this method, and it would also overwrite the precisions, which a
    // reset leaves alone.
    PlayBackDelay = 200;
    DefaultTraceAlignment = 2;
    DefaultDecimMethod = 0;
    NoDialog = false;
    AlwaysAbort = false;
}

namespace {

// The 24 keys in their stored order.
enum Key {
    // The number of a key is also its position in the group, counted from 0: kBufferSize is 10 and
    // kKeyCount is 24. A new key must go in at the same place here and in declare, or every later
    // value is read under the wrong key.
    kUserConfigPath,
    kDefaultLoadPath,
    kDefaultSavePath,
    kAutoSavePath,
    kSmartTab,
    kRestoreFromDeep,
    kShowToolTip,
    kPlayBackDelay,
    kDefaultTraceAlignment,
    kDefaultDecimMethod,
    kBufferSize,
    kNoDialog,
    kAlwaysAbort,
    kFullScreen,
    kInfoView,
    kSystemsCtrl,
    kDisplaysCtrl,
    kChannelsCtrl,
    kToolbar,
    kCursorHPrecision,
    kCursorVPrecision,
    kFftHPrecision,
    kFftVPrecision,
    kParameterPrecision,
    kKeyCount
};

// Plain pointers to the values of one group, indexed by Key. The struct does not own them and must
// not be used after the group is gone.
struct CommonValues {
    VTBaseSettingValue* v[kKeyCount];
};

// Creates the values with the group as their parent, in the order of Key. The class chosen for a
// value must fit the setter and getter used for it below: PlayBackDelay is made as an unsigned
// value, set with SetUInt and taken with GetUInt.
CommonValues declare(VTCompositeSettingValue& common) {
    CommonValues c{};
    c.v[kUserConfigPath] = new VTStringSettingValue(&common, "UserConfigPath", "");
    c.v[kDefaultLoadPath] = new VTStringSettingValue(&common, "DefaultLoadPath", "");
    c.v[kDefaultSavePath] = new VTStringSettingValue(&common, "DefaultSavePath", "");
    c.v[kAutoSavePath] = new VTStringSettingValue(&common, "AutoSavePath", "");
    c.v[kSmartTab] = new VTBoolSettingValue(&common, "SmartTab");
    c.v[kRestoreFromDeep] = new VTBoolSettingValue(&common, "RestoreFromDeep");
    c.v[kShowToolTip] = new VTBoolSettingValue(&common, "ShowToolTip");
    c.v[kPlayBackDelay] = new VTUIntSettingValue(&common, "PlayBackDelay");
    c.v[kDefaultTraceAlignment] = new VTShortSettingValue(&common, "DefaultTraceAlignment");
    c.v[kDefaultDecimMethod] = new VTShortSettingValue(&common, "DefaultDecimMethod");
    c.v[kBufferSize] = new VTInt64SettingValue(&common, "BufferSize");
    c.v[kNoDialog] = new VTBoolSettingValue(&common, "NoDialog");
    c.v[kAlwaysAbort] = new VTBoolSettingValue(&common, "AlwaysAbort");
    c.v[kFullScreen] = new VTBoolSettingValue(&common, "FullScreen");
    c.v[kInfoView] = new VTBoolSettingValue(&common, "InfoView");
    c.v[kSystemsCtrl] = new VTBoolSettingValue(&common, "SystemsCtrl");
    c.v[kDisplaysCtrl] = new VTBoolSettingValue(&common, "DisplaysCtrl");
    c.v[kChannelsCtrl] = new VTBoolSettingValue(&common, "ChannelsCtrl");
    c.v[kToolbar] = new VTBoolSettingValue(&common, "Toolbar");
    c.v[kCursorHPrecision] = new VTIntSettingValue(&common, "CursorHPrecision");
    c.v[kCursorVPrecision] = new VTIntSettingValue(&common, "CursorVPrecision");
    c.v[kFftHPrecision] = new VTIntSettingValue(&common, "FftHPrecision");
    c.v[kFftVPrecision] = new VTIntSettingValue(&common, "FftVPrecision");
    c.v[kParameterPrecision] = new VTIntSettingValue(&common, "ParameterPrecision");
    return c;
}

// Looks the values up by position, not by name, so the group must have been built by declare. In a
// group with another order the names would not show the mistake.
CommonValues find(VTCompositeSettingValue& common) {
    CommonValues c{};
    for (int k = 0; k < kKeyCount; ++k)
        c.v[k] = common.GetAt(static_cast<uint32_t>(k));
    return c;
}

// Copies a value through the given getter if the configuration held it, and tells whether it did.
// Otherwise the field keeps what it had: with no stored PlayBackDelay, an option of 100 stays 100.
template <typename T, typename Get> bool take(VTBaseSettingValue* value, T& field, Get get) {
    if (!value->IsLoaded())
        return false;
    (value->*get)(field);
    return true;
}

} // namespace

void VTWriteCommonGroup(VTCompositeSettingValue& root, const VTAppOptions& o, int64_t bufferSize,
                        const VTFrameState& frame) {
    auto* common = new VTCompositeSettingValue(&root, "Common");
    const CommonValues c = declare(*common);
    c.v[kUserConfigPath]->SetString(o.UserConfigPath);
    c.v[kDefaultLoadPath]->SetString(o.DefaultLoadPath);
    c.v[kDefaultSavePath]->SetString(o.DefaultSavePath);
    c.v[kAutoSavePath]->SetString(o.AutoSavePath);
    c.v[kSmartTab]->SetBool(o.SmartTab);
    c.v[kRestoreFromDeep]->SetBool(o.RestoreFromDeep);
    c.v[kShowToolTip]->SetBool(o.ShowToolTip);
    c.v[kPlayBackDelay]->SetUInt(o.PlayBackDelay);
    c.v[kDefaultTraceAlignment]->SetShort(o.DefaultTraceAlignment);
    c.v[kDefaultDecimMethod]->SetShort(o.DefaultDecimMethod);
    c.v[kBufferSize]->SetInt64(bufferSize);
    c.v[kNoDialog]->SetBool(o.NoDialog);
    c.v[kAlwaysAbort]->SetBool(o.AlwaysAbort);
    c.v[kFullScreen]->SetBool(frame.FullScreen);
    c.v[kInfoView]->SetBool(frame.InfoView);
    c.v[kSystemsCtrl]->SetBool(frame.SystemsCtrl);
    c.v[kDisplaysCtrl]->SetBool(frame.DisplaysCtrl);
    c.v[kChannelsCtrl]->SetBool(frame.ChannelsCtrl);
    // A frame without a tool bar stores false, even though VTFrameState starts with Toolbar true.
    c.v[kToolbar]->SetBool(frame.HasToolbar && frame.Toolbar);
    c.v[kCursorHPrecision]->SetInt(o.CursorHPrecision);
    c.v[kCursorVPrecision]->SetInt(o.CursorVPrecision);
    c.v[kFftHPrecision]->SetInt(o.FftHPrecision);
    c.v[kFftVPrecision]->SetInt(o.FftVPrecision);
    c.v[kParameterPrecision]->SetInt(o.ParameterPrecision);
}

VTCompositeSettingValue& VTDeclareCommonGroup(VTCompositeSettingValue& root) {
    auto* common = new VTCompositeSettingValue(&root, "Common");
    // The returned array is not needed here: once the group has been loaded, find gets the same
    // values again by position.
    declare(*common);
    return *common;
}

VTLoadedCommon VTTakeCommonGroup(VTCompositeSettingValue& common, VTAppOptions& o) {
    const CommonValues c = find(common);
    VTLoadedCommon loaded;
    using B = VTBaseSettingValue;
    take(c.v[kUserConfigPath], o.UserConfigPath, &B::GetString);
    take(c.v[kDefaultLoadPath], o.DefaultLoadPath, &B::GetString);
    take(c.v[kDefaultSavePath], o.DefaultSavePath, &B::GetString);
    take(c.v[kAutoSavePath], o.AutoSavePath, &B::GetString);
    take(c.v[kSmartTab], o.SmartTab, &B::GetBool);
    take(c.v[kRestoreFromDeep], o.RestoreFromDeep, &B::GetBool);
    // The tool-tip flag and the buffer size go into `loaded`, each with its own mark. When the
    // mark is false they hold only the initial true and 0, which say nothing about the
    // configuration.
    loaded.ShowToolTipLoaded = take(c.v[kShowToolTip], loaded.ShowToolTip, &B::GetBool);
    take(c.v[kPlayBackDelay], o.PlayBackDelay, &B::GetUInt);
    take(c.v[kDefaultTraceAlignment], o.DefaultTraceAlignment, &B::GetShort);
    take(c.v[kDefaultDecimMethod], o.DefaultDecimMethod, &B::GetShort);
    loaded.BufferSizeLoaded = take(c.v[kBufferSize], loaded.BufferSize, &B::GetInt64);
    take(c.v[kNoDialog], o.NoDialog, &B::GetBool);
    take(c.v[kAlwaysAbort], o.AlwaysAbort, &B::GetBool);
    take(c.v[kFullScreen], loaded.Frame.FullScreen, &B::GetBool);
    take(c.v[kInfoView], loaded.Frame.InfoView, &B::GetBool);
    take(c.v[kSystemsCtrl], loaded.Frame.SystemsCtrl, &B::GetBool);
    take(c.v[kDisplaysCtrl], loaded.Frame.DisplaysCtrl, &B::GetBool);
    take(c.v[kChannelsCtrl], loaded.Frame.ChannelsCtrl, &B::GetBool);
    take(c.v[kToolbar], loaded.Frame.Toolbar, &B::GetBool);
    take(c.v[kCursorHPrecision], o.CursorHPrecision, &B::GetInt);
    take(c.v[kCursorVPrecision], o.CursorVPrecision, &B::GetInt);
    take(c.v[kFftHPrecision], o.FftHPrecision, &B::GetInt);
    take(c.v[kFftVPrecision], o.FftVPrecision, &B::GetInt);
    take(c.v[kParameterPrecision], o.ParameterPrecision, &B::GetInt);
    return loaded;
}

int32_t VTStoredSystemCount(const std::string& file, int32_t openSystems) {
    int32_t n = 0;
    if (!file.empty()) {
        // The number of open systems is passed as the default, so a missing file or key gives that
        // count straight away. The limit below applies to it as well; a stored 120 becomes 99.
        n = static_cast<int32_t>(
            GetPrivateProfileIntA("Application", "SystemCount", openSystems, file.c_str()));
        if (n > 99) // as many groups as "System %02d" names
            n = 99;
    } else {
        const auto value = zarn::reg::Registry::instance().getValue(
            zarn::reg::Hive::CurrentUser,
            "Software\\Zarn\\Velotrace\\Last configuration\\Application", "SystemCount");
        // A missing value, or one that cannot be had as text, leaves n at 0. So does text of three
        // or more characters: "12" gives 12, but "100" is passed over.
        const std::optional<std::string> text = value ? value->asString() : std::nullopt;
        // The value is read into three bytes: two digits and the terminating zero.
        if (text && text->size() <= 2)
            n = std::atoi(text->c_str());
    }
    // Zero stands for no usable count, whether it was stored, left from above or given by atoi for
    // text that is not a number.
    return n == 0 ? openSystems : n;
}
