// The FFT trace page and the FFT view's page on a real FFT view with the FFT component and
// the display control, in the bars of an offscreen frame, driven by control id as a user
// would.

#include "platform/com/ole/ole.h"
#include "scope/app/dialogs/pages/fft_pages_link.h"
#include "scope/app/dialogs/pages/fft_trace_page.h"
#include "scope/app/dialogs/pages/fft_view_page.h"
#include "scope/app/dialogs/pages/page_ids.h"
#include "scope/app/dialogs/pages/tests/pages_fixture.h"
#include "scope/app/views/tests/fft_fixture.h"

#include <QApplication>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {
using namespace vtpages::test;

// Opens real FFT views on sine channels and hands each test the pages that the links build for
// them. A test makes a channel, a view and a trace in that order, then finds the trace's page
// through fftLink_ or the view's page through pagesLink_. Changes travel partly through queued
// messages and a spectrum computed in the background, so the tests pump events before they look.
// The link table holds raw pointers to both links, which is why TearDown follows a strict order.
class FftPagesTest : public ViewPagesTest {
protected:
    void SetUp() override {
        ViewPagesTest::SetUp();
        std::string why;
        // The component classes and the display control are looked up by their registration, so
        // both are entered before a test opens a view. A failure here ends SetUp before the links
        // are installed.
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(FFT_CLASSES, why),
                  zarn::reg::Result::Success)
            << why;
        auto r = zarn::test::runProgram(
            zarn::test::binDir() / "zarncom",
            {"register", (zarn::test::libDir() / "libZarnView.so").string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        zarn::ole::ensureGuiApplication();
        // Paired with OleUninitialize in TearDown, which comes after the views and the links have
        // gone.
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        fftLink_ = std::make_unique<VTFftPagesLink>(*channels_bar_);
        // One link object serves both the channels bar and the trace page. The displays bar gets
        // the link that the base fixture made, so the base SetUp has to run first.
        VTFftViewLinks& links = VTGetFftViewLinks();
        links.channelsBar = fftLink_.get();
        links.tracePage = fftLink_.get();
        links.displaysBar = pagesLink_.get();
    }
    void TearDown() override {
        // The windows go while the links are still installed, since closing a view takes its tabs
        // and pages along. The table is reset before fftLink_ is freed, or it would keep a
        // dangling pointer. The base fixture goes last because it owns the bars that fftLink_ was
        // built on. A view whose window has already gone is skipped.
        for (VTAxView* v : views_)
            if (v->m_hWnd != nullptr)
                v->DestroyWindow();
        views_.clear();
        VTResetFftViewLinks();
        fftLink_.reset();
        OleUninitialize();
        ViewPagesTest::TearDown();
    }
    // A sine of 4096 samples 1 us apart.
    VTChannel& sine(int number) {
        // 0.05 cycles per sample makes a period of 20 samples, or 50 kHz at 1 us spacing, with a
        // peak of 800 counts.
        VTChannel& c = addChannel(number, 1, 4096, 0, [](LONG, LONGLONG i) {
            return int32_t(std::lround(800 * std::sin(2 * std::numbers::pi * 0.05 * double(i))));
        });
        c.SetSystem(&system_);
        return c;
    }
    VTAxView& openFft() {
        auto* v = new VTAxView;
        doc_.AddView(v);
        EXPECT_TRUE(v->CreateEx(0, "AfxView", "fft", WS_OVERLAPPED | WS_VISIBLE,
                                RECT{0, 0, 400, 300}, nullptr, 0));
        // No document template opens this view, so the first update that a frame would normally
        // send is called by hand.
        v->OnInitialUpdate();
        views_.push_back(v);
        pumpFew();
        return *v;
    }
    // The defaults give 1024 points and a count of one, which the pages show as averaging switched
    // off. Tests rely on both as their starting values.
    CAxTrace& trace(VTAxView& v, VTChannel& c, int64_t points = 1024, uint32_t count = 1) {
        CAxTrace* t = v.AddTrace(c.GetBuffer(), 5, 0, points, 0, count, false);
        EXPECT_NE(t, nullptr);
        return *t;
    }
    VTFFTTracePrprtDlg& pageOf(CAxTrace& t) {
        VTFftTraceBar* bar = fftLink_->BarOf(&t);
        EXPECT_NE(bar, nullptr);
        return *bar->Page();
    }
    // Asks the trace's stage for its spectrum and waits, the user-interface thread running,
    // until it is published.
    bool publish(CAxTrace& t) {
        // The request is for key 0, and the wait ends when that key is filled and the done event
        // is set. Marking the stage stale first keeps an earlier spectrum under the same key from
        // ending the wait at once.
        IDirectZarnBuffer& stage = *t.GetFftBuffer();
        stage.SetStale(); // a spectrum made now, whatever was published before
        stage.RequestData(0, 0);
        return vtchain::test::eventually([&] {
            pumpFew();
            return stage.FilledKeyValue() == 0 && stage.DoneEvent().isSet();
        });
    }
    // Handling one event can post another, so a single round may leave work queued. The fixed
    // count of five also ends when events keep arriving, and for this reason slower results are
    // awaited with eventually().
    static void pumpFew() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    vtviews::test::CountingSystem system_;
    std::unique_ptr<VTFftPagesLink> fftLink_;
    // Plain pointers to the views a test opened, kept so that TearDown can close their windows.
    std::vector<VTAxView*> views_;
};

TEST_F(FftPagesTest, OneTabPerVisibleTraceNamedByItsPage) {
    VTChannel& a = sine(1);
    VTChannel& b = sine(2);
    VTAxView& v = openFft();
    CAxTrace& ta = trace(v, a);
    CAxTrace& tb = trace(v, b);
    fftLink_->ShowView(&v, 1);
    velotrace::dialogs::VTBarTabCtrl& tabs = channels_bar_->Tabs();
    // Tabs stand in the order the traces were added.
    EXPECT_EQ(texts(tabs), (std::vector<std::string>{a.GetName(), b.GetName()}));
    EXPECT_EQ(tabs.PageImage(0), 20);
    EXPECT_EQ(tabs.PageAt(0), fftLink_->BarOf(&ta));
    // Bars are nested: the channels bar has a tab per trace, and the trace's own bar inside it has
    // the single tab "Trace".
    EXPECT_EQ(texts(fftLink_->BarOf(&ta)->Tabs()), (std::vector<std::string>{"Trace"}));
    // The page's channel bar is its grand-parent window.
    EXPECT_EQ(pageOf(ta).GetParent()->GetParent(), fftLink_->BarOf(&ta));

    // Hiding takes the tab away but keeps the trace, so the same pointer can be shown again and
    // the count returns to two.
    v.HideTrace(&tb);
    EXPECT_EQ(texts(tabs), (std::vector<std::string>{a.GetName()}));
    v.ShowTrace(&tb);
    EXPECT_EQ(tabs.GetItemCount(), 2);
}

// The check box has no setting of its own: a count of one is "off" and anything higher is "on".
// Checking it therefore has to write at least 2, or the box would read as off again.
TEST_F(FftPagesTest, AveragingCheckedFromACountOfOneWritesTwo) {
    VTChannel& a = sine(1);
    VTAxView& v = openFft();
    CAxTrace& t = trace(v, a);
    VTFFTTracePrprtDlg& page = pageOf(t);
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_FT_AVERAGING), 0u);
    EXPECT_EQ(text(page, IDC_FT_AVERAGING), "1");
    EXPECT_FALSE(page.GetDlgItem(int(IDC_FT_RUNNING))->IsWindowEnabled());

    ASSERT_TRUE(item(page, IDC_FT_AVERAGING)->userSetCheck(true));
    EXPECT_EQ(t.GetFftBuffer()->GetAverageCount(), 2);
    EXPECT_EQ(text(page, IDC_FT_AVERAGING), "2");
    EXPECT_TRUE(page.GetDlgItem(int(IDC_FT_RUNNING))->IsWindowEnabled());
    // Steps the count from 2 to 3, so the uncheck below has to bring back 1 from a value other
    // than the one that checking wrote.
    spin(page, IDC_FT_COUNT_SPIN, true);
    EXPECT_EQ(t.GetFftBuffer()->GetAverageCount(), 3);
    ASSERT_TRUE(item(page, IDC_FT_RUNNING)->userSetCheck(true));
    EXPECT_TRUE(t.GetFftBuffer()->GetRunningAverage());
    ASSERT_TRUE(item(page, IDC_FT_AVERAGING)->userSetCheck(false));
    EXPECT_EQ(t.GetFftBuffer()->GetAverageCount(), 1);
}

