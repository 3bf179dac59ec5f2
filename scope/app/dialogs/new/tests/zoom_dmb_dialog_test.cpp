// The deep-memory zoom dialog over a system whose card is an emulated board behind the
// resource-manager service, in deep-memory mode (a record far beyond the transfer limit of
// M = 1000 samples): a real decimated display with the card's first input, the limits and
// steps of the sample window, and OK and Cancel as the display runs the dialog.

#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/ui/core/resources.h"
#include "scope/app/dialogs/new/new_dialog_services.h"
#include "scope/app/dialogs/new/zoom_dmb_dialog.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/tests/system_fixture.h"
#include "scope/app/model/trace.h"

#include <QApplication>
#include <QPixmap>
#include <QShortcut>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {
using namespace vtmodel::test;
namespace fs = std::filesystem;

// Twenty times the transfer limit of 1000 samples, which is what puts the capture into deep-memory
// mode; SetUp checks that it did.
constexpr int64_t kDepth = 20000; // samples after the trigger

class ZoomDialogTest : public SystemTest {
protected:
    // Builds the chain from the bottom up: service, acquisition API, card, document, display, then
    // one real capture. A failed ASSERT leaves SetUp early and GoogleTest still calls TearDown, so
    // TearDown has to cope with a half-built fixture.
    void SetUp() override {
        // The static initialiser adds the string once per process, however many cases run SetUp.
        // The bool exists only to carry that initialisation, and the cast below keeps the compiler
        // from reporting it as unused.
        static const bool frameText = [] {
            zarn::ui::ResourceTable::of(ZARN_THIS_MODULE())
                .addString(120, "Velotrace\nSystem\nSystem\n\n");
            return true;
        }();
        (void)frameText;
        SystemTest::SetUp();
        // The service reads its configuration when it starts, so this comes before start().
        ASSERT_TRUE(zarn::test::ServiceUnderTest::configure(
            fs::path(VT_CAPTURE_TEST_DATA) / "Zarn_VS.xml",
            fs::path(VT_CAPTURE_DEMO_CONFIG) / "qxdemo.reg"));
        ASSERT_TRUE(service_.start(
            zarn::test::ServiceProgram::debugService(zarn::test::binDir() / "QxRm")));
        std::string error;
        ASSERT_TRUE(VTLoadAcquisitionApi(&error)) << error;
        ASSERT_EQ(VTAcq().Initialize(), 2);
        // Fills handle_, which the card is built on and which TearDown gives back with FreeSystem.
        ASSERT_GE(VTAcq().GetSystem(&handle_, 0, 0, 16, 0), 0);
        settings_.BufferSize = 4000; // M = 1000 samples
        card_ = std::make_unique<VTCard>(handle_, nullptr, settings_, &ui_);
        // The settings are edited before the capture thread starts, so the first capture already
        // runs with the deep record.
        VTCaptureConfig& edited = card_->Control().Direct().Edited();
        edited.SetPreTrigger(0, false);
        edited.SetDepth(kDepth);
        edited.SetSegmentCount(1);
        edited.SetTriggerTimeout(1000);

        realDisplays_ = CDocTemplate::make<VTSystem, CMDIChildWnd, VTDisplay>(kFrameResource);
        realDecs_ = CDocTemplate::make<VTSystem, CMDIChildWnd, VTDecDisplay>(kFrameResource);
        // Creates the document together with an ordinary display. The decimated display is added
        // to the same document further down.
        system_ = dynamic_cast<VTSystem*>(realDisplays_->OpenDocumentFile(nullptr));
        ASSERT_NE(system_, nullptr);
        ASSERT_TRUE(system_->StartAcquisitionThread(card_.get()));
        card_->Control().Direct().StartCaptureThread();
        // OpenDocumentFile makes a frame only from its own template, so the decimated display gets
        // its frame by hand, as a second view of the same system.
        CFrameWnd* frame = realDecs_->CreateNewFrame(system_, nullptr);
        ASSERT_NE(frame, nullptr);
        realDecs_->InitialUpdateFrame(frame, system_);
        dec_ = dynamic_cast<VTDecDisplay*>(frame->GetActiveView());
        ASSERT_NE(dec_, nullptr);
        // The channel stays owned by the card; input_ is valid only until card_ is reset.
        input_ = card_->Channels[0].get();
        input_->SetNumber(1);
        dec_->AddTrace(input_, true);
        // The one-shot below needs a registered stage to deliver its data to. Registration happens
        // on another thread, so the case pumps events until it is seen.
        ASSERT_TRUE(pumpUntil([&] { return system_->RegisteredStageCount() >= 1; }));
        system_->OnOneShot();
        // Waits for both the samples and the status, since the dialog takes its record limits from
        // a finished capture.
        ASSERT_TRUE(pumpUntil([&] { return input_->HasData() && system_->StatusWord() != 0; }));
        // Without deep mode the limits in these cases would not apply, so the fixture fails here
        // and not later with confusing numbers.
        ASSERT_TRUE(card_->Control().Direct().IsDeep());
        // Lets the display open this dialog by itself, which the mouse-driven case needs. TearDown
        // takes the hook away again.
        VTInstallDeepZoomDialog();
    }
    // Undoes SetUp in reverse: each object goes before the one it uses. The dialog refers to the
    // display, the views to the card's channels, the card to the system handle, and the handle to
    // the running service.
    void TearDown() override {
        VTSetZoomDialogHook(nullptr);
        dialog_.reset();
        if (system_ != nullptr) {
            // The condition reads only n and never system_. In MFC a document is by default
            // deleted with its last view, so asking system_ for its views again after the last
            // pass could touch a deleted object.
            for (size_t n = system_->views().size(); n > 0; --n)
                system_->views().back()->GetParentFrame()->SendMessage(WM_CLOSE);
        }
        card_.reset();
        // 0 means that SetUp failed before GetSystem and there is nothing to give back.
        if (handle_ != 0)
            VTAcq().FreeSystem(handle_);
        service_.stop();
        SystemTest::TearDown();
    }
    // Hands the system the real templates, so that the zoom displays opened by the dialog are real
    // views which the cases can inspect.
    CDocTemplate* DisplayTemplate() override { return realDisplays_.get(); }
    CDocTemplate* DecDisplayTemplate() override { return realDecs_.get(); }

