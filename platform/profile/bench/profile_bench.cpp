// Reads per second of a 5,000-key profile file.
#include "platform/profile/profile.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kKeys = 5000;
constexpr int kSections = 50;

const std::string& bigProfile() {
    // The static object writes the file on the first call and removes it at program exit, so both
    // benchmarks share one file. The stream is local to the constructor, which closes and flushes
    // it before the path is handed out.
    static const struct File {
        std::string path;
        File() {
            path = (fs::temp_directory_path() /
                    ("zarn-profile-bench-" + std::to_string(::getpid()) + ".ini"))
                       .string();
            std::ofstream out(path);
            for (int s = 0; s < kSections; ++s) {
                out << "[Channel " << s << "]\r\n";
                for (int k = 0; k < kKeys / kSections; ++k)
                    out << "Key" << k << " = value " << s << "." << k << "\r\n";
            }
        }
        ~File() { fs::remove(path); }
    } file;
    return file.path;
}

void BM_ProfileStringReads(benchmark::State& state) {
    const std::string& file = bigProfile();
    char buffer[64];
    int n = 0;
    for (auto _ : state) {
        // Section and key are spelt in another case than in the file, so the lookup has to ignore
        // case. The step of 37 spreads the reads over the 100 keys of a section: n = 3 asks for
        // "channel 3" and "KEY11", since 111 % 100 is 11.
        const std::string section = "channel " + std::to_string(n % kSections);
        const std::string key = "KEY" + std::to_string((n * 37) % (kKeys / kSections));
        benchmark::DoNotOptimize(GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer,
                                                          sizeof buffer, file.c_str()));
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProfileStringReads);

// Every read after a write parses the file again: the cost without the parsed-file cache.
void BM_ProfileReadsAfterEachWrite(benchmark::State& state) {
    const std::string& file = bigProfile();
    char buffer[64];
    int n = 0;
    for (auto _ : state) {
        // The write is kept out of the measured time, which leaves the read that follows it.
        state.PauseTiming();
        // Key0 already exists in Channel 0, so its line is replaced and the file keeps its 5,000
        // keys however many rounds run.
        WritePrivateProfileStringA("Channel 0", "Key0", std::to_string(n).c_str(), file.c_str());
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            GetPrivateProfileStringA("Channel 7", "Key9", "", buffer, sizeof buffer, file.c_str()));
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProfileReadsAfterEachWrite);

} // namespace
