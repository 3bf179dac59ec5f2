// The engine over the recording fake of the acquisition API, for the cases the emulated
// systems cannot make: chosen record shapes, coerced commits, refused events, scripted status.

#include "middle/qxtest/engine/engine.h"
#include "middle/qxtest/tests/recording_host.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace zarn::qxtest {
namespace {

using test::RecordingHost;

// Checks the engine's start-up, commit, capture and transfer against scripted answers and the
// fake's call log. A case usually scripts what initialisation will see, calls start(), clears the
// log or the recorded messages, and then runs one engine method. Results are read from three
// places: the engine's public fields, the host's messages and title, and the order of logged
// calls. Cases that need a second engine drop the first, reset the fake and repeat the steps of
// start() by hand, so they can change the fake between locking and initialising.
constexpr uint32_t kHandle = 0x6000B;

QXSYSTEMINFO systemOf(const char* name, uint32_t channels, uint32_t sampleBits,
                      uint32_t sampleSize) {
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    info.MaxMemory = 1 << 24;
    info.SampleBits = sampleBits;
    // Half the code range: 16 bits give 32768.
    info.SampleResolution = 1 << (sampleBits - 1);
    info.SampleSize = sampleSize;
    info.BoardType = 0x40;
    std::strncpy(info.BoardName, name, sizeof info.BoardName - 1);
    info.TriggerMachineCount = 2;
    info.ChannelCount = channels;
    info.BoardCount = 1;
    return info;
}

// Returns the first argument of each logged call of one operation, in call order. For QxDo that is
// the action code, so a case can check both which actions ran and their sequence.
std::vector<int64_t> actionsOf(const char* operation) {
    std::vector<int64_t> actions;
    for (const QxSsmFakeCall& c : qxSsmFakeCalls())
        if (std::strcmp(c.Operation, operation) == 0)
            actions.push_back(c.Args[0]);
    return actions;
}

class QxTestEngineFake : public ::testing::Test {
protected:
    // No engine is made here, so a case can still change options_ or script answers that
    // initialisation will meet.
    void SetUp() override {
        QxSsmFakeReset();
        options_.useApi = true;
    }
    void TearDown() override {
        // The engine goes before the fake is emptied, so that it is released while its system
        // still exists. Cases that rebuild the engine keep the same order.
        engine_.reset();
        QxSsmFakeReset();
    }

    // Adds the system, locks it as start-up does and initialises the engine over it.
    void start(const QXSYSTEMINFO& info) {
        ASSERT_EQ(QxSsmFakeAddSystem(kHandle, &info), 1);
        engine_ = std::make_unique<QxTestEngine>(options_, bindApiEntries(&QxSsmEntryByOrdinal),
                                                 DriverEntries{}, host_);
        // Counting comes before locking, and the handle that the lock returns becomes the one the
        // engine uses in all that follows.
        ASSERT_EQ(engine_->access().countSystems(0), 1);
        ASSERT_GE(engine_->access().lockNextFree(&engine_->access().apiHandle), 0);
        ASSERT_EQ(engine_->QxTestInitSystem(), 0);
    }

    // Replaces the pending record inside the fake, behind the engine's back. The engine sees it at
    // its next read, so this is called before initialisation or before a commit that reads the
    // record back.
    void setAcquisition(const QXACQUISITIONCONFIG& acq) {
        QxSsmFakeSetRecord(kHandle, QX_GET_ACQUISITION, QX_CONFIG_PENDING, 0, &acq, sizeof acq);
    }

