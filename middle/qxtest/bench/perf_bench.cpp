// The performance test's worker on the emulated 14-bit system, two channels of 8192 samples,
// on the acquisition-API path (over a service started here) and on the direct path, beside a
// bare loop of the same start, wait and transfer calls run on a thread placed the same way.
// Items per second are acquisitions per second.

#include "middle/qxtest/bench/emulated_install.h"
#include "middle/qxtest/engine/tools.h"

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

namespace zarn::qxtest {
namespace {

using benchsupport::bench;

constexpr int64_t kDepth = 8192;
constexpr uint32_t kRun = 100; // acquisitions per worker run

std::unique_ptr<QxTestEngine> engineOn(bool useApi) {
    QxTestOptions options;
    options.useApi = useApi;
    auto e =
        std::make_unique<QxTestEngine>(options, bench().api(), bindDriverEntries(), bench().host);
    SystemAccess& a = e->access();
    const int32_t count = a.countSystems(0);
    for (int32_t i = 0; i < count; ++i) {
        QXSYSTEMINFO info{};
        info.Size = sizeof info;
        uint32_t h = 0;
        if (useApi)
            a.lockNextFree(&h);
        else
            h = static_cast<uint32_t>(a.bindDirect(static_cast<size_t>(i)));
        a.systemInfoOf(h, &info);
        if (std::string(info.BoardName) == "QxDemo 14-bit") {
            (useApi ? a.apiHandle : a.directHandle) = h;
            break;
        }
    }
    if (e->QxTestInitSystem() < 0)
        return nullptr;
    e->acquisition.Mode = 2;
    e->acquisition.Depth = kDepth;
    e->acquisition.SegmentSize = kDepth;
    e->acquisition.TriggerHoldoff = 0;
    e->QxTestCommitConfig();
    e->QxTestFreeBuffers();
    e->QxTestAllocBuffers();
    return e;
}

// A thread on the first processor, as the dialog starts its worker.
void onWorker(const std::function<void()>& work) {
    std::thread t([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(0, &set);
        (void)pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        work();
    });
    t.join();
}

void BM_PerfWorker(benchmark::State& state, bool useApi) {
    auto e = engineOn(useApi);
    if (!e) {
        state.SkipWithError("no system");
        return;
    }
    int64_t made = 0;
    for (auto _ : state) {
        QxTestPerfRun perf;
        perf.count = kRun;
        perf.run.store(1);
        onWorker([&] { QxTestPerfLoop(*e, perf); });
        made += perf.made;
    }
    if (made != state.iterations() * kRun)
        state.SkipWithError("a run stopped early");
    state.SetItemsProcessed(made);
    e->access().release();
}

// The same start, wait and transfers without the engine: the wait the worker uses on the
// path (the API's status poll; the driver's end event where it gives events, else its status).
void BM_BareLoop(benchmark::State& state, bool useApi) {
    auto e = engineOn(useApi);
    if (!e) {
        state.SkipWithError("no system");
        return;
    }
    const ApiEntries api = bench().api();
    const DriverEntries d = bindDriverEntries();
    const uint32_t h = e->access().handle();
    zarn::sync::Event end(true, false);
    const bool driverEvent = !useApi && e->driverEvents;
    if (driverEvent) {
        QXHANDLE handle = &end;
        d.registerEvent(h, 1, &handle);
    }
    QXTRANSFERREQUEST requests[2] = {};
    for (uint16_t k = 0; k < 2; ++k) {
        requests[k].Channel = uint16_t(k + 1);
        requests[k].Segment = 1;
        requests[k].Length = kDepth + 64;
        requests[k].Buffer = e->channelSlots[k].data;
    }
    for (auto _ : state) {
        onWorker([&] {
            for (uint32_t n = 0; n < kRun; ++n) {
                QXTRANSFERRESULT result{};
                if (useApi) {
                    api.doAction(h, 2);
                    while (api.getStatus(h) != 0) {
                    }
                    for (QXTRANSFERREQUEST& r : requests)
                        api.transfer(h, &r, &result);
                } else {
                    end.reset();
                    d.doAction(h, 2, nullptr);
                    if (driverEvent) {
                        zarn::sync::waitOne(end, 5000);
                    } else {
                        uint32_t status = 1;
                        while (d.status(h, &status) >= 0 && status != 0) {
                        }
                    }
                    for (QXTRANSFERREQUEST& r : requests)
                        d.transfer(h, r, &result);
                }
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * kRun);
    e->access().release();
}

BENCHMARK_CAPTURE(BM_PerfWorker, api, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BareLoop, api, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PerfWorker, direct, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BareLoop, direct, false)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace zarn::qxtest
