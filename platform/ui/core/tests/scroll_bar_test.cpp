// Scroll bars: the scroll-information record and its clamps, what the user's actions tell
// the parent, a thumb drag beyond 16 bits, and a bar made from a dialog template.
#include "platform/ui/core/scroll_bar.h"
#include "platform/ui/core/tests/ui_test_support.h"

#include <QScrollBar>
#include <gtest/gtest.h>

using namespace zarn::ui;
using namespace zarn::ui::test;

namespace {

// Puts a horizontal bar in a recording parent and compares three views of it: the scroll record,
// the QScrollBar underneath and the messages the parent gets. Setting values from the program
// changes the first two and sends nothing. A user's action is reported to the parent, and the
// position changes only if the parent places it while handling the report. The last test makes a
// vertical bar from a dialog template and reads the codes in the dialog's window procedure.
struct Scrolled : ::testing::Test {
    void SetUp() override {
        app();
        parent.watched = {WM_HSCROLL, WM_VSCROLL};
        ASSERT_TRUE(parent.CreateEx(0, nullptr, "scrolled", WS_OVERLAPPEDWINDOW,
                                    rectOf(0, 0, 300, 100), nullptr, 0));
        ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, rectOf(0, 80, 300, 20), &parent, 60416));
    }
    void TearDown() override { parent.DestroyWindow(); }
    // A failed ASSERT in here leaves only this helper; the calling test carries on.
    void set(int min, int max, UINT page, int pos) {
        SCROLLINFO info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = min;
        info.nMax = max;
        info.nPage = page;
        info.nPos = pos;
        ASSERT_TRUE(bar.SetScrollInfo(&info));
    }
    // The codes and positions the parent was told, oldest first.
    std::vector<std::pair<UINT, int>> told() {
        std::vector<std::pair<UINT, int>> codes;
        for (const auto& e : parent.log) {
            EXPECT_EQ(HWND(e.lParam), bar.m_hWnd);
            // The position travels in the high 16 bits and is read as signed, so large positions
            // arrive cut down.
            codes.push_back({LOWORD(e.wParam), short(HIWORD(e.wParam))});
        }
        // Clearing the log makes the next call return only what was told after this one.
        parent.log.clear();
        return codes;
    }
    RecordingWnd parent;
    CScrollBar bar;
};

TEST_F(Scrolled, TheRecordKeepsRangeAndPageAndClampsThePosition) {
    // The last position is max - page + 1, with a page of 0 counted as 1: for 0..99 and page 10 it
    // is 90, so 95 becomes 90. A page of 50 on 0..9 is first cut to 10, which leaves only position
    // 0. For -5..5 and page 10 the last position is -4, so 0 is pulled down to -4.
    struct Case {
        int min, max;
        UINT page;
        int pos;
        int wantPos;
        UINT wantPage;
        int qtMax; // the thumb's last position
    } cases[] = {
        {0, 99, 10, 50, 50, 10, 90},
        {0, 99, 10, 95, 90, 10, 90}, // past the last page: the last page
        {0, 99, 10, -5, 0, 10, 90},  // before the start
        {0, 99, 0, 99, 99, 0, 99},   // no page: every unit a position
        {0, 9, 50, 3, 0, 10, 0},     // a page wider than the range is the range
        {-5, 5, 10, 0, -4, 10, -4},  // negative ranges
        {10, 0, 1, 7, 10, 1, 10},    // max below min counts as min
    };
    for (const Case& c : cases) {
        set(c.min, c.max, c.page, c.pos);
        SCROLLINFO got;
        ASSERT_TRUE(bar.GetScrollInfo(&got, SIF_ALL));
        EXPECT_EQ(got.nPos, c.wantPos) << c.min << ".." << c.max << " " << c.pos;
        EXPECT_EQ(got.nPage, c.wantPage) << c.min << ".." << c.max;
        EXPECT_EQ(bar.GetScrollPos(), c.wantPos);
        EXPECT_EQ(bar.scrollBar()->maximum(), c.qtMax);
        EXPECT_EQ(bar.scrollBar()->value(), c.wantPos);
    }
    EXPECT_TRUE(told().empty()); // the program's changes tell nobody
    SCROLLINFO none;
    // A mask of 0 asks for no field and is refused, as is a null record.
    EXPECT_FALSE(bar.GetScrollInfo(&none, 0));
    EXPECT_FALSE(bar.SetScrollInfo(nullptr));
}

