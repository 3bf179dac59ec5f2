// Every export of the client library ends within its limits whatever the peer on the
// service's port does: a listener whose backlog is full, one that accepts and never answers,
// one that answers late. The calls run side by side, one thread each, against real loopback
// listeners.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxrmdll/qxrmdll.h"
#include "middle/qxrmproto/protocol.h"
#include "middle/qxrmproto/sync_socket.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zarn::qxrm {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void usePort(uint16_t port) {
    ::setenv("ZARN_RM_PORT", std::to_string(port).c_str(), 1);
}

// A listening socket on a free loopback port, closed with the object.
class Listener {
public:
    explicit Listener(int backlog) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, backlog) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            throw std::runtime_error("cannot open the listener");
        address_ = addr;
    }
    ~Listener() { ::close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int fd() const { return fd_; }
    uint16_t port() const { return ntohs(address_.sin_port); }
    const sockaddr_in& address() const { return address_; }

private:
    int fd_ = -1;
    sockaddr_in address_{};
};

// A listener that never accepts, with its backlog filled by connections of its own:
// further connection attempts get no answer at all.
class FullBacklog {
public:
    FullBacklog() : listener_(0) {
        for (int i = 0; i < 16 && !full_; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            fillers_.push_back(fd);
            ::connect(fd, reinterpret_cast<const sockaddr*>(&listener_.address()),
                      sizeof(sockaddr_in));
            pollfd p{fd, POLLOUT, 0};
            full_ = ::poll(&p, 1, 300) == 0;
        }
    }
    ~FullBacklog() {
        for (const int fd : fillers_)
            ::close(fd);
    }
    uint16_t port() const { return listener_.port(); }
    bool full() const { return full_; }

private:
    Listener listener_;
    bool full_ = false;
    std::vector<int> fillers_;
};

