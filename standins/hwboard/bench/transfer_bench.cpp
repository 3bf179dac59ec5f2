// QxDrvTransferData of 16 Mi samples from a simulated board, through the dispatcher and the
// board library, beside memcpy of the same 32 MiB in the same run; and a 4 MiB image written
// and read back through the library's flash parameters (30 and 29, one call per sector),
// beside the kernel driver's own flash program and read of the same bytes. The kernel host runs as
// a child over one generation-A board; the dispatcher is loaded only once the registry lists the
// board library, as a process would find it installed.

#include "middle/qxdrv/qxdrv.h"
#include "middle/qxdrv/qxdrv_image_transfer.h"
#include "platform/boardsim/boardsim.h"
#include "platform/ksim/ksim_user.h"
#include "platform/registry/registry.h"
#include "platform/sync/waitable.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;

constexpr int64_t kSamples = 16 * 1024 * 1024;
// Two bytes per sample: 16 Mi samples make 33,554,432 bytes.
constexpr size_t kBytes = size_t{kSamples} * 2;
constexpr uint32_t kLookupHandle = 0x2000B;

// Entry points resolved by name at run time. main fills the struct once, before anything calls
// through it.
struct Dispatcher {
    QxDrvGetAcquisitionSystemCountFn* count;
    QxDrvGetAcquisitionSystemHandlesFn* handles;
    QxDrvUpdateLookupTableFn* bind;
    QxDrvAcquisitionSystemInitFn* init;
    QxDrvAcquisitionSystemCleanupFn* cleanup;
    QxDrvGetParamsFn* getParams;
    QxDrvSetParamsFn* setParams;
    QxDrvDoFn* act;
    QxDrvRegisterEventHandleFn* registerEvent;
    QxDrvTransferDataFn* transfer;
};

// Benchmark functions receive only their State, so the entry points and buffers they share live
// here. main sizes the vectors before the benchmarks run.
Dispatcher g_disp{};
std::vector<uint8_t> g_samples;
std::vector<uint8_t> g_source;
std::vector<uint8_t> g_copy;

// Ends the process when a symbol is missing, so callers can use the returned pointer without a
// check.
template <typename Fn> Fn entry(void* library, const char* name) {
    void* address = dlsym(library, name);
    if (address == nullptr) {
        std::fprintf(stderr, "missing %s\n", name);
        std::exit(1);
    }
    return reinterpret_cast<Fn>(address);
}

