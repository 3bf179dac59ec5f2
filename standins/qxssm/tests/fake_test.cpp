// The recording fake: a whole capture as an application runs it, with the call log checked,
// and the scripted answers later unit tests rely on.

#include "platform/sync/waitable.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Plays the part of an application against the fake driver and checks both the answers and what
// the fake recorded. Each test starts from a reset fake holding one registered system, obtains its
// handle with QxGetSystem, makes driver calls and then reads the call log or the kept records
// back. Positions in the log are absolute and count the Qx calls from the reset, not the QxSsmFake
// setup calls, so adding a driver call to a test shifts every later index it checks.
constexpr uint32_t kHandle = 0x6000B;

QXSYSTEMINFO twoChannelSystem() {
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    info.SampleBits = 16;
    info.SampleSize = 2;
    info.SampleResolution = 32768;
    info.SampleOffset = -1;
    info.BoardType = 0x804;
    std::strcpy(info.BoardName, "canned");
    info.ChannelCount = 2;
    info.TriggerMachineCount = 3;
    info.BoardCount = 1;
    return info;
}

// The fake is reached through free functions and outlives a single test, so the reset here is what
// lets each test count its log from zero and start without earlier scripts.
class QxSsmFake : public ::testing::Test {
protected:
    void SetUp() override {
        QxSsmFakeReset();
        const QXSYSTEMINFO info = twoChannelSystem();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its system.
        ASSERT_EQ(QxSsmFakeAddSystem(kHandle, &info), 1);
    }
};

TEST_F(QxSsmFake, CaptureThroughTheFakeIsLoggedCallByCall) {
    // The ramp 0 to 8191 fits int16_t and has no repeated value, so a shifted or partial copy
    // cannot compare equal.
    std::vector<int16_t> canned(8192);
    for (size_t i = 0; i < canned.size(); ++i)
        canned[i] = static_cast<int16_t>(i);
    // The length is given in bytes: 8192 samples of 2 bytes are 16384.
    ASSERT_EQ(QxSsmFakeSetSamples(kHandle, 1, canned.data(), canned.size() * 2), 1);

    EXPECT_EQ(QxInitialize(), 1);
    uint32_t h = 0;
    ASSERT_EQ(QxGetSystem(&h, 0, 0, 0, 0), 1);
    EXPECT_EQ(h, kHandle);
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    EXPECT_EQ(QxGetSystemInfo(h, &info), 1);
    EXPECT_STREQ(info.BoardName, "canned");

    QXCHANNELCONFIG ch{};
    ch.Size = sizeof ch;
    // Size and index are filled in before the call because the record is input as well as output:
    // the index picks the channel to read.
    ch.ChannelIndex = 1;
    ASSERT_EQ(QxGet(h, QX_GET_CHANNEL, QX_CONFIG_PENDING, &ch), 1);
    ch.InputRange = 10000;
    EXPECT_EQ(QxSet(h, 4, &ch), 1);
    QXCHANNELCONFIG committed{};
    committed.Size = sizeof committed;
    committed.ChannelIndex = 1;
    QxGet(h, QX_GET_CHANNEL, QX_CONFIG_COMMITTED, &committed);
    // The pending record now holds 10000 while the committed one still answers 2000.
    EXPECT_EQ(committed.InputRange, 2000u) << "pending until the commit";
    EXPECT_EQ(QxDo(h, 1), 1);
    QxGet(h, QX_GET_CHANNEL, QX_CONFIG_COMMITTED, &committed);
    EXPECT_EQ(committed.InputRange, 10000u);

    QXHANDLE endHandle = nullptr;
    ASSERT_EQ(QxGetEventHandle(h, 1, &endHandle), 1);
    auto* end = static_cast<zarn::sync::Event*>(endHandle);
    EXPECT_FALSE(end->isSet());
    EXPECT_EQ(QxDo(h, 2), 1);
    // The event is already set when the start action returns, so a caller of the fake has nothing
    // to wait for.
    EXPECT_TRUE(end->isSet());

    // The filler -7 does not occur in the ramp, so samples the transfer failed to write would
    // show.
    std::vector<int16_t> out(8192, -7);
    QXTRANSFERREQUEST request{};
    request.Channel = 1;
    request.Segment = 1;
    request.Length = 8192;
    request.Buffer = out.data();
    QXTRANSFERRESULT result{};
    EXPECT_EQ(QxTransfer(h, &request, &result), 1);
    EXPECT_EQ(result.ActualLength, 8192);
    EXPECT_EQ(out, canned);
    char text[260];
    EXPECT_EQ(QxGetErrorString(-21, text, sizeof text), 1);
    EXPECT_EQ(QxFreeSystem(h), 1);
    EXPECT_EQ(QxGetSystemInfo(h, &info), -6) << "no longer held";

    // Failed calls are logged too: the last entry is the query refused with -6.
    const std::vector<std::string> expected = {"QxInitialize", "QxGetSystem",    "QxGetSystemInfo",
                                               "QxGet",        "QxSet",          "QxGet",
                                               "QxDo",         "QxGet",          "QxGetEventHandle",
                                               "QxDo",         "QxTransfer",     "QxGetErrorString",
                                               "QxFreeSystem", "QxGetSystemInfo"};
    EXPECT_EQ(qxSsmFakeOperations(), expected);
    const std::vector<QxSsmFakeCall> calls = qxSsmFakeCalls();
    // Fatal on a mismatch, since the indexing below reaches entry 13.
    ASSERT_EQ(calls.size(), expected.size());
    EXPECT_EQ(calls[6].Handle, kHandle);
    EXPECT_EQ(calls[6].Args[0], 1) << "the commit action";
    EXPECT_EQ(calls[9].Args[0], 2) << "the start action";
    EXPECT_EQ(calls[10].Args[0], 1) << "channel";
    EXPECT_EQ(calls[10].Args[2], 8192) << "length";
    EXPECT_EQ(calls[13].Status, -6);
}