    // A zoom window placed in the middle of the display and the dialog opened for it
    // modeless, so that the case acts on it between events.
    VTDialogZoomDMBChannels& openForNewZoom() {
        // Starts placing a new window and selects its slot. The dialog reads both from the
        // display, so it is constructed only afterwards.
        dec_->OnDeepMemoryZoom();
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns a reference.
        EXPECT_TRUE(dec_->IsPlacing());
        dialog_ = std::make_unique<VTDialogZoomDMBChannels>(dec_);
        EXPECT_TRUE(dialog_->Create(IDD_VT_ZOOM_DMB, nullptr));
        dialog_->ShowWindow(SW_SHOW);
        return *dialog_;
    }
    // Types the window into the edits and leaves them, as a user would.
    void type(VTDialogZoomDMBChannels& d, int64_t first, int64_t last, int64_t trigger) {
        for (auto [id, value] : {std::pair{IDC_ZOOM_LAST, last}, std::pair{IDC_ZOOM_FIRST, first},
                                 std::pair{IDC_ZOOM_TRIGGER, trigger}})
            ASSERT_TRUE(
                dynamic_cast<CEdit*>(d.GetDlgItem(int(id)))->userSetText(QString::number(value)));
        // Runs once, after all three edits hold their new text, so that the window is checked as a
        // whole.
        d.CheckEdits();
    }
    std::string text(VTDialogZoomDMBChannels& d, UINT id) { return d.GetDlgItemText(int(id)); }
    // Counts by the zoom mark on the display and not by class, since ordinary displays of the
    // system are VTDisplay objects as well.
    std::vector<VTDisplay*> zoomDisplays() const {
        std::vector<VTDisplay*> out;
        for (CView* v : system_->views())
            if (auto* d = dynamic_cast<VTDisplay*>(v); d != nullptr && d->IsZoomDisplay())
                out.push_back(d);
        return out;
    }
    // Acts on the dialog the display runs modally, from inside its loop.
    void whenModal(std::function<void(VTDialogZoomDMBChannels&)> act) {
        auto* poll = new QTimer;
        poll->setInterval(10);
        // Captures act by value, because the timer outlives this function and the caller's
        // temporary.
        QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<VTDialogZoomDMBChannels*>(CWnd::FromWidget(w));
                    d != nullptr && d->isModal() && w->isVisible()) {
                    // Stopped before the action, which may itself process events and would
                    // otherwise be entered a second time. The timer is deleted later because its
                    // own signal is still being handled.
                    poll->stop();
                    poll->deleteLater();
                    act(*d);
                    return;
                }
        });
        poll->start();
    }

    zarn::test::ServiceUnderTest service_;
    VTCaptureSettings settings_;
    VTHeadlessCaptureUi ui_;
    // 0 until GetSystem has filled it; TearDown relies on that.
    uint32_t handle_ = 0;
    std::unique_ptr<VTCard> card_;
    std::unique_ptr<CDocTemplate> realDisplays_, realDecs_;
    // Not owned, like dec_ and input_ below: the document and the view go when the frames close,
    // the channel with the card.
    VTSystem* system_ = nullptr;
    VTDecDisplay* dec_ = nullptr;
    VTChannel* input_ = nullptr;
    std::unique_ptr<VTDialogZoomDMBChannels> dialog_;
};