    QxTestOptions options_;
    RecordingHost host_;
    std::unique_ptr<QxTestEngine> engine_;
};

TEST_F(QxTestEngineFake, InitialisesATwoChannelSixteenBitSystem) {
    start(systemOf("Fake 16-bit", 2, 16, 2));
    QxTestEngine& e = *engine_;
    EXPECT_EQ(e.systemInfo.ChannelCount, 2u);
    ASSERT_NE(e.channelTable(), nullptr);
    EXPECT_EQ(e.channelTable()->Count, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(e.channel(i)->Size, 32u);
        // Table positions count from 0 while the API's channel and trigger indices count from 1.
        EXPECT_EQ(e.channel(i)->ChannelIndex, i + 1);
        EXPECT_EQ(e.channel(i)->InputRange, 2000u) << "read from the system";
    }
    EXPECT_EQ(e.triggerTable()->Count, 2u);
    EXPECT_EQ(e.trigger(1)->TriggerIndex, 2u);
    EXPECT_FALSE(e.allTriggersDisabled);
    EXPECT_EQ(e.acquisition.Depth, 8192);
    // The depth plus 64 spare samples, at 2 bytes each: 8256 * 2 = 16512.
    EXPECT_EQ(e.dataBufferBytes, (8192 + 64) * 2);
    EXPECT_NE(e.channelSlots[0].data, nullptr) << "single mode: one active channel";
    EXPECT_EQ(e.channelSlots[1].data, nullptr);
    EXPECT_FALSE(e.apiPollsStatus);
    EXPECT_TRUE(host_.messages.empty()) << "the API path shows no board report";
    EXPECT_EQ(host_.title.rfind("Fake 16-bit --- ", 0), 0u) << host_.title;
    EXPECT_EQ(host_.title.find("(ByPass"), std::string::npos);

    // Dual mode with /align 100: every data pointer is 100 bytes into a page-aligned
    // allocation 4096 bytes longer than the data.
    engine_.reset();
    QxSsmFakeReset();
    options_.alignment = 100;
    QXACQUISITIONCONFIG acq{};
    const QXSYSTEMINFO dual = systemOf("F", 2, 16, 2);
    ASSERT_EQ(QxSsmFakeAddSystem(kHandle, &dual), 1);
    engine_ = std::make_unique<QxTestEngine>(options_, bindApiEntries(&QxSsmEntryByOrdinal),
                                             DriverEntries{}, host_);
    engine_->access().countSystems(0);
    engine_->access().lockNextFree(&engine_->access().apiHandle);
    // Size is filled in before the record is read, and the read supplies the defaults, so that
    // Mode is the one field this case changes.
    acq.Size = sizeof acq;
    QxGet(kHandle, QX_GET_ACQUISITION, QX_CONFIG_PENDING, &acq);
    // Mode 2 makes both channels active, so both slots get a buffer, unlike the single mode above.
    acq.Mode = 2;
    setAcquisition(acq);
    ASSERT_EQ(engine_->QxTestInitSystem(), 0);
    for (int k = 0; k < 2; ++k) {
        const ChannelSlot& s = engine_->channelSlots[k];
        ASSERT_NE(s.data, nullptr);
        EXPECT_EQ(s.data - s.allocation.data(), 100);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s.allocation.data()) % 4096, 0u);
        // 16512 bytes of data and 4096 more make 20608; the extra page leaves room for shifting
        // the data by 100 bytes.
        EXPECT_EQ(s.allocation.size(), size_t((8192 + 64) * 2 + 4096));
    }
}

TEST_F(QxTestEngineFake, RefusedSystemsAndBuffersAreReported) {
    // More channels than slots.
    start(systemOf("Fake 16-bit", 2, 16, 2));
    engine_.reset();
    QxSsmFakeReset();
    QXSYSTEMINFO wide = systemOf("Wide", 65, 16, 2);
    ASSERT_EQ(QxSsmFakeAddSystem(kHandle, &wide), 1);
    engine_ = std::make_unique<QxTestEngine>(options_, bindApiEntries(&QxSsmEntryByOrdinal),
                                             DriverEntries{}, host_);
    engine_->access().countSystems(0);
    engine_->access().lockNextFree(&engine_->access().apiHandle);
    // Clears what the earlier engine may have reported, so the count of one message below belongs
    // to this initialisation.
    host_.messages.clear();
    EXPECT_EQ(engine_->QxTestInitSystem(), -1);
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].caption, "Error");
    EXPECT_NE(host_.messages[0].text.find("(-51)"), std::string::npos) << host_.messages[0].text;

    // A depth no memory holds goes back to the default and the buffers exist.
    engine_.reset();
    QxSsmFakeReset();
    QXSYSTEMINFO info = systemOf("Deep", 2, 16, 2);
    ASSERT_EQ(QxSsmFakeAddSystem(kHandle, &info), 1);
    QXACQUISITIONCONFIG acq{};
    acq.Size = sizeof acq;
    engine_ = std::make_unique<QxTestEngine>(options_, bindApiEntries(&QxSsmEntryByOrdinal),
                                             DriverEntries{}, host_);
    engine_->access().countSystems(0);
    engine_->access().lockNextFree(&engine_->access().apiHandle);
    QxGet(kHandle, QX_GET_ACQUISITION, QX_CONFIG_PENDING, &acq);
    // At 2 bytes a sample this is 2^53 bytes: more than can be allocated, yet still within 64
    // bits, so it is the allocation that fails and not the arithmetic.
    acq.Depth = int64_t(1) << 52;
    acq.TriggerHoldoff = 16;
    setAcquisition(acq);
    host_.messages.clear();
    ASSERT_EQ(engine_->QxTestInitSystem(), 0);
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].text, "Not enough memory for data buffers. The trigger depth is "
                                      "set back to default value");
    EXPECT_EQ(host_.messages[0].caption, "QxTest+");
    EXPECT_EQ(engine_->acquisition.Depth, 8192);
    // The holdoff of 16 belonged to the refused depth and is cleared together with it.
    EXPECT_EQ(engine_->acquisition.TriggerHoldoff, 0);
    EXPECT_NE(engine_->channelSlots[0].data, nullptr);
}

