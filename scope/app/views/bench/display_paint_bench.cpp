// A whole paint of a time-domain display (1200 x 800 plot, four traces of a 16-bit sine at
// 80 % of the range with 2 % noise, ten periods per window, no persistence, no cursors) with
// its copy to the window, against the same work done with nothing between: a plain loop
// builds the points from the same samples and QPainter draws them onto a copy of the
// background and copies the result onto the target.
//
//   DisplayPaint/1048576, QPainterSamePoints/1048576: 1 Mi samples per window, one vertical
//       minimum-maximum line per column;
//   DisplayPaint/1024, QPainterSamePoints/1024: 1024 samples per window, one point per
//       sample, connected.

#include "platform/ui/core/messages.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/trace.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1200, kHeight = 800, kTraces = 4;
constexpr double kWindow = 1e-2; // 1 ms per division

QApplication& application() {
    static int argc = 1;
    static char name[] = "display_paint_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// `samples` codes per trace spanning one window: a sine of ten periods at 80 % of the 16-bit
// range with 2 % uniform noise.
struct Signal {
    Signal(int64_t samples, int trace) {
        const int64_t periodPs = static_cast<int64_t>(std::llround(kWindow / samples * 1e12));
        stage.AllocateSamples(1, samples, 0, periodPs);
        VTBufferHeader& h = stage.Header();
        h.SampleBits = 16;
        h.Resolution = -32768;
        h.InputRangeMv = 2000;
        codes.resize(static_cast<size_t>(samples));
        uint32_t x = 12345u + static_cast<uint32_t>(trace);
        for (int64_t i = 0; i < samples; ++i) {
            x = x * 1664525u + 1013904223u;
            const double noise = ((x >> 8) / 16777216.0 * 2 - 1) * 0.02 * 32767;
            const double wave = 0.8 * 32767 * std::sin(2 * M_PI * 10 * i / samples + trace);
            codes[static_cast<size_t>(i)] = static_cast<int32_t>(std::lround(wave + noise));
            h.Data[i] = codes[static_cast<size_t>(i)];
        }
        channel.AttachBuffer(&stage);
        channel.SetNumber(trace + 1);
    }
    IDirectVelotraceBuffer stage;
    VTChannel channel;
    std::vector<int32_t> codes;
};

class BenchDocument : public CDocument, public VTViewDocument {
public:
    BenchDocument() { m_bAutoDelete = false; }
    zarn::sync::Mutex* DrawingMutex() override { return &mutex; }
    uint32_t StateWord() const override { return 1; }
    std::vector<VTChannel*> ChannelList() const override { return channels; }
    zarn::sync::Mutex mutex;
    std::vector<VTChannel*> channels;
};

struct Scene {
    explicit Scene(int64_t samples) {
        application();
        for (int t = 0; t < kTraces; ++t) {
            traceSignals.push_back(std::make_unique<Signal>(samples, t));
            doc.channels.push_back(&traceSignals.back()->channel);
        }
        display = new VTDisplay;
        doc.AddView(display);
        display->CreateEx(0, "AfxView", "bench", WS_OVERLAPPED, RECT{0, 0, kWidth, kHeight},
                          nullptr, 0);
        display->ResizePlot(kHeight, kWidth, nullptr);
        display->OnInitialUpdate();
        display->SetTimeBase(static_cast<float>(kWindow / 10));
        display->ApplyTimeBase(false, false, 0);
        display->SetWindowStart(0);
        target = QImage(kWidth, kHeight, QImage::Format_RGB32);
        dc.AttachImage(&target);
    }
    BenchDocument doc;
    std::vector<std::unique_ptr<Signal>> traceSignals;
    VTDisplay* display = nullptr;
    QImage target;
    CDC dc;
};

// Each scene lives as long as the process: its window outlasts the window layer's own
// statics otherwise.
Scene& scene(int64_t samples) {
    static std::map<int64_t, Scene*> scenes;
    Scene*& s = scenes[samples];
    if (s == nullptr)
        s = new Scene(samples);
    return *s;
}

void DisplayPaint(benchmark::State& state) {
    Scene& s = scene(state.range(0));
    for (auto _ : state) {
        s.display->OnDraw(&s.dc);
        benchmark::DoNotOptimize(s.target.constBits());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kTraces);
}

// The same samples, bands and colours, with a plain loop and QPainter only.
void QPainterSamePoints(benchmark::State& state) {
    Scene& s = scene(state.range(0));
    const int64_t n = state.range(0);
    QImage background = *s.display->PlotImage();
    QImage plot(kWidth, kHeight, QImage::Format_RGB32);
    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    const double band = static_cast<double>(kHeight) / kTraces;
    std::vector<QLine> lines(kWidth);
    std::vector<QPoint> points(static_cast<size_t>(n));
    for (auto _ : state) {
        QPainter p(&plot);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.drawImage(0, 0, background);
        for (int t = 0; t < kTraces; ++t) {
            const std::vector<int32_t>& codes = s.traceSignals[static_cast<size_t>(t)]->codes;
            const double centre = band * (t + 0.5);
            const double scale = band / 2 / 32768.0;
            const VTChannel& c = s.traceSignals[static_cast<size_t>(t)]->channel;
            p.setPen(QPen(
                QColor(GetRValue(c.GetColor()), GetGValue(c.GetColor()), GetBValue(c.GetColor())),
                0));
            if (n > kWidth) {
                for (int x = 0; x < kWidth; ++x) {
                    const int64_t a = x * n / kWidth, b = (x + 1) * n / kWidth;
                    int32_t low = codes[static_cast<size_t>(a)], high = low;
                    for (int64_t i = a + 1; i < b; ++i) {
                        const int32_t v = codes[static_cast<size_t>(i)];
                        low = v < low ? v : low;
                        high = v > high ? v : high;
                    }
                    lines[static_cast<size_t>(x)] =
                        QLine(x, static_cast<int>(centre - low * scale), x,
                              static_cast<int>(centre - high * scale));
                }
                p.drawLines(lines.data(), kWidth);
            } else {
                for (int64_t i = 0; i < n; ++i)
                    points[static_cast<size_t>(i)] =
                        QPoint(static_cast<int>(i * kWidth / n),
                               static_cast<int>(centre - codes[static_cast<size_t>(i)] * scale));
                p.drawPolyline(points.data(), static_cast<int>(n));
            }
        }
        p.end();
        QPainter copy(&target);
        copy.drawImage(0, 0, plot);
        copy.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations() * n * kTraces);
}

BENCHMARK(DisplayPaint)->Arg(1048576)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(QPainterSamePoints)->Arg(1048576)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace
