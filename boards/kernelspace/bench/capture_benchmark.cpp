// The latency of one capture on a simulated board whose acquisition ends at once (acq-us=0):
// from the start request to the end-of-acquisition event in this process, over 1000
// captures, beside the round trip of one board-register read. Run from the build tree:
// build/bench/qxk_capture_benchmark.
#include "platform/ksim/bench/bench_host.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// The host is built on the first call and lives until the process exits, so both benchmarks use
// the same simulated board and its start-up falls outside their timed loops.
ksim::bench::BenchHost& host() {
    static ksim::bench::BenchHost h("QxFendraWdf pcie 0x5001 acq-us=0\n", "QxBrenthWDF00");
    return h;
}

// The function number sits from bit 2 upwards: 0x80D gives 0x220000 | 0x2034 = 0x222034. The
// return value is the status of the last call; the benchmarks here look at the answer words
// instead.
uint32_t control(KSIM_HANDLE h, uint32_t function, const void* in, uint32_t inBytes, void* out,
                 uint32_t outBytes) {
    uint32_t bytes = 0;
    KsimDeviceIoControl(h, 0x220000u | (function << 2), in, inBytes, out, outBytes, &bytes,
                        nullptr);
    return KsimLastNtStatus();
}

void BM_StartToEndEvent(benchmark::State& state) {
    const KSIM_HANDLE h = host().handle();
    if (h == KSIM_INVALID_HANDLE_VALUE) {
        state.SkipWithError("no host");
        return;
    }
    // A satisfied wait resets the event, so the signal of one capture cannot end the wait of the
    // next.
    const KSIM_HANDLE end = KsimCreateEventA(nullptr, 0, 0, nullptr); // auto-reset
    const uint32_t registration[2] = {end, 1};
    int32_t status = 0;
    control(h, 0x80D, registration, sizeof registration, &status, sizeof status);
    if (status != 1) {
        state.SkipWithError("event not registered");
        return;
    }
    const uint32_t start[4] = {0x8200, 0, 0, 0};
    std::vector<double> micros;
    micros.reserve(size_t(state.max_iterations));
    for (auto _ : state) {
        const auto from = std::chrono::steady_clock::now();
        control(h, 0x80C, start, sizeof start, &status, sizeof status);
        // The wait is limited to 5 seconds, so a capture that never signals its end stops the run
        // with an error instead of hanging it.
        if (status != 1 || KsimWaitForSingleObject(end, 5000) != 0) {
            state.SkipWithError("capture failed");
            break;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - from;
        // The registration below asks for manual time, so only the span measured here counts as
        // the iteration's time.
        state.SetIterationTime(took.count());
        micros.push_back(took.count() * 1e6);
    }
    KsimCloseHandle(end);
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    // With 1000 sorted samples the median is element 500 and the 99th percentile element 990.
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_StartToEndEvent)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_BoardRegisterRead(benchmark::State& state) {
    const KSIM_HANDLE h = host().handle();
    if (h == KSIM_INVALID_HANDLE_VALUE) {
        state.SkipWithError("no host");
        return;
    }
    const uint32_t offset = 64;
    uint32_t answer[2] = {};
    for (auto _ : state) {
        control(h, 0x805, &offset, sizeof offset, answer, sizeof answer);
        // Keeps the compiler from treating the answer as unused.
        benchmark::DoNotOptimize(answer[1]);
    }
}
BENCHMARK(BM_BoardRegisterRead)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