TEST_F(Scrolled, ButtonsAndPagesTellTheParentAndLeaveThePositionToIt) {
    set(0, 99, 10, 40);
    QScrollBar* q = bar.scrollBar();
    const std::pair<QAbstractSlider::SliderAction, UINT> actions[] = {
        {QAbstractSlider::SliderSingleStepSub, SB_LINELEFT},
        {QAbstractSlider::SliderSingleStepAdd, SB_LINERIGHT},
        {QAbstractSlider::SliderPageStepSub, SB_PAGELEFT},
        {QAbstractSlider::SliderPageStepAdd, SB_PAGERIGHT},
        {QAbstractSlider::SliderToMinimum, SB_LEFT},
        {QAbstractSlider::SliderToMaximum, SB_RIGHT},
    };
    for (const auto& [action, code] : actions) {
        q->triggerAction(action);
        // The parent hears the action's code and then SB_ENDSCROLL, both with the unchanged 40. As
        // this parent does not move the bar, the thumb is put back and the next action starts from
        // 40 again.
        EXPECT_EQ(told(), (std::vector<std::pair<UINT, int>>{{code, 40}, {SB_ENDSCROLL, 40}}))
            << code;
        EXPECT_EQ(bar.GetScrollPos(), 40);
        EXPECT_EQ(q->sliderPosition(), 40);
    }
    // The parent answers a line step by moving the bar itself.
    parent.onMessage = [this](UINT, WPARAM w, LPARAM) {
        // SB_ENDSCROLL reaches this handler too; testing the code keeps the step from being
        // applied twice, so 40 becomes 41.
        if (LOWORD(w) == SB_LINERIGHT)
            bar.SetScrollPos(bar.GetScrollPos() + 1);
        return LRESULT(0);
    };
    q->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(bar.GetScrollPos(), 41);
    EXPECT_EQ(q->value(), 41);
}

TEST_F(Scrolled, ADraggedThumbTracksBeyondSixteenBitsAndReturnsUnlessPlaced) {
    set(0, 200000, 1000, 10);
    QScrollBar* q = bar.scrollBar();
    // Marking the slider as held down makes the position change below count as a drag in progress,
    // as with a mouse.
    q->setSliderDown(true);
    q->setSliderPosition(150000);
    SCROLLINFO track;
    ASSERT_TRUE(bar.GetScrollInfo(&track, SIF_TRACKPOS | SIF_POS));
    // The track position is the full 150000, while the real position stays 10 until somebody
    // places the thumb.
    EXPECT_EQ(track.nTrackPos, 150000);
    EXPECT_EQ(track.nPos, 10);
    q->setSliderDown(false); // released without the parent placing it
    // In 16 bits 150000 becomes 150000 - 131072 = 18928. The closing SB_ENDSCROLL carries 10, the
    // position the thumb has returned to.
    EXPECT_EQ(told(), (std::vector<std::pair<UINT, int>>{{SB_THUMBTRACK, short(WORD(150000))},
                                                         {SB_THUMBPOSITION, short(WORD(150000))},
                                                         {SB_ENDSCROLL, 10}}));
    EXPECT_EQ(bar.GetScrollPos(), 10);
    EXPECT_EQ(q->sliderPosition(), 10);

    // The automation's typed position is a drag to it; this parent places the thumb.
    parent.onMessage = [this](UINT, WPARAM w, LPARAM) {
        // Reads the full position from the record during the message, since wParam would give
        // 70000 - 65536 = 4464.
        SCROLLINFO info;
        if (LOWORD(w) == SB_THUMBPOSITION && bar.GetScrollInfo(&info, SIF_TRACKPOS))
            bar.SetScrollPos(info.nTrackPos);
        return LRESULT(0);
    };
    EXPECT_TRUE(bar.userSetText("70000"));
    EXPECT_EQ(bar.GetScrollPos(), 70000);
    EXPECT_EQ(q->value(), 70000);
    EXPECT_EQ(bar.controlText(), "70000");
}

TEST(ScrollBars, VerticalBarsSayWmVscrollAndTemplatesMakeThem) {
    app();
    constexpr UINT kDialog = 21200, kBar = 1301;
    // The template has to be registered before Create looks it up by its id.
    ResourceTable::of(ZARN_THIS_MODULE())
        .addDialog(kDialog, DialogTemplate{"Levels",
                                           WS_POPUP | WS_CAPTION,
                                           {ControlTemplate::scrollBar(kBar, SBS_VERT)},
                                           100,
                                           200});
    struct Levels : CDialog {
        Levels() : CDialog(kDialog) {}
        LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
            if (msg == WM_VSCROLL)
                codes.push_back(LOWORD(w));
            // After noting the code, passes the message on so the dialog's normal handling still
            // runs.
            return CDialog::WindowProc(msg, w, l);
        }
        std::vector<UINT> codes;
    } dialog;
    ASSERT_TRUE(dialog.Create(kDialog));
    // The cast proves that the template produced a real CScrollBar, not merely a window with that
    // id.
    auto* bar = dynamic_cast<CScrollBar*>(dialog.GetDlgItem(kBar));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->horizontal());
    bar->SetScrollRange(0, 20);
    bar->scrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(dialog.codes, (std::vector<UINT>{SB_PAGEDOWN, SB_ENDSCROLL}));
    dialog.DestroyWindow();
}

} // namespace
