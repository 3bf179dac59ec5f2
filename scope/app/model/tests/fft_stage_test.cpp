// The FFT stage over the FFT computation component: spectra of its source, switching and
// disconnecting sources, the settings kept by the component, and a class that is missing.

#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/wnd.h"
#include "scope/app/model/fft_stage.h"
#include "scope/app/model/tests/chain_fixture.h"

#include <cmath>
#include <numbers>

namespace {
using namespace vtchain::test;
using namespace std::chrono_literals;

// A sine of `amplitude` volts at bin `bin` of 256 points: 1 V is 1000 codes.
std::unique_ptr<IDirectVelotraceBuffer> sine(double amplitude, int bin) {
    // The stage comes back filled and scaled. With 256 points and a whole number of periods in
    // them, the tone does not leak into neighbouring bins, so a test can name the exact bin of the
    // peak.
    SourceShape shape;
    shape.length = 256;
    // A code is volts times 1000, rounded: 0.5 V peaks at 500 codes.
    auto stage = makeSource(shape, [&](int32_t, int64_t i) {
        return static_cast<int32_t>(
            std::lround(1000 * amplitude * std::sin(2 * std::numbers::pi * bin * i / 256.0)));
    });
    // The scale goes onto the buffer object after the samples are made. It must match the factor
    // 1000 used above, or the levels expected in decibels would be off.
    IZarnBuffer* o = stage->BufferObject();
    o->put_Resolution(1000);
    o->put_Polarity(0);
    o->put_Min(-1);
    o->put_Max(1);
    return stage;
}

// Copies the published spectrum out under a shared lock, so the caller can examine it while the
// stage computes on. The result is empty if the lock fails or nothing has been published.
std::vector<double> spectrum(VTFFTBuffer& stage) {
    std::vector<double> out;
    VTBufferHeader h{};
    if (!stage.LockAndReadHeader(&h, kLockShared, zarn::sync::kInfinite))
        return out;
    // The header's data pointer is typed for integer samples, but an FFT stage keeps doubles
    // behind it. RecordLength counts those doubles, not bytes.
    const auto* d = reinterpret_cast<const double*>(h.Data);
    if (d != nullptr)
        out.assign(d, d + h.RecordLength);
    stage.Unlock(kLockShared);
    return out;
}

// A view window that records the stages its spectrum notices name.
class SpectrumView : public CWnd {
public:
    // The message's LPARAM carries the address of the stage that posted it. It is only stored and
    // compared here, and the message still goes on to the base class.
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == kWmFftSpectrumReady)
            notices.push_back(reinterpret_cast<VTFFTBuffer*>(l));
        return CWnd::WindowProc(msg, w, l);
    }
    std::vector<VTFFTBuffer*> notices;
};

// Index of the highest bin. An empty spectrum also gives 0, so a check of the size belongs before
// it wherever bin 0 would be a plausible answer.
size_t peak(const std::vector<double>& s) {
    return static_cast<size_t>(std::max_element(s.begin(), s.end()) - s.begin());
}

using FftStage = ChainTest;

TEST_F(FftStage, ComputesSpectraOfItsSourceAndFollowsSourceSwitches) {
    auto first = sine(0.5, 16);
    auto second = sine(0.25, 40);
    VTFFTBuffer stage(nullptr);
    ASSERT_TRUE(stage.HasComputation());
    stage.SetNumPoints(256);
    stage.SetWindowType(0);
    stage.ConnectSource(first.get());
    ASSERT_TRUE(requestPublished(stage, 1));
    std::vector<double> s = spectrum(stage);
    // A real signal of 256 points has 256 / 2 + 1 = 129 distinct bins, from zero frequency up to
    // half the sample rate.
    ASSERT_EQ(s.size(), 129u);
    EXPECT_EQ(peak(s), 16u);
    // Levels are decibels relative to 1 V of amplitude: 0.5 V gives 20 * log10(0.5), about -6.02,
    // and the 0.25 V of the second source about -12.04.
    EXPECT_NEAR(s[16], 20 * std::log10(0.5), 0.1);
    EXPECT_EQ(stage.GetSourceStage(), first.get());

    // The source is replaced without disconnecting the first. The peak moving from bin 16 to bin
    // 40 proves that the new samples were used.
    stage.ConnectSource(second.get());
    ASSERT_TRUE(requestPublished(stage, 2));
    s = spectrum(stage);
    EXPECT_EQ(peak(s), 40u);
    EXPECT_NEAR(s[40], 20 * std::log10(0.25), 0.1);

    // Disconnected: the thread stays stopped and nothing new is published.
    stage.ConnectSource(nullptr);
    EXPECT_EQ(stage.GetSourceStage(), nullptr);
    EXPECT_FALSE(stage.IsConsumerRunning());
    const int64_t published = stage.FilledKeyValue();
    stage.RequestData(3, 0);
    // That nothing happens cannot be waited for, so the stage gets a fixed time in which a wrong
    // publication would show.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(stage.FilledKeyValue(), published);

    stage.ConnectSource(first.get()); // and again
    // Key 3 was spent on the request made without a source, so the reconnected stage is asked for
    // a fresh one.
    ASSERT_TRUE(requestPublished(stage, 4));
    EXPECT_EQ(peak(spectrum(stage)), 16u);
}

