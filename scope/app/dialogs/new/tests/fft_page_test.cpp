// The FFT page over the real FFT computation component (its class imported into the case's
// registry): the points, count and offset it writes and reads back, the target list and the
// trace handed to a new FFT view.

#include "platform/registry/registry.h"
#include "scope/app/dialogs/new/fft_page.h"
#include "scope/app/dialogs/new/new_kind_page.h"
#include "scope/app/dialogs/new/tests/new_dialog_fixture.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/views/fft_trace.h"
#include "scope/app/views/fft_view.h"

namespace {
using namespace vtnew::test;

// Adds the FFT component's registration to the dialog fixture, so the page can create the real
// computation object.
class FftPageTest : public NewDialogTest {
protected:
    void SetUp() override {
        NewDialogTest::SetUp();
        std::string why;
        // A fatal assertion in SetUp keeps the test body from running, so a failed import is
        // reported here and not as a missing computation later.
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(FFT_CLASSES, why),
                  zarn::reg::Result::Success)
            << why;
    }
    void TearDown() override {
        // A test may install callbacks that capture its own locals and the fixture; they must be
        // gone before either is used again.
        VTSetFftViewServices({});
        NewDialogTest::TearDown();
    }
    // Each call opens the dialog anew, which is why a test that calls it twice resets dialog_ in
    // between.
    VTDialogNewChannelFFT& fftPage() {
        VTDialogNew& d = open(0x01, 0x08);
        return *dynamic_cast<VTDialogNewChannelFFT*>(d.AnalysisHost()->Page(kNewFft));
    }
    std::vector<std::string> targets(VTDialogNewChannelFFT& page) {
        std::vector<std::string> out;
        for (const QString& t : item<CComboBox>(page, IDC_FFT_TARGET)->items())
            out.push_back(t.toStdString());
        return out;
    }
};

TEST_F(FftPageTest, PointsStepByATenthAndSnapToPowersOfTwo) {
    // Here -1 raises the value and +1 lowers it. Up multiplies by 1.1 and drops the fraction: 1024
    // gives 1126.4, so 1126. Down divides by 1.1: 2048 gives 1861.8, so 1861. A step that would
    // cross a power of two stops on it: 1900 would reach 2090 and 2100 would fall to 1909, so both
    // give 2048.
    EXPECT_EQ(VTDialogNewChannelFFT::NextPoints(1024, -1), 1126);
    EXPECT_EQ(VTDialogNewChannelFFT::NextPoints(1126, -1), 1238);
    EXPECT_EQ(VTDialogNewChannelFFT::NextPoints(1900, -1), 2048);
    EXPECT_EQ(VTDialogNewChannelFFT::NextPoints(2100, +1), 2048) << "down across 2048";
    EXPECT_EQ(VTDialogNewChannelFFT::NextPoints(2048, +1), 1861);

    addFileChannel(1, 4096, [](LONGLONG i) { return int32_t(i % 64); });
    VTDialogNewChannelFFT& page = fftPage();
    ASSERT_NE(page.Computation(), nullptr) << "the FFT component was not created";
    EXPECT_EQ(page.GetDlgItemText(IDC_FFT_POINTS), "1024");
    page.StepPoints(-1);
    page.StepPoints(-1);
    const std::vector<int64_t> written = page.WrittenPoints();
    ASSERT_GE(written.size(), 3u);
    // Only the last two writes are compared, because the page has written at least once before the
    // two steps.
    EXPECT_EQ(written[written.size() - 2], 1126);
    EXPECT_EQ(written.back(), 1238);
    LONGLONG kept = 0;
    page.Computation()->get_NumPoints(&kept);
    // The edit must show what the component kept, which need not be the 1238 that was requested,
    // so it is compared with the value read back.
    EXPECT_EQ(page.GetDlgItemText(IDC_FFT_POINTS), std::to_string(kept));
}

