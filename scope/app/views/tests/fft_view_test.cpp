// The FFT view over real FFT stages and the real display control: spectra handed to the
// control's graphics (checked against FFTW on the same samples), the hosting (dispatch
// members, events, rectangles), trace bookkeeping, the span and centre clamps, commands and
// the settings through a real setup group.

#include "platform/ui/gdi/print_job.h"
#include "scope/app/model/setting_storage.h"
#include "scope/app/model/setting_values.h"
#include "scope/app/views/tests/fft_fixture.h"

#include <QImage>
#include <QPrinter>
#include <QWidget>
#include <atomic>
#include <cstdlib>
#include <fftw3.h>
#include <mutex>
#include <thread>

namespace {
using namespace vtviews::test;
using zarn::com::ComPtr;

constexpr double kPeriod = 10e-6; // 100 kHz sampling: spectra reach 50 kHz
// 100 kHz over 1024 samples gives bins of 97.65625 Hz, so 12500 Hz is bin 128 and 31250 Hz is bin
// 320 exactly. A sine that fits a whole number of cycles into the record peaks in one bin, which
// is what lets the tests name a peak without tolerance.
constexpr int64_t kSize = 1024;

// The bin of the largest magnitude of the samples' real transform, computed by FFTW.
size_t fftwPeak(const std::vector<double>& samples) {
    const int n = static_cast<int>(samples.size());
    // FFTW takes a non-const input pointer, so the transform runs on a copy and the caller's
    // samples stay as they were.
    std::vector<double> in(samples);
    // A real transform of n samples has n / 2 + 1 distinct bins, from zero frequency up to half
    // the sample rate: 513 for 1024 samples.
    std::vector<fftw_complex> out(n / 2 + 1);
    // With FFTW_ESTIMATE planning leaves the arrays alone; a measuring plan would overwrite the
    // input that was just filled in.
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    size_t best = 0;
    // Starting below zero lets bin 0 win even when its magnitude is 0, and the strict comparison
    // below keeps the lowest bin of equal ones.
    double bestMagnitude = -1;
    for (size_t k = 0; k < out.size(); ++k) {
        const double m = std::hypot(out[k][0], out[k][1]);
        if (m > bestMagnitude) {
            bestMagnitude = m;
            best = k;
        }
    }
    return best;
}

// Copies the buffer's values out, so the result no longer depends on the buffer. The base address
// is read as doubles, so it suits spectrum buffers and not the 16-bit signal buffers that the
// fixture writes. A null base gives an empty vector.
std::vector<double> bufferValues(IZarnBuffer* b) {
    LONGLONG size = 0;
    LONG_PTR base = 0;
    b->get_Size(&size);
    b->get_BaseData(&base);
    const auto* d = reinterpret_cast<const double*>(base);
    return d != nullptr ? std::vector<double>(d, d + size) : std::vector<double>{};
}

// The first of equal maxima wins, as in fftwPeak, so the two indices can be compared directly. An
// empty vector gives 0, which looks like a real bin; callers check the size first.
size_t peakOf(const std::vector<double>& v) {
    return static_cast<size_t>(std::max_element(v.begin(), v.end()) - v.begin());
}

using FftView = FftViewTest;

// Follows two channels from signal file to screen: stage, spectrum, graphic, drawn pixels. Each
// spectrum is published before the one draw that hands them to the control, so the checks that
// follow need no further waiting.
TEST_F(FftView, SpectraReachTheControlInListOrderAndPeakWhereFftwDoes) {
    // 12.5 kHz and 31.25 kHz at 100 kHz sampling: bins 128 and 320 of 1024.
    VTChannel& a = addSine(1, kSize, kPeriod, 12500, 0.5);
    VTChannel& b = addSine(2, kSize, kPeriod, 31250, 0.25);
    VTAxView& v = open();
    ASSERT_NE(v.Control(), nullptr);
    CAxTrace* ta = v.AddTrace(a.GetBuffer(), 0, 0, kSize, 0, 1, false);
    ASSERT_TRUE(ta && publish(*ta));
    CAxTrace* tb = v.AddTrace(b.GetBuffer(), 0, 0, kSize, 0, 1, false);
    ASSERT_TRUE(tb && publish(*tb));
    v.OnDraw(nullptr);

    ComPtr<IZarnGraphics> g = graphicsOf(v);
    ASSERT_TRUE(g);
    LONG count = 0;
    g->get_Count(&count);
    EXPECT_EQ(count, 2);
    const struct {
        LONG index;
        VTChannel* channel;
        double amplitude;
    } cases[] = {{1, &a, 0.5}, {2, &b, 0.25}};
    // Items of the graphics collection count from 1, and the first trace added is item 1. The two
    // amplitudes differ, so swapped graphics would fail on the level as well as on the bin.
    for (const auto& c : cases) {
        ComPtr<IZarnGraphic> graphic;
        ASSERT_EQ(g->get_Item(c.index, graphic.out()), S_OK);
        ComPtr<IZarnBuffer> buffer;
        graphic->get_Buffer(buffer.out());
        ASSERT_TRUE(buffer);
        // Starts at 0 so that a call that wrote nothing would fail the check.
        LONG visible = 0;
        graphic->get_Visible(&visible);
        EXPECT_NE(visible, 0);
        const std::vector<double> spectrum = bufferValues(buffer.get());
        ASSERT_EQ(spectrum.size(), size_t(kSize / 2 + 1));
        // The same samples as the channel's stage holds, in volts.
        std::vector<int32_t> codes = vtchain::test::samplesOf(*c.channel->GetBuffer());
        ASSERT_EQ(codes.size(), size_t(kSize));
        std::vector<double> volts(codes.begin(), codes.end());
        // A constant factor on the samples raises all bins alike and does not move the largest
        // one, so the scale of the values does not matter to this comparison.
        const size_t expected = fftwPeak(volts);
        EXPECT_EQ(peakOf(spectrum), expected) << c.index;
        // Levels are in dB relative to 1 V of sine amplitude: 0.5 V gives 20 x log10(0.5) = -6.02
        // dB and 0.25 V gives -12.04 dB.
        EXPECT_NEAR(spectrum[expected], 20 * std::log10(c.amplitude), 0.2) << c.index;
    }
    // The horizontal axis ends at half the sample rate.
    double finish = 0;
    g->get_Finish(&finish);
    // The tolerance of 100 Hz is just over one bin of 97.66 Hz, so an axis that ends one bin short
    // of 50 kHz still passes.
    EXPECT_NEAR(finish, 50000, 100);

    // What the user sees: the spectra drawn by the control in the view, over its black
    // background (kept as a picture when the environment asks for one).
    v.RedrawNow();
    // Runs the Qt event loop a few times so that pending paint events are handled before the
    // picture is grabbed.
    pump();
    CWnd* controlWindow = CWnd::FromHandle(v.ControlItem()->ControlWindow());
    ASSERT_NE(controlWindow, nullptr);
    const QImage shot =
        controlWindow->widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const char* path = std::getenv("FFT_VIEW_SCREENSHOT"))
        shot.save(path);
    // Each spectrum shows in its channel's colour.
    for (VTChannel* c : {&a, &b}) {
        // Counts the pixels whose colour equals the channel's exactly. More than 20 are asked for,
        // so a few stray matches do not pass for a drawn spectrum.
        int lit = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                lit += pixel(shot, x, y) == c->GetColor();
        EXPECT_GT(lit, 20) << c->GetName();
    }