TEST_F(FftPagesTest, PointsStepByATenthWithThePowerOfTwoRuleAndTheOffsetStaysPositive) {
    VTChannel& a = sine(1);
    VTAxView& v = openFft();
    CAxTrace& t = trace(v, a);
    VTFFTTracePrprtDlg& page = pageOf(t);
    spin(page, IDC_FT_POINTS_SPIN, true);
    EXPECT_EQ(t.GetNumPoints(), 1126);
    EXPECT_EQ(text(page, IDC_FT_POINTS), "1126");
    // 1900 plus a tenth would be 2090, beyond 2048, so the next step up stops at the power of two.
    enter(page, IDC_FT_POINTS, "1900");
    EXPECT_EQ(t.GetNumPoints(), 1900);
    spin(page, IDC_FT_POINTS_SPIN, true);
    EXPECT_EQ(t.GetNumPoints(), 2048);

    EXPECT_EQ(t.GetOffset(), 0);
    spin(page, IDC_FT_OFFSET_SPIN, false);
    EXPECT_EQ(t.GetOffset(), 0);
    spin(page, IDC_FT_OFFSET_SPIN, true);
    EXPECT_EQ(t.GetOffset(), 1);
    // Two steps down from 1: the first reaches 0 and the second is held there.
    spin(page, IDC_FT_OFFSET_SPIN, false);
    spin(page, IDC_FT_OFFSET_SPIN, false);
    EXPECT_EQ(t.GetOffset(), 0);
}

