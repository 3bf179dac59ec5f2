// The second driver generation's data path through the kernel host, in one run: 64 MiB DMA
// reads of a QxUlmoWdf board (the engine inside the board's own logic, 64-bit chunks), polled
// and interrupt-completed, into memory the host shares and into ordinary memory, beside
// memcpy of 64 MiB. Run from the build tree: build/bench/qxk_genb_read_benchmark.
#include "boards/kernelspace/bench/read_bench.h"
#include "platform/ksim/bench/bench_host.h"

#include <memory>

namespace {

using namespace qxk::bench;

std::unique_ptr<ksim::bench::BenchHost> gHost;
KSIM_HANDLE gHandle = KSIM_INVALID_HANDLE_VALUE;

// The board with its reads set to DMA from address 0, polled or by interrupt.
KSIM_HANDLE board(bool byInterrupt) {
    if (!gHost) {
        gHost = std::make_unique<ksim::bench::BenchHost>(
            "QxUlmoWdf pcie 0x6001 memory=1073741824 msi=1\n", "QxUlmoWDF00");
        gHandle = openBoard("\\\\.\\QxUlmoWDF00");
    }
    return setUpReads(gHandle, true, byInterrupt) ? gHandle : KSIM_INVALID_HANDLE_VALUE;
}

void sharedRead(benchmark::State& state, bool byInterrupt) {
    readIntoSharedMemory(state, board(byInterrupt));
}
void ordinaryRead(benchmark::State& state, bool byInterrupt) {
    readIntoOrdinaryMemory(state, board(byInterrupt));
}

void BM_GenerationBRead64MiBSharedPolled(benchmark::State& s) {
    sharedRead(s, false);
}
void BM_GenerationBRead64MiBSharedInterrupt(benchmark::State& s) {
    sharedRead(s, true);
}
void BM_GenerationBRead64MiBOrdinaryPolled(benchmark::State& s) {
    ordinaryRead(s, false);
}
void BM_GenerationBRead64MiBOrdinaryInterrupt(benchmark::State& s) {
    ordinaryRead(s, true);
}

BENCHMARK(BM_Memcpy64MiB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerationBRead64MiBSharedPolled)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerationBRead64MiBSharedInterrupt)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerationBRead64MiBOrdinaryPolled)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerationBRead64MiBOrdinaryInterrupt)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
