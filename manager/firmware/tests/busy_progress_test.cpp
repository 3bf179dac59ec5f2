// The busy bar: its step, reset and fill sequences, what it paints, and its animation thread.
#include "manager/firmware/busy_progress_ctrl.h"
#include "manager/firmware/tests/firmware_test_support.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/message_loop.h"

#include <QImage>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using fwtest::app;

// Drives the busy bar through its window messages, as a dialog would, and compares its position,
// its painted pixels and its thread state with expected values. Each test creates a parent window
// and a bar inside it. The sequence test steps the bar by hand, the paint tests draw it straight
// into an image, and the last two use the message loop, for the animation and for repainting after
// a resize. Setup messages come before the reset or start that relies on them.
struct Parent : CWnd {
    Parent() {
        CreateEx(0, "Zarn", "busy bar test", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 100), nullptr,
                 0);
    }
};

// Parameters left out of a case's braces default to 0, as in {BPM_SETPOS, 3}, which sets only w.
struct Message {
    UINT msg;
    WPARAM w = 0;
    LPARAM l = 0;
};

struct SequenceCase {
    const char* name;
    int segments;
    std::vector<Message> setup;
    // The list of positions must hold one entry more than this, for the position right after the
    // reset.
    int steps;
    std::vector<int> positions; // after reset, then after each step
};

TEST(BusyProgressCtrl, StepResetAndFillSequences) {
    app();
    // 1 segment, granularity 50, growing fill: 50 fill steps out, then back.
    std::vector<int> fill;
    // 0 to 49 gives 50 entries, 48 back to 0 gives 49, and the final 1 makes 100: the reset
    // position plus 99 steps. Neither turning point is repeated.
    for (int p = 0; p <= 49; ++p)
        fill.push_back(p);
    for (int p = 48; p >= 0; --p)
        fill.push_back(p);
    fill.push_back(1);
    // Bouncing over 3 segments turns at 2. Wrapping backward starts one past the end, at 3, but
    // wraps from 0 to 2, so 3 shows up only after a reset. With growing fill the range is segments
    // times granularity: 2 * 2 starts at 4 and wraps to 3.
    const SequenceCase cases[] = {
        {"bounce", 3, {}, 6, {0, 1, 2, 1, 0, 1, 2}},
        {"wrap forward", 3, {{BPM_SETBUSYTYPE, BPC_BUSY_LTR}}, 5, {0, 1, 2, 0, 1, 2}},
        {"wrap backward", 3, {{BPM_SETBUSYTYPE, BPC_BUSY_RTL}}, 5, {3, 2, 1, 0, 2, 1}},
        {"wrap backward, growing fill",
         2,
         {{BPM_SETBUSYTYPE, BPC_BUSY_RTL}, {BPM_SETGRANULARITY, 2}, {BPM_SETBUSYFILL, 2}},
         5,
         {4, 3, 2, 1, 0, 3}},
        {"growing fill, granularity 50",
         1,
         {{BPM_SETGRANULARITY, 50}, {BPM_SETBUSYFILL, 2}},
         99,
         fill},
        {"progress mode counts on", 20, {{BPM_SETMODE, BPC_MODE_PROGRESS}}, 3, {0, 1, 2, 3}},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Parent parent;
        // Declared after the parent, so it is destroyed first, while its parent window still
        // exists.
        CBusyProgressCtrl bar(c.segments, 0);
        ASSERT_TRUE(bar.Create(WS_VISIBLE, CRect(0, 0, 200, 20), &parent, 1));
        for (const Message& m : c.setup)
            bar.SendMessage(m.msg, m.w, m.l);
        // Must follow the setup, because the start position depends on the busy type and
        // granularity: 3 for the backward wrap over 3 segments, 0 for the forward one.
        bar.SendMessage(BPM_RESET);
        std::vector<int> seen{bar.position()};
        for (int i = 0; i < c.steps; ++i) {
            bar.SendMessage(BPM_STEPIT);
            seen.push_back(bar.position());
        }
        EXPECT_EQ(seen, c.positions);
    }
}

