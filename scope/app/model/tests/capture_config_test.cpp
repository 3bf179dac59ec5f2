// The capture configuration: start-up defaults by board, memory cuts, time-outs, the
// comparison that decides a push and copies across channel counts.
#include "scope/app/model/capture_configuration.h"
#include "scope/app/model/tests/scripted_api.h"

#include <gtest/gtest.h>
#include <limits>

using namespace vtcapture::test;

namespace {

// SetUp binds the scripted fake before each test, so the configurations below can be built and
// asked for driver records without hardware.
class CaptureConfigTest : public ::testing::Test {
protected:
    void SetUp() override { bindScriptedFake(); }
};

} // namespace

TEST_F(CaptureConfigTest, StartUpDepthAndPreTriggerFollowTheBoard) {
    struct Case {
        uint32_t type;
        bool fails; // the committed read fails: the defaults take over
        bool pre;
        int64_t depth, segment, holdoff;
        uint32_t mode;
    } cases[] = {
        {1536, false, true, 8160, 8160 + 8160, 8160, 1}, // pre bounded by the depth; square
        {1536, false, false, 8160, 8160, 0, 1},          // square: segment = depth + hold-off
        {1800, false, true, 8192, 8192 + 8192, 8192, 1},
        {1800, true, true, 8192, 8192 + 8192, 8192, 2}, // defaults: mode 2
        {5, false, true, 8192, 8192, 0, 1},             // legacy: no pre-trigger
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " fails " << c.fails);
        // Each row needs its own binding: the single QxSet counted at the end of the row would
        // otherwise include the calls of the rows before it.
        bindScriptedFake();
        const uint32_t h = addLockedSystem(systemInfo(c.type, 2, 1, 1));
        // The answer is scripted after the system is locked and covers QxGet alone, so the read of
        // the acquisition fails while the write-back still goes out.
        if (c.fails)
            QxSsmFakeSetAnswer("QxGet", h, -5);
        VTCaptureConfig config(systemInfo(c.type, 2, 1, 1));
        config.ResetAcquisition(h, c.pre);
        const QXACQUISITIONCONFIG& a = config.Acquisition();
        EXPECT_EQ(a.Depth, c.depth);
        EXPECT_EQ(a.SegmentSize, c.segment);
        EXPECT_EQ(a.TriggerHoldoff, c.holdoff);
        EXPECT_EQ(a.Mode, c.mode);
        if (c.fails) {
            EXPECT_EQ(a.SampleRate, 10000000);
            EXPECT_EQ(a.SampleOffset, -4);
            EXPECT_EQ(a.TimeStampConfig, 16u);
            EXPECT_EQ(a.AcquisitionFlag, 1u);
        }
        EXPECT_EQ(countOf("QxSet", 6), 1); // written back, result not examined
    }
}

TEST_F(CaptureConfigTest, DepthAndPreTriggerAreCutToTheMemoryOfOneChannel) {
    // The memory is 100000 samples for the whole board; with two channels active each may use half
    // of it.
    VTCaptureConfig config(systemInfo(1800, 2, 1, 1, 100000));
    config.SetMode(2); // 50000 samples per channel
    // Writing through the reference bypasses the cuts. The gap of 3000 - 1000 = 2000 samples is
    // the pre-trigger that the next SetDepth has to keep, hence 45000 + 2000 = 47000.
    config.Acquisition().Depth = 1000;
    config.Acquisition().SegmentSize = 3000;
    config.SetDepth(45000); // segment 47000 fits
    EXPECT_EQ(config.Acquisition().SegmentSize, 47000);
    // 49000 + 2000 would be 51000, over the 50000 available, so the depth is kept and the
    // pre-trigger shrinks to 1000.
    config.SetDepth(49000); // segment cut, hold-off takes the rest
    EXPECT_EQ(config.Acquisition().SegmentSize, 50000);
    EXPECT_EQ(config.Acquisition().TriggerHoldoff, 1000);
    config.SetDepth(60000); // deeper than the memory: cut, no hold-off
    EXPECT_EQ(config.Acquisition().Depth, 50000);
    EXPECT_EQ(config.Acquisition().TriggerHoldoff, 0);

    // With a depth of 40000, a negative pre-trigger counts as zero, and 20000 is cut to the 10000
    // samples left in the channel's memory.
    config.Acquisition().Depth = 40000;
    config.SetPreTrigger(-5, true);
    EXPECT_EQ(config.GetPreTriggerSize(), 0);
    config.SetPreTrigger(20000, true);
    EXPECT_EQ(config.Acquisition().SegmentSize, 50000);
    EXPECT_EQ(config.Acquisition().TriggerHoldoff, 10000);
    // With false the size still reads back as 5000, but no hold-off is set for it.
    config.SetPreTrigger(5000, false);
    EXPECT_EQ(config.Acquisition().TriggerHoldoff, 0);
    EXPECT_EQ(config.GetPreTriggerSize(), 5000);

    config.SetMode(0); // no mode bits count as one channel
    EXPECT_EQ(config.GetMemoryPerChannel(), 100000u);
}

