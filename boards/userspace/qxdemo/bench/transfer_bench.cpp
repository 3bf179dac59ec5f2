// QxDrvTransferData of 16 Mi samples of a 16-bit channel of each generator kind (sine, square,
// triangle, two-tone), beside memcpy of the same bytes.
#include "middle/qxdrv/qxdrv.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
QxDrvGetAcquisitionSystemCountFn QxDrvGetAcquisitionSystemCount;
QxDrvGetAcquisitionSystemHandlesFn QxDrvGetAcquisitionSystemHandles;
QxDrvGetAcquisitionSystemInfoFn QxDrvGetAcquisitionSystemInfo;
QxDrvAcquisitionSystemInitFn QxDrvAcquisitionSystemInit;
QxDrvGetParamsFn QxDrvGetParams;
QxDrvSetParamsFn QxDrvSetParams;
QxDrvTransferDataFn QxDrvTransferData;
}

namespace {

constexpr int64_t kSamples = 16 * 1024 * 1024;

// The 16-bit system of the bench's file (channels 1 to 4: sine, square, triangle, two-tone; the
// sine as in the repository's default configuration), with records of 16 Mi samples.
uint32_t SixteenBitSystem() {
    // The lambda runs once, on the first benchmark that asks. Later benchmarks reuse the handle,
    // and so also the depth and segment size set here; a result of 0 is kept as well.
    static const uint32_t handle = [] {
        std::string scratch = "/tmp/qxdemo-bench-XXXXXX";
        // mkdtemp writes the final directory name over the X characters in place, so scratch is
        // usable as the path only after it succeeds.
        if (::mkdtemp(scratch.data()) != nullptr) {
            ::setenv("ZARN_EVENTLOG", scratch.c_str(), 1);
            ::setenv("ZARN_REGISTRY", scratch.c_str(), 1);
        }
        ::setenv("ZarnDir", QXDEMO_BENCH_CONFIG_DIR, 1);
        uint16_t count = 0;
        QxDrvGetAcquisitionSystemCount(0, &count);
        std::vector<int32_t> handles(count);
        // The second argument is a size in bytes, 4 for each int32_t handle: two systems pass 8.
        QxDrvGetAcquisitionSystemHandles(handles.data(), count * 4u);
        for (int32_t h : handles) {
            QXSYSTEMINFO info{};
            info.Size = sizeof info;
            if (QxDrvGetAcquisitionSystemInfo(h, &info) != 1 || info.SampleBits != 16)
                continue;
            QxDrvAcquisitionSystemInit(h, 1);
            QXACQUISITIONCONFIG acq{};
            acq.Size = sizeof acq;
            // Read, change, write back: only the two lengths differ, and the other acquisition
            // settings keep the values the driver returned.
            QxDrvGetParams(h, 6, &acq);
            acq.Depth = kSamples;
            acq.SegmentSize = kSamples;
            QxDrvSetParams(h, 6, &acq);
            return static_cast<uint32_t>(h);
        }
        return 0u;
    }();
    return handle;
}

void TransferChannel(benchmark::State& state, uint16_t channel) {
    const uint32_t h = SixteenBitSystem();
    if (h == 0) {
        state.SkipWithError("no 16-bit system in the bench's configuration");
        return;
    }
    // Allocated and zeroed before the timed loop, so the first touch of its pages is not counted
    // as transfer time.
    std::vector<int16_t> buffer(kSamples);
    QXTRANSFERREQUEST request{};
    request.Channel = channel;
    request.Segment = 1;
    request.Length = kSamples;
    request.Buffer = buffer.data();
    for (auto _ : state) {
        QXTRANSFERRESULT result{};
        // A short transfer has to stop the benchmark, because the totals below credit each
        // iteration with the full kSamples.
        if (QxDrvTransferData(h, request, &result) != 1 || result.ActualLength != kSamples) {
            state.SkipWithError("transfer failed");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    // Two bytes per sample: 16,777,216 samples make 33,554,432 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * kSamples * 2);
}

void BM_TransferSine16(benchmark::State& state) {
    TransferChannel(state, 1);
}
BENCHMARK(BM_TransferSine16)->Unit(benchmark::kMillisecond);

void BM_TransferSquare16(benchmark::State& state) {
    TransferChannel(state, 2);
}
BENCHMARK(BM_TransferSquare16)->Unit(benchmark::kMillisecond);

void BM_TransferTriangle16(benchmark::State& state) {
    TransferChannel(state, 3);
}
BENCHMARK(BM_TransferTriangle16)->Unit(benchmark::kMillisecond);

void BM_TransferTwoTone16(benchmark::State& state) {
    TransferChannel(state, 4);
}
BENCHMARK(BM_TransferTwoTone16)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state) {
    // Filling both vectors here touches their pages before timing starts, as in TransferChannel,
    // which keeps the two figures comparable.
    std::vector<int16_t> source(kSamples, 1), destination(kSamples);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), kSamples * 2);
        // Makes the compiler assume the copied bytes are read, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.SetBytesProcessed(state.iterations() * kSamples * 2);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

} // namespace