TEST_F(ZoomDialogTest, TheSpinsKeepTheWindowWithinTheRecordAndTheLimits) {
    VTDialogZoomDMBChannels& d = openForNewZoom();
    EXPECT_EQ(d.MaximumLength(), 1000);
    // Samples are numbered from the trigger, so the record runs from -P to L - P - 1. With L =
    // 20000 and P = 0 the last sample would be 19999.
    const int64_t p = d.RecordStart(), end = d.RecordLength() - d.RecordStart() - 1;
    // The windows typed below reach sample 5000, which has to lie inside the record.
    ASSERT_GE(end, 5000);
    EXPECT_EQ(text(d, IDC_ZOOM_CHANNELS_LABEL), "DMB channels to be zoomed:");
    EXPECT_EQ(text(d, IDC_ZOOM_COUNT_MIN), "256");
    EXPECT_EQ(text(d, IDC_ZOOM_COUNT_MAX), "1000");
    // The placed window is 10 pixels wide: the dialog widens it to the shortest window.
    EXPECT_GE(d.Last() - d.First() + 1, VTDialogZoomDMBChannels::kMinimumLength);

    // With La = 5000 the first sample stops at 4001, and the limit shown says so.
    ASSERT_NO_FATAL_FAILURE(type(d, 4500, 5000, 4600));
    // More steps than needed, to run into the limit. The window 4001 to 5000 includes both ends
    // and holds exactly 1000 samples, so 4000 would already be one too many.
    for (int i = 0; i < 10; ++i)
        d.StepFirst(-1);
    EXPECT_EQ(d.First(), 4001);
    EXPECT_EQ(text(d, IDC_ZOOM_FIRST_MIN), "4001");
    // The lower bound is the larger of two limits: the start of the record, -P, and the last
    // sample less the longest window.
    EXPECT_EQ(d.ToolTip(0),
              "Maximum between " + std::to_string(-p) + " and 4001 [5000 - 1000 + 1]");
    EXPECT_EQ(text(d, IDC_ZOOM_COUNT), "1000");
    // Now the other way, until the shortest window stops it: 5000 - 256 + 1 = 4745.
    for (int i = 0; i < 100; ++i)
        d.StepFirst(+1);
    EXPECT_EQ(d.First(), 5000 - 256 + 1) << "never shorter than 256 samples";
    EXPECT_EQ(text(d, IDC_ZOOM_FIRST_MAX), "4745");
    // The display marks the window as it changes.
    const VTZoomItem& item = dec_->ZoomItems()[size_t(dec_->GetSelected())];
    // The sample period is in nanoseconds and the zoom item in seconds. Both ends are sample
    // positions times the period, so the end is 5000 * t and not 5001 * t.
    const double t = card_->Control().Direct().GetSamplePeriod() * 1e-9;
    EXPECT_DOUBLE_EQ(item.start, 4745 * t);
    EXPECT_DOUBLE_EQ(item.end, 5000 * t);

    // At the end of the record the last-sample spin stops at L - P - 1.
    ASSERT_NO_FATAL_FAILURE(type(d, end - 500, end - 300, end - 400));
    for (int i = 0; i < 5; ++i)
        d.StepLast(+1);
    EXPECT_EQ(d.Last(), end);
    EXPECT_EQ(text(d, IDC_ZOOM_LAST_MAX), std::to_string(end));

    // The trigger moves by 10 and stays within the window.
    ASSERT_NO_FATAL_FAILURE(type(d, 1000, 1999, 1000));
    d.StepTrigger(+1);
    EXPECT_EQ(d.Trigger(), 1010);
    d.StepTrigger(-1);
    // The second step down would give 990, which lies before the first sample, so the trigger
    // stays at 1000.
    d.StepTrigger(-1);
    EXPECT_EQ(d.Trigger(), 1000);
    // 200 steps of 10 would lead to 3000; the trigger stops at the last sample, 1999.
    d.StepTrigger(+200);
    EXPECT_EQ(d.Trigger(), 1999);
    EXPECT_EQ(text(d, IDC_ZOOM_TRIGGER_MIN), "1000");
    EXPECT_EQ(text(d, IDC_ZOOM_TRIGGER_MAX), "1999");

    // Saves a picture of the dialog only when the variable names a directory; otherwise the case
    // runs the same without it.
    if (const char* shots = std::getenv("ZARN_VELOTRACE_SHOTS"))
        d.widget()->grab().save(
            QString::fromStdString((fs::path(shots) / "zoom_dialog.png").string()));
    // F1 asks for the dialog's help topic.
    std::vector<std::pair<uint32_t, uint32_t>> help;
    VTSetNewDialogHelp(
        [&](uint32_t command, uint32_t topic) { help.emplace_back(command, topic); });
    // Raises the shortcut's signal directly, so the case does not depend on the dialog having the
    // keyboard focus.
    for (QShortcut* key : d.widget()->findChildren<QShortcut*>())
        emit key->activated();
    // The handler captures the local vector by reference, so it is removed before the case ends.
    VTSetNewDialogHelp(nullptr);
    EXPECT_EQ(help, (std::vector<std::pair<uint32_t, uint32_t>>{{15, 0x20000 + 465}}));

    // The up-down's own arrow steps as the user's click does.
    auto* spin = dynamic_cast<CSpinButtonCtrl*>(d.GetDlgItem(int(IDC_ZOOM_TRIGGER_SPIN)));
    // One position down on the spin is one step of 10 for the trigger: from 1999 to 1989.
    ASSERT_TRUE(spin->userSetText(QString::number(spin->GetPos32() - 1)));
    EXPECT_EQ(d.Trigger(), 1989);
}

