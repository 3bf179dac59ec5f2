// Transfers of the capture control over the fake: conversions into 32-bit samples, the
// decimating sum, refused requests, the valid window, clamping, deep reads and time stamps.
#include "scope/app/model/tests/control_fixture.h"

#include <cstring>
#include <numeric>

using namespace vtcapture::test;

namespace {

// Drives the capture control against a fake driver and checks the samples, windows and time stamps
// it hands back. A test first builds the control on a fake system and pushes its configuration,
// then loads the driver's answers for that handle, and only then asks for data. Results are judged
// by the returned code, by the output buffers and by how many QxTransfer calls the fake has
// logged. The log is shared by all calls of a test, so it is cleared where only the later calls
// should count.
class CaptureTransferTest : public ControlFixture {
protected:
    // A system of that sample width and offset, with its configuration pushed once.
    void makePushed(uint32_t sampleSize, int32_t sampleOffset, uint32_t decimation = 1) {
        QXSYSTEMINFO info = systemInfo(1800, 2, 1, 1);
        info.SampleSize = sampleSize;
        info.SampleOffset = sampleOffset;
        make(info);
        control->SetDecimation(decimation);
        control->RequestReapply();
        ASSERT_TRUE(control->ApplyConfiguration());
    }
    // The size handed to the fake is in bytes, not samples, and the data goes to channel 1 of the
    // handle, so a system has to exist by then.
    void setRaw(const std::vector<uint8_t>& raw) {
        QxSsmFakeSetSamples(handle, 1, raw.data(), raw.size());
    }
};

// T has to be named by the caller: from plain braces it would be deduced as int and give four
// bytes per value. With int16_t three values become six bytes, in the machine's own byte order.
template <typename T> std::vector<uint8_t> bytesOf(std::initializer_list<T> values) {
    std::vector<uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

} // namespace

// Each output is the raw value minus the offset, computed in 32 bits: 255 - 128 = 127, and 32767 -
// (-4) = 32771, which no longer fits in 16 bits. A positive offset also makes the raw bytes count
// as unsigned, so 65535 gives 32767.
TEST_F(CaptureTransferTest, ConversionsBySampleWidthAndSign) {
    struct Case {
        uint32_t size;
        int32_t offset; // positive: unsigned raw data
        std::vector<uint8_t> raw;
        std::vector<int32_t> expected;
    } cases[] = {
        {1, 128, {0, 128, 255}, {-128, 0, 127}},
        {1, -2, bytesOf<int8_t>({-128, 0, 127}), {-126, 2, 129}},
        {2, 32768, bytesOf<uint16_t>({0, 32768, 65535}), {-32768, 0, 32767}},
        {2, -4, bytesOf<int16_t>({-32768, -4, 32767}), {-32764, 0, 32771}},
        {4, 0, bytesOf<int32_t>({-2000000000, 7, 2000000000}), {-2000000000, 7, 2000000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << " offset " << c.offset);
        bindScriptedFake();
        makePushed(c.size, c.offset);
        setRaw(c.raw);
        // No case expects 99, so an element that GetData left unwritten shows up in the
        // comparison.
        std::vector<int32_t> out(3, 99);
        ASSERT_EQ(control->GetData(1, 0, 3, 1, out.data()), VT_S_OK);
        EXPECT_EQ(out, c.expected);
        // The control goes before the next round binds the fake again and builds another system.
        control.reset();
    }
}

// Ten samples in groups of four need three outputs. The full groups sum to 1+2+3+4 = 10 and
// 5+6+7+8 = 26; the last has only 9+10 = 19 and is scaled by 4/2 to 38, so it stays comparable
// with the others.
TEST_F(CaptureTransferTest, DecimationSumsGroupsAndScalesTheShortLastOne) {
    makePushed(2, -1, 4);
    setRaw(bytesOf<int16_t>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})); // 1..10 after the offset
    std::vector<int32_t> out(3);
    ASSERT_EQ(control->GetData(1, 0, 10, 1, out.data()), VT_S_OK);
    EXPECT_EQ(out, (std::vector<int32_t>{10, 26, 38}));
}

TEST_F(CaptureTransferTest, RequestsThatCannotBeServedAreRefusedWithoutACall) {
    makePushed(2, 0);
    setRaw(bytesOf<int16_t>({1, 2, 3}));
    int32_t out[4] = {};
    QxSsmFakeClearLog();
    EXPECT_EQ(control->GetData(1, 0, 0, 1, out), VT_S_OK); // nothing asked
    // The transfer buffer size is in bytes, so at 2 bytes per sample half of it is the sample
    // count that would fill it completely.
    const int64_t samples = control->TransferBufferBytes(1) / 2;
    std::vector<int32_t> big(size_t(samples) + 1);
    EXPECT_EQ(control->GetData(1, 0, samples, 1, big.data()), VT_E_FAIL); // no room for the tail
    EXPECT_EQ(control->GetData(3, 0, 1, 1, out), VT_E_FAIL);              // no such channel
    EXPECT_EQ(countOf("QxTransfer"), 0);
    // From here the driver itself answers with a negative code, which GetData has to turn into
    // VT_E_FAIL.
    QxSsmFakeSetAnswer("QxTransfer", handle, -30);
    EXPECT_EQ(control->GetData(1, 0, 2, 1, out), VT_E_FAIL);
}