TEST_F(FftPagesTest, TypesAndWindowsGoIntoTheTrace) {
    VTChannel& a = sine(1);
    VTAxView& v = openFft();
    CAxTrace& t = trace(v, a);
    VTFFTTracePrprtDlg& page = pageOf(t);
    EXPECT_EQ(item(page, IDC_FT_TYPE)->items().size(), 3);
    EXPECT_EQ(item(page, IDC_FT_WINDOW)->items().size(), 8);
    // The trace was added with 5, and the list comes up on index 5. List indexes go into the trace
    // unchanged, as the two selections below show.
    EXPECT_EQ(item(page, IDC_FT_WINDOW)->selectedIndex(), 5);
    ASSERT_TRUE(item(page, IDC_FT_WINDOW)->userSelect(2));
    EXPECT_EQ(t.GetWindowType(), 2u);
    ASSERT_TRUE(item(page, IDC_FT_TYPE)->userSelect(2));
    EXPECT_EQ(t.GetFftType(), 2u);
}

TEST_F(FftPagesTest, TheUpdateMarkerWaitsForTheNextSpectrum) {
    VTChannel& a = sine(1);
    VTAxView& v = openFft();
    CAxTrace& t = trace(v, a);
    VTFFTTracePrprtDlg& page = pageOf(t);
    // Lets messages left over from building the page arrive, so the marker is checked in its
    // settled state.
    pumpFew();
    EXPECT_FALSE(page.IsPending());
    EXPECT_FALSE(shown(page, IDC_FT_UPDATE));

    ASSERT_TRUE(item(page, IDC_FT_WINDOW)->userSelect(0));
    EXPECT_TRUE(page.IsPending());
    EXPECT_TRUE(shown(page, IDC_FT_UPDATE));
    EXPECT_TRUE(shown(page, IDC_FT_UPDATE_LABEL));

    // "*" has the stage compute at once; its spectrum takes the marker away.
    const uint64_t passes = t.GetFftBuffer()->ComputedPasses();
    ASSERT_TRUE(item(page, IDC_FT_UPDATE)->userClick());
    EXPECT_TRUE(vtchain::test::eventually([&] {
        pumpFew();
        return t.GetFftBuffer()->ComputedPasses() > passes;
    }));
    ASSERT_TRUE(publish(t));
    // The finished spectrum reaches the page through the message queue, so the marker may outlast
    // the publishing by a few rounds.
    ASSERT_TRUE(vtchain::test::eventually([&] {
        pumpFew();
        return !page.IsPending();
    }));
    EXPECT_FALSE(shown(page, IDC_FT_UPDATE));
    EXPECT_FALSE(shown(page, IDC_FT_UPDATE_LABEL));
    // An apply that changes nothing leaves the marker away.
    page.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    pumpFew();
    EXPECT_FALSE(page.IsPending());
}

