// The input pages over the hardware channels of an emulated board behind the resource-manager
// service (a child of the test): the page's state from the channel, a range, coupling and
// inversion reaching the card's channel configuration, the " All " input page over two
// inputs, and the Smart tab between a hardware and a file channel.

#include "middle/qxrm/testsupport/service_under_test.h"
#include "scope/app/dialogs/adv_trigger_dlg.h"
#include "scope/app/dialogs/channel_parameters_page.h"
#include "scope/app/dialogs/composite_channel_prprt_bar.h"
#include "scope/app/dialogs/composite_parameters_page.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/tests/bars_fixture.h"
#include "scope/app/dialogs/trigger_depth_page.h"
#include "scope/app/dialogs/trigger_source_page.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/app_settings.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/capture_environment.h"
#include "scope/app/model/card.h"
#include "scope/app/model/card_acquisition.h"
#include "scope/app/model/trace.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <QApplication>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace {
using namespace vtdialogs::test;
namespace fs = std::filesystem;

// Fixture that gives a test a real VTCard on top of the acquisition API. SetUp builds the chain
// from the bottom up (service, API, system handle, card) and TearDown takes it apart from the top
// down. Bars and pages for the card's channels are made on demand by input(), so a test that needs
// just the card or a trigger page pays nothing for them.
class CardPagesTest : public BarsTest {
protected:
    // A failed ASSERT here ends SetUp early and gtest then skips the test body but still runs
    // TearDown. The handle and card therefore keep their empty values until their own step has
    // succeeded.
    void SetUp() override {
        BarsTest::SetUp();
        ASSERT_TRUE(zarn::test::ServiceUnderTest::configure(
            fs::path(VT_CAPTURE_TEST_DATA) / "Zarn_VS.xml",
            fs::path(VT_CAPTURE_DEMO_CONFIG) / "qxdemo.reg"));
        // The service has to be running before the API is loaded and initialised, because the
        // calls below work on the boards it manages.
        ASSERT_TRUE(service_.start(
            zarn::test::ServiceProgram::debugService(zarn::test::binDir() / "QxRm")));
        std::string error;
        ASSERT_TRUE(VTLoadAcquisitionApi(&error)) << error;
        // The exact result is checked, so a changed board configuration shows up here and not as
        // an odd failure in a later test.
        ASSERT_EQ(VTAcq().Initialize(), 2);
        // A negative result is a failure. On success handle_ receives the system that the card
        // works on and that TearDown gives back.
        ASSERT_GE(VTAcq().GetSystem(&handle_, 0, 0, 16, 0), 0);
        // Set before the card is constructed, since the card takes the settings in its
        // constructor.
        settings_.BufferSize = 65536;
        card_ = std::make_unique<VTCard>(handle_, nullptr, settings_, &ui_);
        // The tests use input(0) and input(1) without checking the index, so two channels are the
        // minimum for the fixture.
        ASSERT_GE(card_->Channels.size(), 2u);
    }
    // The order matters: the window goes while the channels it shows still exist, the document
    // drops its raw channel pointers before the card that owns those channels is destroyed, and
    // the system is freed while the service still runs.
    void TearDown() override {
        if (display_ != nullptr)
            display_->DestroyWindow();
        display_ = nullptr;
        doc_.channels.clear();
        card_.reset(); // its channels delete their bars
        // Zero means that SetUp stopped before it got a system, so there is nothing to free.
        if (handle_ != 0)
            VTAcq().FreeSystem(handle_);
        service_.stop();
        BarsTest::TearDown();
    }
    // Returns hardware channel i, and on the first call for it adds it to the document and gives
    // it a property bar. The existing bar marks a channel that is already set up, so repeated
    // calls don't enter it twice. Call it before openActive(), so that the display opens with the
    // channel in the document.
    VTChannel& input(size_t i) {
        VTChannel& c = *card_->Channels[i];
        if (c.PropertyBar == nullptr) {
            doc_.channels.push_back(&c);
            giveBar(c);
        }
        return c;
    }
    // Goes through the channel's bar, so the channel must have come from input() first.
    VTChannelParametersPrprtDlg& page(VTChannel& c) { return *barOf(c).InputPage(); }
    // The texts of a page's range combo as std::string, so that two lists can be compared with
    // EXPECT_EQ and printed when they differ. It takes a CWnd because it serves both the
    // single-channel page and the page for several channels.
    static std::vector<std::string> items(CWnd* page) {
        std::vector<std::string> t;
        for (const QString& s : control(page, IDC_RANGE_COMBO)->items())
            t.push_back(s.toStdString());
        return t;
    }

