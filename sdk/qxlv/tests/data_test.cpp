// Samples, time stamps and advanced multiple-record data.

#include "middle/qxfs/tests/raw_buffer_builder.h"
#include "sdk/qxlv/tests/fake_fixture.h"

#include <numeric>

namespace qxlvtest {
namespace {

using Data = QxLvFake;

// Sample i holds i - 100, so each value tells its position and a wrong offset shows at once. 1000
// samples end at 899, well inside int16_t.
std::vector<int16_t> ramp(size_t n) {
    std::vector<int16_t> v(n);
    std::iota(v.begin(), v.end(), int16_t{-100});
    return v;
}

// Start and length arrive as doubles and are truncated, 400.7 to 400 and 600.2 to 600. The two add
// up to exactly the 1000 samples available, so the last element must be canned[999].
TEST_F(Data, TransferCopiesTheChannelAndReportsWhatItGot) {
    const uint32_t h = lockSystem();
    const std::vector<int16_t> canned = ramp(1000);
    // The size is given in bytes, hence the factor 2 for 16-bit samples.
    ASSERT_EQ(QxSsmFakeSetSamples(h, 2, canned.data(), canned.size() * 2), 1);
    std::vector<int16_t> buffer(600, 0);
    double start = -1, length = -1;
    ASSERT_EQ(QxLv_Transfer16(h, 2, 0, 1, 400.7, 600.2, buffer.data(), &start, &length), 1);
    EXPECT_EQ(start, 400);
    EXPECT_EQ(length, 600);
    EXPECT_EQ(buffer.front(), canned[400]);
    EXPECT_EQ(buffer.back(), canned[999]);
    const auto calls = callsOf("QxTransfer");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second.Args[0], 2);
    EXPECT_EQ(calls[0].second.Args[1], 400);
    EXPECT_EQ(calls[0].second.Args[2], 600);
    // The caller's own array goes down to the driver call, with no copy in between.
    EXPECT_EQ(calls[0].second.Args[3], reinterpret_cast<intptr_t>(buffer.data()));
}

TEST_F(Data, TransferRefusesABufferTooShortForItsSamples) {
    const uint32_t h = lockSystem({.sampleSize = 2});
    double start = 0, length = 0;
    {
        // 8192 samples of 2 bytes need 16384 bytes and this buffer has 16382. The 8-bit export
        // needs just as much, because the bytes written depend on the system and not on the
        // pointer type.
        GuardedBuffer shortBuffer(8191 * 2);
        EXPECT_EQ(QxLv_Transfer16(h, 1, 0, 1, 0, 8192, shortBuffer.as<int16_t>(), &start, &length),
                  -26);
        EXPECT_EQ(QxLv_Transfer8(h, 1, 0, 1, 0, 8192, shortBuffer.as<uint8_t>(), &start, &length),
                  -26)
            << "the system's sample size counts, not the array's";
    }
    {
        // Time stamps take 8 bytes each.
        GuardedBuffer stamps(4 * 8 - 1);
        // Four stamps need 32 bytes and the buffer has 31. Counting them at the sample size of 2
        // would ask for 8 bytes and let the call through.
        EXPECT_EQ(QxLv_Transfer32(h, 1, 2, 1, 0, 4, stamps.as<int32_t>(), &start, &length), -26);
    }
    int16_t one = 0;
    // The buffer is large enough here. The null pointer for the actual start is what gets the call
    // refused, again before a transfer is made.
    EXPECT_EQ(QxLv_Transfer16(h, 1, 0, 1, 0, 1, &one, nullptr, &length), -27);
    EXPECT_EQ(countOf("QxTransfer"), 0u);
}

class MultiSegment : public QxLvFake {
protected:
    // Two boards of two channels in dual mode.
    void SetUp() override {
        QxLvFake::SetUp();
        h_ = lockSystem({.channelCount = 4, .boardCount = 2, .sampleSize = 2});
        // The mode is put straight into the pending record, without going through a configure
        // export.
        QXACQUISITIONCONFIG p = acquisition(h_, QX_CONFIG_PENDING);
        p.Mode = 2;
        setRecord(h_, QX_GET_ACQUISITION, QX_CONFIG_PENDING, p);
        // Each QxTransferEx on this system is answered with 0x5A bytes, format 0x33 and status 1,
        // unless a test sets another answer.
        std::vector<uint8_t> answer(4000, 0x5A);
        ASSERT_EQ(QxSsmFakeSetTransferExAnswer(h_, answer.data(), answer.size(), 0x33, 1), 1);
        QxSsmFakeClearLog();
    }
    // Returns the requests logged since the last clear, oldest first, so within one test the list
    // grows from call to call. The size is checked with EXPECT because ASSERT needs a function
    // returning void, and std::min keeps the copy within both records.
    std::vector<QXTRANSFERREQUESTEX> requests() const {
        std::vector<QXTRANSFERREQUESTEX> sent;
        for (const auto& [index, call] : callsOf("QxTransferEx")) {
            QXTRANSFERREQUESTEX r{};
            const auto bytes = qxSsmFakeCallRecord(index);
            EXPECT_EQ(bytes.size(), sizeof r);
            std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
            sent.push_back(r);
        }
        return sent;
    }
    uint32_t h_ = 0;
};

// Four channels of 1000 samples at 2 bytes make 8000 bytes, 4000 for each board. The requests name
// the first channel of each board, 1 and 3, and the second board's data starts at byte 4000, which
// is element 2000.
TEST_F(MultiSegment, AllChannelsGoOneBoardAtATimeIntoItsShare) {
    std::vector<int16_t> buffer(4000, 0);
    uint32_t format = 0, channels = 0;
    ASSERT_EQ(QxLv_Transfer16Ex(h_, 0, 2, 1, -10, 1000, buffer.data(), 4000, &format, &channels),
              1);
    EXPECT_EQ(channels, 4u);
    EXPECT_EQ(format, 0x33u);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    const int64_t half = 4000;
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sent[i].Channel, 1 + 2 * i);
        EXPECT_EQ(sent[i].Mode, 64u);
        EXPECT_EQ(sent[i].StartSegment, 2u);
        EXPECT_EQ(sent[i].SegmentCount, 1u);
        EXPECT_EQ(sent[i].Start, -10);
        EXPECT_EQ(sent[i].Length, 1000);
        EXPECT_EQ(sent[i].Buffer, reinterpret_cast<uint8_t*>(buffer.data()) + i * half);
        EXPECT_EQ(sent[i].BufferBytes, half) << "each board its own share";
        EXPECT_EQ(sent[i].Reserved48, 0);
    }
    // The first byte of the second share holds the canned pattern, so the second request did reach
    // its own part of the array.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(buffer.data())[half], 0x5A);
}

