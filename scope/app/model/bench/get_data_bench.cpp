// GetData's conversion of 16 Mi 16-bit samples into 32-bit values, beside memcpy of the same
// bytes, and with decimation 8 beside a plain summing loop. Over the recording fake, whose
// transfer is one memcpy of the canned samples. GetData includes that transfer, so each case
// also has the baseline that includes it: the same transfer followed by the plain loop.
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/direct_control.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// 16,777,216 samples: 32 MiB as 16-bit and 64 MiB as 32-bit values. The count is a multiple of 8,
// so the summing loops leave no remainder.
constexpr int64_t kSamples = 16ll << 20;

// One system of the fake with canned samples, and a control configured on it. Each benchmark
// builds its own before its timed loop, and the reset at the start drops what the previous one
// registered. The fake's entry points must be bound before the first call through VTAcq(), and the
// system added before GetSystem asks for it.
struct Setup {
    VTCaptureSettings settings;
    VTHeadlessCaptureUi ui;
    std::vector<int16_t> samples;
    std::unique_ptr<IDirectVelotraceControl> control;

    explicit Setup(uint32_t decimation) : samples(size_t(kSamples) + 4096) {
        QxSsmFakeReset();
        VTBindAcquisitionApi(&QxSsmEntryByOrdinal);
        QXSYSTEMINFO info{};
        info.Size = sizeof info;
        info.MaxMemory = 1ll << 30;
        info.SampleSize = 2;
        info.SampleBits = 14;
        info.BoardType = 1800;
        info.ChannelCount = 1;
        info.BoardCount = 1;
        info.TriggerMachineCount = 1;
        QxSsmFakeAddSystem(1, &info);
        uint32_t handle = 0;
        VTAcq().GetSystem(&handle, 0, 0, 0, 0);
        // A ramp that wraps within 16 bits: sample 4681 is 32767, and sample 4682 is 32774, stored
        // as -32762.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(i * 7);
        // The length is given in bytes, two for each sample.
        QxSsmFakeSetSamples(handle, 1, samples.data(), samples.size() * 2);
        settings.BufferSize = 256ll << 20;
        control =
            std::make_unique<IDirectVelotraceControl>(handle, VTControlOptions{}, settings, ui);
        // The depth and the segment are both 4096 samples longer than the range the benchmarks
        // read, the same as the canned samples.
        control->Edited().Acquisition().Depth = kSamples + 4096;
        control->Edited().Acquisition().SegmentSize = kSamples + 4096;
        // The decimation and the edited depth are in place before the configuration is applied, so
        // the one apply covers both.
        control->SetDecimation(decimation);
        control->RequestReapply();
        control->ApplyConfiguration();
    }
};

void BM_GetData16(benchmark::State& state) {
    Setup s(1);
    std::vector<int32_t> out(static_cast<size_t>(kSamples));
    for (auto _ : state) {
        // The destination is allocated outside the timed loop, so an iteration measures the
        // transfer and the conversion but no allocation.
        if (s.control->GetData(1, 0, kSamples, 1, out.data()) != VT_S_OK)
            state.SkipWithError("GetData failed");
        benchmark::DoNotOptimize(out.data());
    }
}

// The transfer alone, the share of the GetData time that is not conversion. The buffer has 4096
// samples of slack, because the data may begin at an offset into it.
void BM_TransferOnly(benchmark::State& state) {
    Setup s(1);
    std::vector<int16_t> buffer(static_cast<size_t>(kSamples) + 4096);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.control->TransferBlock(1, 1, 0, kSamples, buffer.data(), false));
}

void BM_Memcpy16(benchmark::State& state) {
    std::vector<int16_t> from(static_cast<size_t>(kSamples), 3), to(static_cast<size_t>(kSamples));
    for (auto _ : state) {
        // The byte count is 33,554,432. Both vectors were filled on construction, before the
        // timing starts.
        std::memcpy(to.data(), from.data(), from.size() * 2);
        benchmark::DoNotOptimize(to.data());
    }
}

void BM_TransferAndPlainWiden(benchmark::State& state) {
    Setup s(1);
    std::vector<int16_t> buffer(static_cast<size_t>(kSamples) + 4096);
    std::vector<int32_t> out(static_cast<size_t>(kSamples));
    for (auto _ : state) {
        const int32_t at = s.control->TransferBlock(1, 1, 0, kSamples, buffer.data(), false);
        // TransferBlock returns where the requested data starts in the buffer, in bytes. Halving
        // it gives the sample index: an offset of 64 moves the pointer on by 32 samples.
        const int16_t* from = buffer.data() + at / 2;
        for (int64_t i = 0; i < kSamples; ++i)
            out[size_t(i)] = int32_t(from[i]);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_GetData16Decimated8(benchmark::State& state) {
    Setup s(8);
    // The request still names all 16 Mi samples, but with decimation 8 the output has room for one
    // value per eight of them, 2,097,152 in all.
    std::vector<int32_t> out(size_t(kSamples / 8));
    for (auto _ : state) {
        if (s.control->GetData(1, 0, kSamples, 1, out.data()) != VT_S_OK)
            state.SkipWithError("GetData failed");
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_PlainSum8(benchmark::State& state) {
    std::vector<int16_t> from(size_t(kSamples), 3);
    std::vector<int32_t> out(size_t(kSamples / 8));
    for (auto _ : state) {
        for (int64_t i = 0; i < kSamples; i += 8) {
            // Eight 16-bit values reach at most 262,144 in magnitude, well within 32 bits. The sum
            // is stored undivided, so eight samples of 3 give 24.
            int32_t sum = 0;
            for (int k = 0; k < 8; ++k)
                sum += from[size_t(i + k)];
            out[size_t(i / 8)] = sum;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_TransferAndPlainSum8(benchmark::State& state) {
    Setup s(1);
    std::vector<int16_t> buffer(static_cast<size_t>(kSamples) + 4096);
    std::vector<int32_t> out(size_t(kSamples / 8));
    for (auto _ : state) {
        const int32_t at = s.control->TransferBlock(1, 1, 0, kSamples, buffer.data(), false);
        // The same offset from bytes to samples as in the widening baseline, here ahead of the
        // sums over eight.
        const int16_t* from = buffer.data() + at / 2;
        for (int64_t i = 0; i < kSamples; i += 8) {
            int32_t sum = 0;
            for (int k = 0; k < 8; ++k)
                sum += from[i + k];
            out[size_t(i / 8)] = sum;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

BENCHMARK(BM_GetData16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferAndPlainWiden)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetData16Decimated8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSum8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferAndPlainSum8)->Unit(benchmark::kMillisecond);
