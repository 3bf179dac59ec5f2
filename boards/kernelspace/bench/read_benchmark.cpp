// A board driver's data path through the kernel host, in one run: 64 MiB DMA reads of a
// PCI Express board into memory the host shares (KsimVirtualAlloc: the board writes the
// caller's pages) polled and interrupt-completed, with contiguous and fragmented physical
// pages, and into ordinary memory, beside memcpy of 64 MiB; the latency of a 4 KiB transfer
// into a DMA buffer, started and completed by the board's interrupt, beside a register read's
// round trip. Run from the build tree: build/bench/qxk_read_benchmark.
#include "platform/ksim/bench/bench_host.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kBytes = 64u << 20;
constexpr const char* kLink = "\\\\.\\QxMirrowWDF00";

constexpr uint32_t code(uint32_t function) {
    return 0x220000u | (function << 2);
}

// One host at a time, for the physical layout asked for.
std::unique_ptr<ksim::bench::BenchHost> gHost;
std::string gLayout;
KSIM_HANDLE gHandle = KSIM_INVALID_HANDLE_VALUE;
KSIM_HANDLE gOverlapped = KSIM_INVALID_HANDLE_VALUE;

KSIM_HANDLE openBoard(uint32_t flags) {
    // A client that met the host before this one finds it on a later call.
    for (int i = 0; i < 200; ++i) {
        const KSIM_HANDLE h = KsimCreateFileA(kLink, KSIM_GENERIC_READ | KSIM_GENERIC_WRITE, 0,
                                              nullptr, KSIM_OPEN_EXISTING, flags, 0);
        if (h != KSIM_INVALID_HANDLE_VALUE)
            return h;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return KSIM_INVALID_HANDLE_VALUE;
}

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
        gHandle = openBoard(0);
        gOverlapped = openBoard(KSIM_FILE_FLAG_OVERLAPPED);
    }
    std::vector<uint8_t> config(152, 0);
    const uint32_t mode = 1;
    const uint64_t depth = 1u << 20;
    std::memcpy(config.data() + 24, &mode, 4);
    std::memcpy(config.data() + 112, &depth, 8);
    std::memcpy(config.data() + 120, &depth, 8);
    uint32_t configured = 0;
    if (gHandle != KSIM_INVALID_HANDLE_VALUE)
        KsimDeviceIoControl(gHandle, code(0x80E), config.data(), 152, nullptr, 0, &configured,
                            nullptr);
    std::vector<uint8_t> setup(52, 0);
    setup[8] = 1; // segment 1
    setup[48] = useDma ? 1 : 0;
    setup[51] = byInterrupt ? 1 : 0;
    std::vector<uint8_t> answer(72);
    uint32_t bytes = 0;
    if (gHandle == KSIM_INVALID_HANDLE_VALUE ||
        !KsimDeviceIoControl(gHandle, code(0x811), setup.data(), 52, answer.data(), 72, &bytes,
                             nullptr))
        return KSIM_INVALID_HANDLE_VALUE;
    return gHandle;
}

void readLoop(benchmark::State& state, KSIM_HANDLE h, void* target) {
    if (h == KSIM_INVALID_HANDLE_VALUE || target == nullptr) {
        state.SkipWithError("no host or no memory");
        return;
    }
    // Every page present on both sides before the timed reads.
    std::memset(target, 0, kBytes);
    uint32_t warm = 0;
    if (!KsimReadFile(h, target, kBytes, &warm, nullptr) || warm != kBytes) {
        state.SkipWithError(("first read failed: status " + std::to_string(KsimLastNtStatus()) +
                             " got " + std::to_string(warm))
                                .c_str());
        return;
    }
    for (auto _ : state) {
        uint32_t got = 0;
        if (!KsimReadFile(h, target, kBytes, &got, nullptr) || got != kBytes) {
            state.SkipWithError(("read failed: status " + std::to_string(KsimLastNtStatus()) +
                                 " got " + std::to_string(got))
                                    .c_str());
            return;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_Memcpy64MiB(benchmark::State& state) {
    std::vector<char> from(kBytes, 1), to(kBytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void sharedRead(benchmark::State& state, const char* layout, bool byInterrupt) {
    const KSIM_HANDLE h = board(layout, true, byInterrupt);
    const uint32_t address = KsimVirtualAlloc(kBytes);
    readLoop(state, h, reinterpret_cast<void*>(uintptr_t{address}));
    if (address != 0)
        KsimVirtualFree(address);
}
void ordinaryRead(benchmark::State& state, bool byInterrupt) {
    std::vector<char> ordinary(kBytes);
    readLoop(state, board("contiguous", true, byInterrupt), ordinary.data());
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
        !KsimDeviceIoControl(h, code(0x833), &size, 4, answer, 8, &bytes, nullptr) ||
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
        if (!KsimDeviceIoControl(gOverlapped, code(0x835), input, 20, output, 20, nullptr,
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
    KsimDeviceIoControl(h, code(0x834), free, 4, &freed, 4, &bytes, nullptr);
    quantiles(state, us);
}

void BM_RegisterReadRoundTrip(benchmark::State& state) {
    const KSIM_HANDLE h = board("contiguous", false);
    std::vector<double> us;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const uint32_t offset = 0;
        uint32_t output[2] = {}, bytes = 0;
        if (!KsimDeviceIoControl(h, code(0x805), &offset, 4, output, 8, &bytes, nullptr)) {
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
