// The second driver generation's data path through the kernel host, in one run: 64 MiB DMA
// reads of a QxUlmoWdf board (the engine inside the board's own logic, 64-bit chunks), polled
// and interrupt-completed, into memory the host shares and into ordinary memory, beside
// memcpy of 64 MiB. Run from the build tree: build/bench/qxk_genb_read_benchmark.
#include "platform/ksim/bench/bench_host.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kBytes = 64u << 20;
constexpr const char* kLink = "\\\\.\\QxUlmoWDF00";

constexpr uint32_t code(uint32_t function) {
    return 0x220000u | (function << 2);
}

std::unique_ptr<ksim::bench::BenchHost> gHost;
KSIM_HANDLE gHandle = KSIM_INVALID_HANDLE_VALUE;

// The board with its reads set to DMA from address 0, polled or by interrupt.
KSIM_HANDLE board(bool byInterrupt) {
    if (!gHost) {
        gHost = std::make_unique<ksim::bench::BenchHost>(
            "QxUlmoWdf pcie 0x6001 memory=1073741824 msi=1\n", "QxUlmoWDF00");
        for (int i = 0; i < 200 && gHandle == KSIM_INVALID_HANDLE_VALUE; ++i) {
            gHandle = KsimCreateFileA(kLink, KSIM_GENERIC_READ | KSIM_GENERIC_WRITE, 0, nullptr,
                                      KSIM_OPEN_EXISTING, 0, 0);
            if (gHandle == KSIM_INVALID_HANDLE_VALUE)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (gHandle == KSIM_INVALID_HANDLE_VALUE)
        return gHandle;
    std::vector<uint8_t> config(152, 0);
    const uint32_t mode = 1;
    const uint64_t depth = 1u << 20;
    std::memcpy(config.data() + 24, &mode, 4);
    std::memcpy(config.data() + 112, &depth, 8);
    std::memcpy(config.data() + 120, &depth, 8);
    uint32_t bytes = 0;
    KsimDeviceIoControl(gHandle, code(0x80E), config.data(), 152, nullptr, 0, &bytes, nullptr);
    std::vector<uint8_t> setup(52, 0);
    setup[8] = 1;
    setup[48] = 1;
    setup[51] = byInterrupt ? 1 : 0;
    std::vector<uint8_t> answer(72);
    if (!KsimDeviceIoControl(gHandle, code(0x811), setup.data(), 52, answer.data(), 72, &bytes,
                             nullptr))
        return KSIM_INVALID_HANDLE_VALUE;
    return gHandle;
}

void readLoop(benchmark::State& state, KSIM_HANDLE h, void* target) {
    if (h == KSIM_INVALID_HANDLE_VALUE || target == nullptr) {
        state.SkipWithError("no host or no memory");
        return;
    }
    std::memset(target, 0, kBytes);
    uint32_t warm = 0;
    if (!KsimReadFile(h, target, kBytes, &warm, nullptr) || warm != kBytes) {
        state.SkipWithError("first read failed");
        return;
    }
    for (auto _ : state) {
        uint32_t got = 0;
        if (!KsimReadFile(h, target, kBytes, &got, nullptr) || got != kBytes) {
            state.SkipWithError("read failed");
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

void sharedRead(benchmark::State& state, bool byInterrupt) {
    const KSIM_HANDLE h = board(byInterrupt);
    const uint32_t address = KsimVirtualAlloc(kBytes);
    readLoop(state, h, reinterpret_cast<void*>(uintptr_t{address}));
    if (address != 0)
        KsimVirtualFree(address);
}
void ordinaryRead(benchmark::State& state, bool byInterrupt) {
    std::vector<char> ordinary(kBytes);
    readLoop(state, board(byInterrupt), ordinary.data());
}

void BM_GenerationBRead64MiBSharedPolled(benchmark::State& s) {
    sharedRead(s, false);
}
void BM_GenerationBRead64MiBSharedInterrupt(benchmark::State& s) {
    sharedRead(s, true);
}
void BM_GenerationBRead64MiBOrdinaryPolled(benchmark::State& s) {
    ordinaryRead(s, false);
}
void BM_GenerationBRead64MiBOrdinaryInterrupt(benchmark::State& s) {
    ordinaryRead(s, true);
}

BENCHMARK(BM_Memcpy64MiB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerationBRead64MiBSharedPolled)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerationBRead64MiBSharedInterrupt)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerationBRead64MiBOrdinaryPolled)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerationBRead64MiBOrdinaryInterrupt)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
