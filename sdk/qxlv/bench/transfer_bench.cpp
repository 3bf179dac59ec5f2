// 16 Mi samples of channel 1 of one capture on the 16-bit emulated system, through
// QxLv_Transfer16 and through the acquisition API's QxTransfer into the same buffer, in the
// same run: the library must add no copy. The resource-manager service runs as a child over
// the default emulated configuration; the libraries are loaded once the registry and the
// folders are set up, as the environment would find them installed.

#include "platform/registry/registry.h"
#include "sdk/qxlv/QxLv.h"
#include "standins/qxssm/qxssm.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// posix_spawn takes the child's environment explicitly, so startService hands over this array,
// which by then holds the ZARN variables that main has set.
extern char** environ;

namespace {
namespace fs = std::filesystem;

// 16 * 1024 * 1024 is 16,777,216, or 2 to the power 24, so it converts to double exactly and the
// transferred length can be compared with !=. At two bytes a sample the buffer takes 32 MiB.
constexpr int64_t kSamples = 16 * 1024 * 1024;

// Both pointers stay null until main has resolved them with bind, and the benchmarks call them
// unchecked, so they may run only after that. decltype takes the signature from the header without
// creating a link dependency on the library.
decltype(QxLv_Transfer16)* g_lvTransfer = nullptr;
QxTransferFn* g_apiTransfer = nullptr;
// Filled by QxLv_GetSystem in captureOnce and then passed to both libraries, so the two benchmarks
// read the same capture.
uint32_t g_handle = 0;
std::vector<int16_t> g_buffer;

// Resolves an exported symbol or ends the process with exit code 1, so callers never test the
// result. dlsym knows nothing of types: Fn has to be the true signature of the named function.
template <typename Fn> Fn* bind(void* library, const char* name) {
    void* address = dlsym(library, name);
    if (address == nullptr) {
        std::fprintf(stderr, "missing %s\n", name);
        std::exit(1);
    }
    return reinterpret_cast<Fn*>(address);
}

void BM_Transfer16ThroughQxLv(benchmark::State& state) {
    for (auto _ : state) {
        double start = 0, length = 0;
        // A pass counts only if the status is not negative and the full length came back. A short
        // transfer would otherwise show up as a faster one.
        if (g_lvTransfer(g_handle, 1, 0, 1, 0, static_cast<double>(kSamples), g_buffer.data(),
                         &start, &length) < 0 ||
            length != static_cast<double>(kSamples))
            state.SkipWithError("transfer failed");
        benchmark::DoNotOptimize(g_buffer.data());
    }
    // Turns the timing into samples per second, the figure in which the two benchmarks can be
    // compared.
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_TransferThroughQxSsm(benchmark::State& state) {
    for (auto _ : state) {
        // Value initialization zeroes the request fields that are not set below, and it is
        // repeated for each pass so that nothing carries over from the previous call.
        QXTRANSFERREQUEST request{};
        request.Channel = 1;
        request.Segment = 1;
        request.Length = kSamples;
        request.Buffer = g_buffer.data();
        QXTRANSFERRESULT result{};
        if (g_apiTransfer(g_handle, &request, &result) < 0 || result.ActualLength != kSamples)
            state.SkipWithError("transfer failed");
        benchmark::DoNotOptimize(g_buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

// Wall-clock time is used because CPU time of this thread would leave out waiting and work done by
// other threads or by the service process. Both benchmarks need the same settings to stay
// comparable.
BENCHMARK(BM_Transfer16ThroughQxLv)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_TransferThroughQxSsm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The service program with its output on a pipe; waits for its start message.
pid_t startService(int& output) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added: the write end becomes the child's standard
    // output first, then the child drops its copy of the read end.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string program = QXLV_SERVICE;
    char debug[] = "-debug";
    char* argv[] = {const_cast<char*>(program.c_str()), debug, nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    output = pipeFds[0];
    std::string line;
    char c = 0;
    // Reads byte by byte up to the line with the start message and no further. The parent has
    // closed its own write end, so if the child exits early read returns 0 and the function gives
    // -1 instead of blocking forever.
    while (::read(output, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.find("has started") != std::string::npos)
            return pid;
        line.clear();
    }
    return -1;
}

// Locks the 16-bit system, sets 16 Mi samples after the trigger and takes one capture.
bool captureOnce(void* lv) {
    auto initialize = bind<decltype(QxLv_Initialize)>(lv, "QxLv_Initialize");
    auto getSystem = bind<decltype(QxLv_GetSystem)>(lv, "QxLv_GetSystem");
    auto configure = bind<decltype(QxLv_ConfigureAcquisition)>(lv, "QxLv_ConfigureAcquisition");
    auto configureChannel = bind<decltype(QxLv_ConfigureChannel)>(lv, "QxLv_ConfigureChannel");
    auto commit = bind<decltype(QxLv_CommitOnChange)>(lv, "QxLv_CommitOnChange");
    auto start = bind<decltype(QxLv_StartCapture)>(lv, "QxLv_StartCapture");
    // Zero from the initialize call also counts as failure here, and getSystem must return exactly
    // 1, whereas the calls below fail only on negative values.
    if (initialize() <= 0 || getSystem(&g_handle, 0, 0, 16, 0) != 1)
        return false;
    const double samples = static_cast<double>(kSamples);
    uint8_t changed = 0;
    // The order matters: system settings, channel settings, commit, start. The || chain stops at
    // the first failure, so a capture never starts on settings that were refused.
    if (configure(g_handle, 100e6, 0, 1, 1, samples, samples, -1, 0, 0, 0) < 0 ||
        configureChannel(g_handle, 1, 1, 0, 0, 10000, 1000000, 0) < 0 ||
        commit(g_handle, 0, &changed) < 0 || start(g_handle) < 0)
        return false;
    // Sizes the buffer before the first transfer writes to it. Filling it also touches each page,
    // which keeps first-use page faults out of the timed loops.
    g_buffer.assign(static_cast<size_t>(kSamples), 0);
    // Polls for the end of the capture by asking for a single sample until the transfer succeeds.
    // With 1000 tries and 10 ms between them it gives up after roughly ten seconds.
    for (int i = 0; i < 1000; ++i) {
        double first = 0, length = 0;
        const int32_t status =
            g_lvTransfer(g_handle, 1, 0, 1, 0, 1, g_buffer.data(), &first, &length);
        if (status >= 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

// The order of the steps is essential: folders and variables first, then the configuration, the
// service, the libraries, the capture and finally the benchmarks. The service inherits the
// environment at spawn, so variables set later would not reach it. Cleanup runs in reverse, with
// the systems freed while the service is still alive.
int main(int argc, char** argv) {
    char folder[] = "/tmp/qxlv-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    const fs::path root(folder);
    // The process id keeps parallel runs apart in the namespace prefix and the port below: process
    // 54321 gets 20000 + 14321 = 34321, and the port always lies between 20000 and 39999.
    for (const char* sub : {"registry", "eventlog", "zarn"})
        fs::create_directories(root / sub);
    ::setenv("ZARN_REGISTRY", (root / "registry").c_str(), 1);
    ::setenv("ZARN_EVENTLOG", (root / "eventlog").c_str(), 1);
    ::setenv("ZARN_NAMESPACE", ("qxlvbench" + std::to_string(::getpid()) + "-").c_str(), 1);
    ::setenv("ZARN_RM_PORT", std::to_string(20000 + ::getpid() % 20000).c_str(), 1);
    ::setenv("ZarnDir", (root / "zarn").c_str(), 1);
    fs::copy_file(fs::path(QXLV_DEMO_CONFIG) / "Zarn_VS.xml", root / "zarn" / "Zarn_VS.xml");
    zarn::reg::Registry::instance().importFile(fs::path(QXLV_DEMO_CONFIG) / "qxdemo.reg");

    int serviceOutput = -1;
    const pid_t service = startService(serviceOutput);
    if (service < 0) {
        std::fprintf(stderr, "the resource manager did not start\n");
        return 1;
    }
    // Stays 1 unless the benchmarks have run, so a load or capture failure reaches the exit code
    // while the cleanup below is still carried out.
    int status = 1;
    void* lv = dlopen(QXLV_LIBRARY, RTLD_NOW);
    // RTLD_NOLOAD gives a handle only if the library is already in the process, here as a
    // dependency of the one just loaded. Both benchmarks thus use the same instance, the one in
    // which g_handle was obtained.
    void* api = dlopen("libQxSsm.so", RTLD_NOW | RTLD_NOLOAD);
    if (lv == nullptr || api == nullptr) {
        std::fprintf(stderr, "cannot load the libraries: %s\n", dlerror());
    } else {
        g_lvTransfer = bind<decltype(QxLv_Transfer16)>(lv, "QxLv_Transfer16");
        g_apiTransfer = bind<QxTransferFn>(api, "QxTransfer");
        if (captureOnce(lv)) {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            status = 0;
        } else {
            std::fprintf(stderr, "no capture on the 16-bit system\n");
        }
        bind<decltype(QxLv_FreeAllSystems)>(lv, "QxLv_FreeAllSystems")();
    }
    ::kill(service, SIGTERM);
    ::waitpid(service, nullptr, 0);
    ::close(serviceOutput);
    // With the error_code overload a failed removal neither throws nor changes the exit code.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return status;
}