// The export's size argument counts array elements: 4 channels * 1000 samples need 4000, and 3999
// is refused. The channel count is written before that check and the format is not, so format
// keeps its 7.
TEST_F(MultiSegment, OneSampleShortTransfersNothing) {
    std::vector<int16_t> buffer(4000);
    uint32_t format = 7, channels = 0;
    EXPECT_EQ(QxLv_Transfer16Ex(h_, 0, 1, 1, 0, 1000, buffer.data(), 3999, &format, &channels),
              -26);
    EXPECT_EQ(channels, 4u);
    EXPECT_EQ(format, 7u);
    EXPECT_EQ(QxLv_Transfer16Ex(h_, 0, 1, 2, 0, 1000, buffer.data(), 4000, &format, &channels), -26)
        << "two segments need twice the room";
    // A length that would overflow the byte count is no escape.
    EXPECT_EQ(
        QxLv_Transfer16Ex(h_, 0, 1, 0xFFFFFFFF, 0, 4e18, buffer.data(), 4000, &format, &channels),
        -26);
    EXPECT_EQ(countOf("QxTransferEx"), 0u);
}

TEST_F(MultiSegment, OneChannelAndArraysOfOtherElementSizes) {
    std::vector<uint8_t> bytes(200);
    uint32_t format = 0, channels = 0;
    // One channel of 100 samples at 2 bytes takes 200 bytes, exactly what 200 one-byte elements
    // hold.
    ASSERT_EQ(QxLv_Transfer8Ex(h_, 3, 1, 1, 0, 100, bytes.data(), 200, &format, &channels), 1);
    EXPECT_EQ(channels, 1u);
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Channel, 3);
    EXPECT_EQ(sent[0].Mode, 0u);
    EXPECT_EQ(sent[0].BufferBytes, 200) << "no more than the byte array holds";

    std::vector<int32_t> words(400);
    // The array has 400 * 4 = 1600 bytes but only 800 are needed. Each board is offered 100
    // samples * 2 channels * 2 bytes = 400, so the share follows the data and not the array.
    ASSERT_EQ(QxLv_Transfer32Ex(h_, 0, 1, 1, 0, 100, words.data(), 400, &format, &channels), 1);
    EXPECT_EQ(channels, 4u);
    sent = requests();
    // One request from the first call and two from this one, so sent[1] is this call's first
    // board.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].BufferBytes, 400);

    // Asking for all channels would take two requests. The first one fails, so the total rises by
    // one, from 3 to 4, and its status is returned.
    QxSsmFakeSetTransferExAnswer(h_, nullptr, 0, 0, -18);
    EXPECT_EQ(QxLv_Transfer16Ex(h_, 0, 1, 1, 0, 10, reinterpret_cast<int16_t*>(words.data()), 400,
                                &format, &channels),
              -18);
    EXPECT_EQ(requests().size(), 4u) << "the first failure ends it";
}

