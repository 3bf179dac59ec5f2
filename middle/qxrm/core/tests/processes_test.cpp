// Locks across processes: a killed owner loses its lock, forged process ids are refused, a
// process unloading the client library makes the service refresh, and no other process can
// end or stall the refresh thread.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxrm/core/tests/core_fixture.h"
#include "middle/qxrmdll/qxrmdll.h"
#include "middle/qxrmproto/names.h"
#include "middle/qxrmproto/protocol.h"
#include "platform/sync/waitable.h"

#include <chrono>
#include <signal.h>
#include <thread>

namespace zarn::qxrm::test {
namespace {

using Clock = std::chrono::steady_clock;

class QxRmProcesses : public CoreFixture {
protected:
    // A child that locks the first free system and keeps running.
    std::unique_ptr<ChildProcess> lockingChild(uint32_t expectedHandle) {
        auto child = std::make_unique<ChildProcess>(
            testsDir() / "qxrm_test_client", std::vector<std::string>{"init", "get", "hold"});
        std::optional<ClientResult> got;
        for (int i = 0; i < 3; ++i) {
            const auto line = child->readLine();
            if (!line)
                break;
            if (auto r = parseClientLine(*line); r && r->op == "get")
                got = r;
            if (line->rfind("hold", 0) == 0)
                break;
        }
        EXPECT_TRUE(got);
        if (got) {
            EXPECT_EQ(got->status, 1);
            EXPECT_EQ(got->handle, expectedHandle);
        }
        return child;
    }

