// The decimated display's zoom windows over a card in deep-memory mode (an emulated board
// behind the resource-manager service, a child of the test): a zoom display that closes takes
// its window, its condition and its zoom channels with what was derived from them; the zoom
// windows go through the registry with the system's setup and a restore opens their zoom
// displays again.

#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/ui/core/resources.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/setup_configuration.h"
#include "scope/app/model/tests/system_fixture.h"
#include "scope/app/model/trace.h"
#include "scope/app/views/child_frames.h"
#include "scope/app/views/decimated_display.h"

#include <QImage>
#include <cstdlib>
#include <filesystem>

namespace {
using namespace vtmodel::test;
namespace fs = std::filesystem;

constexpr int64_t kDepth = 20000; // samples after the trigger

COLORREF pixelAt(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

QImage paint(VTDisplay& view) {
    QImage image(view.GetPlotWidth(), view.GetPlotHeight(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    CDC dc;
    EXPECT_TRUE(dc.AttachImage(&image));
    view.OnDraw(&dc);
    return image;
}

class DecZoomTest : public SystemTest {
protected:
    void SetUp() override {
        static const bool frameText = [] {
            zarn::ui::ResourceTable::of(ZARN_THIS_MODULE())
                .addString(120, "Velotrace\nSystem\nSystem\n\n");
            return true;
        }();
        (void)frameText;
        SystemTest::SetUp();
        ASSERT_TRUE(zarn::test::ServiceUnderTest::configure(
            fs::path(VT_CAPTURE_TEST_DATA) / "Zarn_VS.xml",
            fs::path(VT_CAPTURE_DEMO_CONFIG) / "qxdemo.reg"));
        ASSERT_TRUE(service_.start(
            zarn::test::ServiceProgram::debugService(zarn::test::binDir() / "QxRm")));
        std::string error;
        ASSERT_TRUE(VTLoadAcquisitionApi(&error)) << error;
        ASSERT_EQ(VTAcq().Initialize(), 2);
        ASSERT_GE(VTAcq().GetSystem(&handle_, 0, 0, 16, 0), 0);
        settings_.BufferSize = 4000; // at most 1000 samples a transfer: 20000 is deep
        card_ = std::make_unique<VTCard>(handle_, nullptr, settings_, &ui_);
        VTCaptureConfig& edited = card_->Control().Direct().Edited();
        edited.SetPreTrigger(0, false);
        edited.SetDepth(kDepth);
        edited.SetSegmentCount(1);
        edited.SetTriggerTimeout(1000);

        realDisplays_ = CDocTemplate::make<VTSystem, VTChildFrm, VTDisplay>(kFrameResource);
        realDecs_ = CDocTemplate::make<VTSystem, VTChildFrm, VTDecDisplay>(kFrameResource);
        frame_->displays = realDisplays_.get();
        system_ = dynamic_cast<VTSystem*>(realDisplays_->OpenDocumentFile(nullptr));
        ASSERT_NE(system_, nullptr);
        frame_->target = system_;
        ASSERT_TRUE(system_->StartAcquisitionThread(card_.get()));
        card_->Control().Direct().StartCaptureThread();
        input_ = card_->Channels[0].get();
        // The system's views become the one decimated display, as when the card goes deep.
        system_->EnterDeepMemoryView();
        dec_ = decimated();
        ASSERT_NE(dec_, nullptr);
        ASSERT_EQ(system_->views().size(), 1u);
        for (const auto& t : dec_->Traces())
            if (t->Channel() != input_)
                dec_->HideTrace(t.get());
    }
    void TearDown() override {
        // The decimated display's frame refuses a close: the frames go as the program's end
        // takes them, before the card. The document goes with its last view.
        if (system_ != nullptr)
            for (size_t n = system_->views().size(); n > 0; --n)
                system_->views().back()->GetParentFrame()->DestroyWindow();
        card_.reset();
        if (handle_ != 0)
            VTAcq().FreeSystem(handle_);
        service_.stop();
        SystemTest::TearDown();
    }
    CDocTemplate* DisplayTemplate() override { return realDisplays_.get(); }
    CDocTemplate* DecDisplayTemplate() override { return realDecs_.get(); }

    VTDecDisplay* decimated() const {
        for (CView* v : system_->views())
            if (auto* d = dynamic_cast<VTDecDisplay*>(v))
                return d;
        return nullptr;
    }
    std::vector<VTDisplay*> zoomDisplays() const {
        std::vector<VTDisplay*> out;
        for (CView* v : system_->views())
            if (auto* d = dynamic_cast<VTDisplay*>(v); d != nullptr && d->IsZoomDisplay())
                out.push_back(d);
        return out;
    }
    bool hasChannel(const VTChannel* c) const {
        const std::vector<VTChannel*>& all = system_->Channels();
        return std::find(all.begin(), all.end(), c) != all.end();
    }
    void capture() {
        ASSERT_TRUE(pumpUntil([&] { return system_->RegisteredStageCount() >= 1; }, 15000));
        system_->OnOneShot();
        ASSERT_TRUE(
            pumpUntil([&] { return input_->HasData() && system_->StatusWord() != 0; }, 15000));
        ASSERT_TRUE(card_->Control().Direct().IsDeep());
    }
    double period() const { return card_->Control().Direct().GetSamplePeriod() * 1e-9; }

    // What the zoom dialog's OK makes of one window of the first input: the slot's stage and
    // condition, a zoom display and the zoom channel shown in it; the window marked.
    VTChannel* openZoom(int slot, int64_t first, int64_t last, int64_t trigger,
                        VTChannel* input = nullptr) {
        if (input == nullptr)
            input = input_;
        CFrameWnd* frame = realDisplays_->CreateNewFrame(system_, nullptr);
        EXPECT_NE(frame, nullptr);
        realDisplays_->InitialUpdateFrame(frame, system_);
        auto* shown = dynamic_cast<VTDisplay*>(frame->GetActiveView());
        EXPECT_NE(shown, nullptr);
        shown->SetZoomDisplay(true);
        IDirectVelotraceControl& c = card_->Control().Direct();
        VTZoomCondition window;
        window.FirstRecord = 1;
        window.RecordCount = 1;
        window.Start = first;
        window.Length = last - first + 1;
        window.TriggerPosition = trigger;
        EXPECT_TRUE(c.AddZoomBuffer(slot, uint32_t(input->CardChannel())));
        EXPECT_TRUE(c.SetZoomCondition(slot, window));
        auto* zoom = new VTChannel(card_.get(), input->CardChannel(), slot);
        EXPECT_TRUE(system_->AddChannel(zoom, shown));
        VTZoomItem& item = dec_->ZoomItemAtIndex(slot);
        item.start = double(first) * period();
        item.end = double(last) * period();
        item.trigger = double(trigger) * period();
        item.zoomDisplay = shown;
        shown->OnArrangeChannels();
        return zoom;
    }

    zarn::test::ServiceUnderTest service_;
    VTCaptureSettings settings_;
    VTHeadlessCaptureUi ui_;
    uint32_t handle_ = 0;
    std::unique_ptr<VTCard> card_;
    std::unique_ptr<CDocTemplate> realDisplays_, realDecs_;
    VTSystem* system_ = nullptr;
    VTDecDisplay* dec_ = nullptr;
    VTChannel* input_ = nullptr;
};

// The zoom display's frame closes as the user closes it: its window is free, the slot's
// condition is reset, and the zoom channel goes with the channels computed from it (a chain
// of two) wherever they are shown; the other zoom and its display stay.
TEST_F(DecZoomTest, AClosingZoomDisplayTakesItsWindowConditionAndChannels) {
    ASSERT_NO_FATAL_FAILURE(capture());
    VTChannel* kept = openZoom(0, 3000, 3999, 3100);
    VTChannel* zoom = openZoom(2, 1000, 1999, 1500);
    VTDisplay* closing = dec_->ZoomItems()[2].zoomDisplay;
    auto* sum = new VTChannel(zoom, system_, 1, zoom);
    ASSERT_TRUE(system_->AddChannel(sum, closing));
    auto* difference = new VTChannel(sum, system_, 2, zoom);
    ASSERT_TRUE(system_->AddChannel(difference, dec_->ZoomItems()[0].zoomDisplay));
    const size_t views = system_->views().size();
    ASSERT_EQ(views, 3u);

    closing->GetParentFrame()->SendMessage(WM_CLOSE);
    EXPECT_EQ(system_->views().size(), views - 1);
    EXPECT_EQ(dec_->ZoomItems()[2].zoomDisplay, nullptr);
    const VTZoomCondition* reset = card_->Control().Direct().FindZoomCondition(2);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->Start, 0);
    EXPECT_EQ(reset->Length, 0);
    EXPECT_EQ(reset->TriggerPosition, 0);
    EXPECT_EQ(reset->RecordCount, 1);
    EXPECT_EQ(reset->FirstRecord, 0);
    EXPECT_FALSE(hasChannel(zoom));
    EXPECT_FALSE(hasChannel(sum));
    EXPECT_FALSE(hasChannel(difference));
    EXPECT_EQ(system_->FindZoomChannel(input_->CardChannel(), 2), nullptr);

    // The other window, its condition and its zoom channel are untouched; the trace of the
    // removed channel left the display that showed it.
    VTDisplay* other = dec_->ZoomItems()[0].zoomDisplay;
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(hasChannel(kept));
    EXPECT_EQ(other->Traces().size(), 1u);
    EXPECT_EQ(card_->Control().Direct().FindZoomCondition(0)->Length, 1000);
    EXPECT_TRUE(hasChannel(input_));
    EXPECT_EQ(decimated(), dec_);

    // A display that shows no zoom window leaves the channels alone when it closes.
    CFrameWnd* plain = realDisplays_->CreateNewFrame(system_, nullptr);
    realDisplays_->InitialUpdateFrame(plain, system_);
    dynamic_cast<VTDisplay*>(plain->GetActiveView())->AddTrace(kept, true);
    plain->SendMessage(WM_CLOSE);
    EXPECT_TRUE(hasChannel(kept));
    EXPECT_EQ(dec_->ZoomItems()[0].zoomDisplay, other);

    // The one zoom display left beside the decimated display closes too.
    other->GetParentFrame()->SendMessage(WM_CLOSE);
    EXPECT_TRUE(zoomDisplays().empty());
    EXPECT_EQ(dec_->ZoomItems()[0].zoomDisplay, nullptr);
    EXPECT_FALSE(hasChannel(kept));
    for (const std::string& m : messages())
        EXPECT_EQ(m.find("You can't close"), std::string::npos) << m;
}

// A zoom window of samples 1000 to 1999 with its trigger at 1500 goes into the registry with
// the system's setup; the zoom display closes and the channels are cleared, and the restore
// opens the zoom display again with the zoom channel's trace and the window marked.
TEST_F(DecZoomTest, ZoomWindowsRoundTripThroughTheRegistry) {
    ASSERT_NO_FATAL_FAILURE(capture());
    VTChannel* zoom = openZoom(1, 1000, 1999, 1500);
    VTDisplay* first = dec_->ZoomItems()[1].zoomDisplay;
    ASSERT_TRUE(pumpUntil([&] { return zoom->HasData(); }, 15000));
    {
        VTSetupConfiguration out("", "Velotrace");
        system_->SaveSetup(*out.GetRoot(), 0);
        ASSERT_TRUE(out.Save());
    }
    VTRegSettingStorage stored;
    const std::string section = "Velotrace\\System 00\\Display 00\\Zoom 01";
    EXPECT_EQ(stored.Read(section, "ZoomStartAddress"), "1000");
    EXPECT_EQ(stored.Read(section, "ZoomBufferLength"), "1000");
    EXPECT_EQ(stored.Read(section, "ZoomTriggerSample"), "1500");
    EXPECT_EQ(stored.Read(section, "ZoomNumberOfRecords"), "1");
    EXPECT_EQ(stored.Read(section, "ZoomStartRecord"), "1");
    EXPECT_EQ(stored.Read(section, "ZoomChannels"), "1");
    EXPECT_FALSE(stored.Exists("Velotrace\\System 00\\Display 00\\Zoom 00", "ZoomBufferLength"))
        << "a free window is not written";

    first->GetParentFrame()->SendMessage(WM_CLOSE);
    ASSERT_TRUE(zoomDisplays().empty());
    system_->ClearChannels();
    VTSetupConfiguration in("", "Velotrace");
    system_->DeclareSetup(*in.GetRoot(), 0);
    ASSERT_TRUE(in.Load());
    system_->RestoreSetup(
        *dynamic_cast<VTCompositeSettingValue*>(in.GetRoot()->GetItem("System 00")));

    ASSERT_EQ(decimated(), dec_);
    ASSERT_EQ(zoomDisplays().size(), 1u);
    VTDisplay* again = zoomDisplays()[0];
    const VTZoomItem& item = dec_->ZoomItems()[1];
    EXPECT_EQ(item.zoomDisplay, again);
    EXPECT_DOUBLE_EQ(item.start, 1000 * period());
    EXPECT_DOUBLE_EQ(item.end, 1999 * period());
    EXPECT_DOUBLE_EQ(item.trigger, 1500 * period());
    VTZoomCondition condition;
    ASSERT_TRUE(card_->Control().Direct().GetZoomCondition(1, condition));
    EXPECT_EQ(condition.Start, 1000);
    EXPECT_EQ(condition.Length, 1000);
    EXPECT_EQ(condition.TriggerPosition, 1500);
    VTChannel* restored = system_->FindZoomChannel(input_->CardChannel(), 1);
    ASSERT_NE(restored, nullptr);
    ASSERT_NE(again->FindTrace(restored), nullptr);
    EXPECT_TRUE(again->FindTrace(restored)->IsVisible());
    EXPECT_EQ(dec_->FindTrace(restored), nullptr);
    ASSERT_TRUE(pumpUntil(
        [&] { return restored->HasData() && restored->GetBuffer()->Header().RecordLength == 1000; },
        15000));
    EXPECT_EQ(restored->GetBuffer()->Header().PreTrigger, -1000);

    // The band of the restored window is drawn where its samples lie.
    dec_->ResizePlot(300, 1000, nullptr);
    dec_->SetTimeBase(2e-6f);
    dec_->ApplyTimeBase(false, false, 0);
    dec_->SetWindowStart(0);
    const QImage image = paint(*dec_);
    if (const char* shots = std::getenv("ZARN_VELOTRACE_SHOTS"))
        image.save(QString::fromStdString((fs::path(shots) / "dec_zoom_restored.png").string()));
    const int x = dec_->TimeToX(1500 * period());
    ASSERT_GT(x, 0);
    ASSERT_LT(x, dec_->GetPlotWidth());
    EXPECT_EQ(pixelAt(image, x, dec_->GetPlotHeight() - 2), dec_->GetGridColor());
    EXPECT_EQ(dec_->ZoomItemAt(x, dec_->GetPlotHeight() - 2), 1);
}

// A setup with a zoom window restored before anything was captured: the message, the FFT
// views of the system closed, and no zoom display.
TEST_F(DecZoomTest, ARestoreBeforeAnyCaptureOpensNoZoomWindow) {
    ASSERT_FALSE(input_->HasData());
    NewFftView(system_->GetCardName());
    ASSERT_EQ(system_->views().size(), 2u);
    {
        VTSetupConfiguration out("", "Velotrace");
        auto* system = new VTCompositeSettingValue(out.GetRoot(), "System 00");
        VTDisplay::DeclareSettings(system, 0);
        auto* display = dynamic_cast<VTCompositeSettingValue*>(system->GetItem("Display 00"));
        auto* z = dynamic_cast<VTCompositeSettingValue*>(display->GetItem("Zoom 00"));
        z->GetItem("ZoomBufferLength")->SetInt64(1000);
        z->GetItem("ZoomNumberOfRecords")->SetInt(1);
        z->GetItem("ZoomStartAddress")->SetInt64(1000);
        z->GetItem("ZoomStartRecord")->SetInt(1);
        z->GetItem("ZoomTriggerSample")->SetInt64(1500);
        z->GetItem("ZoomChannels")->SetInt(1);
        ASSERT_TRUE(out.Save());
    }
    VTSetupConfiguration in("", "Velotrace");
    auto* root = new VTCompositeSettingValue(in.GetRoot(), "System 00");
    VTDisplay::DeclareSettings(root, 0);
    ASSERT_TRUE(in.Load());
    dec_->RestoreSettings(0, root);
    const std::vector<std::string> shown = messages();
    EXPECT_NE(std::find(shown.begin(), shown.end(),
                        "Derivative windows cannot be restored as no capture has occurred."),
              shown.end());
    EXPECT_EQ(system_->views().size(), 1u) << "the FFT view closed";
    EXPECT_TRUE(zoomDisplays().empty());
    EXPECT_EQ(dec_->ZoomItems()[0].zoomDisplay, nullptr);
}

// A setup loaded while the zoom display is still open: the open one goes, never the
// decimated display, and the restore opens the zoom display of the setup.
TEST_F(DecZoomTest, ARestoreOverAnOpenZoomDisplayKeepsTheDecimatedDisplay) {
    ASSERT_NO_FATAL_FAILURE(capture());
    openZoom(1, 1000, 1999, 1500);
    {
        VTSetupConfiguration out("", "Velotrace");
        system_->SaveSetup(*out.GetRoot(), 0);
        ASSERT_TRUE(out.Save());
    }
    system_->ClearChannels();
    VTSetupConfiguration in("", "Velotrace");
    system_->DeclareSetup(*in.GetRoot(), 0);
    ASSERT_TRUE(in.Load());
    system_->RestoreSetup(
        *dynamic_cast<VTCompositeSettingValue*>(in.GetRoot()->GetItem("System 00")));
    ASSERT_EQ(decimated(), dec_);
    ASSERT_EQ(zoomDisplays().size(), 1u);
    EXPECT_EQ(system_->views().size(), 2u);
    VTDisplay* again = zoomDisplays()[0];
    EXPECT_EQ(dec_->ZoomItems()[1].zoomDisplay, again);
    VTChannel* restored = system_->FindZoomChannel(input_->CardChannel(), 1);
    ASSERT_NE(restored, nullptr);
    EXPECT_NE(again->FindTrace(restored), nullptr);
    EXPECT_EQ(card_->Control().Direct().FindZoomCondition(1)->Start, 1000);
}

// The saved mask holds a bit per trace of the zoom display; a zoom of the second input
// alone comes back shown (its bit is the first one, while it is the second trace here).
TEST_F(DecZoomTest, AZoomOfTheSecondInputComesBackShown) {
    ASSERT_GE(card_->Channels.size(), 2u);
    VTChannel* second = card_->Channels[1].get();
    ASSERT_NE(dec_->FindTrace(second), nullptr);
    dec_->ShowTrace(dec_->FindTrace(second));
    ASSERT_NO_FATAL_FAILURE(capture());
    ASSERT_TRUE(pumpUntil([&] { return second->HasData(); }, 15000));
    openZoom(0, 2000, 2999, 2500, second);
    {
        VTSetupConfiguration out("", "Velotrace");
        system_->SaveSetup(*out.GetRoot(), 0);
        ASSERT_TRUE(out.Save());
    }
    EXPECT_EQ(
        VTRegSettingStorage().Read("Velotrace\\System 00\\Display 00\\Zoom 00", "ZoomChannels"),
        "1");
    dec_->ZoomItems()[0].zoomDisplay->GetParentFrame()->SendMessage(WM_CLOSE);
    system_->ClearChannels();
    VTSetupConfiguration in("", "Velotrace");
    system_->DeclareSetup(*in.GetRoot(), 0);
    ASSERT_TRUE(in.Load());
    system_->RestoreSetup(
        *dynamic_cast<VTCompositeSettingValue*>(in.GetRoot()->GetItem("System 00")));
    ASSERT_EQ(zoomDisplays().size(), 1u);
    VTChannel* restored = system_->FindZoomChannel(second->CardChannel(), 0);
    ASSERT_NE(restored, nullptr);
    VTTrace* trace = zoomDisplays()[0]->FindTrace(restored);
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(trace->IsVisible());
    EXPECT_EQ(system_->FindZoomChannel(input_->CardChannel(), 0), nullptr);
}

} // namespace
