// Configure exports on the pending records and query exports on the committed ones.

#include "sdk/qxlv/lv_support.h"
#include "sdk/qxlv/tests/fake_fixture.h"

#include <cmath>
#include <limits>

namespace qxlvtest {
namespace {

using Config = QxLvFake;

// A plain cast of NaN or of a value outside the range of int64_t is undefined in C++, so toInt64
// has to settle these cases itself: NaN gives 0 and values out of range give the nearest limit.
TEST(DoubleToInt64, TruncatesAndSaturates) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        double in;
        int64_t out;
    };
    // 9223372036854775808.0 is 2^63, one more than kMax and the smallest positive double that must
    // saturate. Truncation goes toward zero, so -1.9 gives -1 and -0.5 gives 0.
    for (const Case& c :
         {Case{1.9, 1}, Case{-1.9, -1}, Case{0.0, 0}, Case{-0.5, 0}, Case{8192.0, 8192},
          Case{std::nan(""), 0}, Case{1e300, kMax}, Case{-1e300, kMin},
          Case{9223372036854775808.0, kMax}, Case{std::numeric_limits<double>::infinity(), kMax},
          Case{-std::numeric_limits<double>::infinity(), kMin}})
        EXPECT_EQ(qxlv::toInt64(c.in), c.out) << c.in;
}

// Each configure export compares the new values with the pending record and calls QxSet only on a
// difference. The arguments here therefore have to equal the values the fixture gives a new
// system.
TEST_F(Config, EqualValuesMakeNoSet) {
    const uint32_t h = lockSystem({.boardType = 0x802});
    const QXACQUISITIONCONFIG p = acquisition(h, QX_CONFIG_PENDING);
    // Cleared after the lock and the read above, so the count at the end covers the four configure
    // calls alone.
    QxSsmFakeClearLog();
    // The timeout -5 still counts as equal, because negative timeouts are stored as -1.
    EXPECT_EQ(QxLv_ConfigureAcquisition(h, static_cast<double>(p.SampleRate), 0, 1, 1, 8192, 8192,
                                        -5, 0, 0, 0),
              1);
    EXPECT_EQ(QxLv_ConfigureChannel(h, 1, 1, 0, 0, 2000, 50, 0), 1);
    EXPECT_EQ(QxLv_ConfigureTriggerEx(h, 1, 1, 0, 1, 1, 2000, 1000000), 1);
    EXPECT_EQ(QxLv_ConfigureTmb(h, 0, 1), 1);
    EXPECT_EQ(countOf("QxSet"), 0u);
}

// For a single record on this board type, mode 1 stores 8192 + 256 = 8448 and mode 2 stores 8192 +
// 128 = 8320. The query takes the same amount off, so a caller reads back the 8192 it gave.
TEST_F(Config, ExtraLengthOfSingleRecordsIsAddedAndTakenOffAgain) {
    const uint32_t h = lockSystem({.boardType = 5, .channelCount = 2});
    struct Case {
        int32_t mode;
        int64_t stored;
    };
    for (const Case& c : {Case{1, 8448}, Case{2, 8320}}) {
        QxSsmFakeClearLog();
        ASSERT_EQ(QxLv_ConfigureAcquisition(h, 1e8, 0, c.mode, 1, 8192, 8192, -1, 0, 0, 0), 1);
        // Checks the record as it was handed to QxSet, including its Size field, rather than what
        // a later read returns.
        const auto sent = lastRecordOf<QXACQUISITIONCONFIG>("QxSet");
        EXPECT_EQ(sent.Size, 112u);
        EXPECT_EQ(sent.Depth, c.stored);
        EXPECT_EQ(sent.SegmentSize, c.stored);
        // The query reads the committed record, so without this commit it would not see the values
        // just set.
        commit(h);
        double rate, depth, segment, timeout, holdoff, delay;
        int32_t ext, mode, count, resolution, offset, size;
        ASSERT_EQ(QxLv_QueryAcquisition(h, &rate, &ext, &mode, &count, &depth, &segment, &timeout,
                                        &holdoff, &delay, &resolution, &offset, &size),
                  1);
        EXPECT_EQ(depth, 8192);
        EXPECT_EQ(segment, 8192);
        EXPECT_EQ(mode, c.mode);
    }
    // Several records, or a board without the extra samples, store the depth as given.
    ASSERT_EQ(QxLv_ConfigureAcquisition(h, 1e8, 0, 1, 4, 8192, 8192, -1, 0, 0, 0), 1);
    EXPECT_EQ(lastRecordOf<QXACQUISITIONCONFIG>("QxSet").Depth, 8192);
    const uint32_t demo = lockSystem({.boardType = 0x804});
    ASSERT_EQ(QxLv_ConfigureAcquisition(demo, 1e8, 0, 1, 1, 4096, 4096, -1, 0, 0, 0), 1);
    EXPECT_EQ(lastRecordOf<QXACQUISITIONCONFIG>("QxSet").Depth, 4096);
}