TEST_F(CaptureTransferTest, WindowAndClampRequest) {
    QXSYSTEMINFO info = systemInfo(1800, 2, 1, 1);
    make(info);
    control->Edited().Acquisition().Depth = 1000;
    control->Edited().Acquisition().SegmentSize = 1200;
    control->Edited().SetSegmentCount(3);
    control->RequestReapply();
    ASSERT_TRUE(control->ApplyConfiguration());
    // Every record holds 100 samples before the trigger and 1100 in all.
    QxSsmFakeSetTransferAnswer(handle, 0, nullptr, 0, -100, 1100, 0, 1);
    control->UpdateTriggerOffsets();
    EXPECT_EQ(control->TriggerOffset(), 100);
    // The answer of start -100 and length 1100 gives a window from -100 up to, but not including,
    // 1000. The configured segment of 1200 does not count here, only what the card reports, asked
    // once for each of the three records.
    EXPECT_EQ(control->ValidLength(), 1100);
    EXPECT_EQ(countOf("QxTransfer"), 3);

    struct Case {
        int64_t length, start;
        int32_t first, count;
        int32_t result;
        int64_t outLength, outStart;
        int32_t outFirst, outCount;
    } cases[] = {
        {100, 0, 1, 1, 0, 100, 0, 1, 1},       // inside: unchanged
        {100, -500, 1, 1, 1, 100, -100, 1, 1}, // before the window: moved to its start
        {5000, 900, 1, 1, 1, 100, 900, 1, 1},  // past its end: shortened
        {100, 0, 0, 9, 1, 100, 0, 1, 3},       // records clamped
        {100, 5000, 2, 1, 1, 1, 999, 2, 1},    // beyond the end: the last sample
        {-10, 0, 1, 1, VT_E_FAIL, 0, 0, 0, 1}, // empty
    };
    // The limits follow from the window's end at 1000: a start of 900 leaves 100 samples, and a
    // start of 5000 falls back to 999 with one sample. The result is 0 when nothing changed and 1
    // when something was adjusted.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << " at " << c.start);
        // ClampRequest rewrites its arguments in place, so the constant case is copied first.
        int64_t length = c.length, start = c.start;
        int32_t first = c.first, count = c.count;
        EXPECT_EQ(control->ClampRequest(length, start, first, count), c.result);
        EXPECT_EQ(length, c.outLength);
        EXPECT_EQ(start, c.outStart);
        EXPECT_EQ(first, c.outFirst);
        EXPECT_EQ(count, c.outCount);
    }

    int64_t s = 0, e = 0;
    QxSsmFakeSetTransferAnswer(handle, 0, nullptr, 0, -50, 1000, 0, 1);
    // The window is asked from the card again rather than taken from the offsets stored above: it
    // now runs from -50 to -50 + 1000 = 950.
    EXPECT_EQ(control->GetCommonWindow(1, s, e), 1);
    EXPECT_EQ(s, -50);
    EXPECT_EQ(e, 950);
}

TEST_F(CaptureTransferTest, ADeepReadShorterThanOneChunkIsOneTransfer) {
    makePushed(2, 0);
    std::vector<int16_t> raw(8192);
    std::iota(raw.begin(), raw.end(), int16_t(0));
    QxSsmFakeSetSamples(handle, 1, raw.data(), raw.size() * 2);
    // This has to precede the deep read, because it learns the trigger offset and valid length. It
    // makes transfers of its own, hence the cleared log below.
    control->UpdateTriggerOffsets();
    ASSERT_EQ(control->TriggerOffset(), 0);
    ASSERT_EQ(control->ValidLength(), 8192);
    QxSsmFakeClearLog();
    // 8192 samples in groups of 64 make 128 groups with a minimum and a maximum each. The ramp
    // makes the first pair 0 and 63 and the very last value 8191.
    std::vector<int32_t> minMax(2 * 8192 / 64);
    ASSERT_EQ(control->ReadDeep(1, minMax.data(), 1, 64, 0), VT_S_OK);
    EXPECT_EQ(countOf("QxTransfer"), 1);
    EXPECT_EQ(minMax[0], 0);
    EXPECT_EQ(minMax[1], 63);
    EXPECT_EQ(minMax.back(), 8191);
    std::vector<int32_t> picks(8192 / 64);
    // With a last argument of 1 each group yields a single value, its first sample: the second
    // group starts at 64.
    ASSERT_EQ(control->ReadDeep(1, picks.data(), 1, 64, 1), VT_S_OK);
    EXPECT_EQ(picks[1], 64);
    EXPECT_EQ(control->ReadDeep(1, picks.data(), 1, 0, 1), VT_E_FAIL); // no group size
}

TEST_F(CaptureTransferTest, TimeStampsOnlyForTheCommittedRecordCount) {
    make(systemInfo(1800, 2, 1, 1));
    control->Edited().SetSegmentCount(3);
    control->RequestReapply();
    ASSERT_TRUE(control->ApplyConfiguration());
    ASSERT_TRUE(control->TimeStampsPresent());
    EXPECT_EQ(control->GetTimestampCount(), 3u);
    const int64_t stamps[3] = {10, 20, 30};
    QxSsmFakeSetTransferAnswer(handle, 2, stamps, sizeof stamps, 0, 3, 0, 1);
    int64_t out[3] = {};
    QxSsmFakeClearLog();
    // Two is not the committed count of three, so the request fails before it reaches the driver.
    EXPECT_EQ(control->TransferTimestamps(2, out), VT_E_FAIL);
    EXPECT_EQ(countOf("QxTransfer"), 0);
    EXPECT_EQ(control->TransferTimestamps(3, out), VT_S_OK);
    EXPECT_EQ(out[2], 30);
    QxSsmFakeSetTransferAnswer(handle, 2, nullptr, 0, 0, 0, 0, -30);
    EXPECT_EQ(control->TransferTimestamps(3, out), VT_E_FAIL);
    EXPECT_FALSE(control->TimeStampsPresent());
    // The fake still answers -30, so success here means that the driver was not asked again.
    EXPECT_EQ(control->TransferTimestamps(3, out), VT_S_OK); // none present: nothing to do
}