TEST_F(ZoomDialogTest, OkMakesZoomChannelsInAZoomDisplayAndNeedsAChannel) {
    VTDialogZoomDMBChannels& d = openForNewZoom();
    // The slot of the window being placed. It identifies the zoom from here on, in the display,
    // the system and the capture control.
    const int slot = dec_->GetSelected();
    ASSERT_GE(slot, 0);
    auto* list = dynamic_cast<CListCtrl*>(d.GetDlgItem(int(IDC_ZOOM_CHANNELS)));
    // Only the card input that SetUp added to the display has a row.
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0, 0), "Ch 01");
    EXPECT_EQ(list->GetItemText(0, 1), "Hardware");
    EXPECT_EQ(list->GetItemText(0, 2), input_->FormatDescription(false));
    ASSERT_EQ(list->rowChecks(), std::vector<bool>{true}) << "a visible trace is checked";
    ASSERT_NO_FATAL_FAILURE(type(d, 1000, 1999, 1500));

    ASSERT_TRUE(list->userSetRowCheck(0, false));
    // Called with no row checked: the dialog must report it and stay open, and nothing may have
    // been created by then.
    d.OnOK();
    EXPECT_TRUE(d.IsWindowVisible()) << "the dialog stays open";
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "Select a channel to zoom or cancel !");
    EXPECT_TRUE(zoomDisplays().empty());

    ASSERT_TRUE(list->userSetRowCheck(0, true));
    // The same dialog is used again, which shows that the refused OK left it in working order.
    d.OnOK();
    EXPECT_FALSE(d.IsWindowVisible()) << "the dialog ended";
    VTChannel* zoom = system_->FindZoomChannel(input_->CardChannel(), slot);
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->Type, kChannelZoom);
    EXPECT_TRUE(zoom->HasData());
    ASSERT_EQ(zoomDisplays().size(), 1u);
    VTDisplay* shown = zoomDisplays()[0];
    EXPECT_EQ(dec_->ZoomItems()[size_t(slot)].zoomDisplay, shown);
    // The new channel has to be shown in the zoom display and nowhere else; the decimated display
    // is checked for that below.
    ASSERT_NE(shown->FindTrace(zoom), nullptr);
    EXPECT_TRUE(shown->FindTrace(zoom)->IsVisible());
    EXPECT_EQ(dec_->FindTrace(zoom), nullptr) << "the decimated display takes no zoom trace";
    IDirectVelotraceBuffer* stage = card_->Control().Direct().GetZoomStage(1, slot);
    ASSERT_NE(stage, nullptr);
    // The channel reads the capture control's zoom stage itself and not a copy, so later changes
    // to the window reach it.
    EXPECT_EQ(zoom->GetBuffer(), stage);
    // 1999 - 1000 + 1, as both ends belong to the window.
    EXPECT_EQ(stage->Header().RecordLength, 1000);
    // Negative because the window begins 1000 samples after the trigger and so contains no samples
    // before it.
    EXPECT_EQ(stage->Header().PreTrigger, -1000);
    EXPECT_EQ(stage->FormatZoomTrigger(), "1500");
    VTZoomCondition condition;
    ASSERT_TRUE(card_->Control().Direct().GetZoomCondition(slot, condition));
    EXPECT_EQ(condition.Start, 1000);
    EXPECT_EQ(condition.Length, 1000);
    EXPECT_EQ(condition.FirstRecord, 1);
}

