// The display's "General" and "Settings" pages in the displays bar over real file channels,
// driven by control id as a user would: persistence, time base, the channel list, grid and
// axes, and the decimated display's time base reaching the page.

#include "scope/app/dialogs/pages/display_general_page.h"
#include "scope/app/dialogs/pages/display_setting_page.h"
#include "scope/app/dialogs/pages/page_ids.h"
#include "scope/app/dialogs/pages/tests/pages_fixture.h"
#include "scope/app/views/decimated_display.h"

#include <QImage>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {
using namespace vtpages::test;

// The label's text for the display's time base (the label shows the micro sign as "<").
std::string labelFor(VTDisplay& d) {
    // The suffix is added before the signs are mapped, so the result can be compared with the
    // page's label character by character.
    return velotrace::shell::CLabel::MapSigns(d.FormatTimePerDivision() + "/d");
}

TEST_F(ViewPagesTest, EveryDisplayGetsItsGeneralAndSettingsTabs) {
    fileChannel(1);
    VTDisplay& d = openActive();
    VTDisplayPrprtBar* bar = pagesLink_->BarOf(&d);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(texts(bar->Tabs()), (std::vector<std::string>{"General", "Settings"}));
    VTViewPages& pages = pagesOf(d);
    // The tabs must hold the same page objects that pagesOf() returns, since the other tests drive
    // the pages through pagesOf().
    EXPECT_EQ(bar->Tabs().PageAt(0), pages.general.get());
    EXPECT_EQ(bar->Tabs().PageAt(1), pages.settings.get());
    // MFC forms a dialog's help context as 0x20000 plus its resource id, so dialog 217 gives
    // 0x200D9.
    EXPECT_EQ(pages.general->HelpContext(), 0x20000u + 217);
    EXPECT_EQ(pages.settings->HelpContext(), 0x20000u + 218);
}

TEST_F(ViewPagesTest, PersistenceStepsSwitchesAndInfinite) {
    fileChannel(1);
    VTDisplay& d = openActive();
    VTDisplaySettingPrprtDlg& page = *pagesOf(d).settings;
    // With persistence off, the check box itself reads "none" and the spin control is hidden, as
    // there is no time to step.
    EXPECT_EQ(text(page, IDC_DS_FINITE), "none");
    EXPECT_FALSE(shown(page, IDC_DS_PERSISTENCE_SPIN));

    // Switched on for the first time: half a second.
    ASSERT_TRUE(item(page, IDC_DS_FINITE)->userSetCheck(true));
    // Persistence is held in milliseconds: 500 is shown as "0.5 s", 0 means off and -1 means
    // infinite.
    EXPECT_EQ(d.GetPersistence(), 500);
    EXPECT_EQ(text(page, IDC_DS_FINITE), "0.5 s");
    EXPECT_TRUE(shown(page, IDC_DS_PERSISTENCE_SPIN));

    // One click on the spin control and the state expected right after it.
    struct Step {
        bool up;
        int persistence;
        const char* caption;
        bool checked;
    };
    // Each row starts from the result of the one before, so the order matters. From 500, steps of
    // 500 lead up to 1000 and 1500, then down through 1000 and 500 to 0, where the box unchecks
    // itself.
    const Step steps[] = {{true, 1000, "1.0 s", true},
                          {true, 1500, "1.5 s", true},
                          {false, 1000, "1.0 s", true},
                          {false, 500, "0.5 s", true},
                          {false, 0, "none", false}};
    for (const Step& s : steps) {
        spin(page, IDC_DS_PERSISTENCE_SPIN, s.up);
        EXPECT_EQ(d.GetPersistence(), s.persistence) << s.caption;
        EXPECT_EQ(text(page, IDC_DS_FINITE), s.caption);
        EXPECT_EQ(page.IsDlgButtonChecked(IDC_DS_FINITE) != 0, s.checked) << s.caption;
    }
    EXPECT_FALSE(shown(page, IDC_DS_PERSISTENCE_SPIN));

    // Off and on again comes back with the time it had.
    ASSERT_TRUE(item(page, IDC_DS_FINITE)->userSetCheck(true));
    // Two steps reach 1500 only if the box came back at 500, not at the 0 where the stepping
    // ended. A time other than the first-use 500 is needed to show below that it is remembered.
    spin(page, IDC_DS_PERSISTENCE_SPIN, true);
    spin(page, IDC_DS_PERSISTENCE_SPIN, true);
    ASSERT_EQ(d.GetPersistence(), 1500);
    ASSERT_TRUE(item(page, IDC_DS_FINITE)->userSetCheck(false));
    EXPECT_EQ(d.GetPersistence(), 0);
    EXPECT_EQ(text(page, IDC_DS_FINITE), "none");
    ASSERT_TRUE(item(page, IDC_DS_FINITE)->userSetCheck(true));
    EXPECT_EQ(d.GetPersistence(), 1500);

    // Infinite keeps the finite time for later.
    ASSERT_TRUE(item(page, IDC_DS_INFINITE)->userSetCheck(true));
    EXPECT_EQ(d.GetPersistence(), -1);
    // Infinite leaves no finite time to edit, so both finite controls disappear until it is
    // switched off.
    EXPECT_FALSE(shown(page, IDC_DS_FINITE));
    EXPECT_FALSE(shown(page, IDC_DS_PERSISTENCE_SPIN));
    ASSERT_TRUE(item(page, IDC_DS_INFINITE)->userSetCheck(false));
    EXPECT_EQ(d.GetPersistence(), 1500);
    EXPECT_TRUE(shown(page, IDC_DS_FINITE));
    EXPECT_EQ(text(page, IDC_DS_FINITE), "1.5 s");

    // The page reloads what the view holds.
    d.SetPersistence(-1);
    // The value was set on the view, not through a control, so the page is told to read it again.
    page.UpdateControls();
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_DS_INFINITE), 1u);
    EXPECT_FALSE(shown(page, IDC_DS_FINITE));
}

