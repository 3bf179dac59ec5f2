#pragma once
// The application settings the model reads, with their defaults. The shell owns and stores
// them; the model only reads this one instance.

#include <cstdint>

struct VTAppSettings {
    int16_t DefaultTraceAlignment = 2;
    int16_t DefaultDecimMethod = 0;
    int64_t BufferSize = 128ll << 20;
};

VTAppSettings& VTGetAppSettings();