TEST_F(ZoomDialogTest, AFifthZoomIsRefusedAndOpensNoDisplay) {
    // Four zoom displays are open already (as a restored setup leaves them).
    for (int i = 0; i < 4; ++i) {
        CFrameWnd* frame = realDisplays_->CreateNewFrame(system_, nullptr);
        realDisplays_->InitialUpdateFrame(frame, system_);
        dynamic_cast<VTDisplay*>(frame->GetActiveView())->SetZoomDisplay(true);
    }
    // Taken after the four displays are open, so that any difference later comes from OK alone.
    const size_t views = system_->views().size();
    VTDialogZoomDMBChannels& d = openForNewZoom();
    d.OnOK();
    EXPECT_TRUE(d.IsWindowVisible());
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "\"Too many zooms are already open!\nClose one of the zoom "
                                 "displays and try again.\"");
    EXPECT_EQ(system_->views().size(), views);
    // The refusal has to come before anything is made: a channel without a display would otherwise
    // be left in the slot.
    EXPECT_EQ(system_->FindZoomChannel(input_->CardChannel(), dec_->GetSelected()), nullptr);
}

// As the display runs it: placed with the mouse, OK; then a double click on the window's
// marker opens it to change that zoom, and Cancel puts the window back.
TEST_F(ZoomDialogTest, TheDisplayRunsItAndCancelRestoresAModifiedZoom) {
    dec_->OnDeepMemoryZoom();
    const int slot = dec_->GetSelected();
    bool ran = false;
    // Arranged before the mouse event, because OnLButtonUp does not return until the dialog has
    // closed.
    whenModal([&](VTDialogZoomDMBChannels& d) {
        ran = true;
        type(d, 3000, 3999, 3500);
        d.OnOK();
    });
    const POINT middle{dec_->GetPlotWidth() / 2, dec_->GetPlotHeight() / 2};
    // Releasing the button ends the placing and runs the dialog modally.
    dec_->OnLButtonUp(0, middle);
    // Shows that the action really ran; without a dialog its steps would have been skipped
    // silently.
    ASSERT_TRUE(ran);
    // A copy and not a reference, since the original values are compared after the display's item
    // has been edited and restored.
    const VTZoomItem item = dec_->ZoomItems()[size_t(slot)];
    ASSERT_NE(item.zoomDisplay, nullptr);
    VTChannel* zoom = system_->FindZoomChannel(input_->CardChannel(), slot);
    ASSERT_NE(zoom, nullptr);

    // Both start with the opposite of the expected result, so the checks fail if the dialog never
    // opens.
    bool modifying = false, listEnabled = true;
    int64_t movedFirst = 0;
    double liveStart = 0;
    whenModal([&](VTDialogZoomDMBChannels& d) {
        modifying = d.IsModifying();
        listEnabled = d.GetDlgItem(int(IDC_ZOOM_CHANNELS))->IsWindowEnabled();
        EXPECT_EQ(d.GetDlgItemText(int(IDC_ZOOM_CHANNELS_LABEL)), "Zoom channels to be modified:");
        EXPECT_EQ(d.First(), 3000);
        EXPECT_EQ(d.Last(), 3999);
        // One step moves the first sample of this window by 100, from 3000 to 3100.
        d.StepFirst(+1);
        movedFirst = d.First();
        // Read while the dialog is still open, because Cancel puts the old start back.
        liveStart = dec_->ZoomItems()[size_t(slot)].start;
        d.OnCancel();
    });
    ran = false;
    // The middle of the window in pixels, where its marker can be hit. The value is used again for
    // the second double click, as Cancel leaves the window in the same place.
    const int x = dec_->TimeToX((item.start + item.end) / 2);
    dec_->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(x, dec_->GetPlotHeight() / 2));
    EXPECT_TRUE(modifying);
    EXPECT_FALSE(listEnabled);
    EXPECT_EQ(movedFirst, 3100);
    EXPECT_GT(liveStart, item.start) << "the display followed the edit";
    const VTZoomItem& after = dec_->ZoomItems()[size_t(slot)];
    EXPECT_DOUBLE_EQ(after.start, item.start);
    EXPECT_DOUBLE_EQ(after.end, item.end);
    EXPECT_EQ(after.zoomDisplay, item.zoomDisplay) << "the zoom stays";
    VTZoomCondition condition;
    ASSERT_TRUE(card_->Control().Direct().GetZoomCondition(slot, condition));
    // Edits move only the window drawn in the display; the capture control gets the new one on OK.
    EXPECT_EQ(condition.Start, 3000) << "nothing reached the capture control";

    // OK on a changed zoom moves the zoom channel's window.
    whenModal([&](VTDialogZoomDMBChannels& d) {
        // 2000 to 2499 is 500 samples beginning 2000 after the trigger, hence the length of 500
        // and the pre-trigger of -2000 below.
        type(d, 2000, 2499, 2100);
        d.OnOK();
    });
    dec_->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(x, dec_->GetPlotHeight() / 2));
    ASSERT_TRUE(card_->Control().Direct().GetZoomCondition(slot, condition));
    EXPECT_EQ(condition.Start, 2000);
    EXPECT_EQ(condition.Length, 500);
    EXPECT_EQ(zoom->GetBuffer()->Header().RecordLength, 500);
    EXPECT_EQ(zoom->GetBuffer()->Header().PreTrigger, -2000);
    // Comparing the pointers shows that the existing channel was changed in place and not
    // replaced.
    EXPECT_EQ(system_->FindZoomChannel(input_->CardChannel(), slot), zoom) << "no second channel";
    EXPECT_EQ(dec_->ZoomItems()[size_t(slot)].zoomDisplay, item.zoomDisplay);

    // The zoom display closes: its window is free again.
    item.zoomDisplay->CloseFrame();
    // The slot may be released only while events are processed, so the case pumps until the
    // pointer is cleared.
    ASSERT_TRUE(pumpUntil([&] { return dec_->ZoomItems()[size_t(slot)].zoomDisplay == nullptr; }));
}