    zarn::test::ServiceUnderTest service_;
    VTCaptureSettings settings_;
    VTHeadlessCaptureUi ui_;
    // Stays 0 until GetSystem succeeds; TearDown relies on that.
    uint32_t handle_ = 0;
    // Owns the channels that doc_.channels points to. Declared after the settings and the UI it
    // was built with, so it would also be destroyed before them.
    std::unique_ptr<VTCard> card_;
};

TEST_F(CardPagesTest, TheControlsAPageHidesLeaveNoGaps) {
    VTChannel& c = input(0);
    VTDisplay& d = openActive();
    channels_bar_->ShowView(&d, true);
    channels_bar_->SelectChannelTab(&barOf(c));
    // Lets the pending show and layout events run, so that the visibility read below is the
    // settled one.
    zarn::ui::ProcessPendingMessages();
    VTChannelParametersPrprtDlg& p = page(c);
    // Precondition of the test: without a hidden control there would be no gap to look for.
    ASSERT_TRUE(p.GetDlgItem(IDC_OFFSET_EDIT)->widget()->isHidden()) << "a board without offsets";
    // Every shown control of the page keeps about its own height (a label takes its row's);
    // the space of the hidden ones is left at the bottom.
    (void)p.widget()->grab(); // lays the page out as drawn
    int shown = 0;
    // Direct children are enough, and they keep the inner widgets of composite controls, such as
    // the line edit of a combo box, out of the measurement.
    for (QWidget* w : p.widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        auto* control = dynamic_cast<CControl*>(CWnd::FromWidget(w));
        // Leaves out plain widgets without a control, widgets that are just a part of some
        // control's own widget, and hidden ones.
        if (control == nullptr || control->widget() != w || !w->isVisible())
            continue;
        ++shown;
        // Eight pixels of slack over the preferred height: a control with a hint of 24 may be up
        // to 32 high. If the free space were shared out among the rows, the controls would grow
        // past that.
        EXPECT_LE(w->height(), w->sizeHint().height() + 8) << control->GetDlgCtrlID();
    }
    // Guards against an empty pass: if the filter above skipped everything, no height would have
    // been checked.
    EXPECT_GE(shown, 3);
}

TEST_F(CardPagesTest, TheInputPageShowsAndSetsTheChannelsInput) {
    VTChannel& c = input(0);
    openActive();
    VTChannelParametersPrprtDlg& p = page(c);
    // A hardware channel has the input page in front of the two others; the tests on the Smart tab
    // and the All bar depend on this order.
    EXPECT_EQ(texts(barOf(c).Tabs()), (std::vector<std::string>{"QX Input", "Trace", "Drawing"}));
    p.Refresh();
    const auto ranges = items(&p);
    ASSERT_FALSE(ranges.empty());
    // A selection of -1 would mean that the channel's configured range was not found among the
    // offered ones.
    EXPECT_GE(control(&p, IDC_RANGE_COMBO)->selectedIndex(), 0);
    // Coupling 2 reads as AC and other values as DC; likewise an impedance of 50 reads as "50 Ohm"
    // and other values as "1 MOhm".
    EXPECT_EQ(p.GetDlgItemText(IDC_COUPLING), c.ConfiguredCoupling() == 2 ? "AC" : "DC");
    EXPECT_EQ(p.GetDlgItemText(IDC_IMPEDANCE), c.ConfiguredImpedance() == 50 ? "50 Ohm" : "1 MOhm");
    EXPECT_EQ(p.GetDlgItem(IDC_OFFSET_EDIT)->widget()->isHidden(), !card_->HasOffsetAdjust());

    // Another range reaches the channel.
    if (ranges.size() > 1) {
        // Picks an index that differs from the current one: 1 if the first range is selected,
        // otherwise 0. Selecting the same range again would prove nothing.
        const int other = control(&p, IDC_RANGE_COMBO)->selectedIndex() == 0 ? 1 : 0;
        const double before = c.ConfiguredRange();
        // Selects as a user would, so the page's own handler has to carry the choice to the
        // channel.
        ASSERT_TRUE(control(&p, IDC_RANGE_COMBO)->userSelect(other));
        EXPECT_NE(c.ConfiguredRange(), before);
        EXPECT_EQ(control(&p, IDC_RANGE_COMBO)->selectedIndex(), other);
    }
    // The coupling toggle, where the range offers both.
    if (p.GetDlgItem(IDC_COUPLING)->IsWindowEnabled()) {
        const uint32_t before = c.ConfiguredCoupling();
        ASSERT_TRUE(control(&p, IDC_COUPLING)->userClick());
        EXPECT_NE(c.ConfiguredCoupling(), before);
        EXPECT_EQ(p.GetDlgItemText(IDC_COUPLING), c.ConfiguredCoupling() == 2 ? "AC" : "DC");
    }
    // The channel's inversion follows to the hidden box.
    c.SetInvert(true);
    EXPECT_EQ(p.IsDlgButtonChecked(IDC_INVERT), 1u);
    c.SetInvert(false);
    EXPECT_EQ(p.IsDlgButtonChecked(IDC_INVERT), 0u);
}