TEST_F(QxSsmFake, ScriptedAnswersReplaceTheBehaviourPerSystem) {
    uint32_t h = 0;
    ASSERT_EQ(QxGetSystem(&h, 0, 0, 0, 0), 1);
    EXPECT_EQ(QxGetSystem(&h, 0, 0, 0, 0), -21) << "the only system is lent";

    // A script stored under handle 0 also answers calls made with a real handle, as QxDo(h, 1)
    // shows below.
    const struct {
        const char* operation;
        uint32_t handle;
        int32_t status;
    } scripts[] = {{"QxGetEventHandle", kHandle, -59}, {"QxDo", 0, -36}, {"QxInitialize", 0, 7}};
    for (const auto& s : scripts)
        QxSsmFakeSetAnswer(s.operation, s.handle, s.status);
    QXHANDLE event = nullptr;
    EXPECT_EQ(QxGetEventHandle(h, 1, &event), -59);
    EXPECT_EQ(event, nullptr) << "a scripted call does nothing else";
    EXPECT_EQ(QxDo(h, 1), -36);
    EXPECT_EQ(QxInitialize(), 7);
    // Clearing takes the same operation and handle pair the script was set with; QxDo then behaves
    // normally again.
    QxSsmFakeClearAnswer("QxDo", 0);
    EXPECT_EQ(QxDo(h, 1), 1);

    // Canned records and capabilities.
    const uint32_t mask = 3;
    ASSERT_EQ(QxSsmFakeSetCaps(kHandle, 0x50000, &mask, sizeof mask, 1), 1);
    // Two-step query: a null buffer yields only the size, 4 bytes here, which the second call
    // passes back as the room available.
    uint32_t size = 0;
    EXPECT_EQ(QxGetSystemCaps(h, 0x50000, nullptr, &size), 1);
    EXPECT_EQ(size, 4u);
    uint32_t answer = 0;
    EXPECT_EQ(QxGetSystemCaps(h, 0x50000, &answer, &size), 1);
    EXPECT_EQ(answer, 3u);
    const uint64_t ticks = 133000000;
    ASSERT_EQ(QxSsmFakeSetRecord(kHandle, 10, 10, 0, &ticks, sizeof ticks), 1);
    uint64_t read = 0;
    EXPECT_EQ(QxGet(h, 10, 10, &read), 1);
    EXPECT_EQ(read, ticks);
    EXPECT_EQ(QxGet(h, 0, 99, &read), -7) << "nothing canned";
    // Args leaves out the handle, so Args[1] is the third parameter of QxGet.
    EXPECT_EQ(qxSsmFakeCalls().back().Args[1], 99);
}