TEST_F(FftPageTest, OffsetStaysAtZeroAndRunningNeedsACountAboveOne) {
    addFileChannel(1, 4096, [](LONGLONG i) { return int32_t(i % 64); });
    VTDialogNewChannelFFT& page = fftPage();
    // +1 steps down here as well, so an offset of 0 has to stay at 0, and the following -1 raises
    // it to 1.
    page.StepOffset(+1);
    EXPECT_EQ(page.GetDlgItemText(IDC_FFT_OFFSET), "0");
    page.StepOffset(-1);
    EXPECT_EQ(page.GetDlgItemText(IDC_FFT_OFFSET), "1");
    EXPECT_EQ(page.GetDlgItemText(IDC_FFT_COUNT), "1");
    // A running average needs more than one spectrum, so the box is disabled at a count of 1 and
    // enabled at 2.
    EXPECT_FALSE(item<CWnd>(page, IDC_FFT_RUNNING)->IsWindowEnabled());
    page.StepCount(-1);
    EXPECT_EQ(page.GetDlgItemText(IDC_FFT_COUNT), "2");
    EXPECT_TRUE(item<CWnd>(page, IDC_FFT_RUNNING)->IsWindowEnabled());
    ASSERT_TRUE(item<CButton>(page, IDC_FFT_RUNNING)->userClick());
    LONG running = 0;
    page.Computation()->get_RunningAverage(&running);
    EXPECT_EQ(running, 1);
}

TEST_F(FftPageTest, NewIsOfferedBelowSixteenViewsAndOkHandsTheTraceToANewView) {
    addFileChannel(1, 4096, [](LONGLONG i) { return int32_t(i % 64); });
    struct Added {
        CView* view;
        IDirectVelotraceBuffer* source;
        int32_t window, type;
        int64_t points;
    };
    std::vector<Added> added;
    // The first callback opens a view and returns it; the second stands in for adding the trace
    // and records its arguments. Both are installed before the page opens.
    VTSetFftViewServices({[this](VTSystem&) -> CView* {
                              NewFftView(system_->GetCardName());
                              return system_->views().back();
                          },
                          [&](CView* v, IDirectVelotraceBuffer* s, int32_t w, int32_t t, int64_t p,
                              int64_t, int32_t, bool) {
                              added.push_back({v, s, w, t, p});
                              return true;
                          }});
    VTDialogNewChannelFFT& page = fftPage();
    // The view that already exists is not an FFT view, so only "New" is listed.
    EXPECT_EQ(targets(page), std::vector<std::string>{"New"});
    dialog_->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(system_->views().size(), 2u);
    EXPECT_EQ(added[0].view, system_->views().back());
    EXPECT_EQ(added[0].source, system_->GetChannelAt(0)->GetBuffer());
    EXPECT_EQ(added[0].window, 5);
    EXPECT_EQ(added[0].type, 0);
    EXPECT_EQ(added[0].points, 1024);
    EXPECT_FALSE(dialog_->widget()->isVisible());
    dialog_.reset();

    // The FFT view is offered; with 16 views "New" is not.
    EXPECT_EQ(targets(fftPage()).size(), 2u);
    dialog_.reset();
    // Fills the system up with ordinary views. The single entry left is then the FFT view opened
    // earlier.
    while (system_->views().size() < VTSystem::kMaxViews)
        frame_->OnNewDisplay();
    const std::vector<std::string> full = targets(fftPage());
    ASSERT_EQ(full.size(), 1u);
    EXPECT_NE(full[0], "New");
}

// The FFT views of this case are the application's own: "New" opens one through the frame
// and the trace is added to it.
class RealFftViewTest : public FftPageTest {
protected:
    void SetUp() override {
        FftPageTest::SetUp();
        axViews_ = CDocTemplate::make<VTSystem, CMDIChildWnd, VTAxView>(kFrameResource);
    }
    // Replaces the fixture's way of opening a view: the template builds a child frame holding a
    // VTAxView on the same document, so the view joins system_->views().
    void NewFftView(const std::string&) override {
        CFrameWnd* f = axViews_->CreateNewFrame(frame_->target, nullptr);
        axViews_->InitialUpdateFrame(f, frame_->target);
    }
    std::unique_ptr<CDocTemplate> axViews_;
};

// No callbacks are installed here, so OK goes through the application's own route, and the trace
// is looked up by its source channel.
TEST_F(RealFftViewTest, OkAddsTheTraceToANewFftView) {
    addFileChannel(1, 4096, [](LONGLONG i) { return int32_t(i % 64); });
    VTDialogNewChannelFFT& page = fftPage();
    page.StepPoints(+1);
    dialog_->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_EQ(system_->views().size(), 2u);
    auto* view = dynamic_cast<VTAxView*>(system_->views().back());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Traces().size(), 1u);
    EXPECT_EQ(view->FindTrace(system_->GetChannelAt(0)), view->Traces()[0]);
    EXPECT_FALSE(dialog_->widget()->isVisible());
    // Closes the added views from the back and leaves the first. The number of rounds is fixed at
    // the start, so the loop ends even if a close does not remove its view.
    for (size_t n = system_->views().size(); n > 1; --n)
        system_->views().back()->GetParentFrame()->SendMessage(WM_CLOSE);
}

} // namespace
