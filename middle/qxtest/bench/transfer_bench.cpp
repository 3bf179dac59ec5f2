// Capture and transfer of two channels of 1 Mi samples through the engine, on the
// acquisition-API path (over a resource-manager service started here) and on the direct
// path, beside the same calls made straight on the dispatcher; and the post-processing of
// 16 Mi samples beside a memcpy of the same bytes.

#include "middle/qxdrv/qxdrv_entries.h"
#include "middle/qxtest/bench/emulated_install.h"
#include "middle/qxtest/engine/engine.h"
#include "standins/qxssm/qxssm.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zarn::qxtest {
namespace {
namespace fs = std::filesystem;

// Samples moved per channel, including the 64 that engineOn leaves out of the depth.
constexpr int64_t kSamples = 1 << 20;

using benchsupport::bench;
using benchsupport::NullHost;

// An engine on the 14-bit system (two channels) set to dual mode and 1 Mi samples.
std::unique_ptr<QxTestEngine> engineOn(bool useApi) {
    QxTestOptions options;
    options.useApi = useApi;
    auto e =
        std::make_unique<QxTestEngine>(options, bench().api(), bindDriverEntries(), bench().host);
    SystemAccess& a = e->access();
    const int32_t count = a.countSystems(0);
    // Walks the systems until the board name matches and stores that handle in the field of the
    // chosen path. The API path locks each system to get its handle; the direct path binds by
    // index.
    for (int32_t i = 0; i < count; ++i) {
        QXSYSTEMINFO info{};
        // The structure carries its own size, which is filled in before each query.
        info.Size = sizeof info;
        if (useApi) {
            uint32_t h = 0;
            a.lockNextFree(&h);
            a.systemInfoOf(h, &info);
            if (std::string(info.BoardName) == "QxDemo 14-bit") {
                a.apiHandle = h;
                break;
            }
        } else {
            const uint32_t h = static_cast<uint32_t>(a.bindDirect(static_cast<size_t>(i)));
            a.systemInfoOf(h, &info);
            if (std::string(info.BoardName) == "QxDemo 14-bit") {
                a.directHandle = h;
                break;
            }
        }
    }
    // A negative result becomes a null engine, and the benchmarks turn that into a skip with an
    // error.
    if (e->QxTestInitSystem() < 0)
        return nullptr;
    e->acquisition.Mode = 2;
    // 1048576 - 64 = 1048512. The straight benchmarks transfer 1048576 samples into the engine's
    // buffers, so these must have room for 64 samples beyond the depth.
    e->acquisition.Depth = kSamples - 64;
    e->acquisition.SegmentSize = kSamples - 64;
    // The buffers are replaced after the new depth is set, so their size follows it. Changing the
    // depth later without this step would leave them at the old size.
    e->QxTestCommitConfig();
    e->QxTestFreeBuffers();
    e->QxTestAllocBuffers();
    return e;
}

// Shared body of both engine benchmarks, so the two differ in the path alone.
void captureThroughEngine(benchmark::State& state, bool useApi) {
    auto e = engineOn(useApi);
    if (!e) {
        state.SkipWithError("no system");
        return;
    }
    for (auto _ : state) {
        e->QxTestStartCapture();
        // The message loop polls between messages; here between yields.
        while (e->capturing) {
            // Polling drives the capture to its end and clears the flag. The second test avoids a
            // needless yield after the poll that finished it.
            e->QxTestPollStatus();
            if (e->capturing)
                std::this_thread::yield();
        }
    }
    // Two channels of 1 Mi samples; at 2 bytes per sample that is 4 MiB per iteration. The sample
    // size is read from the engine, because the system decides it.
    state.SetBytesProcessed(state.iterations() * 2 * kSamples * e->acquisition.SampleSize);
    e->access().release();
}

void BM_EngineApiPath(benchmark::State& state) {
    captureThroughEngine(state, true);
}
void BM_EngineDirectPath(benchmark::State& state) {
    captureThroughEngine(state, false);
}

// The same capture and two transfers, called straight on the dispatcher.
void BM_DispatcherDirect(benchmark::State& state) {
    // The engine only prepares the system and lends its buffers; the timed calls go around it.
    auto e = engineOn(false);
    if (!e) {
        state.SkipWithError("no system");
        return;
    }
    const DriverEntries d = bindDriverEntries();
    const uint32_t h = e->access().directHandle;
    for (auto _ : state) {
        d.doAction(h, 2, nullptr);
        // Starts at a nonzero value so that the first query decides. The loop ends on status 0 or
        // on a negative return, and it spins without yielding, unlike the engine loop.
        uint32_t status = 1;
        while (d.status(h, &status) >= 0 && status != 0) {
        }
        for (uint16_t channel = 1; channel <= 2; ++channel) {
            QXTRANSFERREQUEST r{};
            r.Channel = channel;
            r.Segment = 1;
            r.Length = kSamples;
            // Channels count from 1 and slots from 0.
            r.Buffer = e->channelSlots[channel - 1].data;
            QXTRANSFERRESULT result{};
            d.transfer(h, r, &result);
        }
    }
    state.SetBytesProcessed(state.iterations() * 2 * kSamples * e->acquisition.SampleSize);
    e->access().release();
}

// The same capture and two transfers, called straight on the acquisition API.
void BM_ApiStraight(benchmark::State& state) {
    auto e = engineOn(true);
    if (!e) {
        state.SkipWithError("no system");
        return;
    }
    const ApiEntries api = bench().api();
    const uint32_t h = e->access().apiHandle;
    QXHANDLE end = nullptr;
    api.getEventHandle(h, 1, &end);
    for (auto _ : state) {
        // The reset comes before the start: a signal left from the last capture would end the wait
        // too early, and a reset after the start could wipe out the signal of a quick capture.
        static_cast<zarn::sync::Event*>(end)->reset();
        api.doAction(h, 2);
        // This path sleeps on the end event, where the dispatcher benchmark spins on the status,
        // so the two also differ in wake-up cost.
        zarn::sync::waitOne(*static_cast<zarn::sync::Event*>(end), 5000);
        for (uint16_t channel = 1; channel <= 2; ++channel) {
            QXTRANSFERREQUEST r{};
            r.Channel = channel;
            r.Segment = 1;
            r.Length = kSamples;
            r.Buffer = e->channelSlots[channel - 1].data;
            QXTRANSFERRESULT result{};
            api.transfer(h, &r, &result);
        }
    }
    state.SetBytesProcessed(state.iterations() * 2 * kSamples * e->acquisition.SampleSize);
    e->access().release();
}

// At 4 bytes per sample this makes 64 MiB per iteration.
constexpr int64_t kPostSamples = int64_t(16) << 20;

void BM_PostProcess16Mi(benchmark::State& state) {
    NullHost host;
    // No entry points are bound, so the system's values are set by hand and the work measured is
    // purely in memory. The host is declared first because the engine refers to it.
    QxTestEngine e({}, ApiEntries{}, DriverEntries{}, host);
    e.systemInfo.BoardCount = 1;
    e.systemInfo.ChannelCount = 1;
    e.acquisition.Mode = 1 | 0x1000;
    e.acquisition.SegmentCount = 16;
    e.acquisition.SampleSize = 4;
    e.acquisition.Depth = kPostSamples - 64;
    if (e.QxTestAllocBuffers() != 1) {
        state.SkipWithError("no buffer");
        return;
    }
    // Writes the whole buffer, which brings its pages in before the timing starts and gives the
    // processing known, nonzero input.
    std::memset(e.channelSlots[0].data, 0x5A, size_t(kPostSamples * 4));
    for (auto _ : state) {
        e.QxTestPostProcess(kPostSamples);
        // Makes the compiler assume that memory is read and changed here, so it can't drop the
        // stores of an iteration.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPostSamples * 4);
}

void BM_Memcpy16Mi(benchmark::State& state) {
    // Both vectors are filled in advance, so page faults don't count against the copy. The byte
    // count matches the post-processing benchmark, which makes the two rates comparable.
    std::vector<int32_t> from(kPostSamples, 7), to(kPostSamples);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPostSamples * 4);
}

BENCHMARK(BM_EngineApiPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineDirectPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatcherDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApiStraight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostProcess16Mi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy16Mi)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zarn::qxtest