TEST_F(CardPagesTest, TheAllInputPageListsTheCommonRangesAndSetsBoth) {
    VTChannel& a = input(0);
    VTChannel& b = input(1);
    VTDisplay& d = openActive();
    channels_bar_->ShowView(&d, true);
    // The bar for several channels has no "Drawing" tab, unlike the bar of a single one.
    EXPECT_EQ(texts(channels_bar_->CompositeBar()->Tabs()),
              (std::vector<std::string>{"QX Input", "Trace"}));
    // Both pages are refreshed first, so that their range combos are filled before they are read
    // and operated.
    page(a).Refresh();
    page(b).Refresh();
    const auto ranges = items(&page(a));
    // Two different ranges are needed to make the inputs disagree.
    if (ranges.size() < 2)
        GTEST_SKIP() << "the board offers one range";
    // The inputs are deliberately set apart, a to range 0 and b to range 1, so that the common
    // page has no single value to show.
    ASSERT_TRUE(control(&page(a), IDC_RANGE_COMBO)->userSelect(0));
    ASSERT_TRUE(control(&page(b), IDC_RANGE_COMBO)->userSelect(1));
    ASSERT_NE(a.ConfiguredRange(), b.ConfiguredRange());

    VTCompositeChannelParametersPrprtDlg& all = *channels_bar_->CompositeBar()->InputPage();
    // SendMessage returns after the page has handled the refresh, so its controls can be read on
    // the next line.
    all.SendMessage(VTWM_COMPOSITE_REFRESH, 1, 0);
    EXPECT_EQ(items(&all), ranges) << "both inputs offer the same ranges";
    // No selection stands for inputs whose ranges differ.
    EXPECT_EQ(control(&all, IDC_RANGE_COMBO)->selectedIndex(), -1);
    // Input b is already at range 1, so the ranges become equal by a moving from 0 to 1.
    ASSERT_TRUE(control(&all, IDC_RANGE_COMBO)->userSelect(1));
    EXPECT_EQ(a.ConfiguredRange(), b.ConfiguredRange());
    // Refreshed again so that the selection checked next is worked out from the two channels and
    // is not merely what the user's choice left in the combo.
    all.SendMessage(VTWM_COMPOSITE_REFRESH, 1, 0);
    EXPECT_EQ(control(&all, IDC_RANGE_COMBO)->selectedIndex(), 1);

    // Inversion differing: the third state; a click clears it on both.
    a.SetInvert(true);
    b.SetInvert(false);
    all.SendMessage(VTWM_COMPOSITE_REFRESH, 1, 0);
    EXPECT_EQ(all.IsDlgButtonChecked(IDC_INVERT), BST_INDETERMINATE);
    // The notification goes straight to the page without a click on the box, so the new state of
    // both the channels and the box comes from the page's handler.
    all.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_INVERT, BN_CLICKED));
    EXPECT_FALSE(a.Invert());
    EXPECT_FALSE(b.Invert());
    EXPECT_EQ(all.IsDlgButtonChecked(IDC_INVERT), BST_UNCHECKED);
}

