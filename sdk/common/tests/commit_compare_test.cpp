// The pending-against-committed comparison in both variants, over the recording fake.

#include "sdk/common/sdk_common.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using zarn::sdk::SystemGeometry;

constexpr uint32_t kHandle = 0x20011;

class CommitCompare : public ::testing::Test {
protected:
    // One board of four channels with two trigger engines, locked.
    void SetUp() override {
        // The fake is reset before and after each test, so records, forced answers and the call
        // log do not carry over.
        QxSsmFakeReset();
        QXSYSTEMINFO info{};
        info.Size = sizeof info;
        info.SampleBits = 12;
        info.SampleSize = 2;
        info.ChannelCount = 4;
        info.BoardCount = 1;
        info.TriggerMachineCount = 2;
        ASSERT_EQ(QxSsmFakeAddSystem(kHandle, &info), 1);
        uint32_t h = 0;
        ASSERT_EQ(QxGetSystem(&h, 0, 0, 0, 0), 1);
        // Matches the counts given to the fake. Only the strict comparison uses geometry_; the
        // lenient one asks the fake, so a test that changes geometry_ affects the strict result
        // alone.
        geometry_ = {4, 1, 2};
    }
    void TearDown() override { QxSsmFakeReset(); }

    void setMode(uint32_t mode) {
        // Both configurations get the mode. Otherwise the acquisition records would differ and the
        // comparison would end before reaching the channels.
        for (int32_t id : {QX_CONFIG_PENDING, QX_CONFIG_COMMITTED}) {
            QXACQUISITIONCONFIG acq{};
            ASSERT_EQ(zarn::sdk::readAcquisition(kHandle, id, acq), 1);
            acq.Mode = mode;
            QxSsmFakeSetRecord(kHandle, QX_GET_ACQUISITION, id, 0, &acq, sizeof acq);
        }
    }
    void changePendingChannel(uint32_t channel) {
        QXCHANNELCONFIG ch{};
        ASSERT_EQ(zarn::sdk::readChannel(kHandle, QX_CONFIG_PENDING, channel, ch), 1);
        // The record is read, altered and written back, so this one field is the only difference.
        ch.InputRange += 1000;
        QxSsmFakeSetRecord(kHandle, QX_GET_CHANNEL, QX_CONFIG_PENDING, channel, &ch, sizeof ch);
    }
    void changePendingTrigger(uint32_t trigger) {
        QXTRIGGERCONFIG tr{};
        ASSERT_EQ(zarn::sdk::readTrigger(kHandle, QX_CONFIG_PENDING, trigger, tr), 1);
        tr.Reserved32[1] = 7; // reserved words count as well
        QxSsmFakeSetRecord(kHandle, QX_GET_TRIGGER, QX_CONFIG_PENDING, trigger, &tr, sizeof tr);
    }
    zarn::sdk::Comparison strict() {
        // The lambda reads geometry_ when it is called, so changes a test makes beforehand take
        // effect.
        return zarn::sdk::comparePendingStrict(kHandle, [&] { return std::optional(geometry_); });
    }

    SystemGeometry geometry_;
};

TEST(ChannelStep, GroupsOfTheModeAndDegenerateGeometry) {
    struct Case {
        SystemGeometry geometry;
        uint32_t mode;
        uint32_t step;
    };
    // Each case lists channels, boards and triggers, then mode and expected step. Mode 0x1002
    // counts as 2 because only the low four bits matter, while 0x20 has none of them set and gives
    // 1. No boards also gives 1, as does 2 / 1 / 8, which rounds down to 0.
    for (const Case& c : {Case{{4, 1, 1}, 2, 2}, Case{{4, 1, 1}, 1, 4}, Case{{8, 2, 1}, 2, 2},
                          Case{{4, 1, 1}, 4, 1}, Case{{4, 1, 1}, 0x1002, 2},
                          Case{{4, 1, 1}, 0x20, 1}, Case{{4, 0, 1}, 2, 1}, Case{{2, 1, 1}, 8, 1}})
        EXPECT_EQ(zarn::sdk::channelStep(c.geometry, c.mode), c.step)
            << c.geometry.channelCount << " " << c.geometry.boardCount << " " << c.mode;
}

TEST_F(CommitCompare, EqualConfigurationsAreUnchangedInBothVariants) {
    const auto result = strict();
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(result.changed);
    EXPECT_FALSE(zarn::sdk::pendingDiffersLenient(kHandle));
}

