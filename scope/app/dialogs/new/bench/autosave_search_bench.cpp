// The autosave search over a folder of 20 000 autosave files of 8 channels and 200 other
// files, beside one plain directory pass over the same folder (the fair floor: the search
// lists the folder once and reads only names).
#include "scope/app/dialogs/new/autosave_search.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path& folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("autosave-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        char name[64];
        for (int f = 0; f < 2500; ++f)
            for (int ch = 1; ch <= 8; ++ch) {
                std::snprintf(name, sizeof name, "AS%04d%02d.Sig", f, ch);
                std::ofstream(d / name).put('x');
            }
        for (int i = 0; i < 200; ++i)
            std::ofstream(d / ("other" + std::to_string(i) + ".txt")).put('x');
        return d;
    }();
    return dir;
}

void AutosaveSearch(benchmark::State& state) {
    const std::string dir = folder().string();
    for (auto _ : state) {
        auto rows = VTFindAutoSaveSeries(dir, "AS");
        benchmark::DoNotOptimize(rows);
        if (rows.size() != 8)
            state.SkipWithError("expected 8 series");
    }
}
BENCHMARK(AutosaveSearch)->Unit(benchmark::kMillisecond);

void DirectoryPass(benchmark::State& state) {
    for (auto _ : state) {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(folder()))
            n += entry.path().filename().string().size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(DirectoryPass)->Unit(benchmark::kMillisecond);

// The folder goes when the program ends.
struct RemoveFolder {
    ~RemoveFolder() {
        std::error_code ec;
        fs::remove_all(fs::temp_directory_path() / ("autosave-bench-" + std::to_string(::getpid())),
                       ec);
    }
} removeFolder;

} // namespace
