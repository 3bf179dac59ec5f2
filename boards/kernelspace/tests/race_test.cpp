// DMA reads against the real kernel host, raced by another thread of the caller: the abort
// code, the owner's cancellation, the watchdog and the handle's close each meet reads the
// board is just completing. Every read must end exactly once, with a status its racer allows,
// and the host must stay up (a double completion is a bug-check there).
#include "boards/kernelspace/tests/board_setup.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using namespace qxk::test;
using ksim::test::HostProcess;

namespace {

constexpr uint32_t kCancelled = 0xC0000120;
constexpr uint32_t kReadBytes = 64u << 10; // about 32 us at the boards' rate

#if defined(ZARN_SANITIZE_thread) || defined(ZARN_SANITIZE_address)
constexpr int kRounds = 1000; // the sanitizers slow every call about tenfold
#else
constexpr int kRounds = 10000;
#endif

// Four boards: both bridge kinds, reads polled (engine at full speed: the driver's wait-idle
// is counted in polls) and completed by interrupt (the engine takes its time).
constexpr const char* kBus = "QxMirrowWdf pci 0x1234\n"
                             "QxMirrowWdf pcie 0x1235\n"
                             "QxMirrowWdf pci 0x1236 dma-rate=2000\n"
                             "QxMirrowWdf pcie 0x1237 dma-rate=2000\n";
constexpr const char* kLinks[] = {"QxMirrowWDF00", "QxMirrowWDF01", "QxMirrowWDF02",
                                  "QxMirrowWDF03"};

// A thread that runs one action on request, so that the racer is a real second thread
// without a thread started per round.
class Racer {
public:
    Racer() : thread_([this] { loop(); }) {}
    ~Racer() {
        {
            std::lock_guard guard(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // Runs `action` after `delay` on the racer's thread; returns at once.
    void fire(std::chrono::microseconds delay, std::function<void()> action) {
        std::lock_guard guard(lock_);
        delay_ = delay;
        action_ = std::move(action);
        done_ = false;
        wake_.notify_all();
    }
    void waitDone() {
        std::unique_lock guard(lock_);
        wake_.wait(guard, [&] { return done_; });
    }

private:
    void loop() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return quit_ || action_; });
            if (quit_)
                return;
            auto action = std::move(action_);
            action_ = nullptr;
            const auto delay = delay_;
            guard.unlock();
            const auto until = std::chrono::steady_clock::now() + delay;
            while (std::chrono::steady_clock::now() < until) {
            }
            action();
            guard.lock();
            done_ = true;
            wake_.notify_all();
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::function<void()> action_;
    std::chrono::microseconds delay_{0};
    bool done_ = true;
    bool quit_ = false;
    std::thread thread_;
};

enum class Race { Abort, Cancel, Watchdog, Close };

// Runs the rounds of one race over the four boards; the outcomes by name.
std::map<std::string, int> run(Race race) {
    std::map<std::string, int> outcomes;
    std::vector<std::unique_ptr<Device>> controls;
    KSIM_HANDLE handles[4];
    for (int b = 0; b < 4; ++b) {
        controls.push_back(std::make_unique<Device>(kLinks[b]));
        EXPECT_TRUE(controls.back()->open());
        prepareDmaReads(*controls.back(), b >= 2);
        handles[b] = openOverlapped(kLinks[b]);
        EXPECT_NE(handles[b], KSIM_INVALID_HANDLE_VALUE);
    }
    // A region per board: what orders one board's writes after another's is the round trip
    // through this process, which the thread sanitizer of the host cannot see.
    uint32_t memories[4];
    for (uint32_t& m : memories) {
        m = KsimVirtualAlloc(kReadBytes);
        EXPECT_NE(m, 0u);
    }
    const KSIM_HANDLE event = KsimCreateEventA(nullptr, 1, 0, nullptr);
    Racer racer;
    std::mt19937 random(uint32_t(race) + 16);
    for (int i = 0; i < kRounds; ++i) {
        const int b = i % 4;
        KsimResetEvent(event);
        KSIM_OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        const bool done = KsimReadFile(handles[b], reinterpret_cast<void*>(uintptr_t{memories[b]}),
                                       kReadBytes, nullptr, &overlapped);
        // A fast watchdog may end the read before the call returns.
        const bool pending = !done && KsimGetLastError() == KSIM_ERROR_IO_PENDING;
        if (!done && !pending && race != Race::Watchdog) {
            ADD_FAILURE() << "round " << i << ": read refused, status 0x" << std::hex
                          << KsimLastNtStatus();
            break;
        }
        const auto delay = std::chrono::microseconds(random() % 60);
        switch (race) {
        case Race::Abort:
            racer.fire(delay, [&, b] { controls[b]->control(0x826, {}, 0); });
            break;
        case Race::Cancel:
            racer.fire(delay, [&, b] { KsimCancelIo(handles[b]); });
            break;
        case Race::Close:
            racer.fire(delay, [&, b] { KsimCloseHandle(handles[b]); });
            break;
        case Race::Watchdog: // the host's clock runs fast: the watchdog is the racer
            break;
        }
        const bool ended = !pending || KsimWaitForSingleObject(event, 10000) == KSIM_WAIT_OBJECT_0;
        racer.waitDone();
        if (!ended) {
            ADD_FAILURE() << "round " << i << ": the read was left pending";
            break;
        }
        const auto status = pending || done ? uint32_t(overlapped.Internal) : KsimLastNtStatus();
        const auto bytes = uint32_t(overlapped.InternalHigh);
        std::string outcome;
        if (status == kSuccess && bytes == kReadBytes)
            outcome = "completed";
        else if (status == kSuccess && race == Race::Abort && bytes < kReadBytes)
            outcome = "aborted";
        else if (status == kCancelled && bytes == 0 &&
                 (race == Race::Cancel || race == Race::Close))
            outcome = "cancelled";
        else if (status == kUnsuccessful && race == Race::Watchdog && bytes < kReadBytes)
            outcome = "watchdog";
        else {
            ADD_FAILURE() << "round " << i << ": status 0x" << std::hex << status << std::dec
                          << " with " << bytes << " bytes";
            break;
        }
        ++outcomes[outcome];
        if (outcome == "watchdog") { // the watchdog leaves the cancelled-transfer status
            EXPECT_EQ(int32_t(controls[b]->control(0x81B, {}, 16).field(0)), -87);
        }
        if (race == Race::Close) {
            handles[b] = openOverlapped(kLinks[b]);
            EXPECT_NE(handles[b], KSIM_INVALID_HANDLE_VALUE);
        }
    }
    // Each board serves the next read whole (with the fast watchdog none may).
    for (int b = 0; b < (race == Race::Watchdog ? 0 : 4); ++b) {
        KsimResetEvent(event);
        KSIM_OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        (void)KsimReadFile(handles[b], reinterpret_cast<void*>(uintptr_t{memories[b]}), 4096,
                           nullptr, &overlapped);
        uint32_t got = 0;
        EXPECT_TRUE(KsimGetOverlappedResult(handles[b], &overlapped, &got, 1)) << kLinks[b];
        EXPECT_EQ(got, 4096u) << kLinks[b];
    }
    for (KSIM_HANDLE h : handles)
        KsimCloseHandle(h);
    KsimCloseHandle(event);
    for (uint32_t m : memories)
        KsimVirtualFree(m);
    return outcomes;
}

// The host's own report of a data race or a memory fault, when it runs under a sanitizer.
void expectNoSanitizerReport(const HostProcess& host) {
    const std::string errors = host.errorOutput();
    EXPECT_EQ(errors.find("WARNING: ThreadSanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
}

void report(const char* race, const std::map<std::string, int>& outcomes) {
    int total = 0;
    std::printf("%s:", race);
    for (const auto& [outcome, count] : outcomes) {
        std::printf(" %s %d", outcome.c_str(), count);
        total += count;
    }
    std::printf("\n");
    EXPECT_EQ(total, kRounds) << race;
}

TEST(BoardReadRaces, AbortCancelAndCloseAgainstACompletingRead) {
    HostProcess host(kBus);
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    report("abort", run(Race::Abort));
    report("cancel", run(Race::Cancel));
    report("close", run(Race::Close));
    // Still up: a request completed twice would have stopped the host.
    Device device(kLinks[0]);
    EXPECT_EQ(device.control(0x81B, {}, 16).status, kSuccess)
        << host.errorOutput() << " host exit " << host.waitExit(100);
    expectNoSanitizerReport(host);
}

TEST(BoardReadRaces, WatchdogAgainstACompletingRead) {
    // The 20 s watchdog runs out after about 80 us, near what an interrupt-completed read
    // takes.
    HostProcess host(kBus, {"--time-scale", "250000"});
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    const auto outcomes = run(Race::Watchdog);
    report("watchdog", outcomes);
    Device device(kLinks[0]);
    EXPECT_EQ(device.control(0x81B, {}, 16).status, kSuccess) << host.errorOutput();
    expectNoSanitizerReport(host);
}

} // namespace