    // A redraw reuses the graphics; a hidden trace's graphic is hidden.
    v.HideTrace(ta);
    v.OnDraw(nullptr);
    g->get_Count(&count);
    // The count stays at 2: hiding leaves the graphic in the collection, so the second trace keeps
    // its index, and a repeated draw adds no duplicates.
    EXPECT_EQ(count, 2);
    ComPtr<IZarnGraphic> first;
    g->get_Item(1, first.out());
    LONG visible = 1;
    first->get_Visible(&visible);
    EXPECT_EQ(visible, 0);
}

// The duplicate check works per view: the same source with the same settings gives null and a
// prompt in the first view, yet is accepted by the second.
TEST_F(FftView, ADuplicateSourceIsRefusedInOneViewAndAllowedInAnother) {
    VTChannel& a = addSine(1, kSize, kPeriod, 12500, 0.5);
    VTAxView& v1 = open();
    VTAxView& v2 = open();
    ASSERT_NE(v1.AddTrace(a.GetBuffer(), 5, 0, kSize, 0, 1, false), nullptr);
    EXPECT_EQ(v1.AddTrace(a.GetBuffer(), 5, 0, kSize, 0, 1, false), nullptr);
    EXPECT_EQ(v1.Traces().size(), 1u);
    EXPECT_TRUE(prompted(" is already in target window: "));
    EXPECT_TRUE(prompted("Select another channel or target window."));
    EXPECT_NE(v2.AddTrace(a.GetBuffer(), 5, 0, kSize, 0, 1, false), nullptr);
}

