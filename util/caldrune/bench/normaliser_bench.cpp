// Normalising a 256 MiB circular record with the default 10 MB transfer buffer, beside a
// plain read and write of the same bytes through a buffer of the same size.
#include "util/caldrune/normaliser.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fc = zarn::fileconvert;
namespace sig = zarn::fileconvert::sig;
namespace fs = std::filesystem;

// Measures the converter against a plain copy of the same input, so that the cost of normalising
// can be told from the cost of the file traffic. Both benchmarks call inputPath before their timed
// loop; the first call builds the file and later ones reuse it. Each iteration then produces an
// output file and removes it again.
constexpr int64_t kSamples = 128 << 20; // 2-byte samples: 256 MiB
constexpr int64_t kBuffer = 10 << 20;

// The input file of the run, removed when the program ends.
struct InputFile {
    fs::path path;
    ~InputFile() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

const fs::path& inputPath() {
    // A function-local static: built once on first use, and its destructor deletes the file at
    // normal program exit.
    static InputFile file{[] {
        fs::path p = fs::temp_directory_path() / ("caldrune_bench_" + std::to_string(getpid()));
        fc::SigHeaderBytes header{};
        uint8_t* h = header.data();
        std::snprintf(reinterpret_cast<char*>(h), 16, "%s", "VT V.3.00");
        fc::putI16(h, sig::kTextEnd, 26);
        fc::putI16(h, sig::kRateIndex, fc::kExternalClockIndex);
        fc::putF32(h, sig::kPeriodNs, 1.0f);
        fc::putI32(h, sig::kTotalSamples, kSamples);
        // Start lies one past end, which keeps ConvertMultiRecordFile from taking its early return
        // for records already in order. The trigger sits at a quarter of the samples, 33554432.
        fc::putI32(h, sig::kStartAddress, kSamples / 2);
        fc::putI32(h, sig::kTriggerAddress, kSamples / 4);
        fc::putI32(h, sig::kEndAddress, kSamples / 2 - 1);
        // Size code 1 means 2-byte samples, matching kSamples * 2 below.
        fc::putI16(h, sig::kSizeCode, 1);
        fc::putI16(h, sig::kOperationMode, 2);
        fc::putI16(h, sig::kBoardType, 32774);
        FILE* out = std::fopen(p.c_str(), "wb");
        std::fwrite(h, 1, header.size(), out);
        std::vector<uint8_t> block(kBuffer);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = uint8_t(i * 7);
        // 256 MiB is not a multiple of the block: 25 full blocks are followed by one of 6 MiB.
        for (int64_t left = kSamples * 2; left > 0; left -= kBuffer)
            std::fwrite(block.data(), 1, size_t(std::min(left, kBuffer)), out);
        std::fclose(out);
        return p;
    }()};
    return file.path;
}

void BM_NormaliseCircular(benchmark::State& state) {
    const fs::path out = inputPath().string() + ".out";
    // The converter reports its steps on the standard output: silenced while it runs, and
    // given back for the benchmark's own report.
    std::fflush(stdout);
    // Keeps a second descriptor for the real output, because dup2 below replaces the original.
    const int kept = dup(STDOUT_FILENO);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(quiet, STDOUT_FILENO);
    close(quiet);
    for (auto _ : state) {
        // The header has to be read afresh each time: a successful conversion rewrites it in
        // memory, and a second run with it would return 0 without converting.
        fc::SigHeaderBytes header{};
        int fd = open(inputPath().c_str(), O_RDONLY);
        zarn::caldrune::ReadSIGHeader(fd, header);
        close(fd);
        int32_t result = zarn::caldrune::ConvertMultiRecordFile(header, kBuffer,
                                                                inputPath().string(), out.string());
        if (result != 1)
            state.SkipWithError("conversion failed");
        fs::remove(out);
    }
    // Flushed while the output is still silenced, otherwise buffered converter text would land in
    // the benchmark report.
    std::fflush(stdout);
    dup2(kept, STDOUT_FILENO);
    close(kept);
    state.SetBytesProcessed(state.iterations() * kSamples * 2);
}

void BM_PlainCopy(benchmark::State& state) {
    const fs::path out = inputPath().string() + ".copy";
    std::vector<uint8_t> buffer(kBuffer);
    for (auto _ : state) {
        int in = open(inputPath().c_str(), O_RDONLY);
        int to = open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ssize_t got;
        off_t at = 0;
        // The offset is explicit, so at must advance by what was really read; 0 marks the end of
        // the file.
        while ((got = pread(in, buffer.data(), buffer.size(), at)) > 0) {
            if (pwrite(to, buffer.data(), size_t(got), at) != got)
                state.SkipWithError("write failed");
            at += got;
        }
        close(in);
        close(to);
        fs::remove(out);
    }
    state.SetBytesProcessed(state.iterations() * kSamples * 2);
}

// Wall-clock time is used because CPU time would leave out waiting for the disk.
BENCHMARK(BM_NormaliseCircular)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
