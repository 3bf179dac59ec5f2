// Track bars: range, position and sizes by message and by call, what the user's steps, drags
// and typed positions tell the parent, an owner that places the thumb while it is told, and
// a vertical bar from a dialog template with its minimum at the top.
#include "platform/ui/core/tests/ui_test_support.h"
#include "platform/ui/core/track_bar.h"

#include <QSlider>
#include <gtest/gtest.h>

using namespace zarn::ui;
using namespace zarn::ui::test;

namespace {

// Places a horizontal track bar in a recording parent and compares its position, its QSlider and
// the messages the parent receives. Here the bar moves before the parent is told, so the fixture
// also notes the bar's position at the moment of each message. Tests that read these notes with
// told() must call recordPositions() first. One test lets the parent move the thumb back during
// the message, and the last makes a vertical bar from a dialog template.
struct Tracked : ::testing::Test {
    void SetUp() override {
        app();
        parent.watched = {WM_HSCROLL, WM_VSCROLL};
        ASSERT_TRUE(parent.CreateEx(0, nullptr, "tracked", WS_OVERLAPPEDWINDOW,
                                    rectOf(0, 0, 300, 100), nullptr, 0));
        ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, rectOf(0, 40, 300, 30), &parent, 1318));
    }
    void TearDown() override { parent.DestroyWindow(); }
    // The codes, positions the parent was told and the bar's position then, oldest first.
    std::vector<std::tuple<UINT, int, int>> told() {
        std::vector<std::tuple<UINT, int, int>> codes;
        for (const auto& e : parent.log) {
            EXPECT_EQ(HWND(e.lParam), bar.m_hWnd);
            EXPECT_EQ(e.msg, UINT(WM_HSCROLL));
            // Pairs a log entry with the position noted at the same index. at() throws if fewer
            // positions than messages were noted, and both lists are cleared together below to
            // stay in step.
            codes.push_back(
                {LOWORD(e.wParam), short(HIWORD(e.wParam)), seen.at(&e - &parent.log[0])});
        }
        parent.log.clear();
        seen.clear();
        return codes;
    }
    void recordPositions() {
        parent.onMessage = [this](UINT, WPARAM, LPARAM) {
            // Notes the position before applying place, so seen holds where the user's action put
            // the bar, not where the owner moved it.
            seen.push_back(bar.GetPos());
            if (place)
                bar.SetPos(*place);
            return LRESULT(0);
        };
    }
    RecordingWnd parent;
    CSliderCtrl bar;
    std::vector<int> seen;
    // Empty means the parent only watches; a value makes it set the bar there on every message it
    // handles.
    std::optional<int> place;
};

TEST_F(Tracked, RangePositionAndSizesByMessageAndByCall) {
    bar.SendMessage(TBM_SETRANGEMIN, FALSE, -100);
    bar.SendMessage(TBM_SETRANGEMAX, FALSE, 100);
    EXPECT_EQ(bar.SendMessage(TBM_GETRANGEMIN), -100);
    EXPECT_EQ(bar.SendMessage(TBM_GETRANGEMAX), 100);
    bar.SendMessage(TBM_SETPOS, TRUE, -7);
    EXPECT_EQ(bar.SendMessage(TBM_GETPOS), -7);
    EXPECT_EQ(bar.slider()->value(), -7);
    bar.SetPos(250); // clamped
    EXPECT_EQ(bar.GetPos(), 100);
    // Returns the line size in force before the call, which is 1 here.
    EXPECT_EQ(bar.SendMessage(TBM_SETLINESIZE, 0, 1), 1);
    bar.SendMessage(TBM_SETPAGESIZE, 0, 10);
    EXPECT_EQ(bar.SendMessage(TBM_GETPAGESIZE), 10);
    EXPECT_EQ(bar.slider()->pageStep(), 10);
    bar.SendMessage(TBM_SETTICFREQ, 10);
    EXPECT_EQ(bar.slider()->tickInterval(), 10);
    // The low word is the new minimum and the high word the new maximum, so the range becomes
    // 110..220 and the position of 100 is raised to 110.
    bar.SendMessage(TBM_SETRANGE, TRUE, LPARAM(MAKEWPARAM(110, 220)));
    EXPECT_EQ(bar.GetRangeMin(), 110);
    EXPECT_EQ(bar.GetRangeMax(), 220);
    EXPECT_EQ(bar.GetPos(), 110);    // kept inside the new range
    EXPECT_TRUE(parent.log.empty()); // the program's changes tell nothing
}