// The stored unit is a tenth: 1.5 becomes 15 and reads back as 1.5. 2.25 becomes 22.5, is cut to
// 22 and reads back as 2.2. Negative values are stored as -1 and reported as -1, not as -0.1.
TEST_F(Config, TriggerTimeoutIsStoredInTenthsAndReportedBack) {
    const uint32_t h = lockSystem();
    struct Case {
        double given;
        int64_t stored;
        double reported;
    };
    for (const Case& c :
         {Case{1.5, 15, 1.5}, Case{-3, -1, -1}, Case{0, 0, 0}, Case{2.25, 22, 2.2}}) {
        ASSERT_EQ(QxLv_ConfigureAcquisition(h, 1e8, 0, 1, 1, 8192, 8192, c.given, 0, 0, 0), 1);
        EXPECT_EQ(acquisition(h, QX_CONFIG_PENDING).TriggerTimeout, c.stored) << c.given;
        commit(h);
        // 99 is none of the expected results, so a timeout that was not written would fail even in
        // the case that expects 0.
        double rate, depth, segment, timeout = 99, holdoff, delay;
        int32_t ext, mode, count, resolution, offset, size;
        ASSERT_EQ(QxLv_QueryAcquisition(h, &rate, &ext, &mode, &count, &depth, &segment, &timeout,
                                        &holdoff, &delay, &resolution, &offset, &size),
                  1);
        EXPECT_EQ(timeout, c.reported) << c.given;
    }
}

TEST_F(Config, AcquisitionFieldsAndTheImageArgument) {
    const uint32_t h = lockSystem();
    // The fractional depth 1000.9 is cut to 1000. With three records no extra length is added, so
    // depth and segment size are stored as given.
    ASSERT_EQ(QxLv_ConfigureAcquisition(h, 250e6, 1, 2, 3, 1000.9, 1024, -1, 16, -32, -1), 1);
    QXACQUISITIONCONFIG p = acquisition(h, QX_CONFIG_PENDING);
    EXPECT_EQ(p.SampleRate, 250000000);
    EXPECT_EQ(p.ExternalClock, 1u);
    EXPECT_EQ(p.Mode, 0x1002u) << "image -1: software averaging";
    EXPECT_EQ(p.SegmentCount, 3u);
    EXPECT_EQ(p.Depth, 1000);
    EXPECT_EQ(p.SegmentSize, 1024);
    EXPECT_EQ(p.TriggerHoldoff, 16);
    EXPECT_EQ(p.TriggerDelay, -32);
    ASSERT_EQ(QxLv_ConfigureAcquisition(h, 250e6, 1, 2, -1, 1000, 1024, -1, 16, -32, 0), 1);
    EXPECT_EQ(acquisition(h, QX_CONFIG_PENDING).SegmentCount, 3u) << "-1 keeps the count";

    struct Case {
        uint64_t options;
        int32_t image;
        uint32_t mode;
    };
    // The image count sets a high mode bit only when the options in driver parameter 9 allow it.
    // With 0x40, count 4 adds 0x40000000; with 0x20000000000, count 8 adds 0x80000000. Count 1, or
    // count 4 without its option, leaves the plain mode 1.
    for (const Case& c : {Case{0x40, 4, 0x40000001}, Case{0x20000000000, 8, 0x80000001},
                          Case{0x40, 1, 1}, Case{0x1, 4, 1}}) {
        setRecord(h, QX_GET_DRIVER_PARAM, 9, c.options);
        ASSERT_EQ(QxLv_ConfigureAcquisition(h, 250e6, 1, 1, 3, 1000, 1024, -1, 16, -32, c.image),
                  1);
        EXPECT_EQ(acquisition(h, QX_CONFIG_PENDING).Mode, c.mode) << c.image;
    }
}