// The transfer is split by board, and with a board count of zero there is nothing to split it
// over. It must be refused before any request goes out.
TEST_F(Data, MultiSegmentWithoutBoardsDoesNotApply) {
    const uint32_t h = lockSystem({.channelCount = 2, .boardCount = 0});
    std::vector<int16_t> buffer(100);
    uint32_t format = 0, channels = 0;
    EXPECT_EQ(QxLv_Transfer16Ex(h, 0, 1, 1, 0, 10, buffer.data(), 100, &format, &channels), -45);
    EXPECT_EQ(countOf("QxTransferEx"), 0u);
}

// The result is ticks * 1e6 / frequency: at 500 MHz, 1000 ticks give 2.0 and -125 ticks give
// -0.25. The transfer starts at sample 1, so the leading 0 in the canned data is skipped and
// values[0] comes from the 1000.
TEST_F(Data, TimeStampsBecomeMicroseconds) {
    const uint32_t h = lockSystem({.sampleSize = 8});
    const int64_t canned[5] = {0, 1000, 2500, -125, 0};
    ASSERT_EQ(QxSsmFakeSetSamples(h, 1, canned, sizeof canned), 1);
    double values[4] = {};
    double frequency = 0;
    // Without a frequency the ticks are taken at 1 Hz, and the query's status is the result.
    EXPECT_EQ(QxLv_TransferTmb(h, 3, 4, values, &frequency), -7);
    EXPECT_EQ(frequency, 1.0);
    EXPECT_EQ(values[0], 1000e6);
    EXPECT_EQ(values[2], -125e6);
    // Driver parameter 10 supplies the tick frequency as a 64-bit integer.
    setRecord(h, QX_GET_DRIVER_PARAM, 10, int64_t{500000000});
    ASSERT_EQ(QxLv_TransferTmb(h, 3, 4, values, &frequency), 1);
    EXPECT_EQ(frequency, 5e8);
    EXPECT_EQ(values[0], 2.0);
    EXPECT_EQ(values[1], 5.0);
    EXPECT_EQ(values[2], -0.25);
    const auto transfer = callsOf("QxTransfer").back().second;
    EXPECT_EQ(transfer.Args[0], 1);
    EXPECT_EQ(transfer.Args[1], 1) << "start 1";
    EXPECT_EQ(transfer.Args[2], 4);
    // Room for three doubles when four stamps are asked for.
    GuardedBuffer shortValues(3 * 8);
    EXPECT_EQ(QxLv_TransferTmb(h, 3, 4, shortValues.as<double>(), &frequency), -26);
}

TEST_F(Data, TimeStampsOfSeveralSegments) {
    const uint32_t h = lockSystem();
    // Each segment yields a 32-byte record with the ticks in its first 8 bytes. At 1 MHz one tick
    // is one microsecond, so 1000 to 3000 come out unchanged.
    std::vector<uint8_t> records(3 * 32, 0);
    for (int64_t i = 0; i < 3; ++i) {
        const int64_t ticks = (i + 1) * 1000;
        std::memcpy(records.data() + i * 32, &ticks, 8);
    }
    ASSERT_EQ(QxSsmFakeSetTransferExAnswer(h, records.data(), records.size(), 0, 1), 1);
    setRecord(h, QX_GET_DRIVER_PARAM, 10, int64_t{1000000});
    double values[3] = {};
    ASSERT_EQ(QxLv_TransferTmbEx(h, 5, 3, values), 1);
    EXPECT_EQ(values[0], 1000.0);
    EXPECT_EQ(values[2], 3000.0);
    const auto sent = lastRecordOf<QXTRANSFERREQUESTEX>("QxTransferEx");
    EXPECT_EQ(sent.Channel, 1);
    EXPECT_EQ(sent.Mode, 128u);
    EXPECT_EQ(sent.StartSegment, 5u);
    EXPECT_EQ(sent.SegmentCount, 3u);
    EXPECT_EQ(sent.Start, 0);
    EXPECT_EQ(sent.Length, 32);
    // 3 records * 32 bytes. The caller's array has only 24, so the records have to be received
    // elsewhere before the stamps are converted into it.
    EXPECT_EQ(sent.BufferBytes, 96);
    GuardedBuffer shortValues(2 * 8);
    QxSsmFakeClearLog();
    EXPECT_EQ(QxLv_TransferTmbEx(h, 5, 3, shortValues.as<double>()), -26);
    // The output array is checked first: not even the frequency is queried when it is too short.
    EXPECT_EQ(QxSsmFakeCallCount(), 0u);
}

