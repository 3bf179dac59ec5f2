// The client library against a scripted stand-in service on loopback, and in child
// processes where the library's process-wide state matters.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxrm/core/tests/client_line.h"
#include "middle/qxrmdll/qxrmdll.h"
#include "middle/qxrmproto/names.h"
#include "middle/qxrmproto/protocol.h"
#include "middle/qxrmproto/sync_socket.h"
#include "platform/sync/waitable.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace zarn::qxrm {
namespace {

using Clock = std::chrono::steady_clock;
using Handler = std::function<Reply(const Request&)>;

// Port 0 lets the system choose, and the number is read back from the bound socket. Nothing
// reserves the port after the return; the retry test relies on that, as it must first find nobody
// listening there.
uint16_t freePort() {
    CWizSyncSocket probe;
    probe.openListening(0);
    return probe.localPort();
}

// Answers every request of every connection with the handler's reply.
class ScriptedService {
public:
    // The listener is open and its port known before the constructor returns, so a test can
    // publish port() and connect at once.
    explicit ScriptedService(Handler handler, uint16_t port = 0) : handler_(std::move(handler)) {
        listener_.openListening(port);
        port_ = listener_.localPort();
        // Started in the body rather than the initialiser list: stop_ and connections_ are
        // declared after thread_, and serve() reads both.
        thread_ = std::thread([this] { serve(); });
    }
    // The join has to finish before the members go, since serve() uses them. An idle loop sees the
    // flag within about 50 ms, the poll timeout.
    ~ScriptedService() {
        stop_ = true;
        thread_.join();
    }
    uint16_t port() const { return port_; }
    int connections() const { return connections_; }

private:
    // Connections are served one after another: one receive and at most one reply, then the socket
    // goes out of scope and the next is accepted.
    void serve() {
        while (!stop_) {
            pollfd p{listener_.fd(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            CWizSyncSocket c(::accept(listener_.fd(), nullptr, nullptr));
            // Counted before anything is read, so a connection that sends no usable request still
            // shows in connections().
            ++connections_;
            std::vector<uint8_t> buffer(kServiceRequestBufferBytes);
            const auto n = c.framedReceive(buffer);
            if (!n)
                continue;
            const DecodedRequest d = decodeRequest(std::span(buffer).first(*n));
            // A payload that does not decode gets no reply at all; the client just sees the
            // connection end.
            if (d.status == DecodeStatus::Ok)
                c.framedSend(encodeReply(d.request.command, handler_(d.request)));
        }
    }
    Handler handler_;
    CWizSyncSocket listener_;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
};

// The final 1 overwrites the value that an earlier test in this process left behind.
void usePort(uint16_t port) {
    ::setenv("ZARN_RM_PORT", std::to_string(port).c_str(), 1);
}

Reply status(int32_t s) {
    Reply r;
    r.status = s;
    return r;
}

std::filesystem::path clientProgram() {
    return zarn::test::binDir().parent_path() / "tests" / "qxrm_test_client";
}

// Runs the operations in a child and collects its result lines in order. Lines that do not parse
// are skipped, so callers check the size before they index. The 15 seconds are granted anew for
// each line.
std::vector<test::ClientResult> runClient(const std::vector<std::string>& ops) {
    zarn::test::ChildProcess child(clientProgram(), ops);
    std::vector<test::ClientResult> results;
    while (auto line = child.readLine(std::chrono::seconds(15)))
        if (auto r = test::parseClientLine(*line))
            results.push_back(*r);
    child.wait();
    return results;
}

TEST(QxRmClient, ExportsCarryTheirRequestsAndReplies) {
    std::vector<Request> seen;
    std::mutex seenLock;
    // The handler runs on the service's thread and holds references to seen and seenLock. Both are
    // declared before the service, so its destructor joins the thread while they still exist.
    ScriptedService service([&](const Request& q) {
        std::lock_guard guard(seenLock);
        seen.push_back(q);
        // Only the count answers 2, so a count mixed up with another call's status would fail.
        Reply r = status(q.command == Command::GetCount ? 2 : 1);
        r.handle = 0x6000B;
        r.systemInfo[0] = 88;
        r.systemInfo[36] = 'Q';
        // The state record starts with its size in little-endian order: 0x08, 0x05 is 0x0508, or
        // 1288, which is checked below as state.Size.
        r.systemState[0] = 0x08;
        r.systemState[1] = 0x05;
        return r;
    });
    usePort(service.port());
    ASSERT_EQ(QxRmInitialize(), 1);
    EXPECT_EQ(QxRmReInitialize(-2), 1);
    EXPECT_EQ(QxRmGetNumberOfSystems(), 2);
    uint32_t handle = 0;
    EXPECT_EQ(QxRmGetSystem(0x802, 4, 12, &handle, 2), 1);
    EXPECT_EQ(handle, 0x6000Bu);
    QXSYSTEMINFO info{};
    EXPECT_EQ(QxRmGetSystemInfo(0x6000B, &info), 1);
    EXPECT_EQ(info.Size, 88u);
    EXPECT_EQ(info.BoardName[0], 'Q');
    QXSYSTEMSTATE state{};
    EXPECT_EQ(QxRmGetSystemStateByIndex(1, &state), 1);
    EXPECT_EQ(state.Size, 1288u);
    EXPECT_EQ(QxRmLockSystem(0x6000C), 1);
    EXPECT_EQ(QxRmFreeSystem(0x6000C), 1);

    std::lock_guard guard(seenLock);
    // Eight exports were called, one request apiece in call order: index 1 is the
    // re-initialisation, 3 GetSystem and 6 the lock.
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[1].mode, -2);
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    // The whole request is compared, so fields not named here must hold their defaults. The caller
    // never passed a process id; the library adds it.
    EXPECT_EQ(seen[3], (Request{.command = Command::GetSystem,
                                .boardType = 0x802,
                                .channelCount = 4,
                                .sampleBits = 12,
                                .processId = pid,
                                .systemIndex = 2}));
    EXPECT_EQ(seen[6], (Request{.command = Command::Lock, .processId = pid, .handle = 0x6000C}));
}

TEST(QxRmClient, FailedAnswersLeaveTheCallersDataAlone) {
    ScriptedService service([](const Request& q) {
        // GetSystem fails with an error code, while the other commands answer 0 along with a
        // record full of 0xEE that must not reach the caller.
        Reply r = status(q.command == Command::GetSystem ? qxdrv::kErrNoFreeSystem : 0);
        r.systemInfo.fill(0xEE);
        return r;
    });
    usePort(service.port());
    ASSERT_EQ(QxRmInitialize(), 0);
    uint32_t handle = 0x1234;
    EXPECT_EQ(QxRmGetSystem(0x999, 0, 0, &handle, 0), qxdrv::kErrNoFreeSystem);
    EXPECT_EQ(handle, 0x1234u);
    // Status 0: the record is cleared rather than filled with the reply's bytes.
    QXSYSTEMINFO info;
    // The 0x55 pattern makes sure a Size of 0 comes from the library's clearing and not from
    // memory that happened to be zero.
    std::memset(&info, 0x55, sizeof info);
    EXPECT_EQ(QxRmGetSystemInfo(0x6000B, &info), 0);
    EXPECT_EQ(info.Size, 0u);

    // Null record pointers are refused before any connection.
    const int before = service.connections();
    EXPECT_EQ(QxRmGetSystemInfo(0x6000B, nullptr), qxdrv::kErrMissingPointer);
    EXPECT_EQ(QxRmGetSystemStateByHandle(0x6000B, nullptr), qxdrv::kErrMissingPointer);
    EXPECT_EQ(QxRmGetSystemStateByIndex(1, nullptr), qxdrv::kErrMissingPointer);
    EXPECT_EQ(QxRmGetSystem(0, 0, 0, nullptr, 0), qxdrv::kErrMissingPointer);
    EXPECT_EQ(service.connections(), before);
}

TEST(QxRmClient, RetriesUntilTheServiceListensWithinTheLimit) {
    const uint16_t port = freePort();
    usePort(port);
    ASSERT_EQ(QxRmInitialize(), qxdrv::kErrRmNotReachable); // nobody listens: -3 after 3 s
    const auto start = Clock::now();
    EXPECT_EQ(QxRmGetNumberOfSystems(), qxdrv::kErrRmTimeout);
    const auto waited = Clock::now() - start;
    // The bounds bracket the 3 s limit: 100 ms of slack below, and 1.5 s above for a slow machine.
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    EXPECT_LT(waited, std::chrono::milliseconds(4500));

    std::unique_ptr<ScriptedService> late;
    // The call below starts while the port is still closed and the service opens about 400 ms
    // later, so the 7 can only come from a repeated attempt. The earlier failed initialisation
    // does not bar it.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        late = std::make_unique<ScriptedService>([](const Request&) { return status(7); }, port);
    });
    EXPECT_EQ(QxRmGetNumberOfSystems(), 7);
    // Joined before late goes out of scope, because the opener thread assigns it.
    opener.join();
}