// Coupling, differential and direct share one word: the coupling value in the low two bits, 4 for
// differential and 8 for direct. The exports replace these bits and must keep the rest, here 0x10.
TEST_F(Config, ChannelBitsAndFilter) {
    const uint32_t h = lockSystem();
    QXCHANNELCONFIG ch = channel(h, QX_CONFIG_PENDING, 2);
    ch.Filter = 1;
    ch.Coupling = 0x10 | 1; // a bit the library does not own stays
    setRecord(h, QX_GET_CHANNEL, QX_CONFIG_PENDING, ch, 2);
    // Expected word: 0x10 kept, coupling 2 in place of 1, plus 4 and 8, which makes 0x1E.
    ASSERT_EQ(QxLv_ConfigureChannel(h, 2, 2, 1, 1, 1000, 1000000, -250), 1);
    QXCHANNELCONFIG p = channel(h, QX_CONFIG_PENDING, 2);
    EXPECT_EQ(p.Filter, 0u) << "the export without a filter turns it off";
    EXPECT_EQ(p.Coupling, 0x10u | 2 | 4 | 8);
    EXPECT_EQ(p.InputRange, 1000u);
    EXPECT_EQ(p.Impedance, 1000000u);
    EXPECT_EQ(p.DcOffset, -250);
    // The direct argument 2 leaves bit 8 clear, while the filter argument 5 is stored as 1. The
    // two arguments are normalized differently.
    ASSERT_EQ(QxLv_ConfigureChannelEx(h, 2, 1, 0, 2, 1000, 1000000, -250, 5), 1);
    p = channel(h, QX_CONFIG_PENDING, 2);
    EXPECT_EQ(p.Coupling, 0x10u | 1) << "only 1 sets a bit";
    EXPECT_EQ(p.Filter, 1u);

    commit(h);
    int32_t coupling, differential, direct, range, impedance, offset, filter;
    // Sets the differential bit again and turns the filter off, so that the query after the commit
    // has both to show.
    ASSERT_EQ(QxLv_ConfigureChannel(h, 2, 1, 1, 0, 1000, 1000000, -250), 1);
    commit(h);
    ASSERT_EQ(QxLv_QueryChannelEx(h, 2, &coupling, &differential, &direct, &range, &impedance,
                                  &offset, &filter),
              1);
    EXPECT_EQ(coupling, 1);
    EXPECT_EQ(differential, 4) << "the bit, not 1";
    EXPECT_EQ(direct, 0);
    EXPECT_EQ(range, 1000);
    EXPECT_EQ(offset, -250);
    EXPECT_EQ(filter, 0);
    EXPECT_EQ(
        QxLv_QueryChannel(h, 9, &coupling, &differential, &direct, &range, &impedance, &offset),
        -23);
    QxSsmFakeClearLog();
    // The channel's record is read before anything is written, so an unknown channel returns the
    // read's status and no QxSet follows.
    EXPECT_EQ(QxLv_ConfigureChannel(h, 9, 1, 0, 0, 1000, 50, 0), -23);
    EXPECT_EQ(countOf("QxSet"), 0u);
}