TEST_F(CommitCompare, ReadsCommittedBeforePendingWithSizeAndIndexPreset) {
    setMode(2);
    // setMode reads records itself, so the log is cleared to leave only the comparison's calls.
    QxSsmFakeClearLog();
    strict();
    std::vector<std::pair<int64_t, int64_t>> reads;
    for (const QxSsmFakeCall& c : qxSsmFakeCalls())
        if (std::string(c.Operation) == "QxGet")
            reads.emplace_back(c.Args[0], c.Args[1]);
    // Each pair is the record kind and the configuration id: 6 acquisition, 4 channel, 5 trigger;
    // 2 committed, 1 pending. The pairs hold no channel index, so the step shows in the count: two
    // channel pairs instead of four.
    const std::vector<std::pair<int64_t, int64_t>> expected = {
        {6, 2}, {6, 1}, {4, 2}, {4, 1}, {4, 2}, {4, 1}, {5, 2}, {5, 1}, {5, 2}, {5, 1}};
    EXPECT_EQ(reads, expected) << "channels 1 and 3 in dual mode, then both triggers";
}

TEST_F(CommitCompare, DualModeSeesOnlyTheFirstChannelOfEachGroup) {
    setMode(2);
    // Mode 2 makes a step of 2, so channel 2 lies inside the first group and is skipped. Channel 3
    // starts the second group and is read.
    changePendingChannel(2);
    EXPECT_FALSE(strict().changed);
    EXPECT_FALSE(zarn::sdk::pendingDiffersLenient(kHandle));
    changePendingChannel(3);
    EXPECT_TRUE(strict().changed);
    EXPECT_TRUE(zarn::sdk::pendingDiffersLenient(kHandle));
}

TEST_F(CommitCompare, ModeWithoutChannelBitsComparesEveryChannel) {
    // 0x20 & 0xF is 0, so the step falls back to 1 and channel 2 is compared. Clearing the board
    // count below reaches the same fallback by the other condition.
    setMode(0x20);
    changePendingChannel(2);
    EXPECT_TRUE(strict().changed);
    geometry_.boardCount = 0;
    EXPECT_TRUE(strict().changed);
}

TEST_F(CommitCompare, SecondTriggerEngineIsSeen) {
    changePendingTrigger(2);
    EXPECT_TRUE(strict().changed);
    EXPECT_TRUE(zarn::sdk::pendingDiffersLenient(kHandle));
    // With a count of 1 the loop stops before engine 2, so the change still present there goes
    // unseen.
    geometry_.triggerCount = 1;
    EXPECT_FALSE(strict().changed);
}

TEST_F(CommitCompare, AcquisitionDifferenceEndsBeforeTheGeometryIsAsked) {
    QXACQUISITIONCONFIG acq{};
    zarn::sdk::readAcquisition(kHandle, QX_CONFIG_PENDING, acq);
    // A difference in a reserved field is enough. Had the geometry been asked, the empty answer
    // would have given an error with changed false.
    acq.Reserved108 = 1;
    QxSsmFakeSetRecord(kHandle, QX_GET_ACQUISITION, QX_CONFIG_PENDING, 0, &acq, sizeof acq);
    bool asked = false;
    const auto result = zarn::sdk::comparePendingStrict(kHandle, [&] {
        asked = true;
        return std::optional<SystemGeometry>();
    });
    EXPECT_TRUE(result.changed);
    EXPECT_FALSE(asked);
}

TEST_F(CommitCompare, FailedReadsAreStatusesOrDifferences) {
    // The configurations are equal at this point, so the geometry is asked, and its empty answer
    // becomes the status.
    const auto missing =
        zarn::sdk::comparePendingStrict(kHandle, [] { return std::optional<SystemGeometry>(); });
    EXPECT_EQ(missing.status, -6);

    // Mode 4 with five channels gives 5 / 1 / 4 = 1, so each channel is visited. The first four
    // are equal and the fifth read fails.
    setMode(4);
    geometry_.channelCount = 5; // channel 5 does not exist
    const auto noChannel = strict();
    EXPECT_EQ(noChannel.status, -23);
    EXPECT_FALSE(noChannel.changed);

    // Forces the answer for QxGet, so the strict comparison already stops at the first acquisition
    // read.
    QxSsmFakeSetAnswer("QxGet", kHandle, -45);
    EXPECT_EQ(strict().status, -45);
    EXPECT_TRUE(zarn::sdk::pendingDiffersLenient(kHandle));
}

TEST(DiskStreamRecord, ZeroFilledWithSizeAndFunction) {
    const auto record = zarn::sdk::diskStreamRecord(zarn::sdk::kDiskStreamStatus);
    EXPECT_EQ(record.Size, 352u);
    EXPECT_EQ(record.FunctionId, 0x6000000Cu);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    // Starts at 8 because Size and FunctionId take the first eight bytes.
    for (size_t i = 8; i < sizeof record; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

} // namespace
