#pragma once
// What the board-read benchmarks share: opening a board of the host, setting it up for reads
// from its address 0, the timed loop of 64 MiB reads and memcpy of 64 MiB to compare with.

#include "platform/ksim/ksim_user.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace qxk::bench {

inline constexpr uint32_t kReadBytes = 64u << 20;

constexpr uint32_t controlCode(uint32_t function) {
    return 0x220000u | (function << 2);
}

// A client that met the host before this one finds it on a later call.
inline KSIM_HANDLE openBoard(const char* path, uint32_t flags = 0) {
    for (int i = 0; i < 200; ++i) {
        const KSIM_HANDLE h = KsimCreateFileA(path, KSIM_GENERIC_READ | KSIM_GENERIC_WRITE, 0,
                                              nullptr, KSIM_OPEN_EXISTING, flags, 0);
        if (h != KSIM_INVALID_HANDLE_VALUE)
            return h;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return KSIM_INVALID_HANDLE_VALUE;
}

// Single-channel mode with the whole memory before the trigger, then the transfer switches:
// reads from the board's address 0 by DMA (polled or completed by interrupt) or FIFO copy.
inline bool setUpReads(KSIM_HANDLE h, bool useDma, bool byInterrupt) {
    if (h == KSIM_INVALID_HANDLE_VALUE)
        return false;
    std::vector<uint8_t> config(152, 0);
    const uint32_t mode = 1;
    const uint64_t depth = 1u << 20;
    std::memcpy(config.data() + 24, &mode, 4);
    std::memcpy(config.data() + 112, &depth, 8);
    std::memcpy(config.data() + 120, &depth, 8);
    uint32_t bytes = 0;
    KsimDeviceIoControl(h, controlCode(0x80E), config.data(), 152, nullptr, 0, &bytes, nullptr);
    std::vector<uint8_t> setup(52, 0);
    setup[8] = 1; // segment 1
    setup[48] = useDma ? 1 : 0;
    setup[51] = byInterrupt ? 1 : 0;
    std::vector<uint8_t> answer(72);
    return KsimDeviceIoControl(h, controlCode(0x811), setup.data(), 52, answer.data(), 72, &bytes,
                               nullptr);
}

inline void readLoop(benchmark::State& state, KSIM_HANDLE h, void* target) {
    if (h == KSIM_INVALID_HANDLE_VALUE || target == nullptr) {
        state.SkipWithError("no host or no memory");
        return;
    }
    // Every page present on both sides before the timed reads.
    std::memset(target, 0, kReadBytes);
    uint32_t warm = 0;
    if (!KsimReadFile(h, target, kReadBytes, &warm, nullptr) || warm != kReadBytes) {
        state.SkipWithError(("first read failed: status " + std::to_string(KsimLastNtStatus()) +
                             " got " + std::to_string(warm))
                                .c_str());
        return;
    }
    for (auto _ : state) {
        uint32_t got = 0;
        if (!KsimReadFile(h, target, kReadBytes, &got, nullptr) || got != kReadBytes) {
            state.SkipWithError(("read failed: status " + std::to_string(KsimLastNtStatus()) +
                                 " got " + std::to_string(got))
                                    .c_str());
            return;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kReadBytes);
}

// Into memory the host shares (the board writes the caller's pages) and into ordinary
// memory (the user side copies from the host's).
inline void readIntoSharedMemory(benchmark::State& state, KSIM_HANDLE h) {
    const uint32_t address = KsimVirtualAlloc(kReadBytes);
    readLoop(state, h, reinterpret_cast<void*>(uintptr_t{address}));
    if (address != 0)
        KsimVirtualFree(address);
}
inline void readIntoOrdinaryMemory(benchmark::State& state, KSIM_HANDLE h) {
    std::vector<char> ordinary(kReadBytes);
    readLoop(state, h, ordinary.data());
}

inline void BM_Memcpy64MiB(benchmark::State& state) {
    std::vector<char> from(kReadBytes, 1), to(kReadBytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kReadBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kReadBytes);
}

} // namespace qxk::bench