TEST_F(Tracked, TheUsersStepsAndDragsTellTheParentAfterTheBarMoved) {
    bar.SetRange(-100, 100);
    bar.SetPageSize(10);
    recordPositions();
    // From 0 the bar steps to 1 before the parent hears of it. The message itself carries 0,
    // because only the two thumb codes carry a position.
    bar.slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(told(),
              (std::vector<std::tuple<UINT, int, int>>{{TB_LINEDOWN, 0, 1}, {TB_ENDTRACK, 0, 1}}));
    // A page back from 1 is 1 - 10 = -9, already in place when TB_PAGEUP arrives.
    bar.slider()->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(told(),
              (std::vector<std::tuple<UINT, int, int>>{{TB_PAGEUP, 0, -9}, {TB_ENDTRACK, 0, -9}}));
    bar.slider()->triggerAction(QAbstractSlider::SliderToMaximum);
    // Calling told() also empties both lists, so the drag below starts with a clean record.
    EXPECT_EQ(std::get<0>(told().at(0)), TB_BOTTOM);
    EXPECT_EQ(bar.GetPos(), 100);

    // A drag tells every track position, then the release.
    bar.slider()->setSliderDown(true);
    // While the slider is held down the bar follows it: the position is already -40 when
    // TB_THUMBTRACK arrives.
    bar.slider()->setSliderPosition(-40);
    bar.slider()->setSliderDown(false);
    EXPECT_EQ(told(),
              (std::vector<std::tuple<UINT, int, int>>{
                  {TB_THUMBTRACK, -40, -40}, {TB_THUMBPOSITION, -40, -40}, {TB_ENDTRACK, 0, -40}}));
    // A typed position is a finished drag, clamped to the range.
    EXPECT_TRUE(bar.userSetText("150"));
    EXPECT_EQ(told(),
              (std::vector<std::tuple<UINT, int, int>>{
                  {TB_THUMBTRACK, 100, 100}, {TB_THUMBPOSITION, 100, 100}, {TB_ENDTRACK, 0, 100}}));
    EXPECT_EQ(bar.controlText(), "100");
    // Text that is not a number is refused, and so is a valid number once the bar is disabled.
    EXPECT_FALSE(bar.userSetText("level"));
    bar.EnableWindow(FALSE);
    EXPECT_FALSE(bar.userSetText("5"));
}

TEST_F(Tracked, AnOwnerThatPlacesTheThumbWhileToldKeepsItsPlace) {
    bar.SetRange(-100, 100);
    recordPositions();
    place = 0; // a bar that refuses to move, as a unipolar level does
    // The parent puts the thumb back to 0 while the step is still being reported. The bar must not
    // write the user's target over it afterwards.
    bar.slider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(bar.GetPos(), 0);
    EXPECT_EQ(bar.slider()->value(), 0);
    // QSlider keeps its value and its thumb position separately, so both are checked for the
    // owner's 0.
    EXPECT_EQ(bar.slider()->sliderPosition(), 0);
    told();
}

TEST(TrackBars, TemplatesMakeVerticalBarsWithTheMinimumAtTheTop) {
    app();
    constexpr UINT kDialog = 21210, kBar = 1113;
    ResourceTable::of(ZARN_THIS_MODULE())
        .addDialog(kDialog, DialogTemplate{"Level",
                                           WS_POPUP | WS_CAPTION,
                                           {ControlTemplate::trackBar(kBar, TBS_VERT)},
                                           100,
                                           200});
    struct Level : CDialog {
        Level() : CDialog(kDialog) {}
        // The dialog is the bar's parent, so the codes are collected here and the messages then go
        // on to the base class.
        LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
            if (msg == WM_VSCROLL)
                codes.push_back(LOWORD(w));
            return CDialog::WindowProc(msg, w, l);
        }
        std::vector<UINT> codes;
    } dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    auto* bar = dynamic_cast<CSliderCtrl*>(dialog.GetDlgItem(kBar));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->vertical());
    // A vertical QSlider normally has its minimum at the bottom; inverting its appearance puts it
    // at the top.
    EXPECT_TRUE(bar->slider()->invertedAppearance());
    bar->SetRange(-100, 100);
    // With the minimum at the top, a step up lowers the value: the bar goes from 0 to -1 and
    // reports TB_LINEUP.
    bar->slider()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(dialog.codes, (std::vector<UINT>{TB_LINEUP, TB_ENDTRACK}));
    EXPECT_EQ(bar->GetPos(), -1);
    dialog.DestroyWindow();
}

} // namespace