TEST_F(ViewPagesTest, FasterAndSlowerMoveOneStepAndTheLabelFollows) {
    fileChannel(1);
    VTDisplay& d = openActive();
    VTDisplayGeneralPrprtDlg& page = *pagesOf(d).general;
    const float start = d.TimeBase().GetValue();
    EXPECT_EQ(page.TimeBaseText(), labelFor(d));

    ASSERT_TRUE(item(page, IDC_DG_FASTER)->userClick());
    const float faster = d.TimeBase().GetValue();
    // Faster means less time per division, so the value goes down.
    EXPECT_LT(faster, start);
    const float ratio = start / faster;
    // Neighbouring steps of a 1-2-5 series differ by 2 or 2.5: 10 to 5 is 2, 5 to 2 is 2.5, and 2
    // to 1 is 2. The starting step is not fixed, so either ratio passes, with a small allowance
    // for float rounding.
    EXPECT_TRUE(std::abs(ratio - 2.0f) < 1e-3f || std::abs(ratio - 2.5f) < 1e-3f) << ratio;
    const std::string label = page.TimeBaseText();
    EXPECT_EQ(label, labelFor(d));
    EXPECT_EQ(label.substr(label.size() - 2), "/d");

    // One step back must land on the starting value, which shows that both buttons walk the same
    // series.
    ASSERT_TRUE(item(page, IDC_DG_SLOWER)->userClick());
    EXPECT_FLOAT_EQ(d.TimeBase().GetValue(), start);
    EXPECT_EQ(page.TimeBaseText(), labelFor(d));
}

TEST_F(ViewPagesTest, TheListShowsAndHidesTracesAndCommand32998HidesThemAll) {
    VTChannel& a = fileChannel(1);
    VTChannel& b = fileChannel(2);
    VTDisplay& d = openActive();
    VTDisplayGeneralPrprtDlg& page = *pagesOf(d).general;
    CControl* list = item(page, IDC_DG_CHANNELS);
    // Rows follow the order in which the channels were made, so row 0 is a and row 1 is b in the
    // checks below.
    EXPECT_EQ(list->items(), (QStringList{QString::fromStdString(a.GetName()),
                                          QString::fromStdString(b.GetName())}));
    EXPECT_EQ(list->rowChecks(), (std::vector<bool>{true, true}));

    ASSERT_TRUE(list->userSetRowCheck(1, false));
    EXPECT_FALSE(d.FindTrace(&b)->IsVisible());
    // The other trace is checked too, so a row that switched the wrong trace, or both, would be
    // noticed.
    EXPECT_TRUE(d.FindTrace(&a)->IsVisible());
    ASSERT_TRUE(list->userSetRowCheck(1, true));
    EXPECT_TRUE(d.FindTrace(&b)->IsVisible());

    // Sent straight to the page with the notification code in the high word, without touching the
    // list.
    page.SendMessage(WM_COMMAND, MAKEWPARAM(ID_HIDE_ALL_TRACES, kHideAllTracesCode), 0);
    EXPECT_EQ(d.VisibleTraceCount(), 0);
    // The rows were not clicked, so the page itself has to clear their checks when the command
    // hides the traces.
    EXPECT_EQ(list->rowChecks(), (std::vector<bool>{false, false}));

    // A trace the display adds later joins the list.
    fileChannel(3);
    // The display was opened before channel 3 was made, so its trace is created explicitly. The
    // list must grow from 2 to 3 without any call to the page.
    d.CreateTrace(channels_.back().get(), true);
    EXPECT_EQ(list->items().size(), 3);
}

