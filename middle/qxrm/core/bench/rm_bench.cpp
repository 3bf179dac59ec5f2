// Request rate of the resource manager over loopback: "GetSystem" and "Free" pairs through
// QxRmDLL from 4 client threads, beside a minimal one-connection-per-request echo exchange
// of the same sizes (28 bytes out, 8 back; 14 out, 4 back) in the same run.

#include "middle/qxrm/core/rm_server.h"
#include "middle/qxrmdll/qxrmdll.h"
#include "middle/qxrmproto/sync_socket.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace zarn::qxrm;

// A private namespace, registry and port for this run, so a running service is not met.
void privateEnvironment() {
    // The process id keeps parallel runs apart.
    const std::string tag = "rmbench-" + std::to_string(::getpid());
    const auto root = std::filesystem::temp_directory_path() / tag;
    std::filesystem::create_directories(root / "registry");
    ::setenv("ZARN_NAMESPACE", (tag + "-").c_str(), 1);
    ::setenv("ZARN_REGISTRY", (root / "registry").c_str(), 1);
    ::setenv("ZARN_EVENTLOG", (root / "eventlog").c_str(), 1);
    // Builds 16 comma-separated entries, the number that service() expects back from
    // QxRmInitialize().
    std::string systems;
    for (int i = 0; i < 16; ++i)
        systems += (i ? "," : "") + std::string("0x801:2:8");
    ::setenv("QXRM_FAKE_SYSTEMS", systems.c_str(), 1);
}

uint16_t freePort() {
    // Port 0 lets the system pick an unused port, whose number is taken before the probe goes out
    // of scope.
    CWizSyncSocket probe;
    probe.openListening(0);
    return probe.localPort();
}

QxRmServer& service() {
    // Initialisation of a local static runs once, so the four benchmark threads share one server
    // and wait until it is ready.
    static std::unique_ptr<QxRmServer> server = [] {
        // The environment has to be in place before the server and the client library start.
        privateEnvironment();
        WorkerOptions options;
        options.port = freePort();
        options.core.dispatcherModule = "QxRmTestDisp.dll";
        ::setenv("ZARN_RM_PORT", std::to_string(options.port).c_str(), 1);
        auto s = std::make_unique<QxRmServer>(std::move(options));
        // The server must be running before the client initialises; if the start fails, the client
        // call is skipped.
        if (!s->start() || QxRmInitialize() != 16)
            std::abort();
        return s;
    }();
    return *server;
}

// Accepts one connection at a time, reads one frame, answers `replyBytes` and closes.
class EchoServer {
public:
    EchoServer() {
        listener_.openListening(0);
        // Started last, when the listener is open and all members are initialised, so port() is
        // valid at once and stop_ can be read.
        thread_ = std::thread([this] { serve(); });
    }
    ~EchoServer() {
        // The loop sees the flag after at most one 50 ms poll when idle, and the join keeps the
        // listener alive until then.
        stop_ = true;
        thread_.join();
    }
    uint16_t port() const { return listener_.localPort(); }

private:
    void serve() {
        std::vector<uint8_t> buffer(2048);
        while (!stop_) {
            pollfd p{listener_.fd(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            CWizSyncSocket c(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
            const auto n = c.framedReceive(buffer);
            if (!n)
                continue;
            // A 28-byte request is the first half of the pair and gets 8 bytes; other sizes get 4.
            const size_t reply = *n == 28 ? 8 : 4;
            c.framedSend(std::span(buffer).first(reply));
        }
    }
    CWizSyncSocket listener_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

EchoServer& echo() {
    static EchoServer server;
    return server;
}

// Opens a new connection for each call, so connection setup is part of the measured time.
void echoExchange(uint16_t port, size_t requestBytes, size_t replyBytes) {
    CWizSyncSocket s;
    std::vector<uint8_t> request(requestBytes, 'x');
    std::vector<uint8_t> reply(replyBytes);
    if (!s.connect("127.0.0.1", port) || !s.framedSend(request) || !s.framedReceive(reply))
        std::abort();
}

void BM_GetSystemAndFree(benchmark::State& state) {
    // Starts the server outside the timed loop.
    service();
    for (auto _ : state) {
        uint32_t handle = 0;
        // The handle is freed in the same iteration, so systems do not run out however long the
        // loop lasts.
        if (QxRmGetSystem(0, 0, 0, &handle, 0) != 1 || QxRmFreeSystem(handle) != 1) {
            state.SkipWithError("request failed");
            break;
        }
    }
    // One item is a whole pair, as in the echo benchmark, which makes the two rates comparable.
    state.SetItemsProcessed(state.iterations());
}
// Wall time is used because the threads spend much of each request waiting, which CPU time would
// not show.
BENCHMARK(BM_GetSystemAndFree)->Threads(4)->UseRealTime()->MinTime(2.0);

void BM_EchoExchangePair(benchmark::State& state) {
    const uint16_t port = echo().port();
    for (auto _ : state) {
        echoExchange(port, 28, 8);
        echoExchange(port, 14, 4);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EchoExchangePair)->Threads(4)->UseRealTime()->MinTime(2.0);

} // namespace