void BM_TransferThroughDispatcher(benchmark::State& state) {
    QXTRANSFERREQUEST request{};
    request.Channel = 1;
    request.Segment = 1;
    request.Length = kSamples;
    request.Buffer = g_samples.data();
    for (auto _ : state) {
        QXTRANSFERRESULT result{};
        // A shortened transfer counts as a failure too, since its time would be set against the
        // full byte count below.
        if (g_disp.transfer(kLookupHandle, request, &result) != 1 ||
            result.ActualLength != kSamples)
            state.SkipWithError("transfer failed");
        benchmark::DoNotOptimize(g_samples.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_MemcpySameBytes(benchmark::State& state) {
    for (auto _ : state) {
        std::memcpy(g_copy.data(), g_source.data(), kBytes);
        // Makes the compiler treat the copied bytes as observed; otherwise it could drop a memcpy
        // whose result nobody reads.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

// The image of slot 1 on the generation-A board: whole 128 KiB sectors from 9 MiB on.
constexpr uint32_t kImageBytes = 4u << 20;
// A multiple of the sector size: 0x900000 / 0x20000 = 72. The 4 MiB image therefore covers 32
// whole sectors, the last one starting at 0xCE0000.
constexpr uint32_t kImageAddress = 0x900000;
constexpr uint32_t kSectorBytes = 0x20000;

std::vector<uint8_t> imageBytes(uint8_t seed) {
    std::vector<uint8_t> image(kImageBytes);
    // The shifted term moves the pattern on by one every 512 bytes: with seed 1, byte 0 is 1, byte
    // 1 is 32 and byte 512 is 2. Different seeds give images that differ in every byte, so one
    // flash benchmark's data cannot pass for the other's.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(seed + i * 31 + (i >> 9));
    return image;
}

void BM_FlashImageThroughLibrary(benchmark::State& state) {
    std::vector<uint8_t> image = imageBytes(1), back(kImageBytes);
    for (auto _ : state) {
        for (uint32_t at = 0; at < kImageBytes; at += kSectorBytes) {
            // The flash address and the buffer pointer advance by the same step, so each call
            // moves one sector to or from its own place in the image.
            QxImageTransferRecord chunk{16, kSectorBytes, kImageAddress + at, image.data() + at};
            if (g_disp.setParams(kLookupHandle, 30, &chunk) != 1)
                state.SkipWithError("write failed");
        }
        for (uint32_t at = 0; at < kImageBytes; at += kSectorBytes) {
            QxImageTransferRecord chunk{16, kSectorBytes, kImageAddress + at, back.data() + at};
            if (g_disp.getParams(kLookupHandle, 29, &chunk) != 1)
                state.SkipWithError("read failed");
        }
        // The comparison sits inside the timed loop, so its cost is part of the reported time, as
        // it is in the driver benchmark.
        if (back != image)
            state.SkipWithError("read back differs");
    }
    // Counts the image once per iteration although it is both written and read back, so the rate
    // describes the pair of operations.
    state.SetBytesProcessed(int64_t(state.iterations()) * kImageBytes);
}

// The same sectors programmed and read by the driver's flash requests from the host's user
// map, as the library does underneath.
void BM_FlashImageThroughDriver(benchmark::State& state) {
    const KSIM_HANDLE board =
        KsimCreateFileA("\\\\.\\QxBrenthWDF00", KSIM_GENERIC_READ | KSIM_GENERIC_WRITE, 0, nullptr,
                        KSIM_OPEN_EXISTING, 0, 0);
    // The address is a 32-bit value because the requests below carry it in 32-bit words; widened
    // to a pointer, it gives this process access to the same memory.
    const uint32_t memory = KsimVirtualAlloc(kImageBytes);
    auto* cells = reinterpret_cast<uint8_t*>(uintptr_t{memory});
    const std::vector<uint8_t> image = imageBytes(2);
    for (auto _ : state) {
        std::memcpy(cells, image.data(), kImageBytes);
        for (uint32_t at = 0; at < kImageBytes; at += kSectorBytes) {
            // The program request names a sector by number, not by address: the first is 0x900000
            // / 0x20000 + 3 = 75 and the last is 106. The read request further down takes the byte
            // address itself.
            const uint32_t program[4] = {(kImageAddress + at) / kSectorBytes + 3, 0, kSectorBytes,
                                         memory + at};
            // Starting at zero means a request that never delivers an answer is counted as failed.
            uint32_t answer = 0, bytes = 0;
            // The code follows the Windows control code layout, with the device type in the upper
            // half and the function number from bit 2 on: 0x821 gives 0x222084, and 0x822 below
            // gives 0x222088.
            KsimDeviceIoControl(board, 0x220000 | (0x821 << 2), program, sizeof program, &answer, 4,
                                &bytes, nullptr);
            if (answer != 1)
                state.SkipWithError("program failed");
        }
        // The buffer still holds the source image here. Without clearing it, a read that delivered
        // nothing would pass the comparison.
        std::memset(cells, 0, kImageBytes);
        for (uint32_t at = 0; at < kImageBytes; at += kSectorBytes) {
            const uint32_t read[3] = {kImageAddress + at, kSectorBytes, memory + at};
            uint32_t answer = 0, bytes = 0;
            KsimDeviceIoControl(board, 0x220000 | (0x822 << 2), read, sizeof read, &answer, 4,
                                &bytes, nullptr);
            if (answer != 1)
                state.SkipWithError("read failed");
        }
        if (std::memcmp(cells, image.data(), kImageBytes) != 0)
            state.SkipWithError("read back differs");
    }
    KsimVirtualFree(memory);
    KsimCloseHandle(board);
    state.SetBytesProcessed(int64_t(state.iterations()) * kImageBytes);
}

// Wall time is used because work done in the kernel host is a separate process's CPU time and
// would not show up in this one's. The memcpy baseline uses the same clock so that the figures
// compare.
BENCHMARK(BM_TransferThroughDispatcher)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlashImageThroughLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlashImageThroughDriver)->Unit(benchmark::kMillisecond)->UseRealTime();

// The kernel host on a bus file of one board; answers its pid once it serves.
pid_t startKernelHost(const fs::path& busFile, int& output) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, which is how its ready line
    // reaches the loop below.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string program = HWBOARD_ZARNKSIM;
    const std::string bus = busFile.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--bus"),
                    const_cast<char*>(bus.c_str()), nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The caller owns the read end and keeps it open while the host runs; closing it early would
    // make later output of the host fail.
    output = pipeFds[0];
    std::string line;
    char c = 0;
    // Reads until a line is exactly "ready" and discards other lines. The parent's write end is
    // already closed, so if the child exits, or was never spawned, read reports end of file and
    // the function returns -1 instead of blocking.
    while (::read(output, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "ready")
            return pid;
        line.clear();
    }
    return -1;
}

// One acquisition of the whole depth, so the transfers read a captured record.
bool captureOnce() {
    QXACQUISITIONCONFIG acq{};
    acq.Size = sizeof acq;
    // Fetches the current configuration first, so only the depth and segment size set below differ
    // from it.
    if (g_disp.getParams(kLookupHandle, 6, &acq) != 1)
        return false;
    acq.Depth = kSamples;
    acq.SegmentSize = kSamples;
    // config only points at these vectors and at acq, so they must stay alive through the call
    // that applies it.
    std::vector<uint8_t> channels(4), triggers(4);
    QXSYSTEMCONFIG config{};
    config.Size = sizeof config;
    config.AcqConfig = &acq;
    config.Channels = reinterpret_cast<QXCHANNELTABLE*>(channels.data());
    config.Triggers = reinterpret_cast<QXTRIGGERTABLE*>(triggers.data());
    if (g_disp.act(kLookupHandle, 1, &config) != 1)
        return false;
    zarn::sync::Event end(true, false);
    QXHANDLE mine = &end;
    // Registered before the start, so the end of a short acquisition cannot be missed.
    g_disp.registerEvent(kLookupHandle, 1, &mine);
    // The wait happens only if the start was accepted, and its time limit keeps a lost signal from
    // hanging the run.
    const bool ended = g_disp.act(kLookupHandle, 2, nullptr) == 1 &&
                       zarn::sync::waitOne(end, 10000).status == zarn::sync::WaitStatus::Signaled;
    // Takes the event out again before it goes out of scope, on failure as well, so that no
    // pointer to a dead stack object stays registered.
    QXHANDLE none = nullptr;
    g_disp.registerEvent(kLookupHandle, 1, &none);
    return ended;
}

// The transferred samples are the board memory after the one start.
bool samplesMatchTheBoard() {
    for (size_t j = 0; j < kBytes / 8; ++j) {
        uint64_t word = 0;
        std::memcpy(&word, g_samples.data() + 8 * j, 8);
        // The arguments have to match the setup in main: 0x49 is the seed written to the bus file,
        // and 1 goes with the single call of captureOnce. Changing either there makes this
        // comparison fail.
        if (word != zarn::boardsim::boardMemoryWord(8 * j, 1, 0x49)) {
            std::fprintf(stderr, "word %zu differs from the board memory\n", j);
            return false;
        }
    }
    return true;
}

} // namespace

// Builds a private setup in a temporary folder, runs the benchmarks against it and tears it down.
// The order matters: environment, registry entry and bus file come first, then the host, then the
// dispatcher. The exit code is 0 only if setup succeeded and the samples match the board;
// benchmark errors alone do not change it.
int main(int argc, char** argv) {
    char folder[] = "/tmp/hwboard-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    const fs::path root(folder);
    // The environment is set ahead of the registry access, the host start and the dispatcher load
    // so that all three run with the same values; the child inherits it through environ. The pid
    // in the namespace keeps parallel runs apart.
    fs::create_directories(root / "registry");
    ::setenv("ZARN_REGISTRY", (root / "registry").c_str(), 1);
    ::setenv("ZARN_NAMESPACE", ("hwbench" + std::to_string(::getpid()) + "-").c_str(), 1);
    zarn::reg::Registry::instance().setValue(zarn::reg::Hive::LocalMachine,
                                             "SOFTWARE\\Zarn\\Drivers",
                                             zarn::reg::Value::dword("QxFendraWdf.dll", 1));
    const fs::path bus = root / "bench.bus";
    std::FILE* busFile = std::fopen(bus.c_str(), "w");
    std::fputs("QxFendraWdf pcie 0x490 seed=0x49 acq-us=2000\n", busFile);
    // Closing flushes the line to disk, so it has to happen before the host is started on this
    // file.
    std::fclose(busFile);

    int hostOutput = -1;
    const pid_t host = startKernelHost(bus, hostOutput);
    if (host < 0) {
        std::fprintf(stderr, "the kernel host did not start\n");
        return 1;
    }
    // Stays 1 unless the sample check at the end passes, so the failure branches can simply fall
    // through to the shared teardown.
    int status = 1;
    void* disp = dlopen(HWBOARD_DISPATCHER, RTLD_NOW);
    if (disp == nullptr) {
        std::fprintf(stderr, "cannot load the dispatcher: %s\n", dlerror());
    } else {
        // Initialised by position, so the entries must keep the member order of Dispatcher.
        g_disp = Dispatcher{
            entry<QxDrvGetAcquisitionSystemCountFn*>(disp, "QxDrvGetAcquisitionSystemCount"),
            entry<QxDrvGetAcquisitionSystemHandlesFn*>(disp, "QxDrvGetAcquisitionSystemHandles"),
            entry<QxDrvUpdateLookupTableFn*>(disp, "QxDrvUpdateLookupTable"),
            entry<QxDrvAcquisitionSystemInitFn*>(disp, "QxDrvAcquisitionSystemInit"),
            entry<QxDrvAcquisitionSystemCleanupFn*>(disp, "QxDrvAcquisitionSystemCleanup"),
            entry<QxDrvGetParamsFn*>(disp, "QxDrvGetParams"),
            entry<QxDrvSetParamsFn*>(disp, "QxDrvSetParams"),
            entry<QxDrvDoFn*>(disp, "QxDrvDo"),
            entry<QxDrvRegisterEventHandleFn*>(disp, "QxDrvRegisterEventHandle"),
            entry<QxDrvTransferDataFn*>(disp, "QxDrvTransferData")};
        uint16_t count = 0;
        int32_t handle = 0;
        // Each step relies on the one before, and the chain stops at the first failure. bind ties
        // the reported handle to kLookupHandle, which the later calls use.
        if (g_disp.count(0, &count) == 1 && count == 1 && g_disp.handles(&handle, 4) == 1 &&
            g_disp.bind(handle, kLookupHandle) == 1 && g_disp.init(kLookupHandle, 1) == 1 &&
            captureOnce()) {
            // Writing every byte now brings the pages in before anything is timed, so first-touch
            // page faults stay out of the figures.
            g_samples.assign(kBytes, 0);
            g_source.assign(kBytes, 0x5A);
            g_copy.assign(kBytes, 0);
            // The first transfer of a process also sets up the memory the host delivers into;
            // it is timed apart.
            const auto first = std::chrono::steady_clock::now();
            QXTRANSFERREQUEST request{};
            request.Channel = 1;
            request.Segment = 1;
            request.Length = kSamples;
            request.Buffer = g_samples.data();
            QXTRANSFERRESULT result{};
            g_disp.transfer(kLookupHandle, request, &result);
            std::printf(
                "first transfer of the process: %.1f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first)
                    .count());
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            // Checks what the last transfer left in g_samples. The first transfer above fills it
            // too, so the check still has data when a benchmark filter skips the transfer
            // benchmark.
            status = samplesMatchTheBoard() ? 0 : 1;
            g_disp.cleanup(kLookupHandle);
        } else {
            std::fprintf(stderr, "the simulated system could not be set up (count %u)\n", count);
        }
    }
    ::kill(host, SIGTERM);
    ::waitpid(host, nullptr, 0);
    ::close(hostOutput);
    // Runs after the host has been stopped and reaped, so it no longer uses the folder. The
    // error_code overload does not throw on file system errors, and a failed removal leaves the
    // exit code alone.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return status;
}
