/*
 * Checks the frame's decision rules as plain functions, without opening a window. Inputs go in as
 * values or small structs, and the tests compare the returned counts, states, colours and
 * positions with tables. The tables concentrate on limits and on which condition wins when several
 * hold. A new rule or a changed precedence should therefore show up as one failing row, with its
 * input printed beside it.
 */
#include "scope/app/shell/frame/frame_ids.h"
#include "scope/app/shell/frame/frame_rules.h"

#include <gtest/gtest.h>

using namespace vtframe;

// The count is one more than the smallest of 24 - bits, 15 and log2(segment) - 5. For 14 bits and
// 2^30 samples these are 10, 15 and 25, which gives 11 entries. The selected entry is log2 of the
// factor, or -1 when that lies past the list: factor 64 is entry 6, but 1024 samples allow just 0
// to 5.
TEST(FrameRules, SuperResEntries) {
    struct Case {
        int bits;
        int64_t factor, segment;
        int count, selected;
    } cases[] = {
        {12, 1, 1048576, 13, 0},                    // min(24 - 12, 15) = 12: 12 .. 24 bits
        {12, 4, 1048576, 13, 2}, {12, 1, 32, 1, 0}, // a segment of 32 samples or fewer: one entry
        {12, 1, 0, 1, 0},                           // no samples: one entry, no log2 of 0
        {8, 1, 1024, 6, 0},                         // log2(1024) - 5 = 5
        {12, 64, 1024, 6, -1},                      // the factor's entry does not exist
        {14, 2, 1 << 30, 11, 1},                    // 24 - 14 = 10
    };
    for (const Case& c : cases) {
        SuperResEntries e = superResEntries(c.bits, c.factor, c.segment);
        EXPECT_EQ(e.count, c.count) << c.bits << " " << c.segment;
        EXPECT_EQ(e.selected, c.selected) << c.factor;
    }
    EXPECT_EQ(superResEntryOf(1), 0);
    EXPECT_EQ(superResEntryOf(8), 3);
    // A factor that is no power of two goes up to the next entry: 5 lies between 4 (entry 2) and 8
    // (entry 3).
    EXPECT_EQ(superResEntryOf(5), 3);
}

TEST(FrameRules, EnableRulesOverSystemCardViewAndModes) {
    using V = ActiveView;
    // Each row sets the whole context and expects the enabled state and the check mark, where -1
    // stands for no check state. The ID_SUPERRES rows show that the mark follows the mode only
    // while the command is enabled.
    struct Case {
        UINT id;
        bool system, card;
        V view;
        bool superRes, deepContinuous;
        bool enabled;
        int checked;
    } cases[] = {
        {ID_FULL_SCREEN, true, true, V::Decimated, false, false, false, -1},
        {ID_FULL_SCREEN, true, true, V::Scope, false, false, true, 0},
        {ID_MATH, false, false, V::None, false, false, true, -1},
        {ID_MATH, true, true, V::Decimated, false, false, false, -1},
        {ID_MATH_AVG_SUB, true, true, V::Decimated, false, false, false, -1},
        {ID_SUBCHANNEL, false, false, V::None, false, false, true, -1},
        {ID_AVERAGED, false, false, V::None, false, false, true, -1},
        {ID_AVERAGED, true, false, V::Scope, false, false, false, -1},
        {ID_AVERAGED, true, true, V::Decimated, false, false, false, -1},
        {ID_AVERAGED, true, true, V::Scope, false, false, true, -1},
        {ID_SPLIT_PLAY, true, false, V::Scope, false, false, false, -1},
        {ID_FFT, true, true, V::Fft, false, false, true, -1},
        {ID_WAVEFORM_PARAMS, false, false, V::None, false, false, false, -1},
        {ID_WAVEFORM_PARAMS, true, true, V::Fft, false, false, false, -1},
        {ID_WAVEFORM_PARAMS, true, true, V::Scope, false, false, true, -1},
        {ID_AUTOSAVE_SETUP, true, false, V::Scope, false, false, false, -1},
        {ID_SPLIT_SAVE, true, true, V::Scope, false, false, true, -1},
        {ID_SUPERRES, true, false, V::Scope, true, false, false, 0},
        {ID_SUPERRES, true, true, V::Decimated, true, false, false, 0},
        {ID_SUPERRES, true, true, V::Scope, true, false, true, 1},
        {ID_SUPERRES, true, true, V::Scope, false, false, true, 0},
        {ID_LOAD_CHANNEL, true, true, V::Fft, false, false, false, -1},
        {ID_SAVE_CHANNEL, true, true, V::Scope, false, true, false, -1},
        {ID_SAVE_CHANNEL, true, true, V::Scope, false, false, true, -1},
        {ID_DEEP_ZOOM, true, true, V::Scope, false, false, false, 0},
        {ID_DEEP_ZOOM, true, true, V::Decimated, false, false, true, 0},
    };
    for (const Case& c : cases) {
        CommandContext ctx;
        ctx.system = c.system;
        ctx.card = c.card;
        ctx.view = c.view;
        ctx.superRes = c.superRes;
        ctx.deepContinuous = c.deepContinuous;
        CommandState s = commandRule(c.id, ctx);
        EXPECT_TRUE(s.ruled) << c.id;
        EXPECT_EQ(s.enabled, c.enabled) << c.id << " view " << int(c.view);
        EXPECT_EQ(s.checked, c.checked) << c.id;
    }
    // A command outside the rules comes back with ruled false, so callers can tell it from one
    // that is ruled and disabled.
    EXPECT_FALSE(commandRule(ID_ONE_SHOT, {}).ruled);
}

