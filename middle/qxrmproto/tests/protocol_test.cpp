/*
 * Pins the wire format of the resource manager's protocol by comparing encoded requests, replies,
 * frames and system states with literal bytes and offsets, then decoding them again. A table of
 * requests drives the round-trip test, and a fixture with a connected socket pair checks how
 * framed receive treats bad lengths, closed peers and silence. Literal values matter here: a round
 * trip alone would still pass if encoder and decoder changed together.
 */
#include "middle/qxrmproto/byte_io.h"
#include "middle/qxrmproto/protocol.h"
#include "middle/qxrmproto/sync_socket.h"
#include "middle/qxrmproto/system_state.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace zarn::qxrm {
namespace {

using Bytes = std::vector<uint8_t>;

// The 10-byte name field followed by the given argument bytes.
Bytes named(const char* name, Bytes args) {
    // The zero fill supplies the terminator, as only the characters of the name are copied. Names
    // must not exceed 10 characters.
    Bytes out(10, 0);
    std::memcpy(out.data(), name, std::strlen(name));
    for (uint8_t b : args)
        out.push_back(b);
    return out;
}

// A request and the exact payload it must encode to, without the frame header.
struct RequestCase {
    Request request;
    Bytes payload;
};

const std::vector<RequestCase>& requestCases() {
    // Arguments are little-endian: mode -2 is 0xFFFE and travels as FE FF, handle 0x6000B as 0B 00
    // 06 00. Valid and Lock send the handle before the process id, although Request declares them
    // the other way round. Distinct bytes such as 0x01020304 expose a swapped order.
    static const std::vector<RequestCase> cases = {
        {{.command = Command::Init}, named("Init", {})},
        {{.command = Command::ReSet, .mode = -2}, named("ReSet", {0xFE, 0xFF})},
        {{.command = Command::GetCount}, named("GetCount", {})},
        {{.command = Command::GetAvail}, named("GetAvail", {})},
        {{.command = Command::Refresh}, named("Refresh", {})},
        {{.command = Command::GetSystem,
          .boardType = 0x802,
          .channelCount = 4,
          .sampleBits = 12,
          .processId = 0x01020304,
          .systemIndex = 2},
         named("GetSystem", {0x02, 0x08, 0, 0, 4, 0, 0, 0, 12, 0, 0, 0, 4, 3, 2, 1, 2, 0})},
        {{.command = Command::GetInfo, .handle = 0x6000B}, named("GetInfo", {0x0B, 0, 6, 0})},
        {{.command = Command::GetHState, .handle = 0x2000C}, named("GetHState", {0x0C, 0, 2, 0})},
        {{.command = Command::GetState, .systemIndex = 3}, named("GetState", {3, 0})},
        {{.command = Command::Valid, .processId = 77, .handle = 0x6000B},
         named("Valid", {0x0B, 0, 6, 0, 77, 0, 0, 0})},
        {{.command = Command::Lock, .processId = 0x100, .handle = 0xA000D},
         named("Lock", {0x0D, 0, 0x0A, 0, 0, 1, 0, 0})},
        {{.command = Command::Free, .handle = 0x6000C}, named("Free", {0x0C, 0, 6, 0})},
    };
    return cases;
}

TEST(QxRmProtocol, EveryRequestEncodesAndDecodesByteForByte) {
    // A command added to the count without a case in the table fails here.
    ASSERT_EQ(requestCases().size(), kCommandCount);
    for (const RequestCase& c : requestCases()) {
        const std::string name(commandSpec(c.request.command).name);
        EXPECT_EQ(encodeRequest(c.request), c.payload) << name;
        EXPECT_EQ(c.payload.size(), commandSpec(c.request.command).requestBytes) << name;
        const DecodedRequest decoded = decodeRequest(c.payload);
        ASSERT_EQ(decoded.status, DecodeStatus::Ok) << name;
        EXPECT_EQ(decoded.request, c.request) << name;

        // Bytes beyond the arguments are ignored.
        Bytes longer = c.payload;
        longer.insert(longer.end(), {0xAA, 0xBB});
        EXPECT_EQ(decodeRequest(longer).request, c.request) << name;

        // One byte short of the table size: answered -26, never read past the payload.
        const Bytes shorter(c.payload.begin(), c.payload.end() - 1);
        // Both kinds of case end as TooShort: a bare command such as Init drops from 10 to 9
        // bytes, less than a name field, and GetState drops from 12 to 11, losing half its index.
        EXPECT_EQ(decodeRequest(shorter).status, shorter.size() < 10 || c.payload.size() > 10
                                                     ? DecodeStatus::TooShort
                                                     : DecodeStatus::Ok)
            << name;
    }
}

TEST(QxRmProtocol, ShortUnknownAndOddlyNamedRequests) {
    // An 11-byte "GetState" is too short for its index.
    EXPECT_EQ(decodeRequest(Bytes(named("GetState", {3}))).status, DecodeStatus::TooShort);
    // Under 10 bytes nothing can be named.
    EXPECT_EQ(decodeRequest(Bytes{'I', 'n', 'i', 't', 0}).status, DecodeStatus::TooShort);
    EXPECT_EQ(decodeRequest(named("Hello", {})).status, DecodeStatus::UnknownCommand);
    // Bytes after the terminator inside the name field are not part of the name.
    Bytes trailing = named("Init", {});
    // "Init" takes bytes 0 to 3 and its terminator byte 4, so byte 6 lies beyond the name.
    trailing[6] = 'X';
    EXPECT_EQ(decodeRequest(trailing).status, DecodeStatus::Ok);
    // A name field without a terminator matches nothing.
    EXPECT_EQ(decodeRequest(Bytes(10, 'A')).status, DecodeStatus::UnknownCommand);
    // Names compare exactly.
    EXPECT_EQ(decodeRequest(named("init", {})).status, DecodeStatus::UnknownCommand);
}

TEST(QxRmProtocol, RepliesHaveTheCommandsSizesAndLayout) {
    Reply reply;
    // A negative status shows the two's complement form: -21 is 0xFFFFFFEB, sent as EB FF FF FF.
    reply.status = -21;
    reply.handle = 0x6000C;
    // Each byte holds its own index, so a shifted copy would show.
    for (size_t i = 0; i < reply.systemInfo.size(); ++i)
        reply.systemInfo[i] = static_cast<uint8_t>(i);
    // 08 05 is 1288 in little-endian order, the Size that opens a system state.
    reply.systemState[0] = 0x08;
    reply.systemState[1] = 0x05;
    // One filled reply is encoded for each command, which proves that the command alone decides
    // what data follows the status.
    for (const CommandSpec& spec : allCommands()) {
        const Bytes bytes = encodeReply(spec.command, reply);
        ASSERT_EQ(bytes.size(), spec.replyBytes) << spec.name;
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0xEB, 0xFF, 0xFF, 0xFF}))
            << spec.name;
        const auto decoded = decodeReply(spec.command, bytes);
        ASSERT_TRUE(decoded) << spec.name;
        EXPECT_EQ(decoded->status, -21) << spec.name;
    }
    EXPECT_EQ(encodeReply(Command::GetSystem, reply),
              (Bytes{0xEB, 0xFF, 0xFF, 0xFF, 0x0C, 0, 6, 0}));
    // The last of the 88 info bytes, behind the 4 status bytes.
    EXPECT_EQ(encodeReply(Command::GetInfo, reply)[4 + 87], 87);
    EXPECT_EQ(decodeReply(Command::GetHState, encodeReply(Command::GetHState, reply))->systemState,
              reply.systemState);
    EXPECT_EQ(encodeStatusReply(-26), (Bytes{0xE6, 0xFF, 0xFF, 0xFF}));
    // A status-only reply to a data command still gives its status; fewer than 4 bytes none.
    EXPECT_EQ(decodeReply(Command::GetInfo, encodeStatusReply(-26))->status, -26);
    EXPECT_FALSE(decodeReply(Command::Init, Bytes{1, 0, 0}));
}

