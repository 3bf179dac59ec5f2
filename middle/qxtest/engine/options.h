#pragma once
// The settings of one run of the test utility, filled from the command line before anything
// else happens and read by the engine all through the run.

#include <cstdint>
#include <string_view>

namespace zarn::qxtest {

struct QxTestOptions {
    bool useApi = true;        // false: straight to the dispatcher's driver interface
    bool sneak = false;        // direct path: initialise with 0 instead of 1
    bool driverEvents = false; // direct path: register trigger and end events with the driver
    bool expertMenu = false;
    bool debugMenu = false;
    bool streaming = false;
    bool independentCount = false; // direct path: count with mode word 1
    bool coerceOnCommit = true;
    uint16_t alignment = 0; // 0 to 4095: where each channel's data starts in its allocation
    bool single2 = false;
    bool oneSampleResolution = false;
    bool timeStampFixedClock = false;
};

struct ParsedCommandLine {
    QxTestOptions options;
    bool showOptionsList = false; // "/options?" was given: show the list and end with 2
};

// The text of the options box.
inline constexpr const char* kOptionsListText =
    "/sneak /disp /event /xmode /debug /expert /stream \n/ind /strict /align /Single2 /1Res "
    "/ts_fclk";
inline constexpr const char* kOptionsListCaption = "Options list";

// Splits at single blanks (runs give no empty tokens, tabs are no separators) and applies
// each token's first matching option; unknown tokens are ignored.
ParsedCommandLine parseCommandLine(std::string_view text);

} // namespace zarn::qxtest