// The number of segments whose middle shows the highlight fill, and the width of the lit part
// of the partly lit one.
struct Lit {
    int segments = 0;
    int partialWidth = 0;
};
// Segment i starts at i * (width + 1), which leaves one pixel between neighbours. Only the middle
// row is sampled.
Lit litSegments(const QImage& image, int segments, double width) {
    Lit lit;
    // qRgb yields an opaque colour and pixel() on an RGB32 image does too, so the two can be
    // compared directly.
    const QRgb highlight = qRgb(0xBE, 0xDC, 0xFF);
    for (int i = 0; i < segments; ++i) {
        const int left = int(i * (width + 1));
        const int right = int(i * (width + 1) + width);
        int on = 0;
        // Leaves out the outermost pixels on both sides, where the border is, so a fully lit
        // segment counts right - left - 2 pixels. For a width of 219 that is 217.
        for (int x = left + 1; x < right - 1; ++x)
            on += image.pixel(x, image.height() / 2) == highlight;
        if (on == right - left - 2)
            ++lit.segments;
        else if (on > 0)
            lit.partialWidth = on;
    }
    return lit;
}

TEST(BusyProgressCtrl, PaintsTheLitPart) {
    app();
    struct Case {
        const char* name;
        int segments;
        std::vector<Message> setup;
        Lit want;
    } cases[] = {
        {"progress 50 of 0 ... 100 over 20 segments",
         20,
         {{BPM_SETMODE, BPC_MODE_PROGRESS}, {BPM_SETRANGE, 0, 100}, {BPM_SETPOS, 50}},
         {10, 0}},
        {"half a step of a fill segment",
         1,
         {{BPM_SETGRANULARITY, 50}, {BPM_SETBUSYFILL, 2}, {BPM_SETPOS, 25}},
         {0, 109}},
        {"one block at position 3", 20, {{BPM_SETPOS, 3}}, {1, 0}},
        {"an empty range draws no light",
         20,
         {{BPM_SETMODE, BPC_MODE_PROGRESS}, {BPM_SETRANGE, 5, 5}, {BPM_SETPOS, 5}},
         {0, 0}},
        {"no segments", 0, {{BPM_SETMODE, BPC_MODE_PROGRESS}, {BPM_SETPOS, 50}}, {0, 0}},
    };
    // No reset is sent here, since it would undo the position a case has set. Position 50 of 0 to
    // 100 lights 10 of 20 segments, and position 25 of 50 fill steps lights half of the one
    // segment, about 109 pixels. With no segments the scan finds nothing, so that case checks that
    // paint and segmentWidth cope with 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parent parent;
        CBusyProgressCtrl bar(c.segments, 0);
        ASSERT_TRUE(bar.Create(WS_VISIBLE, CRect(0, 0, 220, 20), &parent, 1));
        for (const Message& m : c.setup)
            bar.SendMessage(m.msg, m.w, m.l);
        QImage image(220, 20, QImage::Format_RGB32);
        CDC dc;
        // The DC draws into the image, which is declared first and so outlives it.
        ASSERT_TRUE(dc.AttachImage(&image));
        bar.paint(dc);
        const Lit lit = litSegments(image, c.segments, bar.segmentWidth());
        EXPECT_EQ(lit.segments, c.want.segments);
        // Half of the 219-pixel segment, one pixel inside its border.
        if (c.want.partialWidth > 0)
            EXPECT_NEAR(lit.partialWidth, c.want.partialWidth, 2);
        else
            EXPECT_EQ(lit.partialWidth, 0);
    }
}

TEST(BusyProgressCtrl, ThePercentageIsDrawnInTheMiddle) {
    app();
    Parent parent;
    CBusyProgressCtrl bar(20, 0);
    ASSERT_TRUE(bar.Create(WS_VISIBLE, CRect(0, 0, 220, 20), &parent, 1));
    QImage image(220, 20, QImage::Format_RGB32);
    CDC dc;
    ASSERT_TRUE(dc.AttachImage(&image));
    // Repaints before each count, so a changed setting shows up at once. Columns 80 to 139 are the
    // middle 60 of 220. A new QImage is not initialized, so the count of 0 also needs paint to
    // cover this area.
    auto blackPixels = [&] {
        bar.paint(dc);
        int n = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 80; x < 140; ++x)
                n += image.pixel(x, y) == qRgb(0, 0, 0);
        return n;
    };
    EXPECT_EQ(blackPixels(), 0);
    bar.setShowPercent(true);
    bar.setPercent(42);
    // A low bound rather than an exact count, because the number of black pixels depends on the
    // font.
    EXPECT_GT(blackPixels(), 10);
}