TEST(QxRmProtocol, FrameLengthIsBigEndian) {
    const Bytes payload = named("Init", {});
    const Bytes framed = frameMessage(payload);
    // 4 header bytes and the 10-byte name field.
    ASSERT_EQ(framed.size(), 14u);
    EXPECT_EQ(Bytes(framed.begin(), framed.begin() + 4), (Bytes{0, 0, 0, 10}));
    EXPECT_EQ(Bytes(framed.begin() + 4, framed.end()), payload);
}

TEST(QxRmProtocol, SystemStateTravelsFieldByField) {
    // Zero-initialised so that the bytes after each string and the reserved fields are defined for
    // the memcmp at the end.
    QXSYSTEMSTATE s{};
    s.Size = 1288;
    std::strcpy(s.BoardName, "Demo 12");
    s.BoardType = 0x802;
    s.BoardCount = 2;
    s.ChannelCount = 4;
    s.MaxMemory = 0x0102030405060708;
    s.SampleBits = 12;
    s.LookupHandle = 0x6000B;
    std::strcpy(s.SerialNumber[1], "v12001");
    s.State = 1;
    s.LockHours = 1;
    s.LockMinutes = 2;
    s.LockSeconds = 3;
    s.LockMilliseconds = 4;
    s.OwnerProcessId = 4242;
    std::strcpy(s.OwnerText, "/usr/bin/client");
    s.VersionInfo[0] = 44;
    s.FirmwareInfo[159] = 0x5A;
    s.BaseBoardVersion = 0x101;
    s.AddonBoardVersion = 0x102;
    // The last byte of the last slot, to catch a table that is cut short; FirmwareInfo[159] and
    // ImageSignatureValid[2] do the same for their arrays.
    s.BoardParam77[15][9] = 0x77;
    std::strcpy(s.RemoteAddress, "10.0.0.1");
    s.CapsSupported = 1;
    s.Param81 = 81;
    s.Param82 = 82;
    s.Param83 = 83;
    s.FirmwareImageCount = 3;
    s.ImageSignatureValid[2] = 1;

    const auto bytes = encodeSystemState(s);
    struct Probe {
        size_t offset;
        uint32_t value;
    };
    // MaxMemory is probed as two halves, the low one at 48 and the high one at 52, which fixes its
    // little-endian order.
    const Probe probes[] = {{0, 1288},        {36, 0x802},      {40, 2},       {44, 4},
                            {48, 0x05060708}, {52, 0x01020304}, {56, 12},      {60, 0x6000B},
                            {580, 1},         {584, 2},         {588, 3},      {592, 4},
                            {596, 4242},      {1064, 0x101},    {1068, 0x102}, {1268, 81},
                            {1272, 82},       {1276, 83},       {1280, 3}};
    for (const Probe& p : probes)
        EXPECT_EQ(readU32le(bytes, p.offset), p.value) << "offset " << p.offset;
    EXPECT_EQ(readText(bytes, 4, 32), "Demo 12");
    // The second serial number: 64 + 1 * 32.
    EXPECT_EQ(readText(bytes, 96, 32), "v12001");
    EXPECT_EQ(bytes[576], 1);
    EXPECT_EQ(readText(bytes, 600, 256), "/usr/bin/client");
    EXPECT_EQ(bytes[856], 44);
    EXPECT_EQ(bytes[904 + 159], 0x5A);
    // Slot 15, byte 9 of the 10-byte slots: 15 * 10 + 9 = 159.
    EXPECT_EQ(bytes[1072 + 159], 0x77);
    EXPECT_EQ(readText(bytes, 1232, 32), "10.0.0.1");
    EXPECT_EQ(bytes[1264], 1);
    EXPECT_EQ(bytes[1286], 1);

    const QXSYSTEMSTATE back = decodeSystemState(bytes);
    // A bytewise comparison works because the packed record has no padding.
    EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);
}