// A system without a card (its channels played from signal files): the dialog lists no
// channel, for only card inputs and their zooms are zoomed, and OK makes nothing.
class ZoomDialogWithoutCard : public SystemTest {
protected:
    void SetUp() override {
        // This fixture has its own static, because a filtered run may use it without the other
        // fixture. Id and text are the same in both.
        static const bool frameText = [] {
            zarn::ui::ResourceTable::of(ZARN_THIS_MODULE())
                .addString(120, "Velotrace\nSystem\nSystem\n\n");
            return true;
        }();
        (void)frameText;
        SystemTest::SetUp();
        decs_ = CDocTemplate::make<VTSystem, CMDIChildWnd, VTDecDisplay>(kFrameResource);
        system_ = openSystem();
        const std::string path = writeSignal("file.sig", 1, 20000, 100,
                                             [](LONG, LONGLONG i) { return int32_t(i % 500); });
        file_ = new VTChannel(system_, path, nullptr);
        file_->SetNumber(2);
        ASSERT_TRUE(system_->AddChannel(file_, VTSystem::kNoView));
        CFrameWnd* frame = decs_->CreateNewFrame(system_, nullptr);
        decs_->InitialUpdateFrame(frame, system_);
        dec_ = dynamic_cast<VTDecDisplay*>(frame->GetActiveView());
        ASSERT_NE(dec_, nullptr);
        // The file channel is really shown in the display, so an empty list in the dialog means
        // that it was left out on purpose.
        dec_->AddTrace(file_, true);
    }
    std::unique_ptr<CDocTemplate> decs_;
    VTSystem* system_ = nullptr;
    VTChannel* file_ = nullptr;
    VTDecDisplay* dec_ = nullptr;
};

TEST_F(ZoomDialogWithoutCard, FileChannelsAreNotListedAndOkMakesNothing) {
    dec_->OnDeepMemoryZoom();
    ASSERT_TRUE(dec_->IsPlacing());
    // On the stack, so the dialog is gone before TearDown closes the display it refers to.
    VTDialogZoomDMBChannels d(dec_);
    ASSERT_TRUE(d.Create(IDD_VT_ZOOM_DMB, nullptr));
    d.ShowWindow(SW_SHOW);
    EXPECT_EQ(dynamic_cast<CListCtrl*>(d.GetDlgItem(int(IDC_ZOOM_CHANNELS)))->GetItemCount(), 0);
    const size_t views = system_->views().size(), channels = system_->GetChannelCount();
    // With no rows nothing can be checked, so OK must leave the dialog open and both counts as
    // they were.
    d.OnOK();
    EXPECT_TRUE(d.IsWindowVisible());
    EXPECT_EQ(system_->views().size(), views);
    EXPECT_EQ(system_->GetChannelCount(), channels);
    d.OnCancel();
    EXPECT_FALSE(d.IsWindowVisible());
}

} // namespace
