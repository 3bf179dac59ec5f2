/*
 * Builds the windows the bar cases run in and takes them down in order of dependence. SetUp docks
 * both bars in a frame and publishes their links through VTGetViewLinks, so that views opened
 * later find them. Cases then add channels with fileChannel, which also creates their bars, and
 * open a display with openActive. TearDown withdraws the links first, then ends the views, the
 * channels, the bars and the frame.
 */
#pragma once
// The bar cases: real file channels in a display of the case's own document, the channels
// and displays bars docked in an offscreen frame, each channel with its own bar, and a main
// frame whose active display the case chooses.

#include "platform/ui/core/controls.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/docking/docking.h"
#include "scope/app/dialogs/channel_prprt_bar.h"
#include "scope/app/dialogs/channels_prprt_bar.h"
#include "scope/app/dialogs/displays_prprt_bar.h"
#include "scope/app/views/tests/display_fixture.h"

#include <memory>

namespace vtdialogs::test {

using namespace velotrace::dialogs;

// Stands for the application's main frame; the active display is null until a case assigns one.
class TestMainFrame : public VTMainFrameLink {
public:
    VTDisplay* ActiveDisplay() const override { return active; }
    VTDisplay* active = nullptr;
};

class BarsTest : public vtviews::test::DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        frame_ = new SECMDIFrameWnd;
        // A failed ASSERT leaves SetUp at once and TearDown still runs, which is why TearDown
        // checks its pointers.
        ASSERT_TRUE(frame_->LoadFrame(0, WS_OVERLAPPEDWINDOW));
        frame_->EnableDocking(CBRS_ALIGN_ANY);
        channels_bar_ = std::make_unique<VTChannelsPrprtBar>();
        ASSERT_TRUE(channels_bar_->Create(frame_));
        displays_bar_ = std::make_unique<VTDisplaysPrprtBar>();
        ASSERT_TRUE(displays_bar_->Create(frame_));
        frame_->DockControlBarEx(channels_bar_.get(), AFX_IDW_DOCKBAR_RIGHT, 0, 0, 1.0f, 300);
        frame_->DockControlBarEx(displays_bar_.get(), AFX_IDW_DOCKBAR_RIGHT, 0, 1, 1.0f, 200);
        channelsLink_ = std::make_unique<VTChannelsBarViewLink>(*channels_bar_);
        displaysLink_ = std::make_unique<VTDisplaysBarViewLink>(*displays_bar_);
        VTViewLinks& links = VTGetViewLinks();
        links.mainFrame = &mainFrame_;
        links.channelsBar = channelsLink_.get();
        links.displaysBar = displaysLink_.get();
        // The setting is static and would outlast a case that turns it off, so each case starts
        // with it on.
        VTChannelsPrprtBar::SetSmartTab(true);
        frame_->ShowWindow(SW_SHOW);
        frame_->widget()->resize(1000, 700);
        pumpUi();
    }
    void TearDown() override {
        // Without the links, views being destroyed no longer reach the bars through them.
        VTResetViewLinks();
        for (VTDisplay* d : extra_)
            d->DestroyWindow();
        extra_.clear();
        if (display_ != nullptr)
            display_->DestroyWindow();
        display_ = nullptr;
        // The document lists channels by pointer, so its list is emptied before the channels go.
        doc_.channels.clear();
        channels_.clear(); // each channel deletes its bar
        channels_bar_.reset();
        displays_bar_.reset();
        if (frame_ != nullptr)
            frame_->DestroyWindow();
        frame_ = nullptr;
        DisplayTest::TearDown();
    }

    // A file channel of `records` records with its bar.
    VTChannel& fileChannel(int number, LONG records = 1) {
        // The samples form a ramp from -500 to 495 that repeats every 200 samples and is raised by
        // the record number: sample 250 of record 0 is 50 * 5 - 500 = -250.
        VTChannel& c = addChannel(number, records, 1000, 100, [](LONG r, LONGLONG i) {
            return int32_t((i % 200) * 5 - 500 + r);
        });
        giveBar(c);
        return c;
    }
    // The ASSERT returns from this helper only; its caller carries on.
    void giveBar(VTChannel& c) {
        c.PropertyBar = channels_bar_->CreateChannelBar(&c);
        ASSERT_NE(c.PropertyBar, nullptr);
    }
    // The channel must already have a bar of this type, since the cast's result is dereferenced
    // unchecked.
    VTChannelPrprtBar& barOf(VTChannel& c) {
        return *dynamic_cast<VTChannelPrprtBar*>(c.PropertyBar);
    }
    // Opens the display and makes it the active one.
    VTDisplay& openActive() {
        VTDisplay& d = open();
        mainFrame_.active = &d;
        return d;
    }
    // The texts of a strip's tabs.
    static std::vector<std::string> texts(VTBarTabCtrl& tabs) {
        std::vector<std::string> t;
        for (int i = 0; i < tabs.GetItemCount(); ++i)
            t.push_back(tabs.GetItemText(i));
        return t;
    }
    // Null when the page has no such id or the item is not a CControl.
    static CControl* control(CWnd* page, UINT id) {
        return dynamic_cast<CControl*>(page->GetDlgItem(int(id)));
    }
    static void pumpUi() { zarn::ui::ProcessPendingMessages(); }

    SECMDIFrameWnd* frame_ = nullptr;
    std::unique_ptr<VTChannelsPrprtBar> channels_bar_;
    std::unique_ptr<VTDisplaysPrprtBar> displays_bar_;
    std::unique_ptr<VTChannelsBarViewLink> channelsLink_;
    std::unique_ptr<VTDisplaysBarViewLink> displaysLink_;
    TestMainFrame mainFrame_;
    // Further views a case opened itself and leaves for TearDown to destroy.
    std::vector<VTDisplay*> extra_;
};

} // namespace vtdialogs::test