    // One request over a connection of this process, naming whatever process id it likes.
    int32_t rawStatus(const Request& request) {
        CWizSyncSocket s;
        if (!s.connect("127.0.0.1", port_) || !s.framedSend(encodeRequest(request)))
            return -1000;
        std::vector<uint8_t> buffer(2048);
        const auto n = s.framedReceive(buffer);
        if (!n)
            return -1001;
        return decodeReply(request.command, std::span(buffer).first(*n))->status;
    }
};

TEST_F(QxRmProcesses, KilledOwnerLosesItsLockAtTheNextGetSystem) {
    startServer();
    ASSERT_EQ(QxRmInitialize(), 2);
    auto child = lockingChild(0x6000B);
    uint32_t handle = 0;
    ASSERT_EQ(QxRmGetSystem(0, 0, 0, &handle, 0), 1);
    EXPECT_EQ(handle, 0x6000Cu);
    EXPECT_EQ(QxRmLockSystem(0x6000B), qxdrv::kErrLockedByOther);
    EXPECT_EQ(QxRmIsSystemHandleValid(0x6000B), qxdrv::kErrLockedByOther);

    child->kill(SIGKILL);
    child->wait();
    ASSERT_EQ(QxRmGetSystem(0, 0, 0, &handle, 0), 1);
    EXPECT_EQ(handle, 0x6000Bu);
    EXPECT_EQ(QxRmGetAvailableSystems(), 0);
}

TEST_F(QxRmProcesses, KilledOwnerLosesItsLockAtTheNextRefresh) {
    startServer();
    ASSERT_EQ(QxRmInitialize(), 2);
    auto child = lockingChild(0x6000B);
    EXPECT_EQ(QxRmGetAvailableSystems(), 1);
    EXPECT_EQ(QxRmRefreshAllSystemHandles(), 1);
    EXPECT_EQ(QxRmGetAvailableSystems(), 1); // the owner still runs
    child->kill(SIGKILL);                    // not reaped yet: an ended process, even as a zombie
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(QxRmRefreshAllSystemHandles(), 1);
    EXPECT_EQ(QxRmGetAvailableSystems(), 2);
}

TEST_F(QxRmProcesses, RequestsNamingAnotherProcessAreRefused) {
    startServer();
    ASSERT_EQ(QxRmInitialize(), 2);
    auto child = lockingChild(0x6000B);
    const auto other = static_cast<uint32_t>(child->pid());
    struct Case {
        const char* what;
        Request request;
        int32_t status;
    };
    const Case cases[] = {
        {"Free of another's lock",
         {.command = Command::Free, .handle = 0x6000B},
         qxdrv::kErrLockedByOther},
        {"GetSystem for another",
         {.command = Command::GetSystem, .processId = other},
         qxdrv::kErrLockedByOther},
        {"Lock for another",
         {.command = Command::Lock, .processId = other, .handle = 0x6000C},
         qxdrv::kErrLockedByOther},
        {"Valid as another",
         {.command = Command::Valid, .processId = other, .handle = 0x6000B},
         qxdrv::kErrLockedByOther},
        {"Free of a free system", {.command = Command::Free, .handle = 0x6000C}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rawStatus(c.request), c.status) << c.what;
    // Nothing changed hands: the child still holds its system, the other one is free.
    EXPECT_EQ(QxRmGetAvailableSystems(), 1);
    QXSYSTEMSTATE state{};
    ASSERT_EQ(QxRmGetSystemStateByHandle(0x6000B, &state), 1);
    EXPECT_EQ(state.OwnerProcessId, other);
}

TEST_F(QxRmProcesses, UnloadingTheClientLibraryRefreshesSoonFromAnySession) {
    startServer();
    ASSERT_EQ(QxRmInitialize(), 2); // binds the dispatcher and starts the refresh thread
    ASSERT_TRUE(core().refreshThreadRunning());
    // A service under the service manager and its clients run in different login sessions.
    for (const bool ownSession : {false, true}) {
        const uint64_t before = core().refreshCount();
        std::vector<std::string> ops{"unload", "sleep:1500"};
        if (ownSession)
            ops.insert(ops.begin(), "newsession");
        ChildProcess child(testsDir() / "qxrm_test_client", ops);
        if (ownSession) {
            const auto left = child.readLine();
            ASSERT_TRUE(left && parseClientLine(*left) && parseClientLine(*left)->status == 1);
        }
        ASSERT_TRUE(child.readLine());
        const auto unloaded = Clock::now();
        while (core().refreshCount() == before && Clock::now() - unloaded < std::chrono::seconds(2))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto took = Clock::now() - unloaded;
        EXPECT_GT(core().refreshCount(), before) << ownSession;
        EXPECT_GE(took, std::chrono::milliseconds(150)) << ownSession;
        EXPECT_LT(took, std::chrono::milliseconds(700)) << ownSession;
    }
}

// The name the refresh thread's stop signal once had: another process could take it or set it.
constexpr const char* kFormerStopEventName = "ZarnResourceManagerStopTimerThreadEvent";

TEST_F(QxRmProcesses, AnotherProcessWaitingOnTheStopNameCannotStallTheStop) {
    const uint16_t port = freePort();
    ::setenv("ZARN_RM_PORT", std::to_string(port).c_str(), 1);
    ::setenv("QXRM_FAKE_SYSTEMS", "0x801:2:8", 1);
    // The host inherits the environment: a failing open that an earlier case asked for must
    // not reach its one system.
    ::unsetenv("QXRM_FAKE_FAIL_OPEN");
    ChildProcess host(testsDir() / "qxrm_core_host", {"--dispatcher", "QxRmTestDisp.dll"});
    const auto listening = host.readLine();
    ASSERT_TRUE(listening && listening->rfind("listening", 0) == 0);
    ASSERT_EQ(QxRmInitialize(), 1); // starts the refresh thread
    std::vector<std::unique_ptr<ChildProcess>> thieves;
    for (int i = 0; i < 6; ++i) {
        thieves.push_back(std::make_unique<ChildProcess>(
            zarn::test::testHelperPath(),
            std::vector<std::string>{"event-wait", kFormerStopEventName, "auto", "60000"}));
        ASSERT_TRUE(thieves.back()->waitForLine("waiting"));
    }
    host.kill(SIGINT);
    EXPECT_TRUE(host.waitForLine("stopped"));
    // The process ends, refresh thread and all, within the refresh thread's 10 s: its output
    // ends well before the read's own limit.
    const auto stopped = Clock::now();
    EXPECT_FALSE(host.readLine(std::chrono::seconds(12)));
    const bool ended = Clock::now() - stopped < std::chrono::seconds(11);
    if (!ended)
        host.kill(SIGKILL);
    const int exitCode = host.wait();
    ASSERT_TRUE(ended) << "the service did not end";
    EXPECT_EQ(exitCode, 0);
    for (auto& thief : thieves)
        EXPECT_FALSE(thief->readLine(std::chrono::milliseconds(50))); // no wake-up for them
}

TEST_F(QxRmProcesses, AnotherProcessCannotEndTheRefreshThread) {
    startServer();
    ASSERT_EQ(QxRmInitialize(), 2);
    ChildProcess setter(zarn::test::testHelperPath(), {"event-set", kFormerStopEventName, "auto"});
    EXPECT_EQ(setter.wait(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The refresh thread still answers the refresh event.
    const uint64_t before = core().refreshCount();
    sync::Event refresh = sync::Event::named(kRefreshEventName, false, false);
    ASSERT_TRUE(refresh.valid() && refresh.existed());
    refresh.set();
    const auto set = Clock::now();
    while (core().refreshCount() == before && Clock::now() - set < std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(core().refreshCount(), before);
}

} // namespace
} // namespace zarn::qxrm::test
