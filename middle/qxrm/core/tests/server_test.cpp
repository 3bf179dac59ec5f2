// The request server on loopback: framing at the server, six workers, idle connections,
// stopping, and a port that is taken.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxrm/core/tests/core_fixture.h"
#include "middle/qxrmproto/byte_io.h"
#include "middle/qxrmproto/protocol.h"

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
    // True when the server closed the connection (end of stream) within the wait.
    static bool closedByServer(CWizSyncSocket& s, int waitMs = 3000) {
        pollfd p{s.fd(), POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return false;
        char c;
        return ::recv(s.fd(), &c, 1, 0) == 0;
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

TEST_F(QxRmServerTest, SixConnectionsAreServedAtOnceTheSeventhWhenOneCloses) {
    startServer();
    std::vector<CWizSyncSocket> six;
    for (int i = 0; i < 6; ++i) {
        six.push_back(connect());
        ASSERT_EQ(ask(six.back(), nameField("GetCount")), encodeStatusReply(0)) << i;
    }
    CWizSyncSocket seventh = connect();
    ASSERT_TRUE(seventh.framedSend(nameField("GetCount")));
    EXPECT_EQ(receive(seventh, 700), std::nullopt);
    six[2].close();
    EXPECT_EQ(receive(seventh, 3000), encodeStatusReply(0));
    for (size_t i = 0; i < six.size(); ++i) {
        if (i != 2) {
            EXPECT_EQ(ask(six[i], nameField("GetCount")), encodeStatusReply(0)) << i;
        }
    }
}

TEST_F(QxRmServerTest, SilentConnectionsAreClosedAndDoNotHoldUpTheStop) {
    startServer({.idleTimeoutMs = 800});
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