// The bar remembers the last page by its index on a hardware channel: input 0, trace 1, drawing 2.
// A file channel has no input page, so the same page sits one lower there: remembered 2 becomes
// tab 1.
TEST_F(CardPagesTest, SmartTabCountsPagesAsAHardwareChannelHasThem) {
    VTChannel& hw = input(0);
    VTChannel& file = fileChannel(9);
    VTDisplay& d = openActive();
    channels_bar_->ShowView(&d, true);
    channels_bar_->SelectChannelTab(&barOf(hw));
    ASSERT_TRUE(barOf(hw).Tabs().userSelect(2)); // "Drawing"
    EXPECT_EQ(channels_bar_->LastPageIndex(), 2);
    channels_bar_->SelectChannelTab(&barOf(file));
    EXPECT_EQ(barOf(file).Tabs().GetCurSel(), 1) << "the file channel's \"Drawing\"";
    channels_bar_->SelectChannelTab(&barOf(hw));
    // Visiting the file channel must not overwrite the remembered 2 with its own 1; otherwise the
    // hardware channel would come back on "Trace".
    EXPECT_EQ(barOf(hw).Tabs().GetCurSel(), 2);
}

TEST_F(CardPagesTest, TheAllBarHoldsAnInputPageWhileAHardwareTraceIsShown) {
    VTChannel& hw = input(0);
    VTChannel& file = fileChannel(9);
    VTDisplay& d = openActive();
    VTTrace* hwTrace = d.FindTrace(&hw);
    // The hardware channel was in the document before the display opened, so the display must have
    // a trace for it; the cases below show and hide that trace.
    ASSERT_NE(hwTrace, nullptr);
    struct Case {
        const char* what;
        bool showHardware;
        std::vector<std::string> tabs, all;
    };
    // The cases build on each other, because each one starts from the visibility the one before
    // left. The third checks that the input page comes back after it was removed.
    const Case cases[] = {
        {"mixed", true, {" All ", hw.GetName(), file.GetName()}, {"QX Input", "Trace"}},
        {"file only shown", false, {" All ", file.GetName()}, {"Trace"}},
        {"mixed again", true, {" All ", hw.GetName(), file.GetName()}, {"QX Input", "Trace"}},
    };
    for (const Case& c : cases) {
        // Toggles only on a difference, so the first case also covers the state the display opened
        // with.
        if (hwTrace->IsVisible() != c.showHardware)
            c.showHardware ? d.ShowTrace(hwTrace) : d.HideTrace(hwTrace);
        // The bar takes its tabs from the view, so it is shown again after the visibility has
        // changed.
        channels_bar_->ShowView(&d, true);
        EXPECT_EQ(texts(channels_bar_->Tabs()), c.tabs) << c.what;
        EXPECT_EQ(texts(channels_bar_->CompositeBar()->Tabs()), c.all) << c.what;
        // Tab 0 is " All ", so tab 1 is the first channel shown: the hardware one if visible,
        // otherwise the file channel. Its icon must move along with it.
        EXPECT_EQ(channels_bar_->Tabs().PageImage(1), (c.showHardware ? hw : file).ImageIndex)
            << c.what;
    }
}

TEST_F(CardPagesTest, InSuperResTheDepthSpinStepsByTheResolutionOverTheFactor) {
    const int64_t resolution = card_->Control().Acquisition().GetTriggerResolution();
    // Below 4 the integer division resolution / 4 would give an expected step of 0, and the test
    // could not tell a working spin from a dead one.
    ASSERT_GE(resolution, 4);
    // SuperRes 4: the card decimates by 4, the page steps by a quarter of the resolution.
    card_->SetDecimation(4);
    // The factor is static and thus shared by all pages of this type, so it is set before the page
    // is created and put back below.
    VTTriggerDepthPrprtDlg::SetSuperResFactor(4);
    VTTriggerDepthPrprtDlg page(nullptr);
    ASSERT_TRUE(page.Create(card_.get(), nullptr));
    // Read after Create, so that whatever creating the page does to the depth is not counted as
    // part of the step.
    const int64_t depth = card_->GetDepthSamples();
    auto* spin = dynamic_cast<CSpinButtonCtrl*>(page.GetDlgItem(IDC_POSTTRIG_SPIN));
    ASSERT_NE(spin, nullptr);
    spin->spin()->stepUp();
    const int64_t up = card_->GetDepthSamples();
    spin->spin()->stepDown();
    const int64_t down = card_->GetDepthSamples();
    // The depths are already stored in locals, so the shared factor and the decimation can be
    // reset before the checks. With a resolution of 16, for example, one step up must add 4 and
    // the step down must take the same 4 away.
    VTTriggerDepthPrprtDlg::SetSuperResFactor(1);
    card_->SetDecimation(1);
    EXPECT_EQ(up - depth, resolution / 4);
    EXPECT_EQ(down, depth);
    page.DestroyWindow();
}

