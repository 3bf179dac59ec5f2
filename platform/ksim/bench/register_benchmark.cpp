// A board register read (code 0x805: 4 bytes in, 8 bytes out) through the kernel host and a
// real board driver, beside a Unix-socket exchange of the same sizes with another process,
// in one run. Run from the build tree: build/bench/ksim_register_benchmark.
#include "platform/ksim/bench/bench_host.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <sys/socket.h>

namespace {

constexpr uint32_t kReadBoardRegister = 0x222014;
constexpr uint32_t kRequestBytes = 4;
constexpr uint32_t kReplyBytes = 8;

ksim::bench::BenchHost& host() {
    static ksim::bench::BenchHost h("QxFendraWdf pci 0x5001\n", "QxBrenthWDF00");
    return h;
}

void BM_ReadBoardRegister(benchmark::State& state) {
    const KSIM_HANDLE h = host().handle();
    if (h == KSIM_INVALID_HANDLE_VALUE) {
        state.SkipWithError("no host");
        return;
    }
    const uint32_t offset = 0x40;
    uint32_t reply[2] = {};
    for (auto _ : state) {
        uint32_t bytes = 0;
        if (!KsimDeviceIoControl(h, kReadBoardRegister, &offset, kRequestBytes, reply, kReplyBytes,
                                 &bytes, nullptr) ||
            reply[0] != 1) {
            state.SkipWithError("request failed");
            return;
        }
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_ReadBoardRegister)->UseRealTime();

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

// The same sizes with a process that answers every 4-byte message with 8 bytes.
void BM_UnixSocketExchange(benchmark::State& state) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pair[0]);
        uint32_t request = 0;
        uint32_t reply[2] = {1, 0};
        while (readFully(pair[1], &request, kRequestBytes)) {
            reply[1] = request;
            if (::write(pair[1], reply, kReplyBytes) != kReplyBytes)
                break;
        }
        ::_exit(0);
    }
    ::close(pair[1]);
    const uint32_t request = 0x40;
    uint32_t reply[2] = {};
    for (auto _ : state) {
        if (::write(pair[0], &request, kRequestBytes) != kRequestBytes ||
            !readFully(pair[0], reply, kReplyBytes)) {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
    ::close(pair[0]);
    int status;
    ::waitpid(child, &status, 0);
}
BENCHMARK(BM_UnixSocketExchange)->UseRealTime();

} // namespace
