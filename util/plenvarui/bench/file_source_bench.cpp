// Reads of the file source in 65536-frame chunks over a 256 MiB file in the page cache: plain
// 16-bit samples beside pread of the same bytes into the same buffer, and 12-bit packed
// samples in both layouts. Run by hand; the file is made once in the temporary folder.
#include "platform/com/module.h"
#include "util/plenvarui/chan_src_file.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

ZARN_COM_MODULE()

using namespace plenvarui;

namespace {

// At two bytes a sample this is 2048 chunks of 65536 frames exactly, so the pread loop has no
// short last read.
constexpr uint64_t kFileBytes = 256ull << 20;
constexpr uint32_t kChunk = 65536;

// The static is set by the first call only, so later calls return the same path without looking at
// the disk again.
const std::string& benchFile() {
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "plenvarui_bench.raw").string();
        std::error_code ec;
        // With an error code file_size returns the largest value instead of throwing. A missing
        // file therefore counts as one of the wrong size and is written; one of the right size is
        // used as it is.
        if (std::filesystem::file_size(p, ec) != kFileBytes) {
            // One random block from a fixed seed, written 256 times, so a newly made file has the
            // same bytes each time.
            std::vector<uint8_t> block(1 << 20);
            std::mt19937 rng(1);
            for (auto& b : block)
                b = static_cast<uint8_t>(rng());
            FILE* f = std::fopen(p.c_str(), "wb");
            for (uint64_t i = 0; i < kFileBytes / block.size(); ++i)
                std::fwrite(block.data(), 1, block.size(), f);
            std::fclose(f);
        }
        return p;
    }();
    return path;
}

// Set up through one interface of the object and read through another.
zarn::com::ComPtr<IScopePlenvarChannelSource> open(int32_t packed, int32_t littleEndian) {
    zarn::com::ComPtr<IChanSrcSimpleFileInit> init;
    CChanSrcSimpleFile::create<CChanSrcSimpleFile>(init);
    zarn::com::Bstr name("bench"), path(benchFile());
    init->SetChannelSourceFile(name.get(), path.get(), VT_I2, 1, packed ? 12 : 16, packed,
                               littleEndian, 0);
    return init.query<IScopePlenvarChannelSource>();
}

void readAll(benchmark::State& state, int32_t packed, int32_t littleEndian) {
    auto source = open(packed, littleEndian);
    // The source gives the length, because it depends on the layout: the same 256 MiB hold about
    // 134 million 16-bit samples but about 179 million packed ones.
    uint64_t total = 0;
    source->GetTotalSampleCount(0, &total);
    // Allocated once, outside the timed loop, so that only the reads are measured.
    zarn::com::Variant dest = zarn::com::Variant::array(SafeArrayCreateVector(VT_I2, 0, kChunk));
    uint64_t samples = 0;
    for (auto _ : state) {
        for (uint64_t offset = 0; offset < total; offset += kChunk) {
            uint32_t copied = 0;
            source->GetChannelData(0, offset, kChunk, &dest, &copied);
            // Counts what was delivered, which keeps the rate right when the last chunk is short.
            samples += copied;
        }
        benchmark::DoNotOptimize(dest.parray->pvData);
    }
    state.counters["Msamples/s"] =
        benchmark::Counter(double(samples) / 1e6, benchmark::Counter::kIsRate);
    // Two bytes for each sample delivered, also for packed data, which takes only 1.5 bytes a
    // sample in the file.
    state.SetBytesProcessed(static_cast<int64_t>(samples * 2));
}

void BM_Plain16(benchmark::State& state) {
    readAll(state, 0, 0);
}
void BM_Packed12Le(benchmark::State& state) {
    readAll(state, 1, 1);
}
void BM_Packed12Be(benchmark::State& state) {
    readAll(state, 1, 0);
}

void BM_Pread16(benchmark::State& state) {
    // The :: is needed, since a plain open would find the function above. benchFile() runs here,
    // before the timed loop, so making the file is not measured.
    int fd = ::open(benchFile().c_str(), O_RDONLY);
    zarn::com::Variant dest = zarn::com::Variant::array(SafeArrayCreateVector(VT_I2, 0, kChunk));
    uint64_t samples = 0;
    for (auto _ : state) {
        for (uint64_t at = 0; at < kFileBytes; at += kChunk * 2) {
            ssize_t got = ::pread(fd, dest.parray->pvData, kChunk * 2, static_cast<off_t>(at));
            samples += static_cast<uint64_t>(got) / 2;
        }
        benchmark::DoNotOptimize(dest.parray->pvData);
    }
    ::close(fd);
    state.counters["Msamples/s"] =
        benchmark::Counter(double(samples) / 1e6, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(samples * 2));
}

} // namespace

// The plain read comes first as the yardstick for the others. Each benchmark runs for at least 2
// seconds.
BENCHMARK(BM_Pread16)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Plain16)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Packed12Le)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Packed12Be)->Unit(benchmark::kMillisecond)->MinTime(2);