TEST_F(CardPagesTest, TheDepthPagesTotalReadsWithItsUnitOnOneRow) {
    VTTriggerDepthPrprtDlg page(nullptr);
    ASSERT_TRUE(page.Create(card_.get(), nullptr));
    (void)page.widget()->grab(); // lays the page out as drawn
    const QRect total = page.GetDlgItem(IDC_TOTAL_TEXT)->widget()->geometry();
    const QLabel* unit = nullptr;
    // The unit label is looked up by its text, among nested labels too, as the test has no control
    // id for it.
    for (const QLabel* label : page.widget()->findChildren<QLabel*>())
        if (label->text() == "Smpl")
            unit = label;
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->geometry().center().y(), total.center().y());
    // QRect::right() is the last pixel inside the rectangle, so two widgets that touch give a
    // difference of 1. Accepted are differences from 0 to 19.
    EXPECT_GE(unit->geometry().left(), total.right());
    EXPECT_LT(unit->geometry().left() - total.right(), 20) << "right after the total";
    page.DestroyWindow();
}

TEST_F(CardPagesTest, TheTriggerPageSetsSourceSlopeAndLevel) {
    ASSERT_GE(card_->TriggerCount(), 1u);
    VTTrigger* trigger = card_->FirstTrigger();
    VTTriggerSourcePrprtDlg page(nullptr);
    ASSERT_TRUE(page.Create(trigger, nullptr));
    // Create registers the page with the card, which is how the card can reach it.
    EXPECT_EQ(card_->TriggerPage, &page);
    CControl* sources = control(&page, IDC_TRIGGER_SOURCE);
    const QStringList items = sources->items();
    ASSERT_FALSE(items.isEmpty());
    // The capability bits decide which controls an external source shows: 0x1 the level, 0x4 the
    // coupling, 0x8 the range and 0x10 the impedance.
    const int32_t caps = GetExtTrigCapsEx(card_->SystemHandle());
    // Each source shows its own controls and reaches the trigger.
    for (int i = 0; i < items.size(); ++i) {
        ASSERT_TRUE(sources->userSelect(i)) << items[i].toStdString();
        VTChannel* channel = nullptr;
        // Sorts the source into three cases: a channel is returned for an input, a negative source
        // is an external one, and what remains has neither level nor range to set.
        const int32_t source = card_->GetTriggerSource(trigger, &channel);
        auto shown = [&](UINT id) { return !page.GetDlgItem(int(id))->widget()->isHidden(); };
        if (channel != nullptr) {
            EXPECT_TRUE(shown(IDC_LEVEL_BAR)) << items[i].toStdString();
            EXPECT_TRUE(shown(IDC_SLOPE_FALLING));
            EXPECT_FALSE(shown(IDC_EXT_RANGE));
        } else if (source < 0) {
            EXPECT_EQ(shown(IDC_EXT_RANGE), (caps & 0x8) != 0) << items[i].toStdString();
            EXPECT_EQ(shown(IDC_EXT_COUPLING), (caps & 0x4) != 0);
            EXPECT_EQ(shown(IDC_EXT_IMPEDANCE), (caps & 0x10) != 0);
            EXPECT_EQ(shown(IDC_LEVEL_BAR), (caps & 0x1) != 0);
        } else {
            EXPECT_FALSE(shown(IDC_LEVEL_BAR)) << items[i].toStdString();
            EXPECT_FALSE(shown(IDC_EXT_RANGE));
        }
    }
    // The loop left the last offered source selected. The source is now set on the card directly,
    // behind the page's back, so the page has to be told to update its controls.
    ASSERT_TRUE(card_->SetTriggerSource(trigger, 1));
    page.UpdateControls();
    // Falling first, then rising: the condition must go to 0 and then to 1, so the second check
    // can't pass on a value left from the first.
    ASSERT_TRUE(control(&page, IDC_SLOPE_FALLING)->userClick());
    EXPECT_EQ(card_->GetTriggerRecord(trigger).Condition, 0u);
    ASSERT_TRUE(control(&page, IDC_SLOPE_RISING)->userClick());
    EXPECT_EQ(card_->GetTriggerRecord(trigger).Condition, 1u);
    // Each slope button reads as its condition draws: condition 1 rises.
    EXPECT_EQ(page.GetDlgItemText(IDC_SLOPE_RISING), "_/~");
    EXPECT_EQ(page.GetDlgItemText(IDC_SLOPE_FALLING), "~\\_");

    // The bar's position is minus the level; the text's colour follows the sign.
    const std::tuple<int, int, COLORREF> levels[] = {{7, -7, RGB(255, 0, 0)},
                                                     {0, 0, RGB(0, 128, 0)},
                                                     {-3, 3, RGB(0, 0, 255)},
                                                     {-100, 100, RGB(0, 0, 255)}};
    for (auto [position, level, colour] : levels) {
        ASSERT_TRUE(control(&page, IDC_LEVEL_BAR)->userSetText(QString::number(position)));
        EXPECT_EQ(card_->GetTriggerRecord(trigger).Level, level);
        EXPECT_EQ(page.LevelColour(), colour) << level;
        EXPECT_EQ(page.GetDlgItemText(IDC_LEVEL_TEXT), card_->FormatTriggerLevel(trigger));
    }
    // The last case left the level at 100, so a level of 0 can only come from this button.
    ASSERT_TRUE(control(&page, IDC_LEVEL_ZERO)->userClick());
    EXPECT_EQ(card_->GetTriggerRecord(trigger).Level, 0);
    page.DestroyWindow();
}