// Serves every connection on a thread of its own: reads the request, waits `delay` (for
// ever when none) and answers status 1. Stopping closes what is still open.
class SlowService {
public:
    // The backlog takes every call of a test at once, so no connection waits for a resend.
    explicit SlowService(std::optional<milliseconds> delay) : delay_(delay), listener_(64) {
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~SlowService() {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        acceptor_.join();
        for (auto& t : connections_)
            t.join();
    }
    uint16_t port() const { return listener_.port(); }

private:
    void acceptLoop() {
        while (!stopping()) {
            pollfd p{listener_.fd(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept(listener_.fd(), nullptr, nullptr);
            if (fd >= 0)
                connections_.emplace_back([this, fd] { serve(CWizSyncSocket(fd)); });
        }
    }
    void serve(CWizSyncSocket c) {
        std::vector<uint8_t> buffer(kServiceRequestBufferBytes);
        const auto n = c.framedReceive(buffer);
        if (!n)
            return;
        const DecodedRequest d = decodeRequest(std::span(buffer).first(*n));
        std::unique_lock guard(lock_);
        const auto until = [&] { return stop_; };
        if (delay_ ? wake_.wait_for(guard, *delay_, until) : (wake_.wait(guard, until), true))
            return;
        guard.unlock();
        Reply r;
        r.status = 1;
        r.handle = 0x6000B;
        c.framedSend(encodeReply(d.request.command, r));
    }
    bool stopping() {
        std::lock_guard guard(lock_);
        return stop_;
    }

    std::optional<milliseconds> delay_;
    Listener listener_;
    std::thread acceptor_;
    std::list<std::thread> connections_; // touched by the accepting thread alone
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
};

// Answers "GetSystem" and "Lock" late, each connection on a thread of its own, and "Free" at
// once, noting the handles freed. "GetSystem" for index 1 grants handle 0x60001, for any other
// index it answers -21; "Lock" of 0x6000C grants, of any other handle it answers -5.
class LateGrantingService {
public:
    explicit LateGrantingService(milliseconds delay) : delay_(delay), listener_(64) {
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~LateGrantingService() {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        acceptor_.join();
        for (auto& t : connections_)
            t.join();
    }
    uint16_t port() const { return listener_.port(); }
    std::vector<uint32_t> freed() {
        std::lock_guard guard(lock_);
        return freed_;
    }

private:
    void acceptLoop() {
        for (;;) {
            {
                std::lock_guard guard(lock_);
                if (stop_)
                    return;
            }
            pollfd p{listener_.fd(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept(listener_.fd(), nullptr, nullptr);
            if (fd >= 0)
                connections_.emplace_back([this, fd] { serve(CWizSyncSocket(fd)); });
        }
    }
    void serve(CWizSyncSocket c) {
        std::vector<uint8_t> buffer(kServiceRequestBufferBytes);
        const auto n = c.framedReceive(buffer);
        if (!n)
            return;
        const Request q = decodeRequest(std::span(buffer).first(*n)).request;
        Reply r;
        std::unique_lock guard(lock_);
        if (q.command == Command::Free) {
            freed_.push_back(q.handle);
            r.status = 1;
        } else {
            if (wake_.wait_for(guard, delay_, [&] { return stop_; }))
                return;
            if (q.command == Command::GetSystem) {
                r.status = q.systemIndex == 1 ? 1 : qxdrv::kErrNoFreeSystem;
                r.handle = q.systemIndex == 1 ? 0x60001 : 0;
            } else {
                r.status = q.handle == 0x6000C ? 1 : qxdrv::kErrLockedByOther;
            }
        }
        guard.unlock();
        c.framedSend(encodeReply(q.command, r));
    }

    milliseconds delay_;
    Listener listener_;
    std::thread acceptor_;
    std::list<std::thread> connections_; // touched by the accepting thread alone
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::vector<uint32_t> freed_;
};

struct Call {
    const char* name;
    std::function<int32_t()> run;
    int32_t unreachable; // the answer when the service does not answer in time
    bool enumerates;     // "Init" and "ReSet" wait longer for their reply
};

const std::vector<Call>& allCalls() {
    static const std::vector<Call> calls = {
        {"Initialize", [] { return QxRmInitialize(); }, qxdrv::kErrRmNotReachable, true},
        {"ReInitialize", [] { return QxRmReInitialize(0); }, qxdrv::kErrRmTimeout, true},
        {"GetNumberOfSystems", [] { return QxRmGetNumberOfSystems(); }, qxdrv::kErrRmTimeout,
         false},
        {"GetAvailableSystems", [] { return QxRmGetAvailableSystems(); }, qxdrv::kErrRmTimeout,
         false},
        {"Refresh", [] { return QxRmRefreshAllSystemHandles(); }, qxdrv::kErrRmTimeout, false},
        {"GetSystem",
         [] {
             uint32_t handle = 0;
             return QxRmGetSystem(0, 0, 0, &handle, 0);
         },
         qxdrv::kErrRmTimeout, false},
        {"GetSystemInfo",
         [] {
             QXSYSTEMINFO info{};
             return QxRmGetSystemInfo(0x6000B, &info);
         },
         qxdrv::kErrRmTimeout, false},
        {"GetStateByHandle",
         [] {
             QXSYSTEMSTATE state{};
             return QxRmGetSystemStateByHandle(0x6000B, &state);
         },
         qxdrv::kErrRmTimeout, false},
        {"GetStateByIndex",
         [] {
             QXSYSTEMSTATE state{};
             return QxRmGetSystemStateByIndex(1, &state);
         },
         qxdrv::kErrRmTimeout, false},
        {"IsHandleValid", [] { return QxRmIsSystemHandleValid(0x6000B); }, qxdrv::kErrRmTimeout,
         false},
        {"Lock", [] { return QxRmLockSystem(0x6000B); }, qxdrv::kErrRmTimeout, false},
        {"Free", [] { return QxRmFreeSystem(0x6000B); }, qxdrv::kErrRmTimeout, false},
    };
    return calls;
}

struct Outcome {
    std::string name;
    std::optional<int32_t> status; // none: still waiting when the test stopped looking
    milliseconds took{};
};

// Runs the calls side by side and gives each until `patience` after the start. `stopPeer`
// then releases whatever still waits, so a failing test ends instead of hanging.
std::vector<Outcome> runSideBySide(const std::vector<Call>& calls, milliseconds patience,
                                   const std::function<void()>& stopPeer) {
    const auto start = Clock::now();
    std::vector<std::future<std::pair<int32_t, milliseconds>>> running;
    for (const Call& c : calls)
        running.push_back(std::async(std::launch::async, [&c] {
            const auto entry = Clock::now();
            const int32_t s = c.run();
            return std::pair{s, std::chrono::duration_cast<milliseconds>(Clock::now() - entry)};
        }));
    std::vector<Outcome> outcomes;
    for (size_t i = 0; i < calls.size(); ++i) {
        Outcome o{calls[i].name, std::nullopt, {}};
        if (running[i].wait_until(start + patience) == std::future_status::ready)
            std::tie(o.status, o.took) = running[i].get();
        outcomes.push_back(o);
    }
    stopPeer();
    return outcomes;
}

std::vector<Call> callsWhere(bool enumerates) {
    std::vector<Call> chosen;
    for (const Call& c : allCalls())
        if (c.enumerates == enumerates)
            chosen.push_back(c);
    return chosen;
}

class QxRmClientLimits : public testing::Test {
protected:
    // Starts the process's socket library against a service that answers at once, so that
    // every export, "Free" included, goes to the network.
    static void SetUpTestSuite() {
        SlowService quick(milliseconds(0));
        usePort(quick.port());
        ASSERT_EQ(QxRmInitialize(), 1);
    }
};

constexpr milliseconds kLimit{3000};
constexpr milliseconds kMargin{1000};

TEST_F(QxRmClientLimits, FullBacklogAnswersUnreachableAfterTheConnectLimit) {
    auto peer = std::make_unique<FullBacklog>();
    ASSERT_TRUE(peer->full());
    usePort(peer->port());
    const auto outcomes = runSideBySide(allCalls(), kLimit + kMargin, [&] { peer.reset(); });
    for (size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(outcomes[i].name);
        EXPECT_EQ(outcomes[i].status, allCalls()[i].unreachable);
        EXPECT_GE(outcomes[i].took, kLimit - milliseconds(50));
    }
}

TEST_F(QxRmClientLimits, SilentServiceAnswersUnreachableAfterTheReplyLimit) {
    auto peer = std::make_unique<SlowService>(std::nullopt);
    usePort(peer->port());
    const auto calls = callsWhere(false);
    const auto outcomes = runSideBySide(calls, kLimit + kMargin, [&] { peer.reset(); });
    for (size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(outcomes[i].name);
        EXPECT_EQ(outcomes[i].status, calls[i].unreachable);
        EXPECT_GE(outcomes[i].took, kLimit - milliseconds(50));
    }
}

TEST_F(QxRmClientLimits, RepliesWithinTheLimitAreTaken) {
    SlowService peer(milliseconds(1500));
    usePort(peer.port());
    const auto outcomes = runSideBySide(allCalls(), kLimit + kMargin, [] {});
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.name);
        EXPECT_EQ(o.status, 1);
        EXPECT_GE(o.took, milliseconds(1450));
    }
}

// An enumeration may run a firmware update with the service's table locked, so "Init" and
// "ReSet" still take a reply that the table commands have given up on.
TEST_F(QxRmClientLimits, EnumerationsWaitLongerThanTableCommands) {
    SlowService peer(kLimit + milliseconds(700));
    usePort(peer.port());
    std::vector<Call> calls = callsWhere(true);
    calls.push_back(allCalls()[2]); // GetNumberOfSystems
    const auto outcomes = runSideBySide(calls, kLimit + milliseconds(700) + kMargin, [] {});
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].status, 1);
    EXPECT_EQ(outcomes[1].status, 1);
    EXPECT_EQ(outcomes[2].status, qxdrv::kErrRmTimeout);
    EXPECT_LT(outcomes[2].took, kLimit + kMargin);
}

// A grant that arrives after the caller was answered -20 is given back at once; a late
// refusal leaves nothing to give back.
TEST_F(QxRmClientLimits, LateGrantsAreGivenBack) {
    LateGrantingService peer(kLimit + milliseconds(800));
    usePort(peer.port());
    auto getSystem = [](int16_t index) {
        return [index] {
            uint32_t handle = 0;
            return QxRmGetSystem(0, 0, 0, &handle, index);
        };
    };
    const std::vector<Call> calls = {
        {"GetSystem granted late", getSystem(1), qxdrv::kErrRmTimeout, false},
        {"GetSystem refused late", getSystem(2), qxdrv::kErrRmTimeout, false},
        {"Lock granted late", [] { return QxRmLockSystem(0x6000C); }, qxdrv::kErrRmTimeout, false},
        {"Lock refused late", [] { return QxRmLockSystem(0x6000D); }, qxdrv::kErrRmTimeout, false},
    };
    const auto outcomes = runSideBySide(calls, kLimit + kMargin, [] {});
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.name);
        EXPECT_EQ(o.status, qxdrv::kErrRmTimeout);
        EXPECT_LT(o.took, kLimit + milliseconds(800));
    }
    std::vector<uint32_t> freed;
    for (int i = 0; i < 60 && freed.size() < 2; ++i) {
        std::this_thread::sleep_for(milliseconds(50));
        freed = peer.freed();
    }
    std::this_thread::sleep_for(milliseconds(300)); // nothing more follows
    freed = peer.freed();
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(freed, (std::vector<uint32_t>{0x60001, 0x6000C}));
}

} // namespace
} // namespace zarn::qxrm
