// The request server on loopback: framing at the server, connections that are held open,
// slow and silent clients beside prompt ones, stopping, and a port that is taken.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxrm/core/tests/core_fixture.h"
#include "middle/qxrmproto/byte_io.h"
#include "middle/qxrmproto/protocol.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace zarn::qxrm::test {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

class QxRmServerTest : public CoreFixture {
protected:
    CWizSyncSocket connect() {
        CWizSyncSocket s;
        EXPECT_TRUE(s.connect("127.0.0.1", port_));
        return s;
    }
    static Bytes nameField(const char* name, Bytes args = {}) {
        Bytes out(10, 0);
        std::memcpy(out.data(), name, std::strlen(name));
        for (uint8_t b : args)
            out.push_back(b);
        return out;
    }
    // The reply payload, or nullopt when the server closed without one.
    static std::optional<Bytes> ask(CWizSyncSocket& s, const Bytes& payload,
                                    uint32_t waitMs = 5000) {
        if (!s.framedSend(payload))
            return std::nullopt;
        return receive(s, waitMs);
    }
    static std::optional<Bytes> receive(CWizSyncSocket& s, uint32_t waitMs) {
        Bytes buffer(2048);
        ReceiveGuard guard{.idleTimeoutMs = waitMs, .pollSliceMs = 50, .stop = {}};
        const auto n = s.framedReceive(buffer, &guard);
        if (!n)
            return std::nullopt;
        buffer.resize(*n);
        return buffer;
    }
    // True when the server closed the connection within the wait: end of stream, or a reset
    // when the client went on sending after the close.
    static bool closedByServer(CWizSyncSocket& s, int waitMs = 3000) {
        pollfd p{s.fd(), POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return false;
        char c;
        const ssize_t n = ::recv(s.fd(), &c, 1, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }
};

TEST_F(QxRmServerTest, FramingAndNamesAtTheServer) {
    startServer();
    {
        CWizSyncSocket s = connect();
        EXPECT_EQ(ask(s, nameField("GetState", {1})), encodeStatusReply(qxdrv::kErrBufferTooSmall));
        EXPECT_EQ(ask(s, Bytes{'I', 'n', 'i', 't'}), encodeStatusReply(qxdrv::kErrBufferTooSmall));
        // Two requests on one connection get two replies.
        EXPECT_EQ(ask(s, nameField("Init")), encodeStatusReply(2));
        EXPECT_EQ(ask(s, nameField("GetCount")), encodeStatusReply(2));
        // Two requests sent at once get two replies, in order.
        Bytes both = frameMessage(nameField("GetCount"));
        const Bytes second = frameMessage(nameField("GetState", {1, 0}));
        both.insert(both.end(), second.begin(), second.end());
        ASSERT_TRUE(s.sendAll(both));
        EXPECT_EQ(receive(s, 5000), encodeStatusReply(2));
        const auto state = receive(s, 5000);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->size(), 1292u);
        EXPECT_EQ(readI32le(*state, 0), 1);
        const auto noMatch = ask(s, nameField("GetSystem", Bytes(18, 0xFF)));
        ASSERT_TRUE(noMatch);
        EXPECT_EQ(noMatch->size(), 8u);
        EXPECT_EQ(readI32le(*noMatch, 0), qxdrv::kErrLockedByOther); // pid 0xFFFFFFFF is not us
    }
    {
        CWizSyncSocket s = connect();
        EXPECT_EQ(ask(s, nameField("Hello")), std::nullopt);
        EXPECT_TRUE(closedByServer(s));
    }
    for (uint32_t length : {0u, 2049u}) {
        CWizSyncSocket s = connect();
        Bytes frame;
        ByteWriter(frame).u32be(length);
        frame.resize(4 + length, 0);
        ASSERT_TRUE(s.sendAll(frame));
        EXPECT_TRUE(closedByServer(s)) << length;
    }
    // A request naming this process, with trailing bytes beyond its arguments.
    CWizSyncSocket s = connect();
    Bytes args;
    ByteWriter w(args);
    w.u32le(0);
    w.u32le(0);
    w.u32le(0);
    w.u32le(static_cast<uint32_t>(::getpid()));
    w.i16le(0);
    w.zeros(7);
    const auto reply = ask(s, nameField("GetSystem", args));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (Bytes{1, 0, 0, 0, 0x0B, 0, 6, 0}));
}

