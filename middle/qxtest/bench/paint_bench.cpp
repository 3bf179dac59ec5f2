// Painting the plot: one band of N 16-bit samples decimated into 1024 columns (the cost
// should follow the samples shown, flat per sample in N), beside a plain min/max scan of the
// same samples, and a whole window at decimation 1.

#include "middle/qxtest/program/paint.h"

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace zarn::qxtest {
namespace {

// Drops messages, so that printing can't disturb the timing.
class NoHost : public EngineHost {
public:
    void message(const std::string&, const std::string&, uint32_t) override {}
};

QGuiApplication& app() {
    // Qt keeps references to argc and argv for the life of the application object, hence the
    // statics.
    static int argc = 1;
    static char name[] = "qxtest_paint_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* a = [] {
        // The zero means no overwrite: a platform already chosen in the environment wins.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QGuiApplication(argc, argv);
    }();
    return *a;
}

// Returns a shared buffer that grows but never shrinks, so it may hold more than n samples.
// Growing can move it, which makes pointers from earlier calls invalid; a scene must not be
// painted after a larger request.
const std::vector<int16_t>& samples(size_t n) {
    static std::vector<int16_t> s;
    if (s.size() < n) {
        s.resize(n);
        uint32_t x = 12345;
        for (size_t k = 0; k < n; ++k) {
            x = x * 1664525u + 1013904223u;
            // A sawtooth with noise that stays within 16 bits: the ramp runs from -16384 to 4095 *
            // 8 - 16384 = 16376, and the top six bits of x add 0 to 63, giving 16439 at most.
            s[k] = static_cast<int16_t>(int(k % 4096) * 8 - 16384 + int(x >> 26));
        }
    }
    return s;
}

// An engine with no entry points bound, filled by hand with the state that painting reads. Member
// order matters: the host exists before the engine that refers to it, and the device context is
// destroyed before the image attached to it.
struct Scene {
    explicit Scene(int64_t n, uint32_t bands, uint32_t decimation, int width, int height)
        : engine(QxTestOptions{}, ApiEntries{}, DriverEntries{}, host),
          image(width, height, QImage::Format_RGB32) {
        // The Qt application has to exist before the drawing objects are created.
        app();
        if (!gdi().ready())
            gdi().create();
        engine.access().apiHandle = 1;
        engine.systemInfo.BoardCount = 1;
        engine.acquisition.Mode = bands;
        engine.acquisition.SampleSize = 2;
        engine.acquisition.SampleResolution = 32768;
        engine.acquisition.SampleRate = 1000000000;
        engine.acquisition.Depth = n;
        engine.decimation = decimation;
        const auto& s = samples(size_t(n));
        for (uint32_t i = 0; i < bands; ++i) {
            // The bands all point at the same samples. The cast only fits the field's type; the
            // memory belongs to samples().
            engine.channelSlots[i].display =
                const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(s.data()));
            engine.channelSlots[i].displayLength = n;
        }
        dc.AttachImage(&image);
    }
    void paint() {
        const RECT client{0, 0, image.width(), image.height()};
        QxTestPaintPlot(dc, client, engine, view, gdi(), false, nullptr);
    }
    NoHost host;
    QxTestEngine engine;
    QxTestViewState view;
    QImage image;
    CDC dc;
};

void BM_PaintDecimatedBand(benchmark::State& state) {
    const int64_t n = state.range(0);
    // 1024 columns need the band 1024 + magnification wide.
    Scene scene(n, 1, uint32_t(n / 1024), 1025, 216);
    for (auto _ : state) {
        scene.paint();
        benchmark::DoNotOptimize(scene.image.constBits());
    }
    // Counts the samples covered, not the columns drawn. At n = 1 << 20 the decimation is 1024, at
    // 1 << 26 it is 65536, so equal rates mean a flat cost per sample.
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_MinMaxScan(benchmark::State& state) {
    const int64_t n = state.range(0);
    const int16_t* s = samples(size_t(n)).data();
    // The sizes registered below are multiples of 1024, so the columns cover the samples without a
    // remainder.
    const int64_t d = n / 1024;
    std::vector<int16_t> lo(1024), hi(1024);
    for (auto _ : state) {
        for (int64_t c = 0; c < 1024; ++c) {
            const auto [mn, mx] = std::minmax_element(s + c * d, s + (c + 1) * d);
            lo[size_t(c)] = *mn;
            hi[size_t(c)] = *mx;
        }
        benchmark::DoNotOptimize(lo.data());
        benchmark::DoNotOptimize(hi.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_PaintWholeWindow(benchmark::State& state) {
    // Four bands of 1280 x 1024 at decimation 1.
    Scene scene(1 << 16, 4, 1, 1280, 1024);
    for (auto _ : state) {
        scene.paint();
        benchmark::DoNotOptimize(scene.image.constBits());
    }
    // At decimation 1 each of the four bands shows one sample per pixel column, so 1280 of its
    // 65536 samples count.
    state.SetItemsProcessed(state.iterations() * 4 * 1280);
}

BENCHMARK(BM_PaintDecimatedBand)
    ->Arg(1 << 20)
    ->Arg(1 << 24)
    ->Arg(1 << 26)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinMaxScan)->Arg(1 << 20)->Arg(1 << 24)->Arg(1 << 26)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintWholeWindow)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zarn::qxtest
