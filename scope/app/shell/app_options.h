#pragma once
// The application's options kept in the setting group "Common" of every saved configuration
// (the last configuration in the registry and setup files), in their stored order, with
// their initial values and the values a reset gives.

#include <cstdint>
#include <string>

class VTCompositeSettingValue;

struct VTAppOptions {
    std::string UserConfigPath = "./User";
    std::string DefaultLoadPath = "./Signal Files";
    std::string DefaultSavePath = "./Signal Files";
    std::string AutoSavePath = "./Autosave";
    bool SmartTab = true;
    bool RestoreFromDeep = false;
    bool ShowToolTip = true;
    uint32_t PlayBackDelay = 100;
    int16_t DefaultTraceAlignment = 2;
    int16_t DefaultDecimMethod = 0;
    bool NoDialog = false;
    bool AlwaysAbort = false;
    int32_t CursorHPrecision = 1;
    int32_t CursorVPrecision = 2;
    int32_t FftHPrecision = 2;
    int32_t FftVPrecision = 1;
    int32_t ParameterPrecision = 3;

    // The reset of the options (the precisions stay as they are; the buffer size is reset
    // by the caller).
    void ResetToDefaults();
};

// The main frame's state kept with the options.
struct VTFrameState {
    bool FullScreen = false;
    bool InfoView = true;
    bool SystemsCtrl = true;
    bool DisplaysCtrl = true;
    bool ChannelsCtrl = true;
    bool Toolbar = true;
    bool HasToolbar = false; // whether the frame has a tool bar at all
};

inline constexpr int64_t kVTResetBufferSize = 128ll << 20;

// Creates "Common" below `root` with its 24 values set from the options, the buffer size
// and the frame state.
void VTWriteCommonGroup(VTCompositeSettingValue& root, const VTAppOptions& options,
                        int64_t bufferSize, const VTFrameState& frame);
// Creates "Common" below `root` with its 24 values unset, ready to be loaded.
VTCompositeSettingValue& VTDeclareCommonGroup(VTCompositeSettingValue& root);

// What a loaded "Common" group gave; the buffer size only when it was loaded.
struct VTLoadedCommon {
    bool BufferSizeLoaded = false;
    int64_t BufferSize = 0;
    bool ShowToolTipLoaded = false;
    bool ShowToolTip = true;
    VTFrameState Frame; // FullScreen false and the bars true unless loaded
};
// Takes the loaded values of "Common" into the options (all but the buffer size and the
// tool-tip flag, which the caller applies through its setters).
VTLoadedCommon VTTakeCommonGroup(VTCompositeSettingValue& common, VTAppOptions& options);

// The number of systems a saved configuration declares: from a setup file's
// [Application] SystemCount, or from the registry's last configuration, where the value
// must have at most two digits; `openSystems` when it cannot be read or is 0. A file
// declares at most 99 systems (the names "System 00" to "System 98").
int32_t VTStoredSystemCount(const std::string& file, int32_t openSystems);
