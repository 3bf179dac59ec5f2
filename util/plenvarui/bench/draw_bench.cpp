// A full render of the control (1000 x 300, labels off, range -32768 ... 32767) over one
// 16-bit buffer source holding a sine at 80 % of the range with 2 % noise, ten periods per
// page: a page of 1 Mi frames in reduce mode and of 8192 frames line by line, each beside a
// plain loop that builds the same points from the same samples and has QPainter draw them as
// one aliased polyline on a filled image of the plot's size. Run by hand.
#include "platform/com/module.h"
#include "platform/com/ole/ole.h"
#include "util/plenvarui/chan_src_buffer.h"
#include "util/plenvarui/scope_ctrl.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <random>

ZARN_COM_MODULE()

using namespace plenvarui;
using zarn::com::ComPtr;

namespace {

constexpr int kWidth = 1000, kHeight = 300;

std::vector<int16_t> sine(uint32_t frames) {
    std::vector<int16_t> v(frames);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> noise(-0.02, 0.02);
    for (uint32_t i = 0; i < frames; ++i) {
        const double s = 0.8 * std::sin(2 * M_PI * 10.0 * i / frames) + noise(rng);
        v[i] = int16_t(std::clamp(s, -1.0, 1.0) * 32767);
    }
    return v;
}

struct Scene {
    ComPtr<IScopePlenvar> ctrl;
    CScopeCtrl* c = nullptr;
    std::vector<int16_t> samples;
    QImage image{kWidth, kHeight, QImage::Format_RGB32};

    explicit Scene(uint32_t frames) : samples(sine(frames)) {
        zarn::ole::ensureGuiApplication();
        IScopePlenvar* raw = nullptr;
        CScopeCtrl::create<CScopeCtrl>(nullptr, IID_IScopePlenvar, reinterpret_cast<void**>(&raw));
        ctrl = ComPtr<IScopePlenvar>::attach(raw);
        c = static_cast<CScopeCtrl*>(raw);
        c->put_AutoXLabels(VARIANT_FALSE);
        c->put_AutoYLabels(VARIANT_FALSE);
        c->put_HScrollBar(ScrollbarNo);
        c->put_MinSampleValue(-32768);
        c->put_MaxSampleValue(32767);
        ComPtr<IChanSrcSimpleInit> init;
        CChanSrcSimple::create<CChanSrcSimple>(init);
        SAFEARRAY* sa = SafeArrayCreateVector(VT_I2, 0, frames);
        std::copy(samples.begin(), samples.end(), static_cast<int16_t*>(sa->pvData));
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_I2;
        v.parray = sa;
        init->SetChannelSourceBuffer(nullptr, v, 0, 1, VARIANT_TRUE);
        c->AddChannelSource(init.query<IScopePlenvarChannelSource>().get(), nullptr);
        c->put_PageWidth(frames);
    }
    void render() {
        c->RefreshScope();
        CDC dc;
        dc.AttachImage(&image);
        c->OnDraw(dc, RECT{0, 0, kWidth, kHeight});
        dc.DeleteDC();
    }
};

void renders(benchmark::State& state, uint32_t frames) {
    Scene scene(frames);
    for (auto _ : state) {
        scene.render();
        benchmark::ClobberMemory();
    }
    state.counters["renders/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same points from the same samples, one polyline through QPainter.
void polyline(benchmark::State& state, uint32_t frames) {
    const std::vector<int16_t> samples = sine(frames);
    const int w = kWidth - 8, h = kHeight - 8; // the plot inside the default margins
    QImage image(w, h, QImage::Format_RGB32);
    const double xs = double(w) / double(frames - 1), ys = double(h) / 65534.0;
    std::vector<QPoint> points(frames);
    for (auto _ : state) {
        image.fill(QColor(0, 128, 128));
        for (uint32_t i = 0; i < frames; ++i)
            points[i] = QPoint(int(i * xs), (h - 1) - int((samples[i] + 32768.0) * ys));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor(0, 255, 0), 0));
        p.drawPolyline(points.data(), int(points.size()));
        p.end();
        benchmark::ClobberMemory();
    }
}

void BM_PlenvarReduce1Mi(benchmark::State& s) {
    renders(s, 1u << 20);
}
void BM_QPainterPolyline1Mi(benchmark::State& s) {
    polyline(s, 1u << 20);
}
void BM_PlenvarLines8Ki(benchmark::State& s) {
    renders(s, 8192);
}
void BM_QPainterPolyline8Ki(benchmark::State& s) {
    polyline(s, 8192);
}

} // namespace

BENCHMARK(BM_PlenvarReduce1Mi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterPolyline1Mi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlenvarLines8Ki)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterPolyline8Ki)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