// Colour and text are decided separately. 0x3A has the forced, time-out and aborted bits together
// and must be red. With all bits set the text is the one for Triggered (33048), so that outranks
// Stop.
TEST(FrameRules, StatePaneColoursAndTexts) {
    struct Case {
        uint32_t flags;
        COLORREF background, text;
        UINT stringId;
    } cases[] = {
        {0x20, RGB(0, 255, 0), RGB(0, 0, 0), 33066},          // Ready
        {0x21, RGB(0, 255, 0), RGB(0, 0, 0), 33051},          // Waiting
        {0x25, RGB(0, 255, 0), RGB(0, 0, 0), 33048},          // Triggered
        {0x00, RGB(0, 255, 0), RGB(0, 0, 0), 33067},          // Arming
        {0x100020, RGB(0, 255, 0), RGB(0, 0, 0), 33076},      // Transferring
        {0x80000020u, RGB(0, 255, 0), RGB(0, 0, 0), 33057},   // Stop
        {0x30, RGB(255, 255, 0), RGB(0, 0, 0), 33066},        // time-out, ready
        {0x80000030u, RGB(255, 255, 0), RGB(0, 0, 0), 33057}, // time-out, stop
        {0x28, RGB(0, 0, 255), RGB(255, 255, 255), 33066},    // forced: white on blue
        {0x3A, RGB(192, 0, 0), RGB(0, 0, 0), 33066},          // aborted wins
        {0xFFFFFFFFu, RGB(192, 0, 0), RGB(0, 0, 0), 33048},   // the first drawing
    };
    for (const Case& c : cases) {
        StatePane p = statePane(c.flags);
        EXPECT_EQ(p.background, c.background) << std::hex << c.flags;
        EXPECT_EQ(p.text, c.text) << std::hex << c.flags;
        EXPECT_EQ(p.stringId, c.stringId) << std::hex << c.flags;
    }
}

TEST(FrameRules, CaptionLogoPlacement) {
    // The expected position works out as x = 2 + 800 - 60 - 44 = 698 and y = 4 + 3 = 7, the 3
    // being half of what a caption of 20 leaves around a logo of 14.
    LogoGeometry g{808, 800, 0, 800, 20, 20, 44, 14, 200};
    auto at = logoPosition(g);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->x, 4 / 2 + 800 - 60 - 44);
    EXPECT_EQ(at->y, 4 + 3);
    g.captionHeight = 10; // lower than the logo
    EXPECT_FALSE(logoPosition(g).has_value());
    // The height is put back first so that the title alone causes the refusal: 700 reaches beyond
    // the logo's left edge at 698.
    g.captionHeight = 20;
    g.titleWidth = 700; // would cover the title
    EXPECT_FALSE(logoPosition(g).has_value());
}

// Checking the size, both ends and one index in between catches an entry that was added, dropped
// or moved across those places.
TEST(FrameRules, ToolBarEntries) {
    EXPECT_EQ(kToolBarButtons.size(), 46u);
    EXPECT_EQ(kToolBarButtons.front(), 32922u);
    EXPECT_EQ(kToolBarButtons[42], 32978u);
    EXPECT_EQ(kToolBarButtons.back(), 32937u);
}
