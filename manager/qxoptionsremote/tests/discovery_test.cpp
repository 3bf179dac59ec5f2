// Finding and identifying instruments against the test responder on loopback; discovery is
// always aimed at 127.0.0.1 through $ZARN_DISCOVERY_TARGET.
#include "manager/qxoptionsremote/instrument_discovery.h"
#include "manager/qxoptionsremote/tests/responder.h"
#include "platform/testsupport/test_environment.h"

#include <chrono>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zarn::remote;
using Clock = std::chrono::steady_clock;
using testing::ElementsAre;

namespace {

class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override { zarn::test::freshCaseState(); }

    // Runs discovery; answers the entries and how long it took in ms.
    std::vector<DiscoveredInstrument> discover(int& result, int& error, long& elapsedMs,
                                               const DiscoveryTiming& timing = {}) {
        std::vector<DiscoveredInstrument> list;
        // Cleared first, so a nonzero error afterwards can only come from this run.
        error = 0;
        const auto start = Clock::now();
        result = DiscoverInstruments(list, error, timing);
        elapsedMs = long(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        return list;
    }
};

TEST_F(DiscoveryTest, SendsTheGetPortCallAndListsTheResponder) {
    Responder responder;
    responder.aimDiscovery();
    int result = 0, error = 0;
    long ms = 0;
    const auto list = discover(result, error, ms);
    // An assertion rather than an expectation, because the next lines index list[0] and must not
    // run on an empty list.
    ASSERT_EQ(result, 1);
    EXPECT_EQ(list[0].address, "127.0.0.1");
    EXPECT_EQ(list[0].port, responder.tcpPort());
    EXPECT_EQ(error, 0);
    // xid 1000, call, RPC 2, portmapper 100000 v2, GETPORT, no credentials, then the core
    // channel 395183 v1 over TCP (6), port 0: fourteen big-endian words.
    const std::vector<std::string> log = responder.log();
    ASSERT_FALSE(log.empty());
    std::string expected = "call ";
    // Each word is logged as eight hex digits with leading zeros: 100000 appears as 000186a0.
    // Fourteen words of four bytes make the 56 bytes checked below.
    for (uint32_t word : {1000u, 0u, 2u, 100000u, 2u, 3u, 0u, 0u, 0u, 0u, 395183u, 1u, 6u, 0u}) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", word);
        expected += hex;
    }
    EXPECT_EQ(log[0], expected);
    EXPECT_EQ(portmapperCall().size(), 56u);
    // The reply comes almost at once, so the default quiet time of 1000 ms decides the duration;
    // the bounds leave room for timer inaccuracy and a busy machine.
    EXPECT_GE(ms, 950);
    EXPECT_LT(ms, 1600);
}

TEST_F(DiscoveryTest, CountsOnlySuccessfulRepliesWithAPort) {
    // Short, foreign, denied and port-0 datagrams are no responder; a host that answers
    // twice is listed twice.
    Responder responder({"--reply", "short", "--reply", "foreign", "--reply", "denied", "--reply",
                         "port=0", "--reply", "port", "--reply", "short", "--reply", "port=5025"});
    responder.aimDiscovery();
    int result = 0, error = 0;
    long ms = 0;
    const auto list = discover(result, error, ms);
    // Two of the seven replies count. The short one between them shows that a rejected datagram
    // does not end the collection.
    ASSERT_EQ(result, 2);
    EXPECT_EQ(list[0].port, responder.tcpPort());
    EXPECT_EQ(list[1].port, 5025u);
    EXPECT_EQ(list[1].address, "127.0.0.1");
}

TEST_F(DiscoveryTest, CollectionEndsAQuietSecondAfterTheLastAcceptedReply) {
    struct Case {
        std::vector<std::string> options;
        int entries;
        long atLeastMs, belowMs;
    };
    // An accepted reply at 600 ms restarts the 1000 ms quiet time, so the run ends near 1600 ms; a
    // rejected one leaves the end near 1000 ms. The two time ranges do not overlap, so neither
    // behaviour can pass as the other.
    const Case cases[] = {
        {{"--reply", "port", "--reply", "port@600"}, 2, 1550, 2200}, // extended by the second
        {{"--reply", "port", "--reply", "short@600"}, 1, 950, 1450}, // ignored: not extended
    };
    for (const Case& c : cases) {
        Responder responder(c.options);
        responder.aimDiscovery();
        int result = 0, error = 0;
        long ms = 0;
        discover(result, error, ms);
        // Element 3 is the second reply, the only option that differs between the cases, so it
        // names the failing one.
        EXPECT_EQ(result, c.entries) << c.options[3];
        EXPECT_GE(ms, c.atLeastMs) << c.options[3];
        EXPECT_LT(ms, c.belowMs) << c.options[3];
    }
}

TEST_F(DiscoveryTest, APeerThatKeepsAnsweringCannotHoldTheCollectionOpen) {
    Responder responder({"--stream", "100:100"});
    responder.aimDiscovery();
    int result = 0, error = 0;
    long ms = 0;
    // Replies keep arriving within the 300 ms quiet time, so only the overall limit of 1000 ms can
    // end this run. The bounds on the entries show that collecting went on for a while and was
    // then cut off.
    discover(result, error, ms, DiscoveryTiming{300, 1000});
    EXPECT_GE(result, 5);
    EXPECT_LT(result, 15);
    EXPECT_GE(ms, 950);
    EXPECT_LT(ms, 1400);
}