TEST_F(CardPagesTest, TheAdvancedDialogWritesItsRowsInOrder) {
    const size_t triggers = card_->TriggerCount();
    ASSERT_GE(triggers, 1u);
    // Puts the triggers into a known state before the dialog reads them: the first on source 1,
    // the others on 0, which is "Disabled". That is why exactly one row is expected.
    for (size_t i = 0; i < triggers; ++i)
        card_->SetTriggerSource(card_->GetTrigger(i), i == 0 ? 1 : 0);
    card_->SetTriggerLevel(30, card_->GetTrigger(0));
    VTAdvTrigConf dialog(card_.get());
    // Created without a modal loop, so that the test can operate the controls and look at the rows
    // in between.
    ASSERT_TRUE(dialog.Create(IDD_ADV_TRIGGER, nullptr));
    ASSERT_EQ(dialog.Rows().size(), 1u) << "one row per trigger in use";
    EXPECT_EQ(dialog.Rows()[0].level, 30);
    auto enabled = [&](UINT id) { return dialog.GetDlgItem(int(id))->IsWindowEnabled() != 0; };
    // One row is in use, so another can be added only if the board has a second trigger. The last
    // remaining row can't be removed.
    EXPECT_EQ(enabled(IDC_ADV_ADD), triggers > 1);
    EXPECT_FALSE(enabled(IDC_ADV_REMOVE));
    // A source offer always ends with "Disabled".
    EXPECT_EQ(dialog.OfferedSources(0).back(), (std::pair<std::string, int32_t>{"Disabled", 0}));
    if (triggers > 1) {
        ASSERT_TRUE(control(&dialog, IDC_ADV_ADD)->userClick());
        EXPECT_EQ(dialog.Rows().size(), 2u);
        EXPECT_TRUE(enabled(IDC_ADV_REMOVE));
        ASSERT_TRUE(control(&dialog, IDC_ADV_REMOVE)->userClick());
        EXPECT_EQ(dialog.Rows().size(), 1u);
        EXPECT_FALSE(enabled(IDC_ADV_REMOVE));
    }
    // The level spin and OK: row 0 reaches trigger 0, the triggers without a row are disabled.
    ASSERT_TRUE(control(&dialog, IDC_ADV_ROWS)->userSelect(0));
    auto* spin = dynamic_cast<CSpinButtonCtrl*>(dialog.GetDlgItem(IDC_ADV_LEVEL_SPIN));
    spin->spin()->stepUp();
    EXPECT_EQ(dialog.Rows()[0].level, 31);
    EXPECT_EQ(dialog.GetDlgItemText(IDC_ADV_LEVEL_TEXT), "31.0 %");
    EXPECT_EQ(card_->GetTriggerRecord(card_->GetTrigger(0)).Level, 30) << "nothing before OK";
    // Changes the last trigger on the card after the dialog has read its rows. With more than one
    // trigger it now has source 2 but no row, so OK has something to disable; with a single
    // trigger the value stays at 1.
    card_->SetTriggerSource(card_->GetTrigger(triggers - 1), triggers > 1 ? 2 : 1);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
    EXPECT_EQ(card_->GetTriggerRecord(card_->GetTrigger(0)).Level, 31);
    EXPECT_EQ(card_->GetTriggerRecord(card_->GetTrigger(0)).Source, 1);
    for (size_t i = 1; i < triggers; ++i)
        EXPECT_EQ(card_->GetTriggerRecord(card_->GetTrigger(i)).Source, 0) << i;
    dialog.DestroyWindow();
}