TEST(BusyProgressCtrl, AnimationStartsStopsAndSettingTheModeStopsIt) {
    app();
    Parent parent;
    CBusyProgressCtrl bar(20, 0);
    ASSERT_TRUE(bar.Create(WS_VISIBLE, CRect(0, 0, 220, 20), &parent, 1));
    bar.SendMessage(BPM_STOP); // no thread: only the flag
    EXPECT_FALSE(bar.isRunning());
    EXPECT_FALSE(bar.hasAnimationThread());

    // A short interval, so that three steps fit well within the 2 second deadline below.
    bar.SendMessage(BPM_SETINTERVAL, 5);
    for (int round = 0; round < 3; ++round) {
        bar.SendMessage(BPM_START);
        bar.SendMessage(BPM_START); // a second start replaces the first thread
        EXPECT_TRUE(bar.isRunning());
        const auto until = std::chrono::steady_clock::now() + 2s;
        // Messages have to be processed while waiting, and the deadline turns an animation that
        // never moves into a failed check instead of a hang.
        while (bar.position() < 3 && std::chrono::steady_clock::now() < until)
            zarn::ui::ProcessPendingMessages();
        EXPECT_GE(bar.position(), 3);
        bar.SendMessage(BPM_STOP);
        EXPECT_FALSE(bar.isRunning());
        EXPECT_FALSE(bar.hasAnimationThread());
        const int stopped = bar.position();
        // Gives the position several intervals in which it must not change.
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(bar.position(), stopped);
        // Returns the position to the start. Otherwise the next round could find it at 3 or more
        // already and pass without a single new step.
        bar.SendMessage(BPM_RESET);
    }

    bar.SendMessage(BPM_SETINTERVAL, 1000); // a long interval does not hold up a stop
    bar.SendMessage(BPM_START);
    const auto before = std::chrono::steady_clock::now();
    bar.SendMessage(BPM_SETMODE, BPC_MODE_PROGRESS);
    // Half of the interval: a stop that waited for the thread to sleep out its 1000 would miss
    // this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_FALSE(bar.hasAnimationThread());
    EXPECT_EQ(bar.mode(), BPC_MODE_PROGRESS);
    bar.SendMessage(BPM_START); // only the busy mode animates
    EXPECT_FALSE(bar.hasAnimationThread());
    // Handles messages still queued while the bar and its parent exist.
    zarn::ui::ProcessPendingMessages();
}

TEST(BusyProgressCtrl, ResizingDropsTheOffscreenBuffer) {
    app();
    Parent parent;
    // Shown here, unlike in the other tests, because the buffer comes from painting through the
    // window and not from a direct call to paint.
    parent.ShowWindow(SW_SHOW);
    CBusyProgressCtrl bar(20, 0);
    ASSERT_TRUE(bar.Create(WS_VISIBLE, CRect(0, 0, 220, 20), &parent, 1));
    bar.Invalidate();
    bar.UpdateWindow();
    zarn::ui::ProcessPendingMessages();
    ASSERT_TRUE(bar.hasOffscreenBuffer());
    EXPECT_EQ(bar.offscreenSize(), CSize(220, 20));
    bar.MoveWindow(0, 0, 300, 30);
    zarn::ui::ProcessPendingMessages();
    // Processing messages may already have repainted the bar, so a buffer is allowed here as long
    // as it no longer has the old size.
    EXPECT_FALSE(bar.hasOffscreenBuffer() && bar.offscreenSize() == CSize(220, 20));
    bar.Invalidate();
    bar.UpdateWindow();
    zarn::ui::ProcessPendingMessages();
    EXPECT_EQ(bar.offscreenSize(), CSize(300, 30));
}

} // namespace