// Follows one number through the whole life of two traces: 2 after adding, 1 after a hide, 2 after
// the show, 1 when the other is hidden, still 1 when that hidden one is removed, and 0 once the
// view is gone.
TEST_F(FftView, TheUpdateCountFollowsShowHideRemoveAndDestroy) {
    VTChannel& a = addSine(1, kSize, kPeriod, 12500, 0.5);
    VTChannel& b = addSine(2, kSize, kPeriod, 31250, 0.25);
    // The channels are made live before the traces are added, because the count stands for visible
    // traces of live channels.
    a.Live = b.Live = true;
    VTAxView& v = open();
    CAxTrace* ta = v.AddTrace(a.GetBuffer(), 0, 0, kSize, 0, 1, false);
    CAxTrace* tb = v.AddTrace(b.GetBuffer(), 0, 0, kSize, 0, 1, false);
    EXPECT_EQ(system_.count, 2);
    v.HideTrace(ta);
    v.HideTrace(ta); // no second give-back
    EXPECT_EQ(system_.count, 1);
    v.ShowTrace(ta);
    EXPECT_EQ(system_.count, 2);
    v.HideTrace(tb);
    VTHintObject removed(&b);
    // The hidden trace gave its count back when it was hidden. Giving it back again on removal
    // would leave 0 here while a visible trace remains.
    v.OnUpdate(nullptr, kHintFftRemoveTrace, &removed); // hidden trace removed
    EXPECT_EQ(v.Traces().size(), 1u);
    EXPECT_EQ(system_.count, 1);
    v.DestroyWindow();
    // TearDown looks at the window handle of each view in the list, so a view that a test has
    // closed itself must be taken out first.
    views_.clear();
    EXPECT_EQ(system_.count, 0);
}

TEST_F(FftView, AGraphicAddedBeforeTheFirstSpectrumTakesItsScalesOnceItComes) {
    // As a restored view is: drawn while its trace's stage has no spectrum yet.
    VTChannel& a = addSine(1, kSize, kPeriod, 12500, 0.5);
    VTAxView& v = open();
    // The trace is deliberately not passed to publish: no request comes from the test, so the
    // spectrum awaited below is one that the view's own handling of the trace brings about.
    CAxTrace* t = v.AddTrace(a.GetBuffer(), 5, 0, kSize, 0, 1, false);
    ASSERT_NE(t, nullptr);
    v.ShowTrace(t);
    v.OnDraw(nullptr);
    ComPtr<IZarnGraphics> g = graphicsOf(v);
    ASSERT_TRUE(g);
    LONG count = 0;
    g->get_Count(&count);
    // The graphic exists before there is anything to show, so the later draw has to update its
    // scales and cannot rely on setting them when it adds the graphic.
    ASSERT_EQ(count, 1);

    ASSERT_TRUE(vtchain::test::eventually([&] { return t->IsStagePublished(); }));
    v.OnDraw(nullptr);
    double finish = 0;
    g->get_Finish(&finish);
    EXPECT_NEAR(finish, 50000, 100);
    EXPECT_NEAR(v.GetHorizontalSpan(), 50000, 100);

    // A zoom stays on the next draws.
    v.SetHorizontalCenter(12500);
    v.SetHorizontalSpan(5000);
    // The span is read back instead of assuming 5000, so the check is about the draw leaving it
    // alone and not about how the control stores it.
    const double span = v.GetHorizontalSpan();
    v.OnDraw(nullptr);
    EXPECT_DOUBLE_EQ(v.GetHorizontalSpan(), span);
}