// Framed receive over a connected socket pair.
class QxRmFramedReceive : public ::testing::Test {
protected:
    // Also called inside tests to get a fresh pair; the move assignments close the previous
    // sockets.
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        reader_ = CWizSyncSocket(fds[0]);
        writer_ = CWizSyncSocket(fds[1]);
    }
    void sendLength(uint32_t length, size_t payloadBytes) {
        // The announced length and the number of bytes sent are separate, so a test can promise
        // more than it delivers. The data is sent before anyone reads, in the same thread, and so
        // must fit the kernel's socket buffer.
        Bytes out;
        ByteWriter(out).u32be(length);
        out.resize(4 + payloadBytes, 'x');
        ASSERT_TRUE(writer_.sendAll(out));
    }
    CWizSyncSocket reader_;
    CWizSyncSocket writer_;
};

TEST_F(QxRmFramedReceive, RejectsEmptyAndOversizedFrames) {
    struct Case {
        uint32_t length;
        size_t payload;
        bool accepted;
    };
    // The buffer holds 2048 bytes, so 2048 is the largest accepted length and 2049 the first one
    // refused.
    const Case cases[] = {{0, 0, false}, {2049, 2049, false}, {2048, 2048, true}, {10, 10, true}};
    for (const Case& c : cases) {
        // A refused frame leaves its payload unread, which the next case would take for a header.
        SetUp();
        sendLength(c.length, c.payload);
        Bytes buffer(kServiceRequestBufferBytes);
        const auto got = reader_.framedReceive(buffer);
        EXPECT_EQ(got.has_value(), c.accepted) << "length " << c.length;
        if (got) {
            EXPECT_EQ(*got, c.length);
        }
    }
}

TEST_F(QxRmFramedReceive, FailsWhenThePeerClosesMidMessageOrStaysSilent) {
    // Announces 20 bytes but sends 5, so the receive gets the header and then meets the end of the
    // stream.
    sendLength(20, 5);
    writer_.close();
    Bytes buffer(64);
    EXPECT_FALSE(reader_.framedReceive(buffer));

    SetUp();
    // The writer stays open and silent, so only the limit ends the wait, after three polls of 50
    // ms.
    ReceiveGuard guard{.idleTimeoutMs = 150, .pollSliceMs = 50, .stop = {}};
    EXPECT_FALSE(reader_.framedReceive(buffer, &guard));
    bool stopNow = true;
    // The stop function is asked before the first poll, so this returns at once instead of after
    // 60 seconds.
    ReceiveGuard stopping{
        .idleTimeoutMs = 60000, .pollSliceMs = 50, .stop = [&] { return stopNow; }};
    EXPECT_FALSE(reader_.framedReceive(buffer, &stopping));
}

} // namespace
} // namespace zarn::qxrm