TEST_F(QxTestEngineFake, CoercedCommitSetsTheHoldoffAndCommitsAgain) {
    struct Case {
        int64_t segmentSize;
        int64_t holdoff;
    };
    // The holdoff is the part of the segment beyond the depth of 8192: 8292 gives 100. A segment
    // of 4096 is shorter than the depth and gives 0, not -4096.
    for (const Case c : {Case{8192 + 100, 100}, Case{4096, 0}}) {
        SCOPED_TRACE(c.segmentSize);
        engine_.reset();
        QxSsmFakeReset();
        start(systemOf("Fake 16-bit", 2, 16, 2));
        QxTestEngine& e = *engine_;
        // The system's coercion makes SegmentSize what the case says.
        QXACQUISITIONCONFIG coerced = e.acquisition;
        coerced.SegmentSize = c.segmentSize;
        setAcquisition(coerced);
        // A positive answer from QxDo tells the engine that its configuration was accepted but
        // changed, which makes it read the record again.
        QxSsmFakeSetAnswer("QxDo", kHandle, 2);
        // Drops the actions logged during initialisation, so the list checked below holds those of
        // this commit alone.
        QxSsmFakeClearLog();
        // The pushed record would overwrite the coerced one: the fake keeps its answer by
        // refusing the push of the acquisition record, as a coercing system rewrites it.
        QxSsmFakeSetAnswer("QxSet", kHandle, 1);
        ASSERT_EQ(e.QxTestCommitConfig(), 0);
        EXPECT_EQ(e.acquisition.SegmentSize, c.segmentSize);
        EXPECT_EQ(e.acquisition.TriggerHoldoff, c.holdoff);
        // The second commit is needed because the engine changed the holdoff after the first. It
        // is a plain one, so the values are not coerced again.
        EXPECT_EQ(actionsOf("QxDo"), (std::vector<int64_t>{7, 1})) << "coercing, then plain";
        EXPECT_FALSE(e.abortRequest);
    }

    // /strict: one plain commit; a refused commit is reported and stops continuous mode.
    engine_.reset();
    QxSsmFakeReset();
    options_.coerceOnCommit = false;
    start(systemOf("Fake 16-bit", 2, 16, 2));
    QxSsmFakeClearLog();
    ASSERT_EQ(engine_->QxTestCommitConfig(), 0);
    EXPECT_EQ(actionsOf("QxDo"), (std::vector<int64_t>{1}));
    // A negative answer is a refusal: the commit returns -1 and clears continuous, so the same
    // refused configuration is not tried over and over.
    QxSsmFakeSetAnswer("QxDo", kHandle, -38);
    engine_->continuous = true;
    host_.messages.clear();
    EXPECT_EQ(engine_->QxTestCommitConfig(), -1);
    EXPECT_FALSE(engine_->continuous);
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].caption, "Error in configuration");
}

