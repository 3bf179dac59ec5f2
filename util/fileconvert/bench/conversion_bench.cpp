// The two conversions over 16 Mi 16-bit samples, each beside a plain read and write of the
// same bytes through a 1 MiB buffer, so the ratio of the two shows what the text costs.
#include "util/fileconvert/ascii_file.h"
#include "util/fileconvert/conversions.h"
#include "util/fileconvert/sig_file.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace zarn::fileconvert;
namespace fs = std::filesystem;

// That is 16777216 samples, or 32 MiB of sample data in the signal file.
constexpr int64_t kSamples = 16 << 20;

// Ordinary output is dropped so that printing does not enter the timing, while errors go to
// stderr, where a failed conversion can be noticed.
class NullSink final : public MessageSink {
public:
    void consoleOut(const std::string&) override {}
    void consoleError(const std::string& text) override { std::fputs(text.c_str(), stderr); }
    void messageBox(const std::string& text, const std::string&) override {
        std::fputs(text.c_str(), stderr);
    }
    // Answers yes at once, so a question cannot stop the run.
    bool askYesNo(const std::string&, const std::string&) override { return true; }
};

// The run's folder, removed with everything in it when the program ends.
struct Folder {
    fs::path path;
    ~Folder() {
        // The error-code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The folder is made at the first call and removed when statics are destroyed. The process id in
// its name keeps runs at the same time apart.
const fs::path& folder() {
    static const Folder dir{[] {
        fs::path d = fs::temp_directory_path() / ("fileconvert-bench-" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }()};
    return dir.path;
}

// The file is written once, by the first caller, and shared by the benchmarks after that; they
// must not change it.
std::string sigPath() {
    static const std::string path = [] {
        std::string p = (folder() / "wave.sig").string();
        CSigFile sig(p, true);
        for (int64_t i = 0; i < kSamples; ++i)
            sig.WriteSample16(static_cast<int32_t>((i * 37) % 65536 - 32768));
        sig.SetParameters(2, 8192, 0, 10'000'000, 2000, 0, 0, 1, 16);
        sig.WriteHeader();
        sig.Close();
        return p;
    }();
    return path;
}

// Made by converting the signal file, so the first call may create both files.
std::string textPath() {
    static const std::string path = [] {
        std::string p = (folder() / "wave.txt").string();
        NullSink sink;
        ConvertSigToAscii(kDecimal, sigPath(), p, false, Reporting{sink, true, true});
        return p;
    }();
    return path;
}

// The baseline moves the same bytes without looking at them. The loop ends at the end of the
// input, on a read error or on a short write.
void copyFile(const std::string& from, const std::string& to) {
    std::vector<char> buffer(1 << 20);
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ssize_t got;
    while ((got = read(in, buffer.data(), buffer.size())) > 0)
        if (write(out, buffer.data(), size_t(got)) != got)
            break;
    close(in);
    close(out);
}

void BM_SigToDecimalAscii(benchmark::State& state) {
    NullSink sink;
    // Asking for the path before the loop keeps the making of the input out of the measured time.
    const std::string in = sigPath(), out = (folder() / "out.txt").string();
    for (auto _ : state)
        ConvertSigToAscii(kDecimal, in, out, false, Reporting{sink, true, true});
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_CopySigBytes(benchmark::State& state) {
    const std::string in = sigPath(), out = (folder() / "copy.sig").string();
    for (auto _ : state)
        copyFile(in, out);
    // Bytes are counted here but samples in the conversion, so the pair is compared by time per
    // iteration.
    state.SetBytesProcessed(state.iterations() * int64_t(fs::file_size(in)));
}

void BM_DecimalAsciiToSig(benchmark::State& state) {
    NullSink sink;
    const std::string in = textPath(), out = (folder() / "out.sig").string();
    SigParameters p;
    // These repeat the values given to the signal file in sigPath, so both directions work with
    // the same scale.
    p.resolution = 8192;
    p.offset = 0;
    p.sampleRate = 10'000'000;
    for (auto _ : state)
        ConvertAsciiToSig(in, out, p, false, Reporting{sink, true, true});
    state.SetItemsProcessed(state.iterations() * kSamples);
}

// A decimal line takes three to eight bytes, as "-32768" with CR LF does, against two per sample
// in the signal file, so this baseline moves more data than BM_CopySigBytes.
void BM_CopyAsciiBytes(benchmark::State& state) {
    const std::string in = textPath(), out = (folder() / "copy.txt").string();
    for (auto _ : state)
        copyFile(in, out);
    state.SetBytesProcessed(state.iterations() * int64_t(fs::file_size(in)));
}

BENCHMARK(BM_SigToDecimalAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopySigBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecimalAsciiToSig)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAsciiBytes)->Unit(benchmark::kMillisecond);

} // namespace
