// A 64 MiB DMA read through the kernel host into this process, beside memcpy of 64 MiB, in
// one run: into shared memory (KsimVirtualAlloc: the board writes the caller's pages), polled
// and interrupt-completed, with contiguous and with fragmented physical pages, and into
// ordinary memory (bounced through shared memory, one copy). The host serves the DMA tests'
// driver (build with tests on); run from the build tree: build/bench/ksim_dma_benchmark.
#include "platform/ksim/ksim_user.h"
#include "platform/ksim/tests/dma_test_codes.h"
#include "platform/system/process.h"

#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr uint32_t kBytes = 64u << 20;

// The host for the layout, in a namespace of this run; one at a time, stopped at exit.
class Host {
public:
    explicit Host(const std::string& layout) {
        const std::string ns = "ksimdmabench" + std::to_string(::getpid());
        ::setenv("ZARN_NAMESPACE", ns.c_str(), 1);
        const auto build = zarn::sys::currentExecutablePath().parent_path().parent_path();
        const std::string bus = "/tmp/" + ns + ".bus";
        std::ofstream(bus) << "KsimDmaTestDriver pcie 0x1234\n";
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string program = (build / "bin" / "zarnksim").string();
        std::vector<std::string> args = {program, "--bus", bus, "--physical", layout};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string text;
        char chunk[64];
        for (ssize_t got; text.find("ready\n") == std::string::npos &&
                          (got = ::read(out[0], chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<size_t>(got));
        ::close(out[0]);
        ::unlink(bus.c_str());
        // A client that met the host before this one finds it on a later call.
        for (int i = 0; i < 200 && handle_ == KSIM_INVALID_HANDLE_VALUE; ++i) {
            handle_ = KsimCreateFileA("\\\\.\\KsimDma0", 0, 0, nullptr, KSIM_OPEN_EXISTING, 0, 0);
            if (handle_ == KSIM_INVALID_HANDLE_VALUE)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Host() {
        if (handle_ != KSIM_INVALID_HANDLE_VALUE)
            KsimCloseHandle(handle_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }
    KSIM_HANDLE handle() const { return handle_; }

private:
    pid_t pid_ = -1;
    KSIM_HANDLE handle_ = KSIM_INVALID_HANDLE_VALUE;
};

std::unique_ptr<Host> gHost;
std::string gLayout;

KSIM_HANDLE board(const std::string& layout, bool interrupt) {
    if (gLayout != layout) {
        gHost.reset();
        gHost = std::make_unique<Host>(layout);
        gLayout = layout;
    }
    const KSIM_HANDLE h = gHost->handle();
    KsimDmaConfig config;
    config.interrupt = interrupt ? 1 : 0;
    uint32_t bytes;
    if (h == KSIM_INVALID_HANDLE_VALUE ||
        !KsimDeviceIoControl(h, KSIMDMA_CONFIGURE, &config, sizeof config, nullptr, 0, &bytes,
                             nullptr))
        return KSIM_INVALID_HANDLE_VALUE;
    return h;
}

void readLoop(benchmark::State& state, KSIM_HANDLE h, void* target) {
    if (h == KSIM_INVALID_HANDLE_VALUE || target == nullptr) {
        state.SkipWithError("no host or no memory");
        return;
    }
    // Every page present on both sides before the timed reads: the first read of fresh
    // memory pays the host's page faults.
    std::memset(target, 0, kBytes);
    uint32_t warm = 0;
    if (!KsimReadFile(h, target, kBytes, &warm, nullptr)) {
        state.SkipWithError(
            ("first read failed: status " + std::to_string(KsimLastNtStatus())).c_str());
        return;
    }
    for (auto _ : state) {
        uint32_t got = 0;
        if (!KsimReadFile(h, target, kBytes, &got, nullptr) || got != kBytes) {
            state.SkipWithError(("read failed: status " + std::to_string(KsimLastNtStatus()) +
                                 " got " + std::to_string(got))
                                    .c_str());
            return;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_Memcpy64MiB(benchmark::State& state) {
    std::vector<char> from(kBytes, 1), to(kBytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void sharedRead(benchmark::State& state, const char* layout, bool interrupt) {
    const uint32_t address = KsimVirtualAlloc(kBytes);
    readLoop(state, board(layout, interrupt), reinterpret_cast<void*>(uintptr_t{address}));
    if (address != 0)
        KsimVirtualFree(address);
}

void BM_DmaRead64MiBSharedPolledContiguous(benchmark::State& state) {
    sharedRead(state, "contiguous", false);
}
void BM_DmaRead64MiBSharedInterruptContiguous(benchmark::State& state) {
    sharedRead(state, "contiguous", true);
}
void BM_DmaRead64MiBOrdinaryPolledContiguous(benchmark::State& state) {
    std::vector<char> ordinary(kBytes);
    readLoop(state, board("contiguous", false), ordinary.data());
}
void BM_DmaRead64MiBSharedPolledFragmented(benchmark::State& state) {
    sharedRead(state, "fragmented", false);
}
void BM_DmaRead64MiBSharedInterruptFragmented(benchmark::State& state) {
    sharedRead(state, "fragmented", true);
}

BENCHMARK(BM_Memcpy64MiB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DmaRead64MiBSharedPolledContiguous)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DmaRead64MiBSharedInterruptContiguous)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DmaRead64MiBOrdinaryPolledContiguous)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DmaRead64MiBSharedPolledFragmented)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DmaRead64MiBSharedInterruptFragmented)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