TEST_F(QxTestEngineFake, WithoutEventsThePollPassesThroughTheStatusTexts) {
    // Scripted before start(), because initialisation is where the engine asks for events and
    // decides whether it has to poll the status instead.
    QxSsmFakeSetAnswer("QxGetEventHandle", 0, -59);
    start(systemOf("Fake 16-bit", 2, 16, 2));
    QxTestEngine& e = *engine_;
    EXPECT_TRUE(e.apiPollsStatus);
    EXPECT_TRUE(host_.messages.empty()) << "-59 is no failure";
    std::vector<int16_t> samples(9000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i);
    QxSsmFakeSetSamples(kHandle, 1, samples.data(), samples.size() * 2);

    e.QxTestStartCapture();
    ASSERT_TRUE(e.capturing);
    QxSsmFakeSetAnswer("QxGetStatus", kHandle, 1);
    e.QxTestPollStatus();
    EXPECT_EQ(e.statusText, "Waiting for trigger...");
    QxSsmFakeSetAnswer("QxGetStatus", kHandle, 2);
    e.QxTestPollStatus();
    EXPECT_EQ(e.statusText, "Triggered...");
    EXPECT_TRUE(e.capturing);
    // With the scripted status gone the fake gives its own answer, on which this poll ends the
    // capture, transfers the data and counts it.
    QxSsmFakeClearAnswer("QxGetStatus", kHandle);
    e.QxTestPollStatus();
    EXPECT_FALSE(e.capturing);
    EXPECT_EQ(e.statusText, "Ready");
    EXPECT_EQ(e.counter, 1u);
    EXPECT_EQ(e.channelSlots[0].displayLength, 8192 + 64);
    EXPECT_EQ(reinterpret_cast<int16_t*>(e.channelSlots[0].data)[100], 100);
}

TEST_F(QxTestEngineFake, SoftwareAveragingDividesBySegmentCount) {
    start(systemOf("Fake averaging", 2, 32, 4));
    QxTestEngine& e = *engine_;
    // The record is changed directly, without a commit: the transfer takes the averaging flag and
    // the divisor from the engine's own copy.
    e.acquisition.Mode = 1 | 0x1000;
    e.acquisition.SegmentCount = 16;
    // With 16 segments, -17 / 16 gives -1 where an arithmetic shift would give -2; 17 gives 1 and
    // 32 gives 2. The last position is checked as well, so the division has to cover all 8256
    // samples.
    std::vector<int32_t> sums(8192 + 64, -17);
    sums[1] = 17;
    sums[2] = 32;
    QxSsmFakeSetSamples(kHandle, 1, sums.data(), sums.size() * 4);
    QxSsmFakeClearLog();
    e.QxTestTransferAfterCapture(true);
    const auto* data = reinterpret_cast<const int32_t*>(e.channelSlots[0].data);
    EXPECT_EQ(data[0], -1) << "truncated toward zero";
    EXPECT_EQ(data[1], 1);
    EXPECT_EQ(data[2], 2);
    EXPECT_EQ(data[8192 + 63], -1);
    const auto calls = qxSsmFakeCalls();
    const auto transfers = std::count_if(calls.begin(), calls.end(), [](const QxSsmFakeCall& c) {
        return std::strcmp(c.Operation, "QxTransfer") == 0;
    });
    EXPECT_EQ(transfers, 1) << "software averaging transfers segment 1 only";

    // No divisor: the data stay as transferred.
    e.acquisition.SegmentCount = 0;
    e.QxTestTransferSegment(1, true);
    // A count of 0 must skip the division instead of dividing by zero, and the fresh transfer
    // overwrites the averages with the raw -17. The pointer taken above still refers to the same
    // buffer.
    EXPECT_EQ(data[0], -17);
}

TEST_F(QxTestEngineFake, ContinuousResetThenAcquireResetsBeforeEveryTwentyFirstStart) {
    start(systemOf("Fake 16-bit", 2, 16, 2));
    QxTestEngine& e = *engine_;
    std::vector<int16_t> samples(9000, 5);
    QxSsmFakeSetSamples(kHandle, 1, samples.data(), samples.size() * 2);
    e.resetThenAcquire = true;
    e.continuous = true;
    QxSsmFakeClearLog();
    e.QxTestStartCapture();
    // Each poll finds the capture done and starts the next one, so the first start and 44 polls
    // make 45 starts. That is past the second reset at 42 and short of a third at 63.
    for (int i = 0; i < 44; ++i)
        e.QxTestPollStatus();
    // Which starts a reset (action 6) came before.
    std::vector<int> startsAfterReset;
    int starts = 0;
    bool resetSeen = false;
    for (int64_t a : actionsOf("QxDo")) {
        // A reset is remembered until the next start and then forgotten, so it is credited to
        // exactly one start, whatever other actions lie between them.
        if (a == 6)
            resetSeen = true;
        if (a == 2) {
            ++starts;
            if (resetSeen)
                startsAfterReset.push_back(starts);
            resetSeen = false;
        }
    }
    EXPECT_EQ(starts, 45);
    EXPECT_EQ(startsAfterReset, (std::vector<int>{21, 42}));
}