// Two limits are tied to the width of the spectrum: a window may not be narrower than 10 parts in
// 1024 of it, and its centre may not come closer to the edge than 5 parts. Each correction beeps
// once.
TEST_F(FftView, ClampsKeepTheWindowInsideThePublishedSpectrum) {
    VTChannel& a = addSine(1, kSize, kPeriod, 12500, 0.5);
    VTAxView& v = open();
    // Without a published spectrum the graphics have no width: the scales stay as they are
    // instead of being divided by it, and nothing is clamped.
    v.SetHorizontalSpan(100);
    v.SetHorizontalCenter(10);
    EXPECT_EQ(prompts_->beeps(), 0);
    EXPECT_TRUE(std::isfinite(v.GetHorizontalSpan()));

    CAxTrace* t = v.AddTrace(a.GetBuffer(), 0, 0, kSize, 0, 1, false);
    ASSERT_TRUE(t && publish(*t));
    v.OnDraw(nullptr);
    ComPtr<IZarnGraphics> g = graphicsOf(v);
    // Revise comes before the limits are read, so that start and finish reflect the spectrum just
    // drawn.
    g->Revise();
    double start = 0, finish = 0;
    g->get_Start(&start);
    g->get_Finish(&finish);
    const double hi = finish;
    ASSERT_NEAR(hi, 50000, 100);
    // With hi at 50000 this is 10 x 50000 / 1024 = 488.28 Hz, so the 100 Hz asked for below is too
    // narrow and is widened.
    const double minimumSpan = 10 * hi / kSize; // about 488.3 Hz
    EXPECT_NEAR(minimumSpan, 488.3, 2);

    // Centring at about 25 kHz leaves far more room than the 244 Hz needed on either side, so the
    // next correction comes from the span alone.
    v.SetHorizontalCenter(hi / 2);
    // Counted after the centre has been set, so the differences below cover just the span and the
    // centre requests that follow.
    const int before = prompts_->beeps();
    v.SetHorizontalSpan(100);
    EXPECT_NEAR(v.GetHorizontalSpan(), minimumSpan, 1e-3);
    EXPECT_EQ(prompts_->beeps(), before + 1);

    // Half the minimum span, 5 x 50000 / 1024 = 244.14 Hz: a window of minimum width centred there
    // just touches the edge of the spectrum. A centre 10 Hz from the start is pushed out to it.
    const double guard = 5 * hi / kSize; // about 244.1 Hz
    v.SetHorizontalCenter(start + 10);
    EXPECT_NEAR(v.GetHorizontalCenter(), start + guard, 1e-3);
    EXPECT_EQ(prompts_->beeps(), before + 2);
}

TEST_F(FftView, MouseModeCommandsToggleAsTheTableSays) {
    addSine(1, kSize, kPeriod, 12500, 0.5);
    VTAxView& v = open();
    CAxDispatch d(v.Control());
    ASSERT_TRUE(d.Valid());
    // The two commands are not mirror images. Zoom in switches 1 off to 0 and takes 0 or 2 to 1;
    // zoom out also switches 1 off to 0, takes 0 to 2, and leaves 2 as it is.
    const struct {
        long from;
        UINT command;
        long to;
    } table[] = {
        {0, VTAxView::kCmdZoomIn, 1},  {1, VTAxView::kCmdZoomIn, 0},  {2, VTAxView::kCmdZoomIn, 1},
        {1, VTAxView::kCmdZoomOut, 0}, {0, VTAxView::kCmdZoomOut, 2}, {2, VTAxView::kCmdZoomOut, 2},
    };
    for (const auto& row : table) {
        // Each row sets its own starting mode directly on the control, so no row depends on the
        // result of the one before.
        d.SetMouseMode(row.from);
        v.SendMessage(WM_COMMAND, row.command, 0);
        EXPECT_EQ(d.GetMouseMode(), row.to) << row.from << " " << row.command;
    }
    // Grid, cursors and overdraw through the control's members.
    const bool grid = d.GetGridVisible();
    v.SendMessage(WM_COMMAND, VTAxView::kCmdGrid, 0);
    EXPECT_EQ(d.GetGridVisible(), !grid);
    v.SendMessage(WM_COMMAND, VTAxView::kCmdCursor1, 0);
    EXPECT_TRUE(d.IsCursorEnabled(0));
    CCmdUI ui;
    ui.m_nID = VTAxView::kCmdTrackMode;
    // Sends the update query by the same route as a menu would. Cursor 0 alone is on at this
    // point, so the track command has to come back disabled.
    v.OnCmdMsg(ui.m_nID, CN_UPDATE_COMMAND_UI, &ui);
    EXPECT_FALSE(ui.enabled); // only with both cursors
    v.SendMessage(WM_COMMAND, VTAxView::kCmdOverdraw, 0);
    EXPECT_EQ(v.GetPersistence(), -1);
}