TEST_F(FftStage, EachSpectrumIsPostedToTheViewAndAGoneViewIsNoHarm) {
    auto source = sine(0.5, 16);
    SpectrumView view;
    ASSERT_TRUE(
        view.CreateEx(0, nullptr, "fft", WS_OVERLAPPEDWINDOW, RECT{0, 0, 50, 50}, nullptr, 0));
    VTFFTBuffer stage(view.m_hWnd);
    stage.SetNumPoints(256);
    stage.ConnectSource(source.get());
    ASSERT_TRUE(requestPublished(stage, 1));
    // Notices are posted, not sent: they reach WindowProc only when this thread pumps its
    // messages, so the list is examined after this call.
    zarn::ui::ProcessPendingMessages();
    ASSERT_FALSE(view.notices.empty());
    const size_t before = view.notices.size();
    rewrite(*source, [](int32_t, int64_t i) { return int32_t(i % 7); }); // a new acquisition
    source->RefreshNow();
    ASSERT_TRUE(requestPublished(stage, 2));
    zarn::ui::ProcessPendingMessages();
    // Only growth is required, since the number of notices for one request is not fixed here.
    EXPECT_GT(view.notices.size(), before);
    for (VTFFTBuffer* noticed : view.notices)
        EXPECT_EQ(noticed, &stage);

    // The view goes first; the stage's next spectrum is posted to nobody.
    view.DestroyWindow();
    rewrite(*source, [](int32_t, int64_t i) { return int32_t(i % 5); });
    source->RefreshNow();
    // Publishing must not depend on the window: key 3 has to be filled although the handle given
    // to the constructor no longer names a window.
    EXPECT_TRUE(requestPublished(stage, 3));
    zarn::ui::ProcessPendingMessages();
}

TEST_F(FftStage, SettingsLiveInTheComponentAndMarkTheStageStale) {
    auto source = sine(0.5, 8);
    VTFFTBuffer stage(nullptr);
    stage.ConnectSource(source.get());
    ASSERT_TRUE(requestPublished(stage, 1));
    stage.SetWindowType(11);
    // Settings are read back as the component holds them, after limiting: window type 11 becomes
    // 5. Below, 4 points become 16, offset -3 becomes 0 and an average of 2000 becomes 1024.
    EXPECT_EQ(stage.GetWindowType(), 5);
    EXPECT_TRUE(stage.IsStale());
    stage.SetFftType(2);
    stage.SetNumPoints(4);
    stage.SetOffset(-3);
    stage.SetAverageCount(2000);
    stage.SetRunningAverage(true);
    EXPECT_EQ(stage.GetFftType(), 2);
    EXPECT_EQ(stage.GetNumPoints(), 16);
    EXPECT_EQ(stage.GetOffset(), 0);
    EXPECT_EQ(stage.GetAverageCount(), 1024);
    EXPECT_TRUE(stage.GetRunningAverage());
    // The same key again: the stale flag alone makes the stage compute anew.
    const uint64_t before = stage.ComputedPasses();
    stage.RequestData(2, 0);
    // The pass counter is compared with its earlier value because it shows a new computation
    // directly, whatever key the stage reports.
    ASSERT_TRUE(eventually([&] { return stage.ComputedPasses() > before; }));
    // The limited 16 points give 16 / 2 + 1 = 9 bins, so the new settings did reach the
    // computation.
    EXPECT_EQ(spectrum(stage).size(), 9u);
}

class FftStageWithoutClass : public ChainTest {
protected:
    void SetUp() override {
        // Cleared before the base set-up runs, so that the environment built there already lacks
        // the class.
        withFftClass_ = false;
        ChainTest::SetUp();
    }
};

TEST_F(FftStageWithoutClass, TheStageStopsAndNeverPublishes) {
    auto source = sine(0.5, 8);
    VTFFTBuffer stage(nullptr);
    EXPECT_FALSE(stage.HasComputation());
    stage.ConnectSource(source.get());
    // The consumer ends on its own thread some time after the source is connected, hence the
    // polling instead of a direct check.
    EXPECT_TRUE(eventually([&] { return !stage.IsConsumerRunning(); }));
    stage.RequestData(5, 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(stage.HasData());
    // The filled value is an encoded key, so it is compared with keyOf(5) and not with the bare 5.
    EXPECT_NE(stage.FilledKeyValue(), keyOf(5));
    EXPECT_TRUE(spectrum(stage).empty());
}

} // namespace
