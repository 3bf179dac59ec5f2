// A board driver's data path through the kernel host, in one run: 64 MiB DMA reads of a
// PCI Express board into memory the host shares (KsimVirtualAlloc: the board writes the
// caller's pages) polled and interrupt-completed, with contiguous and fragmented physical
// pages, and into ordinary memory, beside memcpy of 64 MiB; the latency of a 4 KiB transfer
// into a DMA buffer, started and completed by the board's interrupt, beside a register read's
// round trip. Run from the build tree: build/bench/qxk_read_benchmark.
#include "boards/kernelspace/bench/read_bench.h"
#include "platform/ksim/bench/bench_host.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace qxk::bench;

constexpr const char* kLink = "\\\\.\\QxMirrowWDF00";

// One host at a time, for the physical layout asked for.
std::unique_ptr<ksim::bench::BenchHost> gHost;
std::string gLayout;
KSIM_HANDLE gHandle = KSIM_INVALID_HANDLE_VALUE;
KSIM_HANDLE gOverlapped = KSIM_INVALID_HANDLE_VALUE;

void closeBoard() {
    for (KSIM_HANDLE* h : {&gHandle, &gOverlapped})
        if (*h != KSIM_INVALID_HANDLE_VALUE) {
            KsimCloseHandle(*h);
            *h = KSIM_INVALID_HANDLE_VALUE;
        }
}

// The board with its reads set to DMA, polled or by interrupt.
KSIM_HANDLE board(const std::string& layout, bool useDma = true, bool byInterrupt = false) {
    if (gLayout != layout) {
        closeBoard();
        gHost.reset();
        gHost = std::make_unique<ksim::bench::BenchHost>(
            "QxMirrowWdf pcie 0x1234 memory=1073741824\n", "QxMirrowWDF00",
            std::vector<std::string>{"--physical", layout});
        gLayout = layout;
        gHandle = openBoard(kLink);
        gOverlapped = openBoard(kLink, KSIM_FILE_FLAG_OVERLAPPED);
    }
    return setUpReads(gHandle, useDma, byInterrupt) ? gHandle : KSIM_INVALID_HANDLE_VALUE;
}

void sharedRead(benchmark::State& state, const char* layout, bool byInterrupt) {
    readIntoSharedMemory(state, board(layout, true, byInterrupt));
}
void ordinaryRead(benchmark::State& state, bool byInterrupt) {
    readIntoOrdinaryMemory(state, board("contiguous", true, byInterrupt));
}

void BM_Read64MiBSharedPolledContiguous(benchmark::State& s) {
    sharedRead(s, "contiguous", false);
}
void BM_Read64MiBSharedInterruptContiguous(benchmark::State& s) {
    sharedRead(s, "contiguous", true);
}
void BM_Read64MiBOrdinaryPolledContiguous(benchmark::State& s) {
    ordinaryRead(s, false);
}
void BM_Read64MiBOrdinaryInterruptContiguous(benchmark::State& s) {
    ordinaryRead(s, true);
}
void BM_Read64MiBSharedPolledFragmented(benchmark::State& s) {
    sharedRead(s, "fragmented", false);
}
void BM_Read64MiBSharedInterruptFragmented(benchmark::State& s) {
    sharedRead(s, "fragmented", true);
}

// Per-call times in microseconds as the run's median and 99th percentile.
void quantiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// A 4 KiB transfer into a DMA buffer: started, then done by the board's interrupt.
void BM_Transfer4KiBInterruptToCompletion(benchmark::State& state) {
    const KSIM_HANDLE h = board("contiguous", false);
    uint32_t size = 4096, answer[2] = {}, bytes = 0;
    if (h == KSIM_INVALID_HANDLE_VALUE ||
        !KsimDeviceIoControl(h, controlCode(0x833), &size, 4, answer, 8, &bytes, nullptr) ||
        answer[0] != 1) {
        state.SkipWithError("no buffer");
        return;
    }
    const KSIM_HANDLE event = KsimCreateEventA(nullptr, 1, 0, nullptr);
    std::vector<double> us;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const uint32_t input[5] = {answer[1], size, 0, 0, 0};
        uint32_t output[5] = {};
        KSIM_OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        uint32_t got = 0;
        if (!KsimDeviceIoControl(gOverlapped, controlCode(0x835), input, 20, output, 20, nullptr,
                                 &overlapped) &&
            KsimGetLastError() != KSIM_ERROR_IO_PENDING) {
            state.SkipWithError("transfer refused");
            break;
        }
        if (!KsimGetOverlappedResult(gOverlapped, &overlapped, &got, 1) || output[0] != 1) {
            state.SkipWithError("transfer failed");
            break;
        }
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin)
                .count());
    }
    KsimCloseHandle(event);
    const uint32_t free[1] = {answer[1]};
    uint32_t freed = 0;
    KsimDeviceIoControl(h, controlCode(0x834), free, 4, &freed, 4, &bytes, nullptr);
    quantiles(state, us);
}

void BM_RegisterReadRoundTrip(benchmark::State& state) {
    const KSIM_HANDLE h = board("contiguous", false);
    std::vector<double> us;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const uint32_t offset = 0;
        uint32_t output[2] = {}, bytes = 0;
        if (!KsimDeviceIoControl(h, controlCode(0x805), &offset, 4, output, 8, &bytes, nullptr)) {
            state.SkipWithError("register read failed");
            break;
        }
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin)
                .count());
    }
    quantiles(state, us);
}

BENCHMARK(BM_Memcpy64MiB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read64MiBSharedPolledContiguous)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read64MiBSharedInterruptContiguous)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read64MiBOrdinaryPolledContiguous)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read64MiBOrdinaryInterruptContiguous)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transfer4KiBInterruptToCompletion)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegisterReadRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Read64MiBSharedPolledFragmented)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read64MiBSharedInterruptFragmented)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
