#pragma once
// The command line of the cleanup tool and the mode it selects.

#include <string_view>

namespace zarn::scourvex {

struct CleanupOptions {
    bool legacy = false;
    bool defaultMode = true;
    bool deldevice = false;
    bool sk = false;
    bool skdeldevice = false;
    bool sdk = false;
};

enum class CleanupMode { Legacy, Default, DelDevice, Sk, SkDelDevice, None };

// Words separated by spaces, each compared ignoring case and by prefix against "/legacy",
// "/sdk", "/deldevice", "/skdeldevice", "/sk" in that order. A recognised option consumes its
// own length and the one character after it; any other word is skipped up to the next space.
CleanupOptions parseCleanupOptions(std::string_view commandLine);

// The first mode whose flag holds: legacy, default, deldevice, sk, skdeldevice.
CleanupMode cleanupMode(const CleanupOptions& options);

} // namespace zarn::scourvex