TEST_F(QxRmServerTest, ConnectionsHeldOpenBetweenRequestsKeepNobodyWaiting) {
    startServer();
    std::vector<CWizSyncSocket> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(connect());
        ASSERT_EQ(ask(held.back(), nameField("GetCount"), 1000), encodeStatusReply(0)) << i;
    }
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(ask(held[i], nameField("GetCount"), 1000), encodeStatusReply(0)) << i;
}

TEST_F(QxRmServerTest, SlowAndSilentClientsDoNotHoldUpPromptOnes) {
    startServer({.requestTimeoutMs = 1500});
    std::vector<CWizSyncSocket> silent, slow;
    for (int i = 0; i < 6; ++i) {
        silent.push_back(connect());
        slow.push_back(connect());
    }
    // Each slow client sends its request one byte every 200 ms: the whole of it would take
    // 2.8 s, more than a request may take.
    Bytes frame;
    ByteWriter(frame).u32be(10);
    const Bytes name = nameField("GetCount");
    frame.insert(frame.end(), name.begin(), name.end());
    std::thread dribbler([&] {
        for (const uint8_t byte : frame) {
            for (auto& s : slow)
                ::send(s.fd(), &byte, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = Clock::now();
    for (int i = 0; i < 5; ++i) {
        CWizSyncSocket prompt = connect();
        EXPECT_EQ(ask(prompt, nameField("GetCount"), 500), encodeStatusReply(0)) << i;
    }
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    dribbler.join();
    // Neither kind was served; each was closed at its request's deadline.
    for (auto& s : slow)
        EXPECT_TRUE(closedByServer(s, 0));
    for (auto& s : silent)
        EXPECT_TRUE(closedByServer(s, 0));
}

TEST_F(QxRmServerTest, AFloodOfSilentConnectionsDoesNotLockOthersOut) {
    startServer();
    std::vector<CWizSyncSocket> silent;
    for (int i = 0; i < 300; ++i)
        silent.push_back(connect());
    CWizSyncSocket prompt = connect();
    EXPECT_EQ(ask(prompt, nameField("GetCount"), 2000), encodeStatusReply(0));
    // Room was made by closing the connections that had waited longest.
    EXPECT_TRUE(closedByServer(silent.front(), 1000));
    EXPECT_FALSE(closedByServer(silent.back(), 0));
}

TEST_F(QxRmServerTest, SilentConnectionsAreClosedAndDoNotHoldUpTheStop) {
    startServer({.requestTimeoutMs = 800});
    std::vector<CWizSyncSocket> silent;
    for (int i = 0; i < 6; ++i)
        silent.push_back(connect());
    for (auto& s : silent)
        EXPECT_TRUE(closedByServer(s, 3000));
    CWizSyncSocket s = connect();
    EXPECT_EQ(ask(s, nameField("GetCount")), encodeStatusReply(0));

    // A connection in the middle of waiting does not delay the stop past about 2 s.
    CWizSyncSocket waiting = connect();
    const auto start = Clock::now();
    server_->stop();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2600));
}

TEST_F(QxRmServerTest, StopsWithinAboutTwoSecondsWhenIdle) {
    startServer();
    const auto start = Clock::now();
    server_->stop();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2600));
}

// The test environment shortens the closing pause for every other case; without the
// variable the listener stays open for a second after the worker threads have ended.
TEST_F(QxRmServerTest, AStopPausesASecondBeforeTheListenerCloses) {
    struct DefaultPause {
        DefaultPause() { ::unsetenv("ZARN_RM_STOP_PAUSE_MS"); }
        ~DefaultPause() { ::setenv("ZARN_RM_STOP_PAUSE_MS", "0", 1); }
    } defaultPause;
    startServer();
    CWizSyncSocket prompt = connect();
    EXPECT_EQ(ask(prompt, nameField("GetCount")), encodeStatusReply(0));
    const auto start = Clock::now();
    server_->stop();
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1000));
    EXPECT_LT(took, std::chrono::milliseconds(2600));
}

TEST_F(QxRmServerTest, PortInUseFailsTheStartWithAClearError) {
    CWizSyncSocket taken;
    taken.openListening(0);
    WorkerOptions options;
    options.port = taken.localPort();
    options.core.dispatcherModule = "QxRmTestDisp.dll";
    QxRmServer second(std::move(options));
    EXPECT_FALSE(second.start());
    EXPECT_NE(second.error().find(std::to_string(taken.localPort())), std::string::npos)
        << second.error();
    EXPECT_NE(second.error().find("in use"), std::string::npos) << second.error();
}

} // namespace
} // namespace zarn::qxrm::test
