// A device-control round trip to the kernel host beside a plain Unix-socket echo of the same
// sizes, in one run. The host serves the tests' driver (build with tests on); run from the
// build tree: build/bench/ksim_roundtrip_benchmark.
#include "platform/ksim/bench/bench_host.h"
#include "platform/ksim/tests/test_driver_codes.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <sys/socket.h>

namespace {

ksim::bench::BenchHost& host() {
    // Started on first use and shared by all sizes, so its start-up falls outside the timed loop.
    static ksim::bench::BenchHost h("KsimTestDriver pcie 0x1234\n", "KsimTest0");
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
// Real time is measured because much of the work happens in another process, whose CPU time would
// not be counted here.
BENCHMARK(BM_DeviceControlRoundTrip)->Arg(8)->Arg(4096)->Arg(65536)->UseRealTime();

// A stream socket may hand over a message in pieces, so this reads on until size bytes are there.
// It returns false on an error or when the peer has closed.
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
    // The child leaves through _exit, so it does not run the destructor of the static host, which
    // would stop the parent's kernel host.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pair[0]);
        std::vector<char> buffer;
        // Ends when the parent closes its end and the read of the next length meets end of file.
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
    // Prefix and payload go out in one write: for size 8, 12 bytes are sent and 8 come back.
    std::vector<char> message(4 + size, 0x5A), reply(size);
    std::memcpy(message.data(), &size, 4);
    for (auto _ : state) {
        if (::write(pair[0], message.data(), message.size()) !=
                static_cast<ssize_t>(message.size()) ||
            !readFully(pair[0], reply.data(), size)) {
            state.SkipWithError("echo failed");
            // Leaves the loop rather than the function, so that the socket is still closed and the
            // child reaped below.
            break;
        }
        benchmark::DoNotOptimize(reply.data());
    }
    ::close(pair[0]);
    // The close above is what ends the child; waiting before it would block forever.
    int status;
    ::waitpid(child, &status, 0);
}
BENCHMARK(BM_UnixSocketEcho)->Arg(8)->Arg(4096)->Arg(65536)->UseRealTime();

} // namespace