TEST_F(FftPagesTest, AResetForATraceThatWentDoesNothing) {
    VTChannel& a = sine(1);
    VTAxView& v = openFft();
    CAxTrace& t = trace(v, a);
    VTFFTTracePrprtDlg& page = pageOf(t);
    // Copied while the page exists. After the trace is removed, page and t refer to objects that
    // have gone, and the number is all the test may still use. The messages carry the same number,
    // so a late one is looked up and finds no page.
    const uintptr_t id = page.Id();
    ASSERT_TRUE(item(page, IDC_FT_WINDOW)->userSelect(0));
    page.PostPageReset(); // still queued when the trace goes
    frame_->PostMessage(VTWM_FFT_PAGE_RESET, WPARAM(id), 0);
    v.NotifyTraceChanged(&t); // the page asks for the removal: trace, bar and page go
    EXPECT_EQ(VTFindFftTracePage(id), nullptr);
    pumpFew();
    // Calls the handler directly as well, so the case of an unknown id is covered whatever became
    // of the two queued messages.
    VTOnFftPageReset(WPARAM(id));
    EXPECT_TRUE(v.Traces().empty());
}

TEST_F(FftPagesTest, TheViewPageStepsLimitsByFiveAndTheAxisDecimally) {
    VTChannel& a = sine(1);
    VTAxView& v = openFft();
    CAxTrace& t = trace(v, a);
    ASSERT_TRUE(publish(t));
    // The order matters: the spectrum is published, drawing hands it to the control, and Revise
    // has the control take in its changed graphics before the page is read.
    v.OnDraw(nullptr); // the spectrum joins the control's graphics
    {
        CAxDispatch d(v.Control());
        ASSERT_TRUE(d.Valid());
        zarn::com::ComPtr<IZarnGraphics>::attach(d.Graphics())->Revise();
    }
    pumpFew();
    VTViewPages& pages = pagesOf(v);
    ASSERT_NE(pages.fftGeneral, nullptr);
    const int tab = pagesLink_->TabIndexOf(&v);
    ASSERT_GE(tab, 0);
    EXPECT_EQ(displays_bar_->Tabs().GetItemText(tab), v.GetName());
    EXPECT_EQ(texts(pagesLink_->BarOf(&v)->Tabs()), (std::vector<std::string>{"General"}));
    VTFFTViewGeneralPrprtDlg& page = *pages.fftGeneral;

    EXPECT_EQ(item(page, IDC_FV_CHANNELS)->items(),
              (QStringList{QString::fromStdString(a.GetName())}));

    v.SetVerticalMaximum(12.3);
    v.SetVerticalMinimum(-7);
    // Moving one limit also puts the other on a multiple of five: 12.3 goes up to 15, and -7 goes
    // down to -10.
    spin(page, IDC_FV_MAX_SPIN, true);
    EXPECT_DOUBLE_EQ(v.GetVerticalMaximum(), 15);
    EXPECT_DOUBLE_EQ(v.GetVerticalMinimum(), -10);
    v.SetVerticalMinimum(-7);
    // From -7 the minimum first goes to -10 and then one step further, to -15. The maximum is on a
    // multiple of five already and stays.
    spin(page, IDC_FV_MIN_SPIN, false);
    EXPECT_DOUBLE_EQ(v.GetVerticalMinimum(), -15);
    EXPECT_DOUBLE_EQ(v.GetVerticalMaximum(), 15);
    // Both limits move by five together, from 15 and -15 to 20 and -10, so the range keeps its
    // height.
    spin(page, IDC_FV_BOTH_SPIN, true);
    EXPECT_DOUBLE_EQ(v.GetVerticalMaximum(), 20);
    EXPECT_DOUBLE_EQ(v.GetVerticalMinimum(), -10);

    v.SetHorizontalCenter(100000);
    v.SetHorizontalSpan(5000);
    ASSERT_DOUBLE_EQ(v.GetHorizontalSpan(), 5000);
    // A span of 5000 steps by 100. 5100 lies in the same decade, so the step back has the same
    // size and returns to 5000.
    spin(page, IDC_FV_SPAN_SPIN, true);
    EXPECT_NEAR(v.GetHorizontalSpan(), 5100, 1e-6);
    spin(page, IDC_FV_SPAN_SPIN, false);
    EXPECT_NEAR(v.GetHorizontalSpan(), 5000, 1e-6);
    // Read back from the view, since the expected step is worked out from the centre in force. At
    // 100000 the logarithm is 5, so the step is 10^4 and the centre goes to 110000.
    const double centre = v.GetHorizontalCenter();
    spin(page, IDC_FV_CENTER_SPIN, true);
    EXPECT_NEAR(v.GetHorizontalCenter(), centre + std::pow(10.0, int(std::log10(centre)) - 1),
                1e-6);
}

} // namespace