TEST_F(QxTestEngineFake, RefusedTransferIsReportedWithItsChannel) {
    start(systemOf("Fake 16-bit", 2, 16, 2));
    QxTestEngine& e = *engine_;
    e.continuous = true;
    QxSsmFakeSetAnswer("QxTransfer", kHandle, -17);
    host_.messages.clear();
    // The API's own code comes back to the caller unchanged, while the message names the channel
    // and continuous mode ends.
    EXPECT_EQ(e.QxTestTransferSegment(1, false), -17);
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].caption, "Error transfer (Channel 1)");
    EXPECT_FALSE(e.continuous);
}

TEST_F(QxTestEngineFake, AsynchronousTransferNotDoneInTimeIsAnError) {
    start(systemOf("Fake 16-bit", 2, 16, 2));
    QxTestEngine& e = *engine_;
    e.transferType = kTransferAsynchronous;
    std::vector<int16_t> samples(9000, 3);
    QxSsmFakeSetSamples(kHandle, 1, samples.data(), samples.size() * 2);
    ASSERT_EQ(e.QxTestTransferSegment(1, false), 1) << "the fake sets the event at once";
    EXPECT_EQ(e.channelSlots[0].displayLength, 8192 + 64);

    // A queued transfer whose event never comes.
    QxSsmFakeSetAnswer("QxTransferAS", kHandle, 1);
    // Only the message of the failing transfer is to be counted.
    host_.messages.clear();
    EXPECT_EQ(e.QxTestTransferSegment(1, false), -804);
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].caption, "Error transfer (Channel 1)");
    EXPECT_NE(host_.messages[0].text.find("(-804)"), std::string::npos);
    // The length was 8256 after the first transfer. It must drop to 0, or the buffer would be
    // drawn although this transfer did not finish.
    EXPECT_EQ(e.channelSlots[0].displayLength, 0) << "nothing of it is shown";
}

TEST_F(QxTestEngineFake, BoardReportOfAnEarlyBoardNamesItsOptionBits) {
    // The system is neither added nor initialised, because the report is built from systemInfo and
    // the board record alone.
    engine_ = std::make_unique<QxTestEngine>(options_, bindApiEntries(&QxSsmEntryByOrdinal),
                                             DriverEntries{}, host_);
    QxTestEngine& e = *engine_;
    std::strcpy(e.systemInfo.BoardName, "Early");
    e.systemInfo.BoardType = 5;
    QXBOARDINFO b{};
    b.Size = sizeof b;
    // Board versions print the high byte and then the low one in hexadecimal, so 0x20A gives 2.a.
    // Firmware versions print three bytes in decimal, the last two with two digits: 0x120304 gives
    // 18.03.04.
    b.BaseBoardVersion = 0x20A;
    b.BaseBoardFirmwareVersion = 0x120304;
    b.AddonBoardVersion = 0x103;
    b.AddonBoardFirmwareVersion = 0x0A1B05;
    b.AddonHwOptions = 0x40000002;
    EXPECT_EQ(e.boardReport(b), "Early\nBaseBoardVersion: 2.a\nBBFirmwareVersion: 18.03.04"
                                "\n\nAddOnVersion: 1.3\nAddonFirmwareVersion: 10.27.05"
                                "\n\nEEPROM options : 0x40000002   \n   Master Card\n   CPCI Card");
    b.AddonHwOptions = 0x200;
    const std::string alone = e.boardReport(b);
    const std::string end = "AddonFirmwareVersion: 10.27.05\n\nEEPROM options : 0x200   \n";
    // Keeps the subtraction below from wrapping around on a shorter report, which would make
    // substr throw instead of failing the check.
    ASSERT_GE(alone.size(), end.size());
    EXPECT_EQ(alone.substr(alone.size() - end.size()), end) << "a bit without a name gives no line";
}

} // namespace
} // namespace zarn::qxtest
