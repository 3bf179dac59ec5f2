#pragma once
// The switches of the Velotrace command line, mostly for service and test use:
//     Velotrace /multiinstance /cardindex:2 /abort_delay:5 "/data/runs/a.sig"
// A switch is found by the first of its words that occurs anywhere in it, so "/nodefault"
// counts as "default". The first argument that is not a switch is the file to open.

#include "platform/ui/core/winapp.h"

#include <cstdint>

class VTCommandLineInfo : public CCommandLineInfo {
public:
    void ParseParam(const char* param, BOOL flag, BOOL last) override;
    void ParseOption(const char* param);

    bool ExtClk = false;
    bool Btoe = false;
    bool Dept = false;
    bool Default = false;
    bool DisplayAborted = false;
    bool Digital = false;
    bool Ptm = false;
    bool HwTimeout = false;
    bool PerfMeas = false;
    bool AltSync = false;
    bool MultiInstance = false;
    int32_t AbortDelayMs = 10000;
    int32_t DriverTimeoutMs = 100;
    int16_t CardIndex = 0;
    uint8_t Precision = 1;
    bool PrecisionGiven = false; // "precision" was on the command line
};