TEST_F(FftView, HostingFollowsResizesAndEventsReachTheStatusBarUntilDestroy) {
    VTChannel& a = addSine(1, kSize, kPeriod, 12500, 0.5);
    VTAxView& v = open(400, 300);
    CAxCntrItem* item = v.ControlItem();
    ASSERT_NE(item, nullptr);
    ASSERT_NE(v.EventSink(), nullptr);
    // The cookie identifies the event connection to the control; zero would mean that no
    // connection was made and no cursor event could arrive.
    EXPECT_NE(v.EventSink()->Cookie(), 0u);
    v.MoveWindow(0, 0, 320, 200);
    pump();
    RECT client{};
    v.GetClientRect(&client);
    // Compared with the client area and not with 320 x 200, since a window's border may take part
    // of the outer size.
    const RECT r = item->ItemRect();
    EXPECT_EQ(r.right - r.left, client.right - client.left);
    EXPECT_EQ(r.bottom - r.top, client.bottom - client.top);

    CAxTrace* t = v.AddTrace(a.GetBuffer(), 0, 0, kSize, 0, 1, false);
    ASSERT_TRUE(publish(*t));
    v.OnDraw(nullptr);
    // A cursor that is switched on is reported with its colour and value.
    CAxDispatch d(v.Control());
    d.EnableCursor(0, true);
    pump();
    // The list must hold something before back() is used, which is undefined on an empty vector.
    // The newest entry is the one that reflects the last switch.
    ASSERT_FALSE(status_.readouts.empty());
    EXPECT_EQ(status_.readouts.back().index, 0);
    EXPECT_NE(status_.readouts.back().colour, 0xFF000000u);
    // Switched off: no colour and no value.
    d.EnableCursor(0, false);
    pump();
    ASSERT_FALSE(status_.readouts.empty());
    EXPECT_EQ(status_.readouts.back().colour, 0xFF000000u);
    EXPECT_EQ(status_.readouts.back().value, 0);

    // The sink goes with the view: nothing more is heard.
    ComPtr<IDispatch> control(v.Control()); // keeps the control alive past the view
    v.DestroyWindow();
    views_.clear();
    // Taken after the view has closed, so readouts sent during the close do not count; from here
    // on the number must stand still.
    const size_t heard = status_.readouts.size();
    CAxDispatch after(control.get());
    after.EnableCursor(1, true);
    EXPECT_EQ(status_.readouts.size(), heard);
}

// The values saved differ from the defaults checked in the next test, such as window 2 and 2048
// points against 5 and 1024, so a restore that fell back on defaults would be noticed.
TEST_F(FftView, SettingsRoundTripAndCursorsAreSavedUnset) {
    VTChannel& a = addSine(1, kSize, kPeriod, 12500, 0.5);
    VTChannel& b = addSine(2, kSize, kPeriod, 31250, 0.25);
    VTAxView& v = open();
    v.AddTrace(a.GetBuffer(), 2, 0, 2048, 16, 4, true);
    CAxTrace* tb = v.AddTrace(b.GetBuffer(), 7, 0, 512, 0, 1, false);
    v.HideTrace(tb);
    v.SetGridColor(0x123456);
    v.SetBackgroundColor(0x202020);
    v.SetGridVisible(false);
    v.SendMessage(WM_COMMAND, VTAxView::kCmdOverdraw, 0);

    auto saved = std::make_unique<VTCompositeSettingValue>(nullptr, "System");
    v.SaveSettings(*saved, 0);
    // The group carries the number passed to SaveSettings. The cast gives null both for a missing
    // item and for one that is not a group, and the assertion stops the test before it is used.
    auto* g = dynamic_cast<VTCompositeSettingValue*>(saved->GetItem("FFT View 00"));
    ASSERT_NE(g, nullptr);
    double cursor = 0;
    g->GetItem("Cursor1")->GetDouble(cursor);
    // The largest finite double marks a cursor that has no position; it is far beyond any
    // frequency on the axis.
    EXPECT_EQ(cursor, 1.7976931348623157e308);
    uint32_t persist = 0;
    g->GetItem("Persist")->GetUInt(persist);
    // A persistence of -1, as set by the overdraw command, is stored unsigned, where its 32 bits
    // read as 0xFFFFFFFF. The restored view must turn it back into -1.
    EXPECT_EQ(persist, 0xFFFFFFFFu);

    // Through a real setup file into another view.
    const std::string path = (dir_ / "fft.setup").string();
    {
        // The writer lives in its own scope, so it is gone before the file is opened for reading
        // below. Old content is deleted first and Commit comes last.
        VTFileSettingStorage out(path);
        ASSERT_EQ(out.DeleteAll(), 0);
        saved->Save(out);
        ASSERT_TRUE(out.Commit());
    }
    // A separate tree that shares no object with the saved one, so the trace settings compared
    // below have been through the file.
    auto loaded = std::make_unique<VTCompositeSettingValue>(nullptr, "System");
    v.DeclareSettings(*loaded, 0);
    {
        VTFileSettingStorage in(path);
        loaded->Load(in);
    }
    VTAxView& w = open();
    w.RestoreSettings(*loaded, 0);
    ASSERT_EQ(w.Traces().size(), 2u);
    EXPECT_EQ(w.Traces()[0]->GetChannel(), &a);
    EXPECT_EQ(w.Traces()[0]->GetWindowType(), 2u);
    EXPECT_EQ(w.Traces()[0]->GetNumPoints(), 2048);
    EXPECT_EQ(w.Traces()[0]->GetAverageCount(), 4u);
    EXPECT_TRUE(w.Traces()[0]->GetRunningAverage());
    EXPECT_TRUE(w.Traces()[0]->IsVisible());
    EXPECT_EQ(w.Traces()[1]->GetWindowType(), 7u);
    EXPECT_FALSE(w.Traces()[1]->IsVisible());
    EXPECT_EQ(w.GetGridColor(), 0x123456u);
    EXPECT_EQ(w.GetBackgroundColor(), 0x202020u);
    EXPECT_FALSE(w.GetGridVisible());
    EXPECT_EQ(w.GetPersistence(), -1);
    // The prompt log keeps beeps as lines of text, which is why a beep can be searched for like a
    // message.
    EXPECT_TRUE(prompted("beep: 15000 Hz 400 ms"));
}