TEST_F(CardPagesTest, CancellingTheAdvancedDialogResetsTheSources) {
    VTTrigger* trigger = card_->FirstTrigger();
    ASSERT_TRUE(card_->SetTriggerSource(trigger, 1));
    // A level other than 0, so that the reset after Cancel can be seen.
    card_->SetTriggerLevel(40, trigger);
    VTTriggerSourcePrprtDlg page(nullptr);
    ASSERT_TRUE(page.Create(trigger, nullptr));
    if (page.GetDlgItem(IDC_ADVANCED)->widget()->isHidden())
        GTEST_SKIP() << "one trigger engine";
    // Checking the box opens the dialog and does not return until it is closed, so the cancelling
    // has to be queued beforehand. The timer then fires inside the dialog's own event loop.
    QTimer::singleShot(0, [] {
        // The page creates the dialog itself and the test has no pointer to it, so it is found by
        // its window title.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Advanced triggering setup")
                if (CWnd* dialog = CWnd::FromWidget(w))
                    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    });
    ASSERT_TRUE(control(&page, IDC_ADVANCED)->userSetCheck(true));
    // Cancel takes the page back to its simple form: the box is unchecked, the source combo is
    // shown again and the level has gone from 40 to 0.
    EXPECT_FALSE(page.IsAdvanced());
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_ADVANCED), 0u);
    EXPECT_EQ(card_->GetTriggerRecord(trigger).Level, 0);
    EXPECT_FALSE(page.GetDlgItem(IDC_TRIGGER_SOURCE)->widget()->isHidden());
    page.DestroyWindow();
}

// The limit for a buffer of 1 << 20 is 262144. 200000 + 62144 meets it exactly and is still
// accepted; one more is too much. The case of 1 << 40 would be cut to 0 in 32 bits and wrongly
// accepted. It needs no card, as the functions are static.
TEST(DepthPage, AContinuousCaptureStopsForARecordBeyondAQuarterOfTheBuffer) {
    VTTriggerDepthPrprtDlg::SetBufferSize(1 << 20);
    const std::tuple<int64_t, int64_t, bool> cases[] = {
        {200000, 62144, false}, {200000, 62145, true}, {0, 0, false}, {int64_t(1) << 40, 0, true}};
    for (auto [pre, post, stops] : cases)
        EXPECT_EQ(VTTriggerDepthPrprtDlg::ExceedsContinuousBuffer(pre, post), stops) << pre + post;
    // The buffer size is static, so the small value must not stay behind for later tests.
    VTTriggerDepthPrprtDlg::SetBufferSize(128ll << 20);
}

// 0.6 us is rounded to 1. 5000 s and 2.15 ks are 5000000000 and 2150000000 us, both above the
// largest signed 32-bit number, and are held at 2147483647. "Infinite" gives -1 in either
// spelling, while negative and empty texts give 0.
TEST(TriggerTimeout, TextsToMicroseconds) {
    const std::pair<const char*, int64_t> cases[] = {{"50 us", 50},
                                                     {"0.6 us", 1},
                                                     {"5000 s", 2147483647},
                                                     {"1.50 s", 1500000},
                                                     {"2.15 ks", 2147483647},
                                                     {"20.0 ms", 20000},
                                                     {"Infinite", -1},
                                                     {"infinite", -1},
                                                     {"-3 s", 0},
                                                     {"", 0}};
    for (auto [text, us] : cases)
        EXPECT_EQ(VTTriggerDepthPrprtDlg::TimeoutFromText(text), us) << text;
}