TEST_F(Data, AdvancedMultipleRecordSizeAndData) {
    // Board type 12 is turned away by the library itself with -45, before any driver call. Type 14
    // below gets through.
    const uint32_t older = lockSystem({.boardType = 12});
    double size = 5;
    EXPECT_EQ(QxLv_GetAdvMulRecBufferSize(older, 1, 4, &size), -45);
    EXPECT_EQ(QxSsmFakeCallCount(), 0u);

    const uint32_t h = lockSystem({.boardType = 14});
    const int64_t needed = 123456;
    // Has expert function 9 write the 8 bytes of needed at offset 32 of its record, which is the
    // answer field of Call below.
    ASSERT_EQ(QxSsmFakeSetExpertAnswer(h, 9, 32, &needed, 8, 1), 1);
    ASSERT_EQ(QxLv_GetAdvMulRecBufferSize(h, 3, 4, &size), 1);
    EXPECT_EQ(size, 123456);
    // Four 32-bit fields take 16 bytes, then buffer lies at 16, bytes at 24 and answer at 32, 40
    // in all. This layout relies on 8-byte pointers.
    struct Call {
        uint32_t size, function, first, last;
        void* buffer;
        int64_t bytes, answer;
    };
    auto sent = lastRecordOf<Call>("QxExpertCall");
    EXPECT_EQ(sent.size, 40u);
    EXPECT_EQ(sent.function, 9u);
    EXPECT_EQ(sent.first, 3u);
    // First record 3 and count 4 become an inclusive range, so the last is 3 + 4 - 1 = 6.
    EXPECT_EQ(sent.last, 6u);
    EXPECT_EQ(sent.buffer, nullptr);

    std::vector<uint8_t> buffer(1024);
    // size works both ways: the buffer's capacity in bytes going in, the size delivered coming
    // out.
    size = 1024;
    ASSERT_EQ(QxLv_GetAdvMulRecData(h, 3, 4, buffer.data(), &size), 1);
    sent = lastRecordOf<Call>("QxExpertCall");
    EXPECT_EQ(sent.buffer, buffer.data());
    EXPECT_EQ(sent.bytes, 1024);
    EXPECT_EQ(size, 123456) << "the size delivered";
    QxSsmFakeSetExpertAnswer(h, 9, 32, &needed, 8, -45);
    size = 1024;
    EXPECT_EQ(QxLv_GetAdvMulRecData(h, 3, 4, buffer.data(), &size), -45);
    // The canned answer still carries 123456, but a failed call must report 0 so that the caller
    // does not take the buffer as filled.
    EXPECT_EQ(size, 0);
}

// A raw buffer of 4-byte samples, built as the signal-file library's tests build theirs, with
// every slot marked by its segment and position.
class RawFourByte : public QxLvFake {
protected:
    // The layout has to be complete before the RawBuffer is built from it. A segment takes 68
    // slots of 4 bytes: 64 for data and 4 for the footer.
    void SetUp() override {
        QxLvFake::SetUp();
        layout_.sampleSize = 4;
        layout_.footerSamples = 4;
        layout_.bufferSegmentSamples = 68;
        raw_ = std::make_unique<rawtest::RawBuffer>(layout_);
        // Slot 5 of segment 1 holds 0x70010005, so each sample tells where it came from. The
        // footers get 1000, 2000 and 3000, so the segments differ there too.
        for (uint64_t s = 0; s < 3; ++s) {
            for (uint64_t slot = 0; slot < 64; ++slot)
                rawtest::RawBuffer::put(raw_->segment(0, s) + slot * 4,
                                        0x70000000u | (s << 16) | slot, 4);
            raw_->setFooter(0, s, 1000 * (s + 1), 0, 0);
        }
    }
    rawtest::RawLayout layout_;
    std::unique_ptr<rawtest::RawBuffer> raw_;
};

