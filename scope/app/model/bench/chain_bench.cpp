// One pass of a math addition of two 4 Mi-sample stages and of a running average (16
// acquisitions of 1 Mi samples), beside plain loops with the same integer arithmetic.
#include "platform/registry/registry.h"
#include "scope/app/model/average_stage.h"
#include "scope/app/model/math_stage.h"
#include "scope/app/util/int_scale.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int64_t kMathSamples = 4 * 1024 * 1024;
constexpr int64_t kAverageSamples = 1024 * 1024;
constexpr uint32_t kAcquisitions = 16;

// The waveform classes in a registry of the run's own.
void registerClasses() {
    static const bool done = [] {
        char folder[] = "/tmp/vtchain-bench-XXXXXX";
        ::setenv("ZARN_REGISTRY", mkdtemp(folder), 1);
        ::setenv("ZARN_REGISTRY_SYNC", "0", 1);
        std::string why;
        zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        return true;
    }();
    (void)done;
}

std::unique_ptr<IDirectVelotraceBuffer> stage(int64_t length, int32_t seed) {
    auto s = std::make_unique<IDirectVelotraceBuffer>();
    s->AllocateSamples(1, length, 0, 1000);
    VTBufferHeader& h = s->Header();
    h.Resolution = 2048;
    h.InputRangeMv = 2000;
    for (int64_t i = 0; i < length; ++i)
        h.Data[i] = static_cast<int32_t>((i * 37 + seed) % 4001 - 2000);
    s->RefreshNow();
    return s;
}

void BM_MathAdditionPass(benchmark::State& state) {
    registerClasses();
    auto a = stage(kMathSamples, 1), b = stage(kMathSamples, 2);
    VTMathBuffer sum(1, a.get(), b.get());
    for (auto _ : state)
        benchmark::DoNotOptimize(sum.Consume());
}

// The same per-sample arithmetic over the two arrays: both to microvolts, sum, back to codes.
void BM_PlainAddition(benchmark::State& state) {
    registerClasses();
    auto a = stage(kMathSamples, 1), b = stage(kMathSamples, 2);
    const int32_t* x = a->Header().Data;
    const int32_t* y = b->Header().Data;
    std::vector<int32_t> out(kMathSamples);
    const int64_t half = 2000 * 500;
    for (auto _ : state) {
        for (int64_t i = 0; i < kMathSamples; ++i) {
            const int64_t u1 = ScaleInt64(x[i], half, 2048, 0);
            const int64_t u2 = ScaleInt64(y[i], half, 2048, 0);
            out[i] = RescaleInt64(2048, u1 + u2, 4000 * 500, 0, 0);
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_RunningAveragePass(benchmark::State& state) {
    registerClasses();
    auto source = stage(kAverageSamples, 3);
    VTControlVertAvgInfo settings;
    settings.Depth = kAverageSamples;
    settings.NumAcq = kAcquisitions;
    settings.Running = true;
    VTAvgBuffer average(source.get(), settings);
    for (auto _ : state) {
        average.Consume();
        benchmark::DoNotOptimize(average.AfterConsume());
    }
}

// A ring of 16 sums: the oldest block takes the new acquisition, all blocks are summed into
// it and divided, then held within 32 bits.
void BM_PlainRunningAverage(benchmark::State& state) {
    registerClasses();
    auto source = stage(kAverageSamples, 3);
    const int32_t* x = source->Header().Data;
    std::vector<std::vector<int64_t>> ring(kAcquisitions, std::vector<int64_t>(kAverageSamples, 0));
    std::vector<int32_t> out(kAverageSamples);
    size_t oldest = 0;
    for (auto _ : state) {
        std::vector<int64_t>& fresh = ring[oldest];
        std::fill(fresh.begin(), fresh.end(), 0);
        for (int64_t i = 0; i < kAverageSamples; ++i)
            fresh[i] += x[i];
        oldest = (oldest + 1) % kAcquisitions;
        std::vector<int64_t>& sum = ring[oldest]; // the block the next acquisition replaces
        for (size_t b = 0; b < kAcquisitions; ++b)
            if (b != oldest)
                for (int64_t i = 0; i < kAverageSamples; ++i)
                    sum[i] += ring[b][i];
        for (int64_t i = 0; i < kAverageSamples; ++i) {
            sum[i] /= kAcquisitions;
            out[i] = static_cast<int32_t>(std::clamp<int64_t>(sum[i], -2147483647, 2147483647));
        }
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_MathAdditionPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAddition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunningAveragePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRunningAverage)->Unit(benchmark::kMillisecond);

} // namespace
