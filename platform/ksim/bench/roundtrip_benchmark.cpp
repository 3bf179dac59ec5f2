// A device-control round trip to the kernel host beside a plain Unix-socket echo of the same
// sizes, in one run. The host serves the tests' driver (build with tests on); run from the
// build tree: build/bench/ksim_roundtrip_benchmark.
#include "platform/ksim/ksim_user.h"
#include "platform/ksim/tests/test_driver_codes.h"
#include "platform/system/process.h"

#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The host for this run, in a namespace of its own; stopped at exit.
class Host {
public:
    Host() {
        const std::string ns = "ksimbench" + std::to_string(::getpid());
        ::setenv("ZARN_NAMESPACE", ns.c_str(), 1);
        const auto build = zarn::sys::currentExecutablePath().parent_path().parent_path();
        const std::string bus = "/tmp/" + ns + ".bus";
        std::ofstream(bus) << "KsimTestDriver pcie 0x1234\n";
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string program = (build / "bin" / "zarnksim").string();
        std::vector<std::string> args = {program, "--bus", bus};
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
        handle_ = KsimCreateFileA("\\\\.\\KsimTest0", 0, 0, nullptr, KSIM_OPEN_EXISTING, 0, 0);
    }
    ~Host() {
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

Host& host() {
    static Host h;
    return h;
}

void BM_DeviceControlRoundTrip(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    std::vector<unsigned char> in(size, 0x5A), out(size);
    const KSIM_HANDLE h = host().handle();
    if (h == KSIM_INVALID_HANDLE_VALUE) {
        state.SkipWithError("no host");
        return;
    }
    for (auto _ : state) {
        uint32_t bytes = 0;
        if (!KsimDeviceIoControl(h, KSIMTEST_ECHO, in.data(), size, out.data(), size, &bytes,
                                 nullptr)) {
            state.SkipWithError("request failed");
            return;
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_DeviceControlRoundTrip)->Arg(8)->Arg(4096)->Arg(65536)->UseRealTime();

bool readFully(int fd, void* buffer, size_t size) {
    auto* at = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::read(fd, at, size);
        if (got <= 0)
            return false;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// The same exchange with a process that echoes a length-prefixed message back.
void BM_UnixSocketEcho(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pair[0]);
        std::vector<char> buffer;
        for (uint32_t length; readFully(pair[1], &length, 4);) {
            buffer.resize(length);
            if (!readFully(pair[1], buffer.data(), length))
                break;
            if (::write(pair[1], buffer.data(), length) != static_cast<ssize_t>(length))
                break;
        }
        ::_exit(0);
    }
    ::close(pair[1]);
    std::vector<char> message(4 + size, 0x5A), reply(size);
    std::memcpy(message.data(), &size, 4);
    for (auto _ : state) {
        if (::write(pair[0], message.data(), message.size()) !=
                static_cast<ssize_t>(message.size()) ||
            !readFully(pair[0], reply.data(), size)) {
            state.SkipWithError("echo failed");
            break;
        }
        benchmark::DoNotOptimize(reply.data());
    }
    ::close(pair[0]);
    int status;
    ::waitpid(child, &status, 0);
}
BENCHMARK(BM_UnixSocketEcho)->Arg(8)->Arg(4096)->Arg(65536)->UseRealTime();

} // namespace
