// The command line's options and the mode they select.
#include "util/scourvex/cleanup_options.h"

#include <gtest/gtest.h>

using namespace zarn::scourvex;

namespace {

TEST(CleanupOptions, TheFirstModeThatHoldsWins) {
    struct Case {
        const char* line;
        CleanupMode mode;
        bool sdk;
    };
    // With "/legacy" and "/deldevice" the one written later wins, while "/deldevice /sk" and "/sk
    // /skdeldevice" go to the one written first, so neither rule covers every row.
    const Case cases[] = {
        {"", CleanupMode::Default, false},
        {"/sdk", CleanupMode::Default, true},
        {"/legacy /sdk", CleanupMode::Legacy, true},
        {"/LEGACY", CleanupMode::Legacy, false},
        {"/legacy /deldevice", CleanupMode::DelDevice, false},
        {"/deldevice /legacy", CleanupMode::Legacy, false},
        {"/deldevice /sk", CleanupMode::DelDevice, false},
        {"/sk", CleanupMode::Sk, false},
        {"/skdeldevice", CleanupMode::SkDelDevice, false},
        {"/sk /skdeldevice", CleanupMode::Sk, false},
        {"other /sk", CleanupMode::Sk, false},
        {"/unknown", CleanupMode::Default, false},
        {"x/sk", CleanupMode::Default, false}, // an option only starts a word
        {"/sdkx/sk", CleanupMode::Sk, true},   // the character after an option is consumed
    };
    for (const Case& c : cases) {
        // The sdk flag is compared apart from the mode because it selects none: "/sdk" alone sets
        // it and still leaves Default.
        const CleanupOptions o = parseCleanupOptions(c.line);
        // The line is streamed so that a failure names its row.
        EXPECT_EQ(cleanupMode(o), c.mode) << c.line;
        EXPECT_EQ(o.sdk, c.sdk) << c.line;
    }
}

} // namespace