TEST_F(FftView, ARestoreWithoutTheGroupRestoresTheDefaults) {
    VTChannel& a = addSine(1, kSize, kPeriod, 12500, 0.5);
    addSine(2, kSize, kPeriod, 31250, 0.25);
    VTAxView& v = open();
    // A trace on the second channel with 256 points and window 0 differs from the default trace in
    // all three respects, so the checks below can tell replacement from a trace that was simply
    // left in place.
    v.AddTrace(doc_.channels[1]->GetBuffer(), 0, 0, 256, 0, 1, false);
    auto loaded = std::make_unique<VTCompositeSettingValue>(nullptr, "System");
    v.DeclareSettings(*loaded, 0); // declared, nothing loaded
    v.RestoreSettings(*loaded, 0);
    ASSERT_EQ(v.Traces().size(), 1u);
    EXPECT_EQ(v.Traces()[0]->GetChannel(), &a);
    EXPECT_EQ(v.Traces()[0]->GetWindowType(), 5u); // "Exact Blackman"
    EXPECT_EQ(v.Traces()[0]->GetNumPoints(), 1024);
    EXPECT_EQ(v.GetGridColor(), 0x00FFFFu);
    EXPECT_EQ(v.GetBackgroundColor(), 0u);
    EXPECT_TRUE(v.GetGridVisible());
}

// The same fixture with no library registered, which is how a view meets a machine that lacks the
// display control.
class FftViewUnregistered : public FftViewTest {
protected:
    void SetUp() override {
        // The flag is cleared before the base SetUp runs, because that is where it is read;
        // afterwards the control would already be registered.
        registerView_ = false;
        FftViewTest::SetUp();
    }
};

TEST_F(FftViewUnregistered, TheViewLivesOnWithTheMessageAndTheDefaults) {
    VTChannel& a = addSine(1, kSize, kPeriod, 12500, 0.5);
    VTChannel& b = addSine(2, kSize, kPeriod, 31250, 0.25);
    VTAxView& v = open();
    EXPECT_TRUE(prompted("Fatal error: ZarnView ActiveX control was not registered."));
    EXPECT_EQ(v.Control(), nullptr);
    EXPECT_EQ(v.GetVerticalMinimum(), 0);
    EXPECT_EQ(v.GetVerticalMaximum(), 1);
    EXPECT_EQ(v.GetHorizontalSpan(), 1);
    EXPECT_EQ(v.GetHorizontalCenter(), 0.5);
    EXPECT_TRUE(v.GetGridVisible());
    EXPECT_EQ(v.GetGridColor(), 0u);
    EXPECT_EQ(v.GetBackgroundColor(), 0u);
    // Nothing is checked after these two calls; they have to return without a control to act on.
    v.SendMessage(WM_COMMAND, VTAxView::kCmdZoomIn, 0);
    v.OnDraw(nullptr);

    // Without a control, removal of a channel that goes still removes its trace; a page's
    // removal request leaves it.
    v.AddTrace(a.GetBuffer(), 0, 0, kSize, 0, 1, false);
    v.AddTrace(b.GetBuffer(), 0, 0, kSize, 0, 1, false);
    // The two hints differ in force: a page's request needs the control and leaves both traces
    // here, while the loss of the channel must drop the trace regardless, or it would refer to a
    // channel that is going away.
    v.OnSystemUpdate(kHintFftRemoveTrace, &b);
    EXPECT_EQ(v.Traces().size(), 2u);
    v.OnSystemUpdate(kHintFftChannelRemoved, &b);
    ASSERT_EQ(v.Traces().size(), 1u);
    EXPECT_EQ(v.Traces()[0]->GetChannel(), &a);
}

} // namespace