TEST(QxRmClient, WithoutInitialisingGetSystemTimesOutAndFreeFailsAtOnce) {
    ScriptedService service([](const Request&) { return status(1); });
    usePort(service.port());
    // A child starts with the library uninitialised, whatever earlier tests did here. The service
    // listens throughout, so the first two failures come from the missing initialisation alone.
    const auto results = runClient({"get", "free:0x6000B", "init", "free:0x6000B"});
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].status, qxdrv::kErrRmTimeout);
    // Both calls answer the same code, and only the time tells them apart: "get" uses up the 3 s
    // limit, "free" returns within 100 ms.
    EXPECT_GE(results[0].ms, 2900);
    EXPECT_EQ(results[1].status, qxdrv::kErrRmTimeout);
    EXPECT_LT(results[1].ms, 100);
    EXPECT_EQ(results[2].status, 1);
    EXPECT_EQ(results[3].status, 1);
}

TEST(QxRmClient, SocketLibraryThatCannotStartAnswersMinus19Once) {
    ScriptedService service([](const Request&) { return status(1); });
    usePort(service.port());
    const auto results = runClient({"nofile", "init", "free:0x6000B"});
    ASSERT_EQ(results.size(), 3u);
    // The service is listening, so this failure arises on the client's side. The "free" after it
    // then fails without waiting, as in a process that never initialised.
    EXPECT_EQ(results[1].status, qxdrv::kErrSocketStartup);
    EXPECT_EQ(results[2].status, qxdrv::kErrRmTimeout);
    EXPECT_LT(results[2].ms, 100);
}

TEST(QxRmClient, UnloadSetsTheServicesRefreshEventOnlyWhenItExists) {
    // No service: the library's event comes and goes without effect.
    ASSERT_EQ(runClient({"unload"}).size(), 1u);
    {
        sync::Event fresh = sync::Event::named(kRefreshEventName, false, false);
        ASSERT_TRUE(fresh.valid());
        // False shows that the child's own event vanished with it. The enclosing braces drop this
        // handle too, before the second half makes its own.
        EXPECT_FALSE(fresh.existed());
        EXPECT_FALSE(fresh.isSet());
    }
    // The service holds the event: unloading sets it.
    sync::Event event = sync::Event::named(kRefreshEventName, false, false);
    ASSERT_TRUE(event.valid());
    // The event must be held open while the child runs, or the child would find none to set.
    ASSERT_EQ(runClient({"unload"}).size(), 1u);
    // A zero timeout is enough, since runClient() returns only after waiting for the child, whose
    // unload code has run by then.
    EXPECT_EQ(sync::waitOne(event, 0).status, sync::WaitStatus::Signaled);
}

} // namespace
} // namespace zarn::qxrm
