// The ASCII export of a channel (4 Mi samples, volts, no time column) against a plain loop
// that formats the same values with snprintf and writes each line to a file.

#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/channel.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int64_t kSamples = int64_t{4} << 20;

// The process id keeps the files of simultaneous runs apart, and each benchmark passes its own
// name.
std::string outPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string(name) + "-" + std::to_string(::getpid()) + ".asc"))
        .string();
}

struct Signal {
    Signal() {
        stage.AllocateSamples(1, kSamples, 0, 1000);
        VTBufferHeader& h = stage.Header();
        h.SampleBits = 16;
        h.Resolution = -32768;
        h.InputRangeMv = 2000;
        uint32_t x = 12345;
        for (int64_t i = 0; i < kSamples; ++i) {
            // The fixed seed gives the same samples on every run. The top 16 bits are 0 to 65535,
            // so the samples span -32768 to 32767, matching the 16 bits set in the header.
            x = x * 1664525u + 1013904223u;
            h.Data[i] = static_cast<int32_t>(x >> 16) - 32768;
        }
        // The header and samples must be filled in before the channel refreshes from the stage.
        // The shared lock named in the refresh is given back at once.
        channel.AttachBuffer(&stage);
        channel.RefreshFromBuffer(kLockShared);
        channel.Unlock(kLockShared);
    }
    IDirectVelotraceBuffer stage;
    VTChannel channel;
};

Signal& signal() {
    // Built by the first benchmark that asks, before its timed loop, and never destroyed, so both
    // measure the same samples.
    static Signal* s = new Signal;
    return *s;
}

void BM_SaveAsAscii(benchmark::State& state) {
    Signal& s = signal();
    const std::string path = outPath("export");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.channel.SaveAsAscii(path, 0, 0));
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_PlainSnprintfLoop(benchmark::State& state) {
    Signal& s = signal();
    const std::string path = outPath("plain");
    const int32_t* data = s.stage.Header().Data;
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        char line[64];
        for (int64_t i = 0; i < kSamples; ++i) {
            // The division turns the channel's units into volts and flips the sign: -1500000 is
            // written as +1.500000 with CR and LF, 11 bytes.
            const double volts = double(s.channel.SampleToUnits(data[i])) / -1000000.0;
            const int n = std::snprintf(line, sizeof line, "%+f\r\n", volts);
            std::fwrite(line, 1, size_t(n), f);
        }
        std::fclose(f);
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * kSamples);
}

} // namespace

BENCHMARK(BM_SaveAsAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSnprintfLoop)->Unit(benchmark::kMillisecond);