namespace {

TEST_F(FftView, APrintedPageHoldsThePictureAndTheTablesOfTracesAndCursors) {
    // Three channels at 6250, 12500 and 18750 Hz fall on bins 64, 128 and 192, and give the trace
    // table three rows.
    for (int n = 1; n <= 3; ++n)
        addSine(n, kSize, kPeriod, 6250.0 * n, 0.5);
    VTAxView& v = open();
    for (VTChannel* c : doc_.channels) {
        CAxTrace* t = v.AddTrace(c->GetBuffer(), 0, 0, kSize, 0, 1, false);
        ASSERT_TRUE(t && publish(*t));
    }
    v.OnDraw(nullptr);
    v.SendMessage(WM_COMMAND, VTAxView::kCmdCursor1, 0);
    v.SendMessage(WM_COMMAND, VTAxView::kCmdCursor2, 0);

    const std::string pdf = (dir_ / "fft.pdf").string();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    CPrintInfo info;
    info.SetMaxPage(1);
    ASSERT_TRUE(zarn::gdi::PrintPages(v, info, printer));
    EXPECT_FALSE(v.IsPrinting());

    const VTAxView::PrintLayout& l = v.LastPrintLayout();
    EXPECT_EQ(l.rows, 3);
    EXPECT_EQ(l.visibleCursors, 2);
    // The tables and their spacing take 4 + 1.5 + 2 = 7.5 line heights off the drawing height.
    // With three traces and two cursors these figures are fixed; adding a channel or cursor to the
    // test means working them out again.
    const double h = l.drawingHeight - 4.0 * l.lineHeight - 1.5 * l.lineHeight - 2.0 * l.lineHeight;
    // The picture fills the remaining height unless that would make it taller than its width
    // divided by 1.25: at a width of 1000 it is at most 800 high. One unit of tolerance covers
    // rounding.
    EXPECT_NEAR(l.imageHeight, std::min(h, l.imageWidth / 1.25), 1.0);

    // The dash sends the extracted text to standard output, where the words can be searched for
    // without regard to their place on the page.
    const auto text = zarn::test::runProgram("/usr/bin/pdftotext", {pdf, "-"});
    ASSERT_EQ(text.exitCode, 0) << text.output;
    for (const char* word : {"Channel", "Window", "# Points", "Center Frequency", "Span", "Cursors",
                             "Frequency", "Ch 01", "Ch 03", "kHz", " dB"})
        EXPECT_NE(text.output.find(word), std::string::npos) << word << "\n" << text.output;
}

} // namespace

namespace {

TEST_F(FftView, RemovingTheLastTraceClosesTheFrameButARestoreDoesNot) {
    VTChannel& a = addSine(1, kSize, kPeriod, 12500, 0.5);
    auto* frame = new CFrameWnd;
    ASSERT_TRUE(frame->CreateEx(0, nullptr, "FFT1", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                RECT{0, 0, 420, 320}, nullptr, 0));
    // The handle is kept because the frame object may be gone once its window closes, whereas a
    // handle can still be asked about.
    const HWND frameHandle = frame->m_hWnd;
    // This view is not put into views_: it is a child of the frame and goes down with it, so
    // TearDown must not touch it.
    auto* v = new VTAxView;
    doc_.AddView(v);
    ASSERT_TRUE(
        v->CreateEx(0, "AfxView", "fft", WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 300}, frame, 0));
    ASSERT_EQ(v->GetParentFrame(), frame);
    v->OnInitialUpdate();
    v->AddTrace(a.GetBuffer(), 0, 0, kSize, 0, 1, false);

    v->RestoreDefaults(); // removes the trace and adds the default one: the frame stays
    // Pumping before the check gives a close that was merely posted the chance to happen, so the
    // assertion would notice it.
    pump();
    ASSERT_TRUE(IsWindow(frameHandle));
    ASSERT_EQ(v->Traces().size(), 1u);

    v->OnSystemUpdate(kHintFftChannelRemoved, &a); // the last trace goes: so does the frame
    // The close may take several rounds of events, so the wait is repeated, but bounded at 20
    // pumps so that a frame that stays open fails the test instead of hanging it.
    for (int i = 0; i < 20 && IsWindow(frameHandle); ++i)
        pump();
    EXPECT_FALSE(IsWindow(frameHandle));
}

} // namespace

