#pragma once
// The application settings the model reads, with their defaults. The shell owns and stores
// them; the model only reads this one instance.

#include <cstdint>
#include <string>

struct VTAppSettings {
    int16_t DefaultTraceAlignment = 2;
    int16_t DefaultDecimMethod = 0;
    int64_t BufferSize = 128ll << 20;
    std::string AutoSavePath = "./Autosave";   // the autosave folder ("AutoSavePath")
    int32_t MaxFilesPerFolder = 65000;         // files one autosave folder may hold
    std::string AutoSaveFolderStem = "Folder"; // stem of numbered autosave sub-folders
};

VTAppSettings& VTGetAppSettings();
