// A wildcard search of a 65,000-file folder beside a plain readdir of the same folder.
#include "platform/paths/paths.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 65000;

// The folder is made once per run and removed at exit.
const fs::path& bigFolder() {
    // Built on the first call and destroyed at normal exit. Each benchmark calls bigFolder()
    // before its timed loop, so creating the files is never measured.
    static const struct Folder {
        fs::path path;
        Folder() {
            path = fs::temp_directory_path() / ("zarn-search-bench-" + std::to_string(::getpid()));
            fs::create_directories(path);
            char name[32];
            for (int i = 0; i < kFiles; ++i) {
                // The remainder stays below 64, so two digits suffice and every name is unique: i
                // = 64999 gives AS101539.Sig.
                std::snprintf(name, sizeof name, "AS%04d%02d.Sig", i / 64, i % 64);
                ::close(::open((path / name).c_str(), O_WRONLY | O_CREAT, 0644));
            }
        }
        ~Folder() {
            // The error code overload keeps a failed removal from throwing out of a destructor.
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } folder;
    return folder.path;
}

void BM_ReaddirOfFolder(benchmark::State& state) {
    const fs::path& folder = bigFolder();
    for (auto _ : state) {
        DIR* dir = ::opendir(folder.c_str());
        size_t count = 0;
        while (::readdir(dir) != nullptr)
            ++count;
        ::closedir(dir);
        benchmark::DoNotOptimize(count);
    }
    // The loop also counts "." and "..", but the rate is given per created file so that the three
    // benchmarks compare directly.
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ReaddirOfFolder)->Unit(benchmark::kMillisecond);

// readdir with a stat of every entry: what a search must do to answer sizes and times.
void BM_ReaddirAndStatOfFolder(benchmark::State& state) {
    const fs::path& folder = bigFolder();
    for (auto _ : state) {
        DIR* dir = ::opendir(folder.c_str());
        size_t count = 0;
        struct stat st {};
        // Flags of 0 follow symbolic links, like the first stat that describeEntry makes for a
        // search result.
        while (const dirent* entry = ::readdir(dir))
            count += ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 ? 1 : 0;
        ::closedir(dir);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ReaddirAndStatOfFolder)->Unit(benchmark::kMillisecond);

void BM_WildcardSearchOfFolder(benchmark::State& state) {
    // The pattern is lower case while the files are named AS....Sig, so the expected count is
    // reached only when matching ignores case.
    const std::string pattern = zarn::paths::toWindows(bigFolder().string()) + "\\as*.sig";
    for (auto _ : state) {
        // A new search in each iteration makes the timing cover listing, matching and sorting the
        // folder as well as describing each entry.
        zarn::paths::FileSearch search;
        zarn::paths::FindData found;
        size_t count = 0;
        for (auto e = search.first(pattern, found); e == zarn::paths::Error::Success;
             e = search.next(found))
            ++count;
        // "." and ".." do not fit the pattern, so a full search finds exactly kFiles entries.
        if (count != kFiles)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_WildcardSearchOfFolder)->Unit(benchmark::kMillisecond);

} // namespace
