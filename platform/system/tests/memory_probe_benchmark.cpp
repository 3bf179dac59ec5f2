// Cost of the pointer checks, which callers make once per call with a caller's buffer.
#include "platform/system/memory_probe.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

void BM_IsReadable(benchmark::State& state) {
    std::vector<char> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(zarn::sys::isReadable(buffer.data(), buffer.size()));
}
BENCHMARK(BM_IsReadable)->Arg(64)->Arg(64 << 10);

void BM_IsWritable(benchmark::State& state) {
    std::vector<char> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(zarn::sys::isWritable(buffer.data(), buffer.size()));
}
BENCHMARK(BM_IsWritable)->Arg(64)->Arg(64 << 10);

} // namespace