// Trigger 2 goes through the export with an impedance argument and keeps its 50. Trigger 1 goes
// through the one without and must get 1000000.
TEST_F(Config, TriggersWithTheDefaultExternalImpedance) {
    const uint32_t h = lockSystem({.triggerCount = 2});
    ASSERT_EQ(QxLv_ConfigureTriggerEx(h, 2, 0, -40, -1, 2, 5000, 50), 1);
    ASSERT_EQ(QxLv_ConfigureTrigger(h, 1, 0, 25, 2, 1, 2000), 1);
    commit(h);
    int32_t condition, level, source, coupling, range, impedance;
    ASSERT_EQ(QxLv_QueryTriggerEx(h, 2, &condition, &level, &source, &coupling, &range, &impedance),
              1);
    EXPECT_EQ(std::vector<int32_t>({condition, level, source, coupling, range, impedance}),
              std::vector<int32_t>({0, -40, -1, 2, 5000, 50}));
    ASSERT_EQ(QxLv_QueryTriggerEx(h, 1, &condition, &level, &source, &coupling, &range, &impedance),
              1);
    EXPECT_EQ(impedance, 1000000);
    EXPECT_EQ(QxLv_QueryTrigger(h, 1, &condition, &level, &source, &coupling, &range), 1);
    EXPECT_EQ(level, 25);
}

// The first flag sets bit 0x1 when it is 1, the second sets bit 0x10 when it is 0. The query
// reports both bits as they stand, so the second flag reads back inverted: (1, 1) is stored as 0x1
// and read as (1, 0).
TEST_F(Config, TimeStampFlagsKeepTheirTwoSenses) {
    const uint32_t h = lockSystem();
    struct Case {
        uint8_t a, b;
        uint32_t word;
        uint8_t readA, readB;
    };
    for (const Case& c : {Case{1, 1, 0x1, 1, 0}, Case{0, 0, 0x10, 0, 1}, Case{1, 0, 0x11, 1, 1},
                          Case{0, 1, 0x0, 0, 0}}) {
        QXACQUISITIONCONFIG p = acquisition(h, QX_CONFIG_PENDING);
        p.TimeStampConfig = 0x100; // the whole word is replaced
        setRecord(h, QX_GET_ACQUISITION, QX_CONFIG_PENDING, p);
        ASSERT_EQ(QxLv_ConfigureTmb(h, c.a, c.b), 1);
        EXPECT_EQ(acquisition(h, QX_CONFIG_PENDING).TimeStampConfig, c.word);
        commit(h);
        uint8_t a = 9, b = 9;
        ASSERT_EQ(QxLv_QueryTmbInfo(h, &a, &b), 1);
        EXPECT_EQ(a, c.readA);
        EXPECT_EQ(b, c.readB);
    }
    QxSsmFakeSetAnswer("QxSet", h, 2);
    QXACQUISITIONCONFIG p = acquisition(h, QX_CONFIG_PENDING);
    // The word has to differ from the 0x1 that (1, 1) produces. With equal values no QxSet would
    // be made, and the canned status 2 would not be met.
    p.TimeStampConfig = 0;
    setRecord(h, QX_GET_ACQUISITION, QX_CONFIG_PENDING, p);
    EXPECT_EQ(QxLv_ConfigureTmb(h, 1, 1), 1) << "a non-negative status becomes 1";
}

// With every QxGet failing, the configure exports cannot compare or change a record. They must
// pass the status on and not send a record they never read.
TEST_F(Config, FailedReadReturnsItsStatusAndSetsNothing) {
    const uint32_t h = lockSystem();
    QxSsmFakeSetAnswer("QxGet", h, -11);
    EXPECT_EQ(QxLv_ConfigureAcquisition(h, 1e8, 0, 1, 1, 1, 1, 1, 1, 1, 0), -11);
    EXPECT_EQ(QxLv_ConfigureTriggerEx(h, 1, 0, 0, 0, 0, 0, 0), -11);
    EXPECT_EQ(QxLv_ConfigureTmb(h, 1, 1), -11);
    double d[6];
    int32_t i[6];
    EXPECT_EQ(QxLv_QueryAcquisition(h, &d[0], &i[0], &i[1], &i[2], &d[1], &d[2], &d[3], &d[4],
                                    &d[5], &i[3], &i[4], &i[5]),
              -11);
    EXPECT_EQ(countOf("QxSet"), 0u);
}

} // namespace
} // namespace qxlvtest
