// Capture and transfer of 16 Mi samples of channel 1, through the acquisition API and
// through the dispatcher directly, on the same emulated system in the same run. The resource
// manager runs as a child process over the default emulated configuration; the API library
// is loaded only once the registry and the folders are set up, as an application would find
// them installed.

#include "platform/registry/registry.h"
#include "platform/sync/waitable.h"
#include "standins/qxssm/qxssm.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Handed to posix_spawn, so the resource manager inherits the ZARN_ variables that main sets.
extern char** environ;

namespace {
namespace fs = std::filesystem;

constexpr int64_t kSamples = 16 * 1024 * 1024;

// Entry points looked up by name at run time, because linking to the library would load it before
// main has set up the environment.
struct Api {
    QxInitializeFn* initialize;
    QxGetSystemFn* getSystem;
    QxFreeSystemFn* freeSystem;
    QxGetFn* get;
    QxSetFn* set;
    QxDoFn* act;
    QxGetEventHandleFn* eventHandle;
    QxTransferFn* transfer;
};

struct Direct {
    QxDrvDoFn* act;
    QxDrvTransferDataFn* transfer;
    QxDrvRegisterEventHandleFn* registerEvent;
};

// The benchmark functions receive just a State, so main leaves its setup in these variables and
// must fill them before the benchmarks run. The event belongs to the API library and is not
// deleted here.
Api g_api{};
Direct g_direct{};
uint32_t g_handle = 0;
zarn::sync::Event* g_apiEvent = nullptr;
std::vector<uint8_t> g_buffer;

template <typename Fn> Fn bind(void* library, const char* name) {
    void* address = dlsym(library, name);
    if (address == nullptr) {
        std::fprintf(stderr, "missing %s\n", name);
        std::exit(1);
    }
    return reinterpret_cast<Fn>(address);
}

QXTRANSFERREQUEST channelOne() {
    // Fields not named here stay zero, StartAddress among them, so the transfer starts at address
    // 0. g_buffer must already have its full size.
    QXTRANSFERREQUEST request{};
    request.Channel = 1;
    request.Segment = 1;
    request.Length = kSamples;
    request.Buffer = g_buffer.data();
    return request;
}

void BM_CaptureThroughQxSsm(benchmark::State& state) {
    for (auto _ : state) {
        // Reset comes before the start: an event still set from the previous iteration would let
        // the wait return before this capture has ended.
        g_apiEvent->reset();
        g_api.act(g_handle, 2);
        zarn::sync::waitOne(*g_apiEvent, zarn::sync::kInfinite);
        QXTRANSFERREQUEST request = channelOne();
        QXTRANSFERRESULT result{};
        // A short transfer is an error too, since the item count below assumes kSamples in each
        // iteration.
        if (g_api.transfer(g_handle, &request, &result) < 0 || result.ActualLength != kSamples)
            state.SkipWithError("transfer failed");
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_CaptureThroughQxDisp(benchmark::State& state) {
    // This stack event takes the place of the API's event for type 1, so its registration must not
    // outlast the function; the last two lines see to that by registering the API's event again.
    zarn::sync::Event end(true, false);
    QXHANDLE mine = &end;
    g_direct.registerEvent(g_handle, 1, &mine);
    for (auto _ : state) {
        end.reset();
        g_direct.act(g_handle, 2, nullptr);
        zarn::sync::waitOne(end, zarn::sync::kInfinite);
        QXTRANSFERRESULT result{};
        if (g_direct.transfer(g_handle, channelOne(), &result) < 0 ||
            result.ActualLength != kSamples)
            state.SkipWithError("transfer failed");
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    QXHANDLE api = g_apiEvent; // the API's event again, for later runs
    g_direct.registerEvent(g_handle, 1, &api);
}

// Real time is measured because the calling thread sleeps while the capture runs; its CPU time
// would leave that part out.
BENCHMARK(BM_CaptureThroughQxSsm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureThroughQxDisp)->Unit(benchmark::kMillisecond)->UseRealTime();

// The resource manager in a private installation, as the tests set it up.
pid_t startResourceManager(const fs::path& root, int& output) {
    fs::create_directories(root / "bin");
    fs::create_directories(root / "lib");
    for (const char* library :
         {QXSSM_PLATFORM_LIBRARY, QXSSM_DISPATCHER_LIBRARY, QXSSM_DEMO_LIBRARY})
        fs::copy_file(library, root / "lib" / fs::path(library).filename());
    fs::copy_file(QXSSM_RM_HOST, root / "bin" / "QxRm");
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string program = (root / "bin" / "QxRm").string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    // If the spawn fails or the child dies early, closing the parent's write end below leaves no
    // writer, so the read loop meets end of file and the function answers -1 instead of waiting
    // on.
    posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The caller keeps this end open while the child lives: a write to a pipe without a reader
    // would raise SIGPIPE in the child.
    output = pipeFds[0];
    // Wait for "listening <port>".
    std::string line;
    char c = 0;
    while (::read(output, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.rfind("listening", 0) == 0)
            return pid;
        line.clear();
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char folder[] = "/tmp/qxssm-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    const fs::path root(folder);
    for (const char* sub : {"registry", "eventlog", "zarn"})
        fs::create_directories(root / sub);
    ::setenv("ZARN_REGISTRY", (root / "registry").c_str(), 1);
    ::setenv("ZARN_EVENTLOG", (root / "eventlog").c_str(), 1);
    ::setenv("ZARN_NAMESPACE", ("bench" + std::to_string(::getpid()) + "-").c_str(), 1);
    ::setenv("ZARN_RM_PORT", std::to_string(20000 + ::getpid() % 20000).c_str(), 1);
    ::setenv("ZarnDir", (root / "zarn").c_str(), 1);
    fs::copy_file(fs::path(QXSSM_DEMO_CONFIG) / "Zarn_VS.xml", root / "zarn" / "Zarn_VS.xml");
    zarn::reg::Registry::instance().importFile(fs::path(QXSSM_DEMO_CONFIG) / "qxdemo.reg");

    int serviceOutput = -1;
    const pid_t service = startResourceManager(root / "install", serviceOutput);
    if (service < 0) {
        std::fprintf(stderr, "the resource manager did not start\n");
        return 1;
    }

    void* api = dlopen(QXSSM_LIBRARY, RTLD_NOW);
    // RTLD_NOLOAD answers a handle just when the library is already loaded, so this is the copy
    // that loading the API library brought in, and g_handle can be used through both paths.
    void* disp = dlopen("libQxDisp.so", RTLD_NOW | RTLD_NOLOAD);
    if (api == nullptr || disp == nullptr) {
        std::fprintf(stderr, "cannot load the libraries: %s\n", dlerror());
        return 1;
    }
    g_api = Api{bind<QxInitializeFn*>(api, "QxInitialize"),
                bind<QxGetSystemFn*>(api, "QxGetSystem"),
                bind<QxFreeSystemFn*>(api, "QxFreeSystem"),
                bind<QxGetFn*>(api, "QxGet"),
                bind<QxSetFn*>(api, "QxSet"),
                bind<QxDoFn*>(api, "QxDo"),
                bind<QxGetEventHandleFn*>(api, "QxGetEventHandle"),
                bind<QxTransferFn*>(api, "QxTransfer")};
    g_direct = Direct{bind<QxDrvDoFn*>(disp, "QxDrvDo"),
                      bind<QxDrvTransferDataFn*>(disp, "QxDrvTransferData"),
                      bind<QxDrvRegisterEventHandleFn*>(disp, "QxDrvRegisterEventHandle")};

    // Stays 1 on each failure path below; a completed run alone sets 0.
    int status = 1;
    if (g_api.initialize() > 0 && g_api.getSystem(&g_handle, 0, 0, 8, 0) >= 0) {
        // 16 Mi samples after the trigger on the 8-bit system (the whole memory of a channel).
        QXACQUISITIONCONFIG acq{};
        acq.Size = sizeof acq;
        // The pending record is read first so that the fields other than the two lengths keep
        // their values. Equal Depth and SegmentSize leave no pre-trigger part.
        g_api.get(g_handle, QX_GET_ACQUISITION, QX_CONFIG_PENDING, &acq);
        acq.Depth = kSamples;
        acq.SegmentSize = kSamples;
        g_api.set(g_handle, 6, &acq);
        QXHANDLE event = nullptr;
        const int32_t committed = g_api.act(g_handle, 1);
        if (committed >= 0 && g_api.eventHandle(g_handle, 1, &event) >= 0) {
            g_apiEvent = static_cast<zarn::sync::Event*>(event);
            // Two bytes per sample, 32 MiB in all. Writing the zeros here touches the pages before
            // timing starts, so their first page faults do not count in an iteration.
            g_buffer.assign(static_cast<size_t>(kSamples) * 2, 0);
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            status = 0;
        } else {
            std::fprintf(stderr, "commit %d failed\n", committed);
        }
        g_api.freeSystem(g_handle);
    } else {
        std::fprintf(stderr, "no system from the resource manager\n");
    }
    ::kill(service, SIGTERM);
    ::waitpid(service, nullptr, 0);
    ::close(serviceOutput);
    // The error_code overload does not throw on a file system error, so a failed clean-up cannot
    // replace the status.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return status;
}