TEST_F(ViewPagesTest, GridAxesAndLinesChangeTheViewAndItsPicture) {
    fileChannel(1);
    VTDisplay& d = openActive();
    VTDisplaySettingPrprtDlg& page = *pagesOf(d).settings;
    // Lets pending events run so that the plot has been drawn before its picture is taken.
    pump();
    ASSERT_NE(d.PlotImage(), nullptr);
    // A deep copy, because the display goes on drawing and the reference picture must not change
    // with it.
    const QImage before = d.PlotImage()->copy();
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_DS_GRID), 1u);

    ASSERT_TRUE(item(page, IDC_DS_GRID)->userSetCheck(false));
    EXPECT_EQ(d.GetGridVisible(), 0);
    // The setting changes at once but the picture only after the events have run, so each
    // comparison comes after a pump.
    pump();
    EXPECT_NE(d.PlotImage()->copy(), before);
    ASSERT_TRUE(item(page, IDC_DS_GRID)->userSetCheck(true));
    EXPECT_EQ(d.GetGridVisible(), 1);
    pump();
    // Switching the grid back on must restore the picture exactly, pixel for pixel.
    EXPECT_EQ(d.PlotImage()->copy(), before);

    // For the axes and lines only the view's own flags are checked, not the picture.
    ASSERT_TRUE(item(page, IDC_DS_X_AXIS)->userSetCheck(false));
    EXPECT_EQ(d.GetXAxisVisible(), 0);
    ASSERT_TRUE(item(page, IDC_DS_Y_AXIS)->userSetCheck(false));
    EXPECT_EQ(d.GetYAxisVisible(), 0);
    ASSERT_TRUE(item(page, IDC_DS_TRIGGER_LINES)->userSetCheck(false));
    EXPECT_EQ(d.GetTriggerLines(), 0);
    ASSERT_TRUE(item(page, IDC_DS_ZERO_LINES)->userSetCheck(false));
    EXPECT_EQ(d.GetZeroLines(), 0);

    // What the display changes itself comes back to the page, directly or through the bar.
    d.SetZeroLines(1);
    // Nothing refreshes the page between the setter and this check, so the change must reach the
    // box by itself.
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_DS_ZERO_LINES), 1u);
    d.SetGridVisible(0);
    d.SetPersistence(-1);
    // The grid and persistence values are checked only after this refresh, which covers the route
    // through the displays bar.
    VTGetViewLinks().displaysBar->RefreshPages(&d);
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_DS_GRID), 0u);
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_DS_INFINITE), 1u);
}

TEST_F(ViewPagesTest, TheDecimatedDisplaysFitReachesTheTimeBaseLabel) {
    // The samples form a repeating ramp: index 0 gives -1000, 1999 gives 999, and 2000 starts
    // again at -1000.
    VTChannel& c =
        addChannel(1, 1, 200000, 0, [](LONG, LONGLONG i) { return int32_t((i % 2000) - 1000); });
    giveBar(c);
    auto* dec = openView(new VTDecDisplay, doc_, 1000, 300);
    // This view does not come from openActive(), so the test records it as the fixture's display
    // and the frame's active view itself.
    display_ = dec;
    dec->OnInitialUpdate();
    mainFrame_.active = dec;
    VTDisplayGeneralPrprtDlg& page = *pagesOf(*dec).general;
    // A time base faster than one sample per pixel is raised to the floor by the fit.
    ASSERT_TRUE(dec->SetTimeBase(dec->GetMinimumTimeBase() / 5));
    // Puts the too-fast time base on the label first, so that zoomedOut is a text the fit has to
    // replace.
    page.UpdateTimeBase();
    const std::string zoomedOut = page.TimeBaseText();
    // The page is not updated by hand after this call, so the label can match only if the fit
    // itself reaches the page. The second check rules out a label that never moved.
    dec->FitTimeBase();
    EXPECT_EQ(page.TimeBaseText(), labelFor(*dec));
    EXPECT_NE(page.TimeBaseText(), zoomedOut);
}

} // namespace