// Asks for channel 1, two records from record 2 on. Records count from 1 and segments from 0, so
// the data must come from segments 1 and 2, packed one after the other at 16 samples each.
TEST_F(RawFourByte, RecordsAreCutOutWithWholeSamplesAndTimeStamps) {
    constexpr int64_t kLength = 16;
    // The fill value is not a mark any slot carries, so samples that were not written stand out.
    std::vector<uint32_t> out(2 * kLength, 0xFFFFFFFF);
    double actualStart = -99, actualLength = -99, stamps[2] = {};
    ASSERT_EQ(QxLv_ParseAdvMulRecData(raw_->data(), static_cast<double>(raw_->size()), 1, 2, 2, 0,
                                      kLength, out.data(), &actualStart, &actualLength, stamps,
                                      500.0),
              1);
    EXPECT_EQ(actualLength, kLength) << "limited to the length asked for";
    // The same records straight from the library, as the reference.
    for (uint32_t i = 0; i < 2; ++i) {
        std::vector<uint32_t> expected(kLength + 64);
        int64_t stamp = 0, start = 0, length = 0;
        // This function takes the record before the channel, the reverse of the export above.
        ASSERT_EQ(RetrieveChannelFromRawBuffer(raw_->data(), raw_->size(), 2 + i, 1, 0,
                                               kLength + 64, expected.data(), &stamp, &start,
                                               &length),
                  1);
        ASSERT_EQ(start, 0);
        ASSERT_GE(length, kLength);
        EXPECT_EQ(std::vector<uint32_t>(out.begin() + i * kLength, out.begin() + (i + 1) * kLength),
                  std::vector<uint32_t>(expected.begin(), expected.begin() + kLength))
            << "record " << 2 + i;
        // Ticks become microseconds at the 500 Hz passed in: a stamp of 2000 would give 4,000,000.
        EXPECT_DOUBLE_EQ(stamps[i], static_cast<double>(stamp) * 1e6 / 500.0);
        // The upper half of a mark is 0x7000 plus the segment, so record 2 must show 0x7001.
        EXPECT_EQ(out[i * kLength] >> 16, 0x7000u | (1 + i)) << "segment mark";
    }
    // One parse call is made for each record.
    EXPECT_EQ(countOf("QxParseAdvMulRecData"), 2u);
}

TEST_F(RawFourByte, UnreadableRawOrUnwritableOutputAndFailures) {
    std::vector<uint32_t> out(16);
    double start = 0, length = 0, stamps[2] = {};
    // The copy is exactly as long as the data, and the call then claims one byte more, so the
    // range cannot be read to its end.
    GuardedBuffer rawCopy(static_cast<size_t>(raw_->size()));
    std::memcpy(rawCopy.as<void>(), raw_->data(), static_cast<size_t>(raw_->size()));
    EXPECT_EQ(QxLv_ParseAdvMulRecData(rawCopy.as<void>(), static_cast<double>(raw_->size() + 1), 1,
                                      1, 1, 0, 16, out.data(), &start, &length, stamps, 0),
              -48);
    // 16 samples of 4 bytes need 64 bytes and only 63 are there.
    GuardedBuffer shortOut(16 * 4 - 1);
    EXPECT_EQ(QxLv_ParseAdvMulRecData(raw_->data(), static_cast<double>(raw_->size()), 1, 1, 1, 0,
                                      16, shortOut.as<void>(), &start, &length, stamps, 0),
              -48);
    EXPECT_EQ(QxLv_ParseAdvMulRecData(raw_->data(), static_cast<double>(raw_->size()), 1, 1, 0, 0,
                                      16, out.data(), &start, &length, nullptr, 0),
              1)
        << "no records: nothing to do";
    // Both refusals and the empty request must end before the parser is reached. The last case
    // does reach it, as only the parser can tell that record 9 does not exist among three.
    EXPECT_EQ(countOf("QxParseAdvMulRecData"), 0u);
    EXPECT_EQ(QxLv_ParseAdvMulRecData(raw_->data(), static_cast<double>(raw_->size()), 1, 9, 1, 0,
                                      16, out.data(), &start, &length, nullptr, 0),
              -53)
        << "a record beyond the buffer";
}

} // namespace
} // namespace qxlvtest