TEST_F(CardPagesTest, TheDepthPageSetsDepthRecordsAndTimeOut) {
    VTTriggerDepthPrprtDlg page(nullptr);
    ASSERT_TRUE(page.Create(card_.get(), nullptr));
    // Typed time-outs reach the configuration rounded and bounded.
    for (auto [typed, us] : {std::pair{"50 us", 50u}, std::pair{"0.6 us", 1u},
                             std::pair{"5000 s", 2147483647u}, std::pair{"1.5 s", 1500000u}}) {
        // The box is switched on only if it is off, so that a finite time-out can be typed.
        if (page.IsDlgButtonChecked(IDC_TIMEOUT_CHECK) == 0) {
            ASSERT_TRUE(control(&page, IDC_TIMEOUT_CHECK)->userSetCheck(true));
        }
        ASSERT_TRUE(control(&page, IDC_TIMEOUT_EDIT)->userSetText(typed));
        // Typing alone applies nothing; IDOK sent to the page is what makes it take over the
        // edited text.
        page.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
        EXPECT_EQ(card_->GetTriggerTimeout(), us) << typed;
    }
    // Off gives none, on again the time-out from before.
    ASSERT_TRUE(control(&page, IDC_TIMEOUT_CHECK)->userSetCheck(false));
    // This is -1 as an unsigned 32-bit number, the same value the text "Infinite" converts to.
    EXPECT_EQ(card_->GetTriggerTimeout(), 0xFFFFFFFFu);
    EXPECT_EQ(page.GetDlgItemText(IDC_TIMEOUT_EDIT), "Infinite");
    ASSERT_TRUE(control(&page, IDC_TIMEOUT_CHECK)->userSetCheck(true));
    // 1500000 is the last time-out applied in the loop above, 1.5 s.
    EXPECT_EQ(card_->GetTriggerTimeout(), 1500000u);
    // Typed but not applied, the typed time-out is the one remembered.
    ASSERT_TRUE(control(&page, IDC_TIMEOUT_EDIT)->userSetText("2.15 ks"));
    ASSERT_TRUE(control(&page, IDC_TIMEOUT_CHECK)->userSetCheck(false));
    ASSERT_TRUE(control(&page, IDC_TIMEOUT_CHECK)->userSetCheck(true));
    EXPECT_EQ(card_->GetTriggerTimeout(), 2147483647u);
    ASSERT_TRUE(control(&page, IDC_TIMEOUT_EDIT)->userSetText("1.5 s"));
    page.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));

    // The post-trigger spin steps by the trigger resolution.
    const int64_t step =
        std::max<int64_t>(1, card_->Control().Acquisition().GetTriggerResolution());
    const int64_t depth = card_->GetDepthSamples();
    auto* spin = dynamic_cast<CSpinButtonCtrl*>(page.GetDlgItem(IDC_POSTTRIG_SPIN));
    ASSERT_NE(spin, nullptr);
    spin->spin()->stepUp();
    EXPECT_EQ(card_->GetDepthSamples(), depth + step);
    // The edit must follow the spin, as well as the card's depth.
    EXPECT_EQ(page.GetDlgItemText(IDC_POSTTRIG_EDIT), std::to_string(depth + step));
    spin->spin()->stepDown();
    EXPECT_EQ(card_->GetDepthSamples(), depth);

    // Multiple records on and off, where the board has them.
    if (card_->IsMultipleRecordAvailable()) {
        ASSERT_TRUE(control(&page, IDC_MULREC_CHECK)->userSetCheck(true));
        // Switching multiple records on starts with 16 records and shows the count edit; switching
        // them off goes back to a single record.
        EXPECT_EQ(card_->GetRecordCount(), 16);
        EXPECT_FALSE(page.GetDlgItem(IDC_MULREC_EDIT)->widget()->isHidden());
        ASSERT_TRUE(control(&page, IDC_MULREC_CHECK)->userSetCheck(false));
        EXPECT_EQ(card_->GetRecordCount(), 1);
    }
    page.DestroyWindow();
}

} // namespace
