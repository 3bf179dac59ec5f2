// Costs of the registry store: a cached read, a read that must re-parse, and a change.
#include "platform/registry/registry.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zarn::reg::Hive;
using zarn::reg::Registry;
using zarn::reg::Value;

// The process id and tag keep parallel runs and the three benchmarks apart. The folder is only
// cleared here; `fill` creates it.
std::filesystem::path benchFolder(const char* tag) {
    auto dir = std::filesystem::temp_directory_path() /
               ("zarn-regbench-" + std::to_string(::getpid()) + "-" + tag);
    std::filesystem::remove_all(dir);
    return dir;
}

// A hive of `keys` keys with ten values each, made in one import.
void fill(Registry& registry, const std::filesystem::path& dir, int keys) {
    std::string text = "REGEDIT4\n";
    for (int k = 0; k < keys; ++k) {
        text += "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench\\Key" + std::to_string(k) + "]\n";
        // The value is seven zeros and one digit, so `v` must stay below 10 to keep the eight hex
        // digits of a dword.
        for (int v = 0; v < 10; ++v)
            text += "\"Value" + std::to_string(v) + "\"=dword:0000000" + std::to_string(v) + "\n";
    }
    std::filesystem::create_directories(dir);
    const auto file = dir / "fill.reg";
    // The temporary stream is closed at the end of the statement, so the import reads the complete
    // text.
    std::ofstream(file) << text;
    registry.importFile(file);
}

void BM_CachedGetValue(benchmark::State& state) {
    const auto dir = benchFolder("get");
    Registry registry(dir);
    // The argument is the number of keys, so the runs hold 100 and 10000 values.
    fill(registry, dir, static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            registry.getValue(Hive::LocalMachine, "SOFTWARE\\Bench\\Key0", "Value5"));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CachedGetValue)->Arg(10)->Arg(1000);

void BM_ParseHive(benchmark::State& state) {
    const auto dir = benchFolder("parse");
    Registry registry(dir);
    fill(registry, dir, static_cast<int>(state.range(0)));
    const auto hive = registry.hiveFile(Hive::LocalMachine);
    // A counter instead of the clock, so no two iterations set the same time, however fast they
    // run.
    int64_t second = 1'000'000'000;
    for (auto _ : state) {
        // A new modification time makes the cached tree stale, so the file is parsed again.
        state.PauseTiming();
        // Braced initialisers are evaluated left to right, so access and modification time both
        // get the raised second.
        const timespec times[2] = {{++second, 0}, {second, 0}};
        ::utimensat(AT_FDCWD, hive.c_str(), times, 0);
        // Timing resumes after the time stamp is set, so the system call is not part of the
        // result.
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            registry.getValue(Hive::LocalMachine, "SOFTWARE\\Bench\\Key0", "Value5"));
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ParseHive)->Arg(10)->Arg(1000);

// Measures changing one value in hives of two sizes, which shows how the cost grows with the rest
// of the hive.
void BM_SetValue(benchmark::State& state) {
    const auto dir = benchFolder("set");
    Registry registry(dir);
    fill(registry, dir, static_cast<int>(state.range(0)));
    uint32_t n = 0;
    // The counter rises each time, so every call stores a value that differs from the last.
    for (auto _ : state)
        registry.setValue(Hive::LocalMachine, "SOFTWARE\\Bench\\Key0",
                          Value::dword("Counter", ++n));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SetValue)->Arg(10)->Arg(1000);

} // namespace
