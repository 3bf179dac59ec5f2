// Point building of a trace against the plain loop it stands for: 16 Mi samples into 1920
// columns, one minimum and maximum per column (draw style 1).

#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/model_links.h"
#include "scope/app/model/trace.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int64_t kSamples = int64_t{16} << 20;
constexpr int32_t kColumns = 1920;
constexpr double kPeriod = 1e-9; // 1 ns per sample: the window spans 16.78 ms

// A display without a window that gives the trace fixed geometry: 1920 by 1080 pixels, ten
// divisions from -5 to 5, and a time window that starts at 0 and covers the whole record. The
// redraw and layout requests do nothing, so no painting enters the measurement.
class BenchView : public VTDisplayLink {
public:
    int32_t Divisions() const override { return 10; }
    int32_t Height() const override { return 1080; }
    int32_t Width() const override { return kColumns; }
    double LeftTime() const override { return 0; }
    double TimeSpan() const override { return kSamples * kPeriod; }
    double HighestPosition() const override { return 5; }
    double LowestPosition() const override { return -5; }
    bool HasWindow() const override { return false; }
    void Redraw() override {}
    void Invalidate() override {}
    void UpdateVerticalScroll() override {}
    void UpdateVerticalExtent() override {}
    void RedrawLeftBar() override {}
    void ClampTracePositions() override {}
    void RefreshTraceStyles() override {}
    int32_t Cookie() const override { return 1; }
};

struct Signal {
    Signal() {
        stage.AllocateSamples(1, kSamples, 0, 1000);
        VTBufferHeader& h = stage.Header();
        h.SampleBits = 16;
        h.Resolution = -32768;
        uint32_t x = 12345;
        for (int64_t i = 0; i < kSamples; ++i) {
            // A linear congruential generator with a fixed seed, so each run sees the same noise.
            // The unsigned product wraps modulo 2^32 by design. The upper 16 bits are used because
            // the low ones repeat with short periods; the first step gives 1337, stored as -31431.
            x = x * 1664525u + 1013904223u;
            h.Data[i] = static_cast<int32_t>(x >> 16) - 32768;
        }
        channel.AttachBuffer(&stage);
    }
    IDirectVelotraceBuffer stage;
    VTChannel channel;
};

// Built on the first call and shared by both benchmarks, so they read identical samples. It is
// never deleted, so no destructor runs for it at exit.
Signal& signal() {
    static Signal* s = new Signal;
    return *s;
}

void BM_PreparePoints(benchmark::State& state) {
    Signal& s = signal();
    // Declared before the trace that points to it, so it is destroyed after it.
    BenchView view;
    VTTrace trace(&s.channel, &view);
    trace.SetAlignment(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(trace.PreparePoints(0, kSamples * kPeriod, kColumns));
        benchmark::DoNotOptimize(trace.Points());
    }
    state.counters["columns"] = trace.PointCount();
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_PreparePoints)->Unit(benchmark::kMillisecond);

// The same per-column minima and maxima straight from the sample memory.
void BM_PlainMinMaxLoop(benchmark::State& state) {
    Signal& s = signal();
    const int32_t* data = s.stage.Header().Data;
    std::vector<int32_t> lows(kColumns), highs(kColumns);
    for (auto _ : state) {
        for (int32_t u = 0; u < kColumns; ++u) {
            // The product is taken in 64 bits before the division, so one column's end is the next
            // one's start and the last ends at kSamples. A column has 8738 or 8739 samples: column
            // 0 covers 0 to 8737, column 7 covers 61166 to 69904. None is empty, so data[a] is a
            // valid first value.
            const int64_t a = u * kSamples / kColumns;
            const int64_t b = (u + 1) * kSamples / kColumns;
            int32_t lo = data[a], hi = data[a];
            for (int64_t i = a + 1; i < b; ++i) {
                const int32_t v = data[i];
                lo = v < lo ? v : lo;
                hi = v > hi ? v : hi;
            }
            lows[u] = lo;
            highs[u] = hi;
        }
        benchmark::DoNotOptimize(lows.data());
        benchmark::DoNotOptimize(highs.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_PlainMinMaxLoop)->Unit(benchmark::kMillisecond);

} // namespace
