// The channels and displays bars over real file channels: the tab sets a view gives, when they
// are rebuilt, the Smart tab and the view tabs' indices after a display closes.

#include "scope/app/dialogs/channel_display_page.h"
#include "scope/app/dialogs/composite_channel_prprt_bar.h"
#include "scope/app/dialogs/tests/bars_fixture.h"
#include "scope/app/dialogs/trace_styles_page.h"
#include "scope/app/model/trace.h"

#include <gtest/gtest.h>

namespace {
using namespace vtdialogs::test;

// The strip holds " All " followed by one tab for each visible trace, and nothing at all, not even
// " All ", when every trace is hidden.
TEST_F(BarsTest, TheTabsFollowTheVisibleTracesOfTheView) {
    VTChannel& a = fileChannel(1);
    VTChannel& b = fileChannel(2);
    VTDisplay& d = openActive();
    ASSERT_EQ(d.Traces().size(), 2u);
    VTBarTabCtrl& tabs = channels_bar_->Tabs();

    struct Case {
        const char* what;
        bool showA, showB;
        std::vector<std::string> tabs;
    };
    // The rows share one view and build on each other: the second hides only a, and the third then
    // has only b left to hide.
    const Case cases[] = {
        {"both visible", true, true, {" All ", a.GetName(), b.GetName()}},
        {"one hidden", false, true, {" All ", b.GetName()}},
        {"all hidden", false, false, {}},
    };
    for (const Case& c : cases) {
        for (auto& [trace, show] :
             {std::pair{d.FindTrace(&a), c.showA}, std::pair{d.FindTrace(&b), c.showB}})
            if (trace->IsVisible() != show)
                show ? d.ShowTrace(trace) : d.HideTrace(trace);
        channels_bar_->ShowView(&d, true);
        EXPECT_EQ(texts(tabs), c.tabs) << c.what;
        // An empty strip has no tabs whose images could be asked for.
        if (!c.tabs.empty()) {
            EXPECT_EQ(tabs.PageImage(0), 6) << c.what;
            // In the second row this tab belongs to b, so the check also relies on both file
            // channels having the same image.
            EXPECT_EQ(tabs.PageImage(1), a.ImageIndex) << c.what;
            // Without hardware channels the " All " bar holds only "Trace".
            EXPECT_EQ(texts(channels_bar_->CompositeBar()->Tabs()),
                      std::vector<std::string>{"Trace"})
                << c.what;
        }
    }
}

TEST_F(BarsTest, ADisplayWithoutTracesLeavesTheStripEmpty) {
    VTDisplay& d = openActive();
    ASSERT_TRUE(d.Traces().empty());
    channels_bar_->ShowView(&d, true);
    EXPECT_EQ(channels_bar_->Tabs().GetItemCount(), 0);
}

// The rebuild counter tells a real rebuild from a call that found nothing to do. Showing the same
// view again leaves it alone, while hiding and then showing a trace adds one each, with the strip
// going from " All " and one channel to " All " and two.
TEST_F(BarsTest, ReactivatingTheShownViewDoesNotRebuildShowingATraceDoes) {
    VTChannel& a = fileChannel(1);
    fileChannel(2);
    VTDisplay& d = openActive();
    // The call goes through the installed link, the way an activated view reaches the bar.
    VTGetViewLinks().channelsBar->ShowView(&d);
    const int built = channels_bar_->RebuildCount();
    VTGetViewLinks().channelsBar->ShowView(&d); // the view activated again
    EXPECT_EQ(channels_bar_->RebuildCount(), built);
    d.HideTrace(d.FindTrace(&a));
    EXPECT_EQ(channels_bar_->RebuildCount(), built + 1);
    EXPECT_EQ(channels_bar_->Tabs().GetItemCount(), 2);
    d.ShowTrace(d.FindTrace(&a));
    EXPECT_EQ(channels_bar_->RebuildCount(), built + 2);
    EXPECT_EQ(channels_bar_->Tabs().GetItemCount(), 3);
}

// With two channels the tabs are " All " at 0, channel 1 at 1 and channel 2 at 2, so b must stay
// at 2 when the strip is built again.
TEST_F(BarsTest, ARebuildKeepsTheChannelTabThatWasSelected) {
    fileChannel(1);
    VTChannel& b = fileChannel(2);
    VTDisplay& d = openActive();
    channels_bar_->ShowView(&d, true);
    EXPECT_EQ(channels_bar_->Tabs().GetCurSel(), 0) << "the \" All \" tab first";
    channels_bar_->SelectChannelTab(&barOf(b));
    EXPECT_EQ(channels_bar_->Tabs().GetCurSel(), 2);
    channels_bar_->ShowView(&d, true);
    EXPECT_EQ(channels_bar_->Tabs().GetCurSel(), 2);
    EXPECT_TRUE(barOf(b).IsWindowVisible());
}

// Tab 1 is the first channel, after " All ". Picking it must show that channel's bar and hide the
// composite one, as they share the same space.
TEST_F(BarsTest, AClickOnATraceTabPicksTheChannelBar) {
    VTChannel& a = fileChannel(1);
    fileChannel(2);
    VTDisplay& d = openActive();
    channels_bar_->ShowView(&d, true);
    ASSERT_TRUE(channels_bar_->Tabs().userSelect(1));
    EXPECT_EQ(channels_bar_->Tabs().PageAt(channels_bar_->Tabs().GetCurSel()), &barOf(a));
    EXPECT_TRUE(barOf(a).IsWindowVisible());
    EXPECT_FALSE(channels_bar_->CompositeBar()->IsWindowVisible());
}

// With Smart tab on, the page chosen on one channel is also brought up on the next channel
// selected.
TEST_F(BarsTest, SmartTabKeepsThePageAcrossChannels) {
    VTChannel& a = fileChannel(1);
    VTChannel& b = fileChannel(2);
    VTDisplay& d = openActive();
    channels_bar_->ShowView(&d, true);
    channels_bar_->SelectChannelTab(&barOf(a));
    // A channel without a first page: "Trace" 0, "Drawing" 1; remembered as 2.
    EXPECT_EQ(texts(barOf(a).Tabs()), (std::vector<std::string>{"Trace", "Drawing"}));
    ASSERT_TRUE(barOf(a).Tabs().userSelect(1));
    // The remembered index counts the first page that these channels lack, so "Drawing" at tab 1
    // is kept as 2 and turned back into tab 1 on b.
    EXPECT_EQ(channels_bar_->LastPageIndex(), 2);
    channels_bar_->SelectChannelTab(&barOf(b));
    EXPECT_EQ(barOf(b).Tabs().GetCurSel(), 1);
    EXPECT_TRUE(barOf(b).StylesPage()->IsWindowVisible());

    // With the setting off, b moves to "Trace" while a stays on "Drawing", where the user left it;
    // with it on, a would have followed b to tab 0.
    VTChannelsPrprtBar::SetSmartTab(false);
    ASSERT_TRUE(barOf(b).Tabs().userSelect(0));
    channels_bar_->SelectChannelTab(&barOf(a));
    EXPECT_EQ(barOf(a).Tabs().GetCurSel(), 1) << "without Smart tab each bar keeps its own page";
}

TEST_F(BarsTest, RemovingAChannelBarDropsItsTab) {
    VTChannel& a = fileChannel(1);
    fileChannel(2);
    VTDisplay& d = openActive();
    channels_bar_->ShowView(&d, true);
    ASSERT_EQ(a.GetName(), "Ch 01");
    channels_bar_->RemoveChannelBar(&barOf(a));
    // A channel deletes its bar when it goes, so it must not keep a pointer to one that was
    // removed.
    EXPECT_EQ(a.PropertyBar, nullptr);
    EXPECT_EQ(texts(channels_bar_->Tabs()), (std::vector<std::string>{" All ", "Ch 02"}));
    EXPECT_EQ(channels_bar_->Tabs().GetCurSel(), 0);
}

// Each view keeps the index of its own tab. Closing the first of three must lower the others from
// 1 and 2 to 0 and 1, or they would select a neighbour's tab.
TEST_F(BarsTest, ClosingADisplayRenumbersTheLaterViewsTabs) {
    std::vector<VTDisplay*> views;
    for (const char* title : {"Display 1", "Display 2", "Display 3"}) {
        auto* v = vtviews::test::openView(new VTDisplay, doc_, 300, 200);
        v->SetTitle(title);
        v->OnInitialUpdate();
        views.push_back(v);
    }
    // No line above adds these tabs: the views reach the displays bar through the installed links.
    EXPECT_EQ(texts(displays_bar_->Tabs()),
              (std::vector<std::string>{"Display 1", "Display 2", "Display 3"}));
    EXPECT_EQ(views[2]->tabIndex, 2);
    views[0]->DestroyWindow();
    EXPECT_EQ(texts(displays_bar_->Tabs()), (std::vector<std::string>{"Display 2", "Display 3"}));
    EXPECT_EQ(views[1]->tabIndex, 0);
    EXPECT_EQ(views[2]->tabIndex, 1);
    // Selecting by the new index must land on the third view's own bar, not merely on a tab that
    // exists.
    displays_bar_->SelectTab(views[2]->tabIndex);
    EXPECT_EQ(displays_bar_->Tabs().GetCurSel(), 1);
    EXPECT_EQ(displays_bar_->BarOf(views[2])->View(), views[2]);
    views[2]->SetTitle("Renamed");
    displays_bar_->UpdateViewTitle(views[2]);
    EXPECT_EQ(displays_bar_->Tabs().GetItemText(1), "Renamed");
    // The first view's window is already destroyed, so only the other two are left to TearDown.
    extra_ = {views[1], views[2]};
}

// Selection works both ways here: activating a child window selects its view's tab, and picking a
// tab activates the child window that holds the view. Real MDI children are needed, as a bare view
// has no window of its own to bring forward.
TEST_F(BarsTest, PickingAViewsTabActivatesItsWindow) {
    fileChannel(1);
    std::vector<CMDIChildWnd*> children;
    std::vector<VTDisplay*> views;
    for (int i = 0; i < 2; ++i) {
        auto* child = new CMDIChildWnd;
        CCreateContext context;
        context.m_pCurrentDoc = &doc_;
        // The frame calls this to make its view, so the case gets the view back from
        // GetActiveView() below.
        context.m_newView = [] { return new VTDisplay; };
        ASSERT_TRUE(child->LoadFrame(0, WS_OVERLAPPEDWINDOW, frame_, &context));
        child->ShowWindow(SW_SHOW);
        child->InitialUpdateFrame(&doc_, TRUE);
        views.push_back(dynamic_cast<VTDisplay*>(child->GetActiveView()));
        ASSERT_NE(views.back(), nullptr);
        children.push_back(child);
    }
    pump();
    ASSERT_EQ(texts(displays_bar_->Tabs()).size(), 2u);
    frame_->MDIActivate(children[0]);
    ASSERT_EQ(frame_->MDIGetActive(), children[0]);
    ASSERT_EQ(displays_bar_->Tabs().GetCurSel(), views[0]->tabIndex);
    // The user picks the other view's tab: its window comes to the front, and back.
    ASSERT_TRUE(displays_bar_->Tabs().userSelect(views[1]->tabIndex));
    pump();
    EXPECT_EQ(frame_->MDIGetActive(), children[1]);
    ASSERT_TRUE(displays_bar_->Tabs().userSelect(views[0]->tabIndex));
    pump();
    EXPECT_EQ(frame_->MDIGetActive(), children[0]);
    // These views are in neither display_ nor extra_, so TearDown would not destroy them.
    for (CMDIChildWnd* child : children)
        child->DestroyWindow();
    pump();
}

} // namespace