TEST_F(CaptureConfigTest, TriggerTimeoutsSplitBetweenDriverAndSoftwareWait) {
    VTCaptureConfig hw(systemInfo(1800, 2, 1, 1), true);
    ASSERT_TRUE(hw.HardwareTimeout());
    const int64_t f = hw.CounterFrequency();
    // The argument is in microseconds and the driver's field in tenths of one, hence the factor of
    // ten. WaitLimit counts ticks of CounterFrequency, so 2 * f is two seconds.
    hw.SetTriggerTimeout(999999);
    EXPECT_EQ(hw.Acquisition().TriggerTimeout, 9999990);
    EXPECT_EQ(hw.WaitLimit(), 2 * f);
    // From one full second on, the driver is given -1 and the software wait alone ends the
    // capture, here after f ticks.
    hw.SetTriggerTimeout(1000000);
    EXPECT_EQ(hw.Acquisition().TriggerTimeout, -1);
    EXPECT_EQ(hw.WaitLimit(), f);
    // The largest 32-bit value means no time-out, so it must not be converted into a wait of about
    // 4295 seconds.
    hw.SetTriggerTimeout(0xFFFFFFFFu);
    EXPECT_EQ(hw.Acquisition().TriggerTimeout, -1);
    EXPECT_EQ(hw.WaitLimit(), std::numeric_limits<int64_t>::max());

    // Without the command-line switch, or on a board that cannot, the wait is the software's.
    VTCaptureConfig sw(systemInfo(1800, 2, 1, 1), false);
    VTCaptureConfig legacy(systemInfo(5, 2, 1, 1), true);
    for (VTCaptureConfig* c : {&sw, &legacy}) {
        EXPECT_FALSE(c->HardwareTimeout());
        c->SetTriggerTimeout(500000);
        EXPECT_EQ(c->Acquisition().TriggerTimeout, -1);
        EXPECT_EQ(c->WaitLimit(), f / 2);
    }
}

TEST_F(CaptureConfigTest, EqualsSeesEveryFieldAndCopyFromRespectsTableCounts) {
    VTCaptureConfig a(systemInfo(1800, 4, 1, 2)), b(systemInfo(1800, 4, 1, 2));
    EXPECT_TRUE(a.Equals(b));
    b.SetChannelFlag(3, 1); // inversion alone makes a difference
    EXPECT_TRUE(a.Differs(b));
    // Copying after each edit makes the two equal again, so every later inequality is caused by
    // the one field changed since.
    a.CopyFrom(b);
    EXPECT_TRUE(a.Equals(b));
    b.SetDecimation(0);
    EXPECT_EQ(b.Decimation(), 1u);
    b.SetDecimation(4);
    EXPECT_FALSE(b.Equals(a));
    a.CopyFrom(b);
    b.SetTriggerTimeout(20000);
    EXPECT_FALSE(b.Equals(a));
    a.CopyFrom(b);
    b.Trigger(2)->Level = 33;
    EXPECT_FALSE(a.Equals(b));

    VTCaptureConfig small(systemInfo(1800, 2, 1, 2));
    // A marker that differs from the source, to show whether the copy between two and four
    // channels touches the channel records.
    small.Channel(1)->DcOffset = 7;
    b.SetSampleRate(12345);
    small.CopyFrom(b);
    EXPECT_EQ(small.Acquisition().SampleRate, 12345);
    EXPECT_EQ(small.Channel(1)->DcOffset, 7); // channel records not copied
    // Channel 3 lies beyond the two channels of this configuration; the flag set in the source
    // must not show up here.
    EXPECT_EQ(small.ChannelFlag(3), 0u);
    EXPECT_EQ(small.Trigger(2)->Level, 33); // same trigger count: copied
    EXPECT_EQ(small.Decimation(), 4u);
    EXPECT_FALSE(small.Equals(b));
}

TEST_F(CaptureConfigTest, ReadCommittedReadsEveryRecordAndTheTickRate) {
    const uint32_t h = addLockedSystem(systemInfo(1800, 2, 1, 2));
    VTCaptureConfig config(systemInfo(1800, 2, 1, 2));
    // Drops the calls made so far, so that the counts below belong to ReadCommitted: one read for
    // each of two channels and two triggers.
    QxSsmFakeClearLog();
    EXPECT_TRUE(config.ReadCommitted(h));
    EXPECT_EQ(countOf("QxGet", 4), 2);
    EXPECT_EQ(countOf("QxGet", 5), 2);
    EXPECT_EQ(config.Channel(2)->InputRange, 2000u);
    EXPECT_EQ(config.TimeStampKind(), 0u); // no tick rate answered
    EXPECT_DOUBLE_EQ(config.TickPeriod(), 1.0 / 133000000.0);

    // Once the driver answers a tick rate, it replaces the 133 MHz fallback and the kind changes
    // from 0 to 44.
    int64_t ticks = 250000000;
    QxSsmFakeSetRecord(h, 10, 10, 0, &ticks, sizeof ticks);
    EXPECT_TRUE(config.ReadCommitted(h));
    EXPECT_EQ(config.TimeStampKind(), 44u);
    EXPECT_DOUBLE_EQ(config.TickPeriod(), 1.0 / 250000000.0);

    QxSsmFakeSetAnswer("QxGet", h, -5);
    EXPECT_FALSE(config.ReadCommitted(h));
}

TEST_F(CaptureConfigTest, SamplePeriodWithInternalAndExternalClock) {
    VTCaptureConfig c(systemInfo(1800, 2, 1, 1));
    // A rate of zero must not end in a division by zero; the period is then 1000 ns, that of 1
    // MHz.
    c.SetSampleRate(0);
    EXPECT_DOUBLE_EQ(double(c.GetSamplePeriodNs()), 1000.0);
    c.SetSampleRate(250000000);
    EXPECT_DOUBLE_EQ(double(c.GetSamplePeriodNs()), 4.0);
    // The rate stays at 250000000, so the step from 4.0 to 0.02 comes only from the external clock
    // and its skip of 5.
    c.SetExternalClock(true);
    c.SetExtClockSkip(5);
    EXPECT_DOUBLE_EQ(double(c.GetSamplePeriodNs()), 0.02);
}