TEST_F(QxSsmFake, KeepsWhatCallsWereGivenAndAnswersExpertAndMultiSegmentScripts) {
    uint32_t h = 0;
    ASSERT_EQ(QxGetSystem(&h, 0, 0, 0, 0), 1);
    // A record with a size word keeps that many bytes; one without keeps its registered size.
    uint8_t sized[12] = {12, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    QxSet(h, 64, sized);
    uint16_t value = 0x0102;
    // The value 0x0102 carries no size word, so its size has to be registered before the call is
    // recorded.
    QxSsmFakeSetRecordSize(31, 2);
    QxSet(h, 31, &value);
    // Entry 0 is QxGetSystem, which puts the two QxSet calls at 1 and 2; the second record reads
    // {2, 1} because the low byte comes first.
    EXPECT_EQ(qxSsmFakeCallRecord(1), std::vector<uint8_t>(sized, sized + 12));
    EXPECT_EQ(qxSsmFakeCallRecord(2), (std::vector<uint8_t>{2, 1}));

    // An expert answer is written into the record only where the record has room.
    const uint32_t word = 0xAABBCCDD;
    // Scripts action 7 to write 4 bytes at offset 8 and answer 5. The 12-byte record has exactly
    // that room (8 + 4); the 8-byte one has none, yet still gets the status.
    ASSERT_EQ(QxSsmFakeSetExpertAnswer(0, 7, 8, &word, 4, 5), 1);
    uint32_t record[3] = {12, 7, 0};
    EXPECT_EQ(QxExpertCall(h, record), 5);
    EXPECT_EQ(record[2], word);
    uint32_t small[2] = {8, 7};
    EXPECT_EQ(QxExpertCall(h, small), 5);
    EXPECT_EQ(qxSsmFakeCallRecord(4).size(), 8u);
    EXPECT_EQ(QxExpertCall(h, std::array<uint32_t, 2>{8, 6}.data()), -45) << "unscripted";

    // A multi-segment transfer copies no more than the request's byte count.
    const std::vector<uint8_t> data(16, 0x77);
    ASSERT_EQ(QxSsmFakeSetTransferExAnswer(h, data.data(), data.size(), 0x1234, 1), 1);
    std::vector<uint8_t> buffer(16, 0);
    QXTRANSFERREQUESTEX request{};
    request.Channel = 2;
    request.Buffer = buffer.data();
    request.BufferBytes = 10;
    QXTRANSFERRESULTEX result{};
    EXPECT_EQ(QxTransferEx(h, &request, &result), 1);
    EXPECT_EQ(result.DataFormat, 0x1234u);
    EXPECT_EQ(buffer[9], 0x77);
    EXPECT_EQ(buffer[10], 0);
    const std::vector<uint8_t> kept = qxSsmFakeCallRecord(QxSsmFakeCallCount() - 1);
    // The size is checked first so that memcmp cannot read past the kept bytes.
    ASSERT_EQ(kept.size(), sizeof request);
    EXPECT_EQ(std::memcmp(kept.data(), &request, sizeof request), 0);
}

} // namespace