TEST_F(DiscoveryTest, NobodyAnsweringGivesAnEmptyListAfterASecond) {
    SilentPort silent;
    setenv("ZARN_DISCOVERY_TARGET", silent.target().c_str(), 1);
    // DiscoverInstruments answers a size or -1, so the starting value -2 cannot be mistaken for a
    // result.
    int result = -2, error = 0;
    long ms = 0;
    const auto list = discover(result, error, ms);
    // Silence is not an error: the answer is the size of the empty list, not -1.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(list.empty());
    EXPECT_GE(ms, 950);
    EXPECT_LT(ms, 1500);
}

TEST_F(DiscoveryTest, AMalformedTargetIsAnErrorAndSendsNothing) {
    // Each target breaks one rule: no port, port zero, a port above 65535, a name in place of an
    // address, and a stray character after the port.
    for (const char* target :
         {"127.0.0.1", "127.0.0.1:0", "127.0.0.1:70000", "localhost:111", "127.0.0.1:12x"}) {
        setenv("ZARN_DISCOVERY_TARGET", target, 1);
        int result = 0, error = 0;
        long ms = 0;
        discover(result, error, ms);
        EXPECT_EQ(result, -1) << target;
        EXPECT_EQ(error, EINVAL) << target;
        // A call that was sent would be followed by the quiet time of 1000 ms, so a return within
        // 100 ms shows that no replies were awaited.
        EXPECT_LT(ms, 100) << target;
    }
}

TEST_F(DiscoveryTest, IdentificationAsksInst0WithTheStandardTimeouts) {
    Responder responder;
    char answer[200];
    ASSERT_EQ(IdentifyInstrument("127.0.0.1", responder.tcpPort(), answer, sizeof answer), 1);
    // The line end sent by the instrument is kept as part of the answer.
    EXPECT_STREQ(answer, "Zarn Instruments,QxNet 1608,SN0001,1.2.0\n");
    // ElementsAre requires exactly these four calls in this order. The link id 7 must be carried
    // from the created link into the write, the read and the final destroy; termChar 10 is the
    // newline.
    EXPECT_THAT(responder.log(),
                ElementsAre("create_link clientId=0 lockDevice=0 lock_timeout=0 device=inst0",
                            "device_write lid=7 io_timeout=10000 lock_timeout=10000 flags=0 "
                            "data=*IDN?\\n",
                            "device_read lid=7 requestSize=200 io_timeout=10000 "
                            "lock_timeout=10000 flags=0 termChar=10",
                            "destroy_link lid=7"));
}

TEST_F(DiscoveryTest, AnswersAreCutTo199CharactersAndToTheCallersBuffer) {
    // One character more than the 199 that may be delivered.
    const std::string long200(200, 'A');
    Responder responder({"--id", long200});
    char answer[300];
    // Filling the buffer with 'x' exposes a missing terminator, since the comparison below would
    // then run on into the filler.
    std::memset(answer, 'x', sizeof answer);
    ASSERT_EQ(IdentifyInstrument("127.0.0.1", responder.tcpPort(), answer, sizeof answer), 1);
    EXPECT_EQ(std::string(answer), std::string(199, 'A'));
    // Ten bytes hold nine characters and the terminator.
    char small[10];
    ASSERT_EQ(IdentifyInstrument("127.0.0.1", responder.tcpPort(), small, sizeof small), 1);
    EXPECT_STREQ(small, "AAAAAAAAA");
}

TEST_F(DiscoveryTest, ARefusedConnectionFailsAndLeavesTheBufferAlone) {
    Responder responder({"--refuse"});
    // Known contents make any write to the buffer visible after the failed calls.
    char answer[200] = "untouched";
    EXPECT_EQ(IdentifyInstrument("127.0.0.1", responder.tcpPort(), answer, sizeof answer), -1);
    EXPECT_STREQ(answer, "untouched");
    // Text that is no address and port 0 must fail in the same way as a refused connection.
    EXPECT_EQ(IdentifyInstrument("not an address", responder.tcpPort(), answer, sizeof answer), -1);
    EXPECT_EQ(IdentifyInstrument("127.0.0.1", 0, answer, sizeof answer), -1);
}

TEST_F(DiscoveryTest, ADeviceThatNeverAnswersTimesOutWithinTheCallLimit) {
    Responder responder({"--silent"});
    char answer[200] = "untouched";
    const auto start = Clock::now();
    // The limit of 2 seconds replaces the default of 25. The lower bound proves that the call
    // really waited, and the upper one that it did not sit through two full limits.
    EXPECT_EQ(IdentifyInstrument("127.0.0.1", responder.tcpPort(), answer, sizeof answer, 2), -1);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
    EXPECT_LT(elapsed, std::chrono::milliseconds(4000));
    EXPECT_STREQ(answer, "untouched");
}

} // namespace
