/*
 * Scans the command line once from left to right into flags, then reduces the flags to a single
 * mode. The mode options clear one another only in part, so several flags may hold at the end and
 * cleanupMode() decides by its order. The sdk flag is separate: "/sdk" alone leaves the default
 * mode in force.
 */
#include "util/scourvex/cleanup_options.h"

#include <strings.h>

namespace zarn::scourvex {

CleanupOptions parseCleanupOptions(std::string_view line) {
    CleanupOptions o;
    size_t at = 0;
    // The length is compared first, so strncasecmp never reads past the end of the view.
    const auto startsWith = [&](std::string_view option) {
        return line.size() - at >= option.size() &&
               strncasecmp(line.data() + at, option.data(), option.size()) == 0;
    };
    const auto consume = [&](std::string_view option) {
        // Clamped to the end of the line. For "/legacy /sdk" the position goes from 0 to 8, then
        // to 13, which is cut to the length 12.
        at = std::min(line.size(), at + option.size() + 1);
    };
    while (at < line.size()) {
        if (startsWith("/legacy")) {
            o.legacy = true;
            o.defaultMode = false;
            o.deldevice = false;
            consume("/legacy");
        } else if (startsWith("/sdk")) {
            o.sdk = true;
            consume("/sdk");
        } else if (startsWith("/deldevice")) {
            o.legacy = false;
            o.defaultMode = false;
            o.deldevice = true;
            consume("/deldevice");
        } else if (startsWith("/skdeldevice")) {
            // Has to be tested before "/sk", which is its prefix; otherwise "/skdeldevice" would
            // select sk and the rest of the word would be skipped.
            o.legacy = false;
            o.defaultMode = false;
            o.skdeldevice = true;
            consume("/skdeldevice");
        } else if (startsWith("/sk")) {
            o.legacy = false;
            o.defaultMode = false;
            o.sk = true;
            consume("/sk");
        } else {
            while (at < line.size() && line[at] != ' ')
                ++at;
            if (at < line.size())
                ++at;
        }
    }
    return o;
}

// "/sk /deldevice" sets both flags and yields DelDevice. None cannot come from
// parseCleanupOptions(), which clears the default flag only while setting another mode's flag.
CleanupMode cleanupMode(const CleanupOptions& o) {
    if (o.legacy)
        return CleanupMode::Legacy;
    if (o.defaultMode)
        return CleanupMode::Default;
    if (o.deldevice)
        return CleanupMode::DelDevice;
    if (o.sk)
        return CleanupMode::Sk;
    if (o.skdeldevice)
        return CleanupMode::SkDelDevice;
    return CleanupMode::None;
}

} // namespace zarn::scourvex
