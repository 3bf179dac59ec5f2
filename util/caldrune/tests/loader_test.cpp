/*
 * Checks the loader against small files written for each test. Many of them hold samples equal to
 * their own addresses, so a wrong start, wrap or record step shows up as a wrong number.
 * Table-driven cases test the geometry functions without a file, bad headers must fail with a
 * cleared description, and the last test compares random files with a separate, slower model of
 * the layouts. File tests call openFile before load, which reads through the descriptor kept in
 * the fixture.
 */
#include "util/caldrune/sig_record_loader.h"
#include "util/caldrune/tests/sig_fixture.h"

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace zarn::caldrune {
namespace {

using namespace zarn::caldrune::testing;

class LoaderTest : public ::testing::Test {
protected:
    // The process id in the path keeps test processes that run at the same time from writing to
    // one file.
    std::string path_ = (std::filesystem::temp_directory_path() /
                         ("caldrune_loader_" + std::to_string(getpid()) + ".sig"))
                            .string();
    int fd_ = -1;
    void TearDown() override {
        if (fd_ >= 0)
            close(fd_);
        std::filesystem::remove(path_);
    }
    // Closes the previous descriptor first, so one test can go through many files.
    int openFile(const SigFixture& file, const std::vector<uint8_t>& data) {
        if (fd_ >= 0)
            close(fd_);
        file.write(path_, data);
        fd_ = open(path_.c_str(), O_RDONLY);
        return fd_;
    }
    // Loads with the load flag on into a buffer of `capacity` samples of 2 bytes.
    std::vector<uint16_t> load(const SigFixture& file, RecordDescription& description,
                               int32_t first = 1, int32_t count = kNoWindow,
                               int32_t before = kNoWindow, int32_t after = kNoWindow,
                               int32_t trigger = 0, int64_t capacity = 1 << 20) {
        // The buffer is gone when this returns, so description.data must not be used afterwards;
        // the samples are in the returned vector, and an empty one stands for a failed load.
        std::vector<uint8_t> buffer(size_t(capacity) * 2);
        description.data = buffer.data();
        description.capacityBytes = int64_t(buffer.size());
        int32_t result = LoadBufferFromSigFile(fd_, file.header, trigger, description, true, first,
                                               count, before, after);
        if (result != 0)
            return {};
        buffer.resize(size_t(description.records) * description.samplesPerRecord * 2);
        return asWords(buffer);
    }
};

std::vector<uint16_t> range(int from, int to) {
    std::vector<uint16_t> out;
    for (int i = from; i <= to; ++i)
        out.push_back(uint16_t(i));
    return out;
}

// Both triggers lie in the same 600-sample record, addresses 700 to 999 and then 0 to 299. Address
// 100 is 300 + 100 = 400 samples in and address 800 is 100 in, hence the two start values; the
// samples must not depend on the trigger.
TEST_F(LoaderTest, CircularRecordWrapsAndPlacesTheTriggerWhereItIs) {
    struct Case {
        int32_t trigger;
        double startPeriods;
    } cases[] = {{100, -400}, {800, -100}};
    for (const Case& c : cases) {
        SigFixture file(1000, 700, c.trigger, 300);
        openFile(file, addressSamples(1000));
        RecordDescription description;
        auto samples = load(file, description);
        auto expected = range(700, 999);
        auto tail = range(0, 299);
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(samples, expected) << c.trigger;
        EXPECT_EQ(description.records, 1);
        EXPECT_NEAR(description.start, c.startPeriods * 1e-6, 1e-12) << c.trigger;
        EXPECT_NEAR(description.finish, description.start + 600e-6, 1e-12);
    }
}

TEST_F(LoaderTest, CircularRecordWithoutWrapAndWindowsAroundTheTrigger) {
    SigFixture file(1000, 100, 300, 900);
    openFile(file, addressSamples(1000));
    RecordDescription description;
    EXPECT_EQ(load(file, description), range(100, 899));
    EXPECT_NEAR(description.start, -200e-6, 1e-12);
    // 10 samples before the trigger and 5 from it on.
    RecordDescription window;
    // The last argument repeats the header's trigger, because the window is placed around the
    // argument while start is counted from the header.
    EXPECT_EQ(load(file, window, 1, 1, 10, 5, 300), range(290, 304));
    EXPECT_NEAR(window.start, -10e-6, 1e-12);
    // A window that starts after the trigger.
    RecordDescription later;
    EXPECT_EQ(load(file, later, 1, 1, -20, 30, 300), range(320, 329));
    EXPECT_NEAR(later.start, 20e-6, 1e-12);
}

TEST_F(LoaderTest, LinearRecordsOneAfterAnother) {
    // Address 999 belongs to the first record, so the depth is 1000 and 10000 samples hold ten
    // records.
    SigFixture file(10000, 0, 250, 999, 1, 2);
    openFile(file, addressSamples(10000));
    RecordDescription all;
    auto samples = load(file, all);
    EXPECT_EQ(all.records, 10);
    EXPECT_EQ(all.samplesPerRecord, 1000);
    EXPECT_EQ(samples, range(0, 9999));
    EXPECT_NEAR(all.start, -250e-6, 1e-12);
    RecordDescription some;
    EXPECT_EQ(load(file, some, 3, 2), range(2000, 3999));
    // Consecutive windows of record 4 around its trigger.
    RecordDescription first, second;
    // Record 4 starts at 3000 with its trigger at 3250. The first window ends at 3349 and the
    // second begins at 3350, so together they rebuild the record; the second asks up to 4049 and
    // is cut at 3999.
    EXPECT_EQ(load(file, first, 4, 1, 250, 100), range(3000, 3349));
    EXPECT_EQ(load(file, second, 4, 1, -100, 800), range(3350, 3999));
}

TEST_F(LoaderTest, SplitLayoutReadsAlternateHalvesInAddressOrder) {
    // Two-byte samples: even addresses in the first half, odd in the second.
    SigFixture file(8, 0, 2, 7, 1, 2, 3);
    std::vector<uint8_t> data;
    for (int k : {0, 2, 4, 6, 1, 3, 5, 7})
        data.insert(data.end(), {uint8_t(k), 0});
    openFile(file, data);
    std::vector<uint8_t> out(8);
    // Starting on an odd address and ending on an even one makes the two halves begin at different
    // places: index 2 in the even half, index 1 in the odd.
    ASSERT_TRUE(ReadSampleRange(fd_, file.header, 3, 6, out.data()));
    EXPECT_EQ(asWords(out), range(3, 6));

    // One-byte samples, inverted, and with the halves swapped.
    SigFixture bytes(8, 0, 2, 7, 0, 2, 3);
    bytes.set16(sig::kInversion, 1);
    // Stored bytes are complements: 0xFF stands for 0 and 0xFD for 2, with the odd addresses from
    // 0xFE on in the second half.
    openFile(bytes, {0xFF, 0xFD, 0xFB, 0xF9, 0xFE, 0xFC, 0xFA, 0xF8});
    std::vector<uint8_t> small(5);
    ASSERT_TRUE(ReadSampleRange(fd_, bytes.header, 1, 5, small.data()));
    EXPECT_EQ(small, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    bytes.set16(sig::kInversion, 2);
    openFile(bytes, {0xFE, 0xFC, 0xFA, 0xF8, 0xFF, 0xFD, 0xFB, 0xF9});
    ASSERT_TRUE(ReadSampleRange(fd_, bytes.header, 1, 5, small.data()));
    EXPECT_EQ(small, (std::vector<uint8_t>{1, 2, 3, 4, 5}));

    // Four-byte samples lose the 32-bit offset.
    SigFixture wide(4, 0, 1, 3, 3, 2, 3);
    wide.set32(sig::kOffset32, 1000);
    std::vector<uint8_t> words;
    for (int k : {0, 2, 1, 3}) {
        uint8_t value[4];
        // Address 3 is stored as 1000 + 21 = 1021 and must come back as 21.
        fc::putI32(value, 0, 1000 + k * 7);
        words.insert(words.end(), value, value + 4);
    }
    openFile(wide, words);
    std::vector<uint8_t> four(16);
    ASSERT_TRUE(ReadSampleRange(fd_, wide.header, 0, 3, four.data()));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(fc::getI32(four.data(), size_t(k) * 4), k * 7);
}

TEST_F(LoaderTest, SamplePeriodFromTheRateTableOrTheExternalClock) {
    SigFixture file(10, 0, 1, 9);
    // The period has to be 0 for the rate to be looked at. The first two checks expect the same
    // number by different ways: 1e9 / 1e6, then the fallback when both fields are zero.
    file.set32(sig::kPeriodNs, 0);
    fc::putF32(file.header.data(), sig::kRateHz, 1e6f);
    EXPECT_DOUBLE_EQ(GetSamplePeriodNs(file.header), 1000.0);
    fc::putF32(file.header.data(), sig::kRateHz, 0);
    EXPECT_DOUBLE_EQ(GetSamplePeriodNs(file.header), 1000.0);
    fc::putF32(file.header.data(), sig::kPeriodNs, 12.5f);
    EXPECT_DOUBLE_EQ(GetSamplePeriodNs(file.header), 12.5);
    file.set16(sig::kRateIndex, 0);
    double row = std::trunc(double(fc::rateRow(0).periodNs) * 1000 + 0.5) / 1000;
    EXPECT_DOUBLE_EQ(GetSamplePeriodNs(file.header), row);
    file.set16(sig::kRateIndex, 99);
    EXPECT_DOUBLE_EQ(GetSamplePeriodNs(file.header), 1000.0);
}

TEST(RecordGeometryTest, PositionsPerBoardCode) {
    // Rows give the input and then the expected answer, p, q and r. The -1 row asks for the count
    // and also gets the eighth record, and board 99 cuts record 12 down to the last one, 10. In
    // the 32774 rows p moves with the period, flag 4 or flag 32, while q and r stay the same.
    struct Case {
        int32_t board, k, flags;
        float period;
        int64_t b, c;
        int32_t answer;
        int64_t p, q, r;
    } cases[] = {
        {2, 2, 2, 10, 1000, 10000, 2, 1008, 1000, 1999},
        {2, 2, 2 | 8, 10, 1000, 10000, 2, 1004, 1000, 1999},
        {2, -1, 2, 10, 1000, 10000, 8, 7008, 7000, 7999}, // stride 1128
        {14, 3, 1, 10, 1000, 10000, 3, 2016, 2016, 3015}, // stride 1008
        {14, 3, 2, 50, 1000, 10000, 3, 2000, 2000, 2999},
        {4102, 2, 1, 10, 1000, 10000, 2, 1004, 1000, 1991},
        {4102, 2, 2 | 32, 10, 1000, 10000, 2, 1064, 1064, 2123},
        {32774, 2, 1, 40, 1000, 10008, 2, 1004, 1000, 1999},
        {32774, 2, 1, 150, 1000, 10008, 2, 1016, 1000, 1999},
        {32774, 2, 1 | 4, 500, 1000, 10008, 2, 1008, 1000, 1999},
        {32774, 2, 1 | 32, 500, 1000, 10008, 2, 1002, 1000, 1999},
        {258, 2, 2, 10, 1000, 10000, 2, 1008, 1008, 2011},
        {130, 2, 1, 10, 1000, 10000, 2, 2, 2, 999},
        {99, 12, 1, 10, 1000, 10000, 10, 9000, 9000, 9999},
    };
    for (const Case& c : cases) {
        RecordGeometry g;
        EXPECT_EQ(GetRecordGeometry(c.k, c.board, c.b, c.c, c.flags, c.period, g), c.answer)
            << c.board;
        EXPECT_EQ(g.p, c.p) << c.board << " flags " << c.flags;
        EXPECT_EQ(g.q, c.q) << c.board;
        EXPECT_EQ(g.r, c.r) << c.board;
    }
    RecordGeometry g;
    // Flag value 4 is not part of w, so w is 0, which code 258 does not accept; the second call
    // fails on its span of zero.
    EXPECT_EQ(GetRecordGeometry(1, 258, 1000, 10000, 4, 10, g), kGeometryInvalid);
    EXPECT_EQ(GetRecordGeometry(1, 14, 0, 10000, 1, 10, g), kGeometryInvalid);
}

TEST(RecordGeometryTest, MarkerSampleMovesTheReference) {
    // With marker 3, code 4102 gives 100 + 1 + 64 = 165 when flag 1 is set, but 100 + 32 = 132
    // with flag 2, where the marker is ignored. Code 258 takes 13 & 7 = 5 and gets 100 + 5 + 8 + 1
    // = 114. Code 2 has no case and keeps its positions.
    struct Case {
        int32_t board, flags;
        float period;
        uint16_t marker;
        RecordGeometry in, out;
    } cases[] = {
        {14, 1, 10, 3, {5, 1, 9}, {1, 1, 9}},
        {4102, 1, 10, 3, {5, 100, 9}, {101, 100, 9}},
        {4102, 1 | 32, 10, 3, {5, 100, 9}, {165, 100, 9}},
        {4102, 2 | 32, 10, 3, {5, 100, 9}, {132, 100, 9}},
        {32774, 1, 40, 1, {5, 100, 199}, {105, 100, 199}},
        {32774, 2, 500, 1, {5, 100, 199}, {124, 100, 199}},
        {130, 1, 10, 6, {2, 2, 999}, {1268, 1262, 2267}},
        {258, 1, 10, 13, {0, 100, 200}, {114, 100, 200}},
        {2, 1, 10, 13, {7, 8, 9}, {7, 8, 9}},
    };
    for (const Case& c : cases) {
        RecordGeometry g = c.in;
        AdjustRecordStart(c.board, c.flags, c.period, c.marker, g);
        EXPECT_EQ(g.p, c.out.p) << c.board << " flags " << c.flags;
        EXPECT_EQ(g.q, c.out.q) << c.board;
        EXPECT_EQ(g.r, c.out.r) << c.board;
    }
}

TEST_F(LoaderTest, BoardRecordsShareOneSpanAroundTheirTriggers) {
    // Board 14, channel mode 2, period 1000 ns: records of b = 200 one after another.
    SigFixture file(1000, 0, 30, 0, 1, 1, 2);
    file.set32(sig::kPostTrigger, 170);
    openFile(file, addressSamples(1000));
    RecordDescription description;
    auto samples = load(file, description);
    EXPECT_EQ(description.records, 5);
    EXPECT_EQ(description.samplesPerRecord, 200);
    EXPECT_EQ(samples, range(0, 999));
    EXPECT_NEAR(description.start, -30e-6, 1e-12);
    RecordDescription one;
    // Record 3 covers 400 to 599 with its trigger at 430, so the two windows are 400 to 449 and
    // 450 to 599.
    EXPECT_EQ(load(file, one, 3, 1, 30, 20), range(400, 449));
    RecordDescription next;
    EXPECT_EQ(load(file, next, 3, 1, -20, 170), range(450, 599));
    // Short records (stride below 128) are counted per 128 samples.
    file.set32(sig::kPostTrigger, 70);
    // Only the header in memory changed, so the file need not be written again. The span is now
    // 100, and 1000 >> 7 = 7 records cover addresses 0 to 699.
    RecordDescription shortRecords;
    EXPECT_EQ(load(file, shortRecords), range(0, 699));
    EXPECT_EQ(shortRecords.records, 7);
}

TEST_F(LoaderTest, BadHeadersAndShortFilesFailWithoutACrash) {
    // The cases fail at different stages: some on header checks, such as a depth of 499 - 500 + 1
    // = 0 or 100 / 1000 = 0 records, and the two short files only while reading, after the
    // description was filled in. Zero counts show that it was cleared.
    struct Case {
        const char* what;
        int32_t total, start, trigger, end, recordMode;
        int32_t dataSamples;
    } cases[] = {
        {"zero total", 0, 0, 0, 0, 0, 10},
        {"linear depth of zero", 1000, 500, 500, 499, 2, 1000},
        {"linear deeper than the data", 100, 0, 0, 999, 2, 100},
        {"short circular file", 1000, 100, 300, 900, 0, 500},
        {"short linear file", 10000, 0, 0, 999, 2, 5000},
        {"unknown mode", 1000, 100, 300, 900, 7, 1000},
        {"board span of zero", 1000, 0, 0, 0, 1, 1000},
    };
    for (const Case& c : cases) {
        SigFixture file(c.total, c.start, c.trigger, c.end, 1, c.recordMode);
        openFile(file, addressSamples(c.dataSamples));
        RecordDescription description;
        EXPECT_TRUE(load(file, description).empty()) << c.what;
        EXPECT_EQ(description.samplesPerRecord, 0) << c.what;
        EXPECT_EQ(description.records, 0) << c.what;
    }
    // A buffer too small for the records asked for.
    SigFixture file(1000, 100, 300, 900);
    openFile(file, addressSamples(1000));
    RecordDescription description;
    EXPECT_TRUE(load(file, description, 1, 1, kNoWindow, kNoWindow, 0, 799).empty());
    EXPECT_EQ(
        LoadBufferFromSigFile(-1, file.header, 0, description, false, 1, 1, kNoWindow, kNoWindow),
        kLoadFailed);
}

// Random files in each layout against a slow reading of the layout rules.
TEST_F(LoaderTest, RandomLayoutsMatchAReference) {
    // A fixed seed makes each run use the same files, so a failing round can be repeated.
    std::mt19937 random(20261217);
    for (int round = 0; round < 60; ++round) {
        const int layout = round % 4; // circular, linear, split linear, board-placed
        const int32_t d = 64 + int32_t(random() % 2000);
        std::vector<uint8_t> stored(size_t(d) * 2);
        for (auto& byte : stored)
            byte = uint8_t(random());
        std::vector<uint16_t> value(static_cast<size_t>(d));
        for (int32_t k = 0; k < d; ++k) {
            size_t at = size_t(k) * 2;
            // The second half starts at byte d, the middle of the 2 * d stored bytes, as it does
            // in the loader, also when d is odd.
            if (layout == 2) // split: even addresses first, then odd ones
                at = (k & 1) ? size_t(d) + size_t(k - 1) / 2 * 2 : size_t(k / 2) * 2;
            value[size_t(k)] = uint16_t(stored[at] | stored[at + 1] << 8);
        }
        std::vector<uint16_t> expected;
        int32_t s0, e0, T;
        if (layout == 0) { // circular
            s0 = int32_t(random() % uint32_t(d));
            e0 = int32_t(random() % uint32_t(d));
            T = int32_t(random() % uint32_t(d));
            bool wraps = s0 > T || e0 < T;
            int32_t n = wraps ? d - s0 + e0 : e0 - s0;
            for (int32_t i = 0; i < n; ++i)
                expected.push_back(value[size_t((s0 + i) % d)]);
            // The loader refuses these lengths, and load then returns an empty vector.
            if (n <= 0 || n > d)
                expected.clear();
        } else if (layout == 3) { // records of span b one after another, trigger D in
            // b is at most d / 2 + 1, so at least one record fits, and T is at most b - 2, which
            // leaves two or more samples from the trigger on.
            int32_t b = 2 + int32_t(random() % uint32_t(d / 2));
            s0 = 0;
            e0 = 0;
            T = int32_t(random() % uint32_t(b - 1));
            for (int32_t k = 0; k < (d / b) * b; ++k)
                expected.push_back(value[size_t(k)]);
            SigFixture board(d, s0, T, e0, 1, 1, 2);
            // Code 99 has no case of its own and takes the default layout. The post-trigger count
            // b - T plus the trigger offset T gives back a span of b.
            board.set16(sig::kBoardType, 99);
            board.set32(sig::kPostTrigger, b - T);
            openFile(board, stored);
            RecordDescription description;
            EXPECT_EQ(load(board, description), expected) << "round " << round << " b " << b;
            EXPECT_NEAR(description.start, -T * 1e-6, 1e-12);
            continue;
        } else { // linear, plain or split
            int32_t depth = 2 + int32_t(random() % uint32_t(d / 2));
            s0 = 0;
            e0 = depth - 1;
            T = int32_t(random() % uint32_t(depth));
            // Samples left over after the last whole record are not part of the result.
            for (int32_t k = 0; k < (d / depth) * depth; ++k)
                expected.push_back(value[size_t(k)]);
        }
        SigFixture file(d, s0, T, e0, 1, layout == 0 ? 0 : 2, layout == 2 ? 3 : 2);
        openFile(file, stored);
        RecordDescription description;
        EXPECT_EQ(load(file, description), expected)
            << "round " << round << " d " << d << " s0 " << s0 << " e0 " << e0 << " T " << T;
    }
}

} // namespace
} // namespace zarn::caldrune