namespace {

// Keeps the traces whose page was asked to reset, in order of arrival. The pointers are for
// comparison and do not own the traces.
class RecordingTracePage : public VTFftTracePageLink {
public:
    void PostPageReset(CAxTrace* trace) override { resets.push_back(trace); }
    std::vector<CAxTrace*> resets;
};

TEST_F(FftView, ANewSpectrumResetsItsTracesPageAndAColourChangeReachesTheBuffer) {
    RecordingTracePage page;
    VTGetFftViewLinks().tracePage = &page;
    VTChannel& a = addSine(1, kSize, kPeriod, 12500, 0.5);
    VTAxView& v = open();
    CAxTrace* t = v.AddTrace(a.GetBuffer(), 0, 0, kSize, 0, 1, false);
    ASSERT_TRUE(t && publish(*t));
    // A published spectrum does not mean that the page has heard of it yet; the notice may still
    // need the event loop, so events are pumped until one arrives or 20 tries are over.
    for (int i = 0; i < 20 && page.resets.empty(); ++i)
        pump();
    ASSERT_FALSE(page.resets.empty());
    EXPECT_EQ(page.resets.back(), t);

    a.SetColor(0x00123456, false);
    v.OnSystemUpdate(kHintFftAppearance, &a);
    OLE_COLOR colour = 0;
    // Read from the stage's own buffer object, to show that the hint carried the colour beyond the
    // channel.
    t->GetFftBuffer()->BufferObject()->get_Color(&colour);
    EXPECT_EQ(colour, 0x00123456u);
}

} // namespace

namespace {

// Stages asked for spectra at full rate from another thread while the view adds, hides,
// draws and removes traces and finally closes.
TEST_F(FftView, StagesPublishingWhileTracesComeAndGoAndTheViewCloses) {
    VTChannel& a = addSine(1, kSize, kPeriod, 12500, 0.5);
    VTChannel& b = addSine(2, kSize, kPeriod, 31250, 0.25);
    VTAxView& v = open();
    std::atomic<bool> stop{false};
    // Guards the list and also the calls made through it: the requester holds it while it uses a
    // stage, so once a stage has been taken off the list under this lock, no request to it is
    // still running and it may be deleted.
    std::mutex stagesLock;
    std::vector<VTFFTBuffer*> stages;
    std::thread requester([&] {
        // The lowest bit of this counter picks the record, so the requests alternate between 0 and
        // 1 and successive ones differ.
        int32_t record = 0;
        while (!stop.load()) {
            std::lock_guard guard(stagesLock);
            for (VTFFTBuffer* s : stages)
                s->RequestData(record & 1, 0);
            ++record;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // A stage to be taken off must be on the list, since erasing at end() is undefined; each
    // removal therefore pairs with an earlier add in the same round.
    auto track = [&](CAxTrace* t, bool add) {
        std::lock_guard guard(stagesLock);
        if (add)
            stages.push_back(t->GetFftBuffer());
        else
            stages.erase(std::find(stages.begin(), stages.end(), t->GetFftBuffer()));
    };
    for (int round = 0; round < 20; ++round) {
        CAxTrace* ta = v.AddTrace(a.GetBuffer(), 0, 0, kSize, 0, 1, false);
        CAxTrace* tb = v.AddTrace(b.GetBuffer(), 5, 0, kSize, 0, 1, false);
        ASSERT_TRUE(ta && tb);
        track(ta, true);
        track(tb, true);
        v.OnDraw(nullptr);
        v.HideTrace(ta);
        pump();
        v.OnDraw(nullptr);
        v.ShowTrace(ta);
        // The stage leaves the list before the view removes its trace. The other way round, the
        // requester could call a stage that has just been deleted.
        track(ta, false);
        v.OnSystemUpdate(kHintFftRemoveTrace, &a);
        // Rounds 0 to 18 remove the second trace too, which also keeps the next round from being
        // refused as a duplicate. The last round leaves it, so the view closes with a trace still
        // in place.
        if (round + 1 < 20) {
            track(tb, false);
            v.OnSystemUpdate(kHintFftRemoveTrace, &b);
        }
    }
    {
        std::lock_guard guard(stagesLock);
        stages.clear(); // the view's close deletes the last stage
    }
    v.DestroyWindow();
    views_.clear();
    // Set after the view has closed, so the requester thread is still running during the close.
    // The join comes before the list and the lock go out of scope, as the thread uses both.
    stop = true;
    requester.join();
    // Handles events still queued from stages that are gone; nothing is checked, but none of them
    // may reach a deleted view or trace.
    pump();
}

} // namespace
